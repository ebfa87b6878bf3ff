// What a middle click pastes, and where: on X11 it pastes the primary
// selection, which any client can hold, into the element under the
// pointer, so it is typing text nobody chose.

#include "actions/text.h"
#include "channel/helper.h"
#include "channel/refusal.h"
#include "policy/focus.h"

namespace {

// Only the captured application's own plain text can be vouched for: what
// another client holds it chose itself, and with no holder some toolkits
// paste the cut buffers instead, which any client can set. A line feed or
// another control character would run a command or move to the next field
// (pastableText).
bool vouchedFor(const PrimarySelection& selection, int32_t pid) {
  return selection.readable && selection.ownerPid == pid && selection.text &&
         pastableText(*selection.text);
}

}  // namespace

// The paste lands in the element under the pointer, which need not be the
// focused one (the focus check has judged that one): most toolkits move
// the focus there on the press and paste there, some paste at the focus.
// So both are judged, as typing judges the focus; an element that cannot be
// read cannot be judged. The selection is read first: a desktop that
// cannot read it (sway) refuses every paste for that reason.
asio::awaitable<PrimarySelection> Helper::pasteAllowed(const Capture& capture, Point at) {
  const PrimarySelection selection =
      co_await offload([this] { return platform_.primarySelection(); });
  if (cancellation.isStopped()) throw Refusal::denied("cancelled");
  if (!vouchedFor(selection, capture.pid)) throw Refusal::denied("selection_unsafe");
  const FocusedElement under =
      co_await offload([this, at, pid = capture.pid] { return platform_.elementAt(at, pid); });
  if (cancellation.isStopped()) throw Refusal::denied("cancelled");
  if (auto code = Focus::typingRefusal(capture.pid, under)) throw Refusal::denied(*code);
  co_return selection;
}
