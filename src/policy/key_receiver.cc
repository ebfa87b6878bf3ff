#include "policy/key_receiver.h"

#include "channel/helper.h"
#include "channel/refusal.h"

namespace KeyRoute {

// Nothing to receive the keys, or an owner nobody can name, is unknown
// focus; a window of any other process, or a keyboard another client
// holds, is focus elsewhere.
std::optional<std::string> receiverRefusal(int32_t targetPid,
                                           const std::optional<KeyReceiver>& receiver) {
  if (receiver && receiver->grabbed) return "focus_elsewhere";
  if (!receiver || !receiver->pid) return "focus_unknown";
  if (*receiver->pid != targetPid) return "focus_elsewhere";
  return std::nullopt;
}

}  // namespace KeyRoute

KeyReceiver Helper::keyReceiver(const Capture& capture) {
  const std::optional<KeyReceiver> receiver = platform_.keyReceiver();
  if (auto code = KeyRoute::receiverRefusal(capture.pid, receiver)) throw Refusal::denied(*code);
  return *receiver;
}
