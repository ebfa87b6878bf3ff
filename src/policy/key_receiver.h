#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

// Whether key events would reach the target process: the window the
// system routes them to must be one of its own.
namespace KeyRoute {

std::optional<std::string> receiverRefusal(int32_t targetPid,
                                           const std::optional<KeyReceiver>& receiver);

}  // namespace KeyRoute
