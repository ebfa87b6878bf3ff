#include "platform/sway/sway_platform.h"

#include <linux/input-event-codes.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <utility>

#include "platform/linux/accessibility_gap.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/process_spawn.h"
#include "platform/linux/running_application.h"
#include "platform/sway/sway_apps.h"
#include "platform/sway/sway_capture.h"
#include "platform/sway/sway_ipc.h"
#include "platform/sway/sway_key_path.h"
#include "platform/sway/sway_key_plan.h"
#include "platform/sway/sway_tree.h"
#include "platform/sway/virtual_pointer.h"
#include "platform/sway/wayland_clients.h"
#include "platform/sway/wayland_connection.h"
#include "platform/sway/xwayland_overlays.h"

namespace {

uint32_t linuxButton(MouseButton button) {
  switch (button) {
    case MouseButton::right:
      return BTN_RIGHT;
    case MouseButton::center:
      return BTN_MIDDLE;
    case MouseButton::left:
      break;
  }
  return BTN_LEFT;
}

bool isPress(const MouseEvent& e) {
  return e.type == MouseEventType::leftDown || e.type == MouseEventType::rightDown ||
         e.type == MouseEventType::otherDown;
}

constexpr auto kLaunchPoll = std::chrono::milliseconds(50);
constexpr auto kRetryEvery = std::chrono::seconds(1);

// sway's IPC socket, if the compositor at the other end of the Wayland
// connection serves it.
std::unique_ptr<SwayIpc> ipcOf(WaylandConnection& wayland) {
  if (!wayland.ready()) return nullptr;
  std::optional<pid_t> compositor = wayland.compositorPid();
  std::optional<std::string> path = swaySocketPath(compositor);
  if (!compositor || !path) return nullptr;
  auto ipc = std::make_unique<SwayIpc>(*path);
  if (ipc->serverPid() != compositor) return nullptr;
  return ipc;
}

// The compositor and its IPC socket, made together: the socket must be
// served by the process at the other end of the Wayland connection, or
// the windows it describes are not the ones on this display.
struct Session {
  WaylandConnection wayland;
  std::unique_ptr<SwayIpc> ipc;
  std::unique_ptr<VirtualPointer> pointer;
  std::unique_ptr<SwayKeyPath> keys;
  std::unique_ptr<ScreenCopy> copy;

  Session() {
    ipc = ipcOf(wayland);
    if (!ipc) return;
    pointer = std::make_unique<VirtualPointer>(wayland);
    keys = std::make_unique<SwayKeyPath>(wayland, *ipc);
    copy = std::make_unique<ScreenCopy>(wayland);
  }
  bool ready() const { return ipc && wayland.ready(); }
};

class SwayPlatform final : public LinuxPlatform {
 public:
  bool screenCaptureAllowed() override;
  bool accessibilityTrusted() override;
  void requestScreenCapture() override {}  // nothing to grant: the compositor offers it to every client
  std::vector<std::string> missing() override;

  std::optional<std::vector<WindowRecord>> windowList() override;
  ShareableContent shareableContent() override;
  Image captureImage(const CaptureRequest& request) override;
  Rect displayBounds(uint32_t display) override;

  std::vector<RunningApplication> runningApplications() override;
  std::optional<int32_t> frontmostPid() override;
  void activate(int32_t pid) override;
  RunningApplication launch(const std::string& file, const StopAsked& stopped) override;

  FocusedElement focusedElement() override;
  std::optional<KeyReceiver> keyReceiver() override {
    if (!connected()) return std::nullopt;
    return session_->keys->receiver();
  }
  // sway's own bindings are read from its configuration as keys are posted.
  std::vector<std::string> desktopNames() override { return {"sway"}; }
  KeyPosting postKeys(const std::vector<KeyEvent>& events, const KeyReceiver& receiver,
                      size_t& pressed) override {
    pressed = 0;
    if (!connected()) return KeyPosting::unavailable;
    return session_->keys->post(events, receiver, pressed);
  }

  // The primary selection a middle click pastes is not read here (its
  // Wayland protocol, and Xwayland's bridge to X11's, are not spoken):
  // every paste is refused, and nothing under the pointer is vouched for.
  FocusedElement elementAt(Point, int32_t) override { return {}; }
  PrimarySelection primarySelection() override { return {}; }
  PastePosting postPaste(const std::vector<MouseEvent>&, const PrimarySelection&,
                         int32_t) override {
    return PastePosting::unavailable;
  }

  Point pointerLanding(Point point) override { return {pixelOf(point.x), pixelOf(point.y)}; }
  PointerReceiver pointerReceiver(Point point) override;
  PointerPosting postMouse(const std::vector<MouseEvent>& events, int32_t pid) override;
  PointerPosting postScroll(Point at, const ScrollEvent& event, int32_t pid) override;
  DragPosting postDrag(const std::vector<Point>& path, int32_t pid) override;
  ModifiedClickPosting postModifiedClick(const std::vector<MouseEvent>& events, uint64_t flags,
                                         const KeyReceiver& receiver, int32_t pid) override;

 private:
  // Whether the compositor answers. A session that failed is made again
  // now and then, so a compositor that comes back is served again.
  bool connected() {
    if (session_ && session_->ready()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (session_ && now - madeAt_ < kRetryEvery) return false;
    session_.reset();
    session_ = std::make_unique<Session>();
    madeAt_ = now;
    return session_->ready();
  }
  std::optional<std::string> ask(SwayMessage type, std::string_view payload = {}) {
    if (!connected()) return std::nullopt;
    return session_->ipc->request(type, payload);
  }
  std::optional<SwayTree> tree() {
    std::optional<std::string> json = ask(SwayMessage::getTree);
    if (!json) return std::nullopt;
    return parseSwayTree(*json);
  }
  std::optional<std::vector<SwayOutput>> outputs() {
    std::optional<std::string> json = ask(SwayMessage::getOutputs);
    if (!json) return std::nullopt;
    std::optional<std::vector<SwayOutput>> all = parseSwayOutputs(*json);
    if (all) std::erase_if(*all, [](const SwayOutput& o) { return !o.active; });
    return all;
  }
  // Why the screen may hold surfaces the tree does not list: a client
  // connected with no window, which may draw layer-shell surfaces (over
  // every window, taking their clicks, in every capture of the output).
  // Names the client; empty when every client is seen or trusted.
  std::optional<std::string> unseenSurfaces(const SwayTree& t);
  // The box around every output: the space absolute pointer motion spans.
  std::optional<Rect> layoutBox();
  // Who takes a press at `at` now, read from a fresh tree.
  PointerReceiver receiverAt(Point at);
  bool press(Point at, uint32_t button, bool down, const Rect& layout);

  std::unique_ptr<Session> session_;
  std::chrono::steady_clock::time_point madeAt_;
  XwaylandOverlays xwayland_;
  EntryCatalog catalog_;
  HostProcesses hosts_;
};

bool SwayPlatform::screenCaptureAllowed() {
  return connected() && session_->wayland.screencopy() && session_->wayland.shm();
}

// Input needs the virtual devices, and typing the accessibility bus to
// check the focused field: without either every action could only be
// refused.
bool SwayPlatform::accessibilityTrusted() {
  if (!connected() || !session_->pointer->ready() ||
      !session_->wayland.global("zwp_virtual_keyboard_manager_v1"))
    return false;
  return accessibilityAnswers();
}

// Read afresh, each line saying what would put it right; the buses get
// longer to answer here, as a person waits for --check.
std::vector<std::string> SwayPlatform::missing() {
  std::vector<std::string> gaps;
  if (!connected()) {
    gaps.push_back(
        "sway does not answer: the Wayland display or the IPC socket it serves is missing "
        "(give the helper the session's WAYLAND_DISPLAY and SWAYSOCK)");
  } else {
    if (!session_->wayland.screencopy() || !session_->wayland.shm())
      gaps.push_back("the compositor offers no screencopy: no screenshot can be taken");
    if (!session_->pointer->ready())
      gaps.push_back("the compositor offers no virtual pointer: no click can be posted");
    if (!session_->wayland.global("zwp_virtual_keyboard_manager_v1"))
      gaps.push_back("the compositor offers no virtual keyboard: no key can be posted");
  }
  if (std::string gap = accessibilityGap(accessibilityReach(std::chrono::milliseconds(2000)));
      !gap.empty())
    gaps.push_back(std::move(gap));
  return gaps;
}

std::optional<std::vector<WindowRecord>> SwayPlatform::windowList() {
  std::optional<SwayTree> t = tree();
  if (!t) return std::nullopt;
  std::vector<WindowRecord> records;
  for (const SwayWindow& w : t->windows) {
    if (!w.visible) continue;
    WindowRecord r;
    r.alpha = 1;
    r.number = w.id;
    r.ownerPid = w.pid;
    r.bounds = w.frame;
    records.push_back(r);
  }
  return records;
}

ShareableContent SwayPlatform::shareableContent() {
  std::optional<SwayTree> t = tree();
  std::optional<std::vector<SwayOutput>> all = outputs();
  if (!t || !all) throw PlatformError("the compositor does not answer");
  ShareableContent content;
  std::set<std::pair<std::string, int32_t>> seen;
  EntryCatalog::Pass pass(catalog_);
  for (const SwayWindow& w : t->windows) {
    if (!w.visible) continue;
    SharedWindow shared;
    shared.ownerPid = w.pid;
    shared.frame = w.frame;
    content.windows.push_back(shared);
    std::string id = swayIdentifier(catalog_, w);
    if (w.pid && !id.empty() && seen.insert({id, *w.pid}).second)
      content.applications.push_back({id, *w.pid});
  }
  for (const SwayOutput& o : *all)
    content.displays.push_back({static_cast<uint32_t>(o.id), o.rect});
  return content;
}

Image SwayPlatform::captureImage(const CaptureRequest& request) {
  std::optional<std::vector<SwayOutput>> all = outputs();
  if (!all) throw PlatformError("the compositor does not answer");
  const SwayOutput* output = nullptr;
  for (const SwayOutput& o : *all)
    if (o.id == request.display) output = &o;
  if (!output) throw PlatformError("the display is gone");
  const WaylandOutput* wl = session_->wayland.output(output->name);
  if (!wl) throw PlatformError("the compositor names no output " + output->name);
  std::optional<SwayTree> t = tree();
  if (!t) throw PlatformError("the compositor does not answer");
  if (std::optional<std::string> cause = unseenSurfaces(*t)) throw PlatformError(*cause);
  std::optional<std::vector<Rect>> overlays = xwayland_.rectangles();
  if (!overlays) throw PlatformError("Xwayland does not answer");
  // An X11 menu or tooltip lies above every window: never in the image.
  std::vector<Rect> shown = uncoveredContent(*t, request.pid, output->rect);
  for (const Rect& cover : *overlays) {
    std::vector<Rect> next;
    for (const Rect& part : shown)
      for (const Rect& piece : subtract(part, cover)) next.push_back(piece);
    shown = std::move(next);
  }
  return session_->copy->capture(*wl, output->rect, shown, request.width, request.height);
}

Rect SwayPlatform::displayBounds(uint32_t display) {
  std::optional<std::vector<SwayOutput>> all = outputs();
  if (!all) return Rect{};
  for (const SwayOutput& o : *all)
    if (o.id == display) return o.rect;
  return Rect{};
}

std::vector<RunningApplication> SwayPlatform::runningApplications() {
  std::optional<SwayTree> t = tree();
  if (!t) return {};
  return swayApplications(catalog_, hosts_, t->windows);
}

// The owner of the focused window; nobody while a layer surface (a
// launcher, a lock screen) or nothing holds the focus.
std::optional<int32_t> SwayPlatform::frontmostPid() {
  std::optional<SwayTree> t = tree();
  if (!t) return std::nullopt;
  for (const SwayWindow& w : t->windows)
    if (w.focused) return w.pid;
  return std::nullopt;
}

// The application's frontmost window gets the focus (sway shows its
// workspace and raises a floating one); named by its container, so exactly
// that window and no other of the same process.
void SwayPlatform::activate(int32_t pid) {
  std::optional<SwayTree> t = tree();
  if (!t) return;
  for (const SwayWindow& w : t->windows)
    if (w.pid == pid) {
      ask(SwayMessage::runCommand, "[con_id=" + std::to_string(w.id) + "] focus");
      return;
    }
}

RunningApplication SwayPlatform::launch(const std::string& file, const StopAsked& stopped) {
  const OpenedProgram program = judgedCommand(file);
  const std::string id = std::filesystem::path(file).stem().string();
  std::optional<SwayTree> start = tree();
  if (!start) throw PlatformError("the compositor does not answer");
  // Windows already there do not count as the launched application's.
  std::set<int64_t> before;
  for (const SwayWindow& w : start->windows) before.insert(w.id);

  pid_t pid = spawnDetached(program);
  auto deadline = std::chrono::steady_clock::now() + kLaunchLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kLaunchPoll);
    if (stopped && stopped()) throw PlatformError("the launch of " + file + " was cancelled");
    std::optional<SwayTree> t = tree();
    if (!t) throw PlatformError("the compositor went away");
    for (const SwayWindow& w : t->windows) {
      if (!w.pid || before.count(w.id)) continue;
      // A single-instance application may hand the launch to a process
      // that was already running and exit: its new window counts too.
      const std::string identifier = swayIdentifier(catalog_, w);
      if (*w.pid != pid && identifier != id) continue;
      for (RunningApplication& app : swayApplications(catalog_, hosts_, t->windows))
        if (app.pid == *w.pid) {
          app.bundleId = identifier.empty() ? std::nullopt : std::optional(identifier);
          return app;
        }
    }
  }
  throw PlatformError("no window appeared within " + std::to_string(kLaunchLimit.count()) + " s for " + file);
}

FocusedElement SwayPlatform::focusedElement() {
  FocusedElement element;
  std::optional<int32_t> pid = frontmostPid();
  if (!pid) return element;
  return focusIn(*pid);
}

std::optional<Rect> SwayPlatform::layoutBox() {
  std::optional<std::vector<SwayOutput>> all = outputs();
  if (!all || all->empty()) return std::nullopt;
  double x0 = (*all)[0].rect.minX(), y0 = (*all)[0].rect.minY();
  double x1 = (*all)[0].rect.maxX(), y1 = (*all)[0].rect.maxY();
  for (const SwayOutput& o : *all) {
    x0 = std::min(x0, o.rect.minX());
    y0 = std::min(y0, o.rect.minY());
    x1 = std::max(x1, o.rect.maxX());
    y1 = std::max(y1, o.rect.maxY());
  }
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// The window on top at the point receives it if the point is on its own
// surface; sway's title bars and borders, a point outside the workspace's
// usable area (a panel's zone) or no window at all: nobody to check.
PointerReceiver SwayPlatform::receiverAt(Point at) {
  std::optional<SwayTree> t = tree();
  if (!t) return {};
  const SwayWindow* w = windowAt(*t, at);
  if (!w || !w->pid || !w->content.contains(at) || !w->usable.contains(at)) return {};
  // Surfaces the tree does not list may lie above the window.
  if (unseenSurfaces(*t)) return {};
  std::optional<std::vector<Rect>> overlays = xwayland_.rectangles();
  if (!overlays) return {};
  for (const Rect& r : *overlays)
    if (r.contains(at)) return {};
  return {PointerReceiver::Kind::window, *w->pid};
}

std::optional<std::string> SwayPlatform::unseenSurfaces(const SwayTree& t) {
  std::optional<std::string> socket = waylandSocketPath();
  std::optional<std::set<pid_t>> clients = socket ? socketClientPids(*socket) : std::nullopt;
  if (!clients) return "the compositor's clients cannot be listed";
  std::set<pid_t> seen;
  for (const SwayWindow& w : t.windows)
    if (w.pid) seen.insert(*w.pid);
  const char* trusted = std::getenv("DESKTOP_HELPER_TRUSTED_CLIENTS");
  std::vector<UnseenClient> unseen =
      unseenClients(*clients, seen, getpid(), session_->wayland.compositorPid(),
                    trusted ? trusted : "");
  if (unseen.empty()) return std::nullopt;
  const UnseenClient& first = unseen.front();
  return "a client with no window is connected to the compositor and may draw over windows: " +
         (first.program.empty() ? std::string("an unreadable process") : first.program) +
         " (pid " + std::to_string(first.pid) +
         "); name it in DESKTOP_HELPER_TRUSTED_CLIENTS to accept its surfaces";
}

PointerReceiver SwayPlatform::pointerReceiver(Point point) {
  return receiverAt(pointerLanding(point));
}

bool SwayPlatform::press(Point at, uint32_t button, bool down, const Rect& layout) {
  return session_->pointer->moveTo(at, layout) && session_->pointer->button(button, down);
}

// Wayland gives a client no way to post an event only if it still goes
// where it was checked: each press is checked against a fresh tree just
// before it is sent, and the tree is read again after, so a window that
// appeared in between stops the rest of the batch.
PointerPosting SwayPlatform::postMouse(const std::vector<MouseEvent>& events, int32_t pid) {
  if (!connected() || !session_->pointer->ready()) return PointerPosting::unavailable;
  std::optional<Rect> layout = layoutBox();
  if (!layout) return PointerPosting::unavailable;
  for (const MouseEvent& e : events) {
    if (!layout->contains(pointerLanding(e.point))) return PointerPosting::unavailable;
    // Nothing pastes unchecked (postPaste).
    if (isPress(e) && e.button == MouseButton::center) return PointerPosting::unavailable;
  }
  uint32_t held = 0;  // the button pressed and not yet released; 0 for none
  auto release = [&] {
    if (held) session_->pointer->button(held, false);
    held = 0;
  };
  for (const MouseEvent& e : events) {
    const Point at = pointerLanding(e.point);
    const uint32_t button = linuxButton(e.button);
    if (isPress(e)) {
      PointerReceiver r = receiverAt(at);
      if (r.kind != PointerReceiver::Kind::window || r.pid != pid) {
        release();
        return PointerPosting::receiverMoved;
      }
      if (!press(at, button, true, *layout)) return PointerPosting::unavailable;
      held = button;
      PointerReceiver after = receiverAt(at);
      if (after.kind != PointerReceiver::Kind::window || after.pid != pid) {
        release();
        return PointerPosting::receiverMoved;
      }
    } else if (e.type == MouseEventType::moved) {
      if (!session_->pointer->moveTo(at, *layout)) return PointerPosting::unavailable;
    } else {
      if (!press(at, button, false, *layout)) return PointerPosting::unavailable;
      held = 0;
    }
  }
  return PointerPosting::posted;
}

// The modifiers go to the seat's keyboard, whose focus must be the
// receiver's window and the clicked application's; the click itself is
// posted and checked exactly as a plain one, inside the hold.
ModifiedClickPosting SwayPlatform::postModifiedClick(const std::vector<MouseEvent>& events,
                                                     uint64_t flags, const KeyReceiver& receiver,
                                                     int32_t pid) {
  if (!connected() || !session_->pointer->ready()) return ModifiedClickPosting::unavailable;
  const uint32_t modifiers = swayModifiersOf(flags);
  auto press = std::find_if(events.begin(), events.end(), isPress);
  if (!modifiers || press == events.end()) return ModifiedClickPosting::unavailable;
  if (receiver.grabbed || !receiver.pid || *receiver.pid != pid)
    return ModifiedClickPosting::focusMoved;
  return session_->keys->modifiedClick(linuxButton(press->button), modifiers, receiver, [&] {
    switch (postMouse(events, pid)) {
      case PointerPosting::posted:
        return ModifiedClickPosting::posted;
      case PointerPosting::receiverMoved:
        return ModifiedClickPosting::receiverMoved;
      case PointerPosting::unavailable:
        break;
    }
    return ModifiedClickPosting::unavailable;
  });
}

// Each point is checked against a fresh tree before the pointer goes
// there, as a press is: Wayland has no way to post only if the window is
// still the one checked. A point that fails ends the drag where the
// pointer is, on the last point that passed.
DragPosting SwayPlatform::postDrag(const std::vector<Point>& path, int32_t pid) {
  if (path.empty() || !connected() || !session_->pointer->ready()) return DragPosting::unavailable;
  std::optional<Rect> layout = layoutBox();
  if (!layout) return DragPosting::unavailable;
  for (const Point& p : path)
    if (!layout->contains(pointerLanding(p))) return DragPosting::unavailable;
  auto owned = [&](Point at) {
    PointerReceiver r = receiverAt(at);
    return r.kind == PointerReceiver::Kind::window && r.pid == pid;
  };
  const Point start = pointerLanding(path.front());
  if (!owned(start)) return DragPosting::pressRefused;
  if (!press(start, BTN_LEFT, true, *layout)) return DragPosting::unavailable;
  if (!owned(start)) {
    session_->pointer->button(BTN_LEFT, false);
    return DragPosting::releasedEarly;
  }
  for (size_t i = 1; i < path.size(); ++i) {
    std::this_thread::sleep_for(kDragMoveGap);
    const Point at = pointerLanding(path[i]);
    if (!owned(at) || !session_->pointer->moveTo(at, *layout)) {
      session_->pointer->button(BTN_LEFT, false);
      return DragPosting::releasedEarly;
    }
  }
  // The release goes where the pointer is, the last point; it is checked
  // once more there, since the drop is what the drag is for.
  const Point end = pointerLanding(path.back());
  const bool stillOwned = owned(end);
  if (!session_->pointer->button(BTN_LEFT, false)) return DragPosting::unavailable;
  return stillOwned ? DragPosting::posted : DragPosting::releasedEarly;
}

PointerPosting SwayPlatform::postScroll(Point at, const ScrollEvent& event, int32_t pid) {
  if (!connected() || !session_->pointer->ready()) return PointerPosting::unavailable;
  std::optional<Rect> layout = layoutBox();
  const Point landing = pointerLanding(at);
  if (!layout || !layout->contains(landing)) return PointerPosting::unavailable;
  if (!session_->pointer->moveTo(landing, *layout)) return PointerPosting::unavailable;
  PointerReceiver r = receiverAt(landing);
  if (r.kind != PointerReceiver::Kind::window || r.pid != pid) return PointerPosting::receiverMoved;
  if (!session_->pointer->wheel(event.wheel1, event.wheel2)) return PointerPosting::unavailable;
  return PointerPosting::posted;
}

}  // namespace

// Asked without making any device: a pointer made and dropped here could
// be the last one going away, which sway 1.7 does not survive while
// Xwayland runs.
bool swaySessionAnswers() {
  // Only a session that names its Wayland display: libwayland would try
  // "wayland-0" without one, and an X11 session of the same user (with a
  // compositor running elsewhere) must stay an X11 session.
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if (!display || !*display) return false;
  WaylandConnection wayland;
  std::unique_ptr<SwayIpc> ipc = ipcOf(wayland);
  if (!ipc) return false;
  std::optional<std::string> reply = ipc->request(SwayMessage::getVersion);
  std::optional<SwayVersion> version = reply ? parseSwayVersion(*reply) : std::nullopt;
  return version && version->variant == "sway";
}

std::unique_ptr<Platform> makeSwayPlatform() { return std::make_unique<SwayPlatform>(); }
