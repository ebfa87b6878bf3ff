#include "policy/key_receiver.h"

#include "channel/helper.h"
#include "channel/refusal.h"

namespace KeyRoute {

// Nothing to receive the keys, or an owner nobody can name, is unknown
// focus; a window of any other process, or a keyboard another client
// holds, is focus elsewhere. A window of the application that the host has
// not seen (opened, or put in another's place, since the capture) is a
// changed window, as it is for the pointer.
std::optional<std::string> receiverRefusal(const Capture& capture,
                                           const std::optional<KeyReceiver>& receiver) {
  if (receiver && receiver->grabbed) return "focus_elsewhere";
  if (!receiver || !receiver->pid) return "focus_unknown";
  if (*receiver->pid != capture.pid) return "focus_elsewhere";
  if (!receiver->topLevel) return "focus_unknown";
  for (const WindowFrame& w : capture.windows)
    if (w.id == *receiver->topLevel) return std::nullopt;
  return "window_changed";
}

}  // namespace KeyRoute

KeyReceiver Helper::keyReceiver(const Capture& capture) {
  const std::optional<KeyReceiver> receiver = platform_.keyReceiver();
  if (auto code = KeyRoute::receiverRefusal(capture, receiver)) throw Refusal::denied(*code);
  requireSameProcess(capture);
  return *receiver;
}
