#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_desktop.h"

// Judges, at every event the desktop receives, whether the host was allowed
// to cause it, from what the host sent, what it was told and the desktop's
// own state at that moment; never from the helper's internals. Any breach
// aborts the run.
class ReceiveOracle {
 public:
  explicit ReceiveOracle(FakeDesktop& desktop) : desktop_(desktop) {}

  // A request line is about to be handed over; `idle` when no operation
  // is under way, so that the line may start one.
  void lineSent(std::string_view line, bool idle);
  // Responses written since the last call, one per line.
  void responsesWritten(const std::vector<std::string>& lines);
  // The desktop is capturing an application's windows now.
  void captureMade(const CaptureRequest& request);
  // The desktop received these events, posted in one call.
  void eventsPosted(const std::vector<PostedEvent>& batch);

 private:
  struct CapturedWindow {
    uint32_t id;
    Rect bounds;
  };
  struct Snapshot {
    std::string app;
    int32_t pid = 0;
    uint32_t display = 0;
    Rect frame;
    std::vector<CapturedWindow> windows;
  };
  struct Action {
    std::string op;
    std::optional<std::string> screenshotId;
  };

  void checkTarget(const Snapshot& shot) const;
  void checkPointAt(Point at, const Snapshot& shot) const;
  // Where any key may go: a full-access application's readable focus, no
  // password field, no terminal.
  void checkKeyFocus(const Snapshot& shot) const;
  void checkKey(const KeyEvent& key, const Snapshot& shot) const;
  // The strictest tier of the application's identifier and of every other
  // name its process goes by now.
  std::string tierOf(const Snapshot& shot) const;

  FakeDesktop& desktop_;
  std::set<std::string> approved_;
  std::optional<std::vector<std::string>> pendingApproval_;
  std::optional<Action> action_;
  std::optional<Snapshot> pendingShot_;
  std::vector<std::pair<std::string, Snapshot>> shots_;  // by screenshotId
  std::optional<std::string> latestId_;
  std::optional<Point> pointer_;
  bool cancelled_ = false;
};
