#include <algorithm>

#include "channel/helper.h"
#include "channel/refusal.h"
#include "policy/focus.h"

// Approval before tier, tier before permissions: an unapproved application
// looks unapproved even while permissions are missing.
void Helper::check(const std::string& bundleId, bool full, std::optional<int32_t> pid) {
  if (cancellation.isStopped()) throw Refusal::denied("cancelled");
  if (!approved.contains(bundleId)) throw Refusal::denied("app_not_approved");
  const std::string level = tier(bundleId, pid);
  // To the host a blocked application looks unapproved.
  if (level == "blocked") throw Refusal::denied("app_not_approved");
  if (full && level != "full") throw Refusal::denied("click_only");
  // The accessibility permission is not asked for once the screen one is missing.
  if (!platform_.screenCaptureAllowed()) throw Refusal::denied("permission_missing");
  if (!platform_.accessibilityTrusted()) throw Refusal::denied("permission_missing");
}

void Helper::requireRegular(int32_t pid) {
  const std::vector<RunningApplication>& apps = running();
  const auto application = std::find_if(
      apps.begin(), apps.end(), [pid](const RunningApplication& a) { return a.pid == pid; });
  if (application == apps.end() || !application->regular) throw Refusal::denied("app_not_regular");
}

// A pid names a process only while that process lives: one that exited
// leaves its pid free for any other. A process that held the pid when the
// capture was made and still holds it now held it all along, so each check
// asks this after reading the pids it compares.
void Helper::requireSameProcess(const Capture& capture) {
  const std::optional<uint64_t> started = platform_.processStart(capture.pid);
  if (!started || *started != capture.started) throw Refusal::denied("app_not_regular");
}

asio::awaitable<FocusedElement> Helper::typingAllowed(const Capture& capture,
                                                      const std::optional<FocusedElement>& held) {
  check(capture.app, true, capture.pid);
  requireRegular(capture.pid);
  auto front = platform_.frontmostPid();
  if (!front || *front != capture.pid) throw Refusal::denied("app_not_frontmost");
  // Reading the focus asks other applications and may take up to its
  // bound: the main executor answers "busy" and "cancel" meanwhile, and a
  // cancel that came in is honoured before any key goes out.
  // A reading that still holds is as good as a fresh one, and costs one
  // round trip rather than a walk through the application's tree.
  bool stillHolds = false;
  if (held && held->mark != 0)
    stillHolds = co_await offload([this, mark = held->mark] {
      return platform_.focusUnchangedSince(mark);
    });
  const FocusedElement focus =
      stillHolds ? *held : co_await offload([this] { return platform_.focusedElement(); });
  if (cancellation.isStopped()) throw Refusal::denied("cancelled");
  if (auto code = Focus::typingRefusal(capture.pid, focus)) throw Refusal::denied(*code);
  requireSameProcess(capture);
  co_return focus;
}
