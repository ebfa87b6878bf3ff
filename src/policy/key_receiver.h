#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "screen/capture.h"

// Whether key events would reach the captured application: the window the
// system routes them to must be one of its own, inside one of the windows
// the capture recorded.
namespace KeyRoute {

std::optional<std::string> receiverRefusal(const Capture& capture,
                                           const std::optional<KeyReceiver>& receiver);

}  // namespace KeyRoute
