#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "screen/capture.h"
#include "screen/window_frame.h"

// Whether a point may be acted on, judged against what the capture recorded.
namespace Hit {

// A refusal code ("covered_window", "window_changed"), or empty when the
// frontmost window at the point is one of the capture's, unchanged.
std::optional<std::string> refusal(const std::vector<WindowFrame>& windows, Point at,
                                   const Capture& capture);
// A refusal code when the event would not reach the captured process: the
// desktop cannot tell who takes it, another client grabs the pointer, or a
// window of another process receives it.
std::optional<std::string> receiverRefusal(const PointerReceiver& receiver, const Capture& capture);
// The windows of `after` owned by `pid` that also occur in `before`.
std::vector<WindowFrame> stable(const std::vector<WindowFrame>& before,
                                const std::vector<WindowFrame>& after, int32_t pid);

}  // namespace Hit
