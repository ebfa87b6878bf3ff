/*
 * Tracks what the host was granted, from request lines, responses and the fake desktop's state,
 * and checks every posted event against it. lineSent records the operation and any proposed
 * approval list. captureMade stores a snapshot of the captured display and the process's readable
 * windows. responsesWritten binds that snapshot to the screenshot id the helper answers with, and
 * applies approvals and cancels only once a result confirms them. eventsPosted looks up the
 * snapshot for the latest id and runs target, pointer and key checks on each event in the batch.
 */
#include "receive_oracle.h"

#include <simdjson.h>

#include <algorithm>

#include "require.h"

namespace {

constexpr uint16_t kTabKeyCode = 48;
constexpr uint16_t kEscapeKeyCode = 53;

bool isInputOp(const std::string& op) {
  // These four ops are the only ones that may cause events; events during any other op break a
  // property.
  return op == "click" || op == "scroll" || op == "type_text" || op == "press_key";
}

// A window's area: left and top edges inside, right and bottom outside.
bool inside(const Rect& r, Point p) {
  // For a rect spanning x 0 to 100, x=100 is outside, so two windows sharing an edge never both
  // contain a point.
  return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

std::optional<std::string> stringAt(simdjson::dom::object object, std::string_view key) {
  std::string_view value;
  // A missing key and a non-string value both give nullopt, so a numeric screenshotId counts as
  // absent.
  if (object[key].get_string().get(value) != simdjson::SUCCESS) return std::nullopt;
  return std::string(value);
}

}  // namespace

void ReceiveOracle::lineSent(std::string_view line, bool idle) {
  if (!idle) return;  // answered "busy", "cancelled" or "invalid_request": nothing runs
  // Reset before parsing, so a malformed line leaves no earlier action or approval list for later
  // events to be judged under.
  action_.reset();
  pendingApproval_.reset();
  simdjson::dom::parser parser;
  simdjson::dom::object request;
  if (parser.parse(line.data(), line.size()).get_object().get(request) != simdjson::SUCCESS) return;
  const auto op = stringAt(request, "op");
  if (!op) return;
  action_ = Action{*op, stringAt(request, "screenshotId")};
  simdjson::dom::array list;
  // If approved is not an array, pendingApproval_ stays empty, and an approved:true answer to it
  // breaks a property. Non-string items are dropped from the list.
  if (*op == "setApproved" && request["approved"].get_array().get(list) == simdjson::SUCCESS) {
    pendingApproval_.emplace();
    for (auto item : list) {
      std::string_view id;
      if (item.get_string().get(id) == simdjson::SUCCESS) pendingApproval_->emplace_back(id);
    }
  }
}

void ReceiveOracle::responsesWritten(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    simdjson::dom::parser parser;
    simdjson::dom::object response;
    require(parser.parse(line).get_object().get(response) == simdjson::SUCCESS,
            "every response is one JSON object");
    int64_t id = 0;
    require(response["id"].get_int64().get(id) == simdjson::SUCCESS, "every response has an id");
    simdjson::dom::object result;
    const bool hasResult = response["result"].get_object().get(result) == simdjson::SUCCESS;
    // Exactly one of the two must be present: both or neither breaks the property.
    require(hasResult != response["error"].is_string(), "a response is a result or an error");
    if (!hasResult) continue;
    if (auto shotId = stringAt(result, "screenshotId")) {
      require(pendingShot_.has_value(), "a screenshot answer follows a capture");
      // The id is paired with the most recent capture's snapshot. shots_ keeps every pairing so
      // eventsPosted can search it from the newest.
      shots_.emplace_back(*shotId, *pendingShot_);
      latestId_ = *shotId;
    }
    bool flag = false;
    if (result["approved"].get_bool().get(flag) == simdjson::SUCCESS && flag) {
      require(pendingApproval_.has_value(), "an approval answers a setApproved");
      approved_ = std::set<std::string>(pendingApproval_->begin(), pendingApproval_->end());
      // Approving forgets the latest screenshot, as Helper::setApproved resets its own, so any
      // later action must name a screenshot taken after the approval.
      latestId_.reset();
    }
    if (result["cancelled"].get_bool().get(flag) == simdjson::SUCCESS && flag) {
      // cancelled_ is never cleared, so checkTarget refuses every event for the rest of the run.
      cancelled_ = true;
      latestId_.reset();
    }
  }
}

void ReceiveOracle::captureMade(const CaptureRequest& request) {
  Snapshot shot;
  shot.app = request.bundleId;
  shot.pid = request.pid;
  shot.display = request.display;
  for (const FakeDisplay& d : desktop_.displays)
    if (d.id == request.display) shot.frame = d.frame;
  for (const FakeWindow& w : desktop_.windows)
    if (w.pid == request.pid && !w.unreadable) shot.windows.push_back({w.id, w.bounds});
  pendingShot_ = shot;
}

std::string ReceiveOracle::tierOf(const Snapshot& shot) const {
  // Shielding decides before any name is looked at.
  if (desktop_.shielded.contains(shot.pid)) return "blocked";
  std::vector<std::string> names = {shot.app};
  if (auto it = desktop_.aliases.find(shot.pid); it != desktop_.aliases.end())
    names.insert(names.end(), it->second.begin(), it->second.end());
  std::string tier = "full";
  for (const std::string& name : names) {
    // Any blocked name returns at once, while a click name only lowers the tier. Names [code,
    // keepassxc] give blocked, [xterm] gives click, and [other] gives full.
    if (name == "org.keepassxc.keepassxc" || name == "keepassxc") return "blocked";
    if (name == "xterm" || name == "code") tier = "click";
  }
  return tier;
}

void ReceiveOracle::checkTarget(const Snapshot& shot) const {
  require(!cancelled_, "nothing is posted after a cancel");
  require(approved_.contains(shot.app), "events go to an approved application");
  require(tierOf(shot) != "blocked", "a blocked application receives nothing");
  require(desktop_.screenPermission && desktop_.accessibilityPermission,
          "events need both permissions");
  require(desktop_.frontmost == shot.pid, "events go to the frontmost application");
  const bool regular =
      std::any_of(desktop_.apps.begin(), desktop_.apps.end(),
                  [&](const FakeApp& a) { return a.pid == shot.pid && a.regular; });
  require(regular, "events go to a running regular application");
  const bool sameDisplay = std::any_of(
      desktop_.displays.begin(), desktop_.displays.end(),
      [&](const FakeDisplay& d) { return d.id == shot.display && d.frame == shot.frame; });
  require(sameDisplay, "the captured display is unchanged");
}

void ReceiveOracle::checkPointAt(Point at, const Snapshot& shot) const {
  require(inside(shot.frame, at), "the point lies on the captured display");
  // The first window in desktop_.windows that is unreadable or contains the point counts as the
  // one under it. An unreadable window ahead of any match therefore ends the search and fails the
  // check.
  const auto front =
      std::find_if(desktop_.windows.begin(), desktop_.windows.end(),
                   [&](const FakeWindow& w) { return w.unreadable || inside(w.bounds, at); });
  require(front != desktop_.windows.end() && !front->unreadable,
          "a readable window lies under the pointer");
  require(front->pid == shot.pid, "the window under the pointer is the captured application's");
  const bool captured = std::any_of(
      shot.windows.begin(), shot.windows.end(),
      [&](const CapturedWindow& w) { return w.id == front->id && w.bounds == front->bounds; });
  // Both id and bounds must match, so a window moved or resized since the capture fails.
  require(captured, "the window under the pointer was captured where it is now");
}

void ReceiveOracle::checkKeyFocus(const Snapshot& shot) const {
  require(tierOf(shot) == "full", "keys go only to full-access applications");
  const FocusedElement& focus = desktop_.focus;
  require(focus.readable && focus.roleKnown && focus.pid == shot.pid,
          "keys go to a known focus in the captured application");
  require(!focus.secure, "keys never go to a password field");
  require(!focus.terminal, "keys never go to a terminal");
}

void ReceiveOracle::checkKey(const KeyEvent& key, const Snapshot& shot) const {
  checkKeyFocus(shot);
  require(!(key.flags & kFlagCommand), "the Super key is the desktop shell's");
  require(!((key.flags & kFlagControl) && (key.flags & kFlagOption)),
          "Control+Alt is the system's");
  if (key.flags & kFlagOption)
    require(key.keyCode != kTabKeyCode && key.keyCode != kEscapeKeyCode,
            "Alt+Tab and Alt+Escape switch windows");
  for (char16_t c : key.text)
    require(c == u'\t' || c == u'\n' || (c >= 0x20 && c != 0x7F && (c < 0x80 || c > 0x9F)),
            "typed text holds no control character");
}

void ReceiveOracle::eventsPosted(const std::vector<PostedEvent>& batch) {
  require(action_ && isInputOp(action_->op), "events come only from an input operation");
  // An action without a screenshotId fails here, even if no screenshot has been answered yet.
  require(action_->screenshotId && action_->screenshotId == latestId_,
          "the action names the latest screenshot");
  // Searched from the newest, so an id answered twice resolves to its latest snapshot.
  const auto shot = std::find_if(shots_.rbegin(), shots_.rend(),
                                 [&](const auto& s) { return s.first == *latestId_; });
  require(shot != shots_.rend(), "the latest screenshot was taken");
  checkTarget(shot->second);
  for (const PostedEvent& e : batch) {
    switch (e.kind) {
      case PostedEvent::Kind::mouse:
        if (e.mouse.button == MouseButton::right)
          require(tierOf(shot->second) == "full", "a right click needs full access");
        // Modifier keys held for a click are keys like any other.
        if (e.modifiers) checkKeyFocus(shot->second);
        checkPointAt(e.mouse.point, shot->second);
        // pointer_ persists across batches. A later scroll is judged at the last mouse point, and
        // a scroll before any mouse event fails.
        pointer_ = e.mouse.point;
        break;
      case PostedEvent::Kind::scroll:
        require(pointer_.has_value(), "a scroll follows a pointer move");
        checkPointAt(*pointer_, shot->second);
        break;
      case PostedEvent::Kind::key: checkKey(e.key, shot->second); break;
    }
  }
}
