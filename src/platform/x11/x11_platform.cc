#include "platform/x11/x11_platform.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "platform/image/png.h"
#include "platform/linux/atspi_focus.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/process_spawn.h"
#include "platform/linux/process_tree.h"
#include "platform/linux/program_names.h"
#include "platform/x11/app_catalog.h"
#include "platform/x11/session_gaps.h"
#include "platform/x11/wayland_session.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_first_draw.h"
#include "platform/x11/x11_input.h"
#include "platform/x11/x11_keyboard.h"
#include "platform/x11/x11_receiver.h"
#include "platform/x11/x11_selection.h"
#include "platform/x11/x11_window_cache.h"
#include "platform/x11/x11_windows.h"
#include "platform/x11/xcb_reply.h"

namespace {

constexpr auto kLaunchPoll = std::chrono::milliseconds(50);
// How long the primary selection's holder gets to hand over its text.
constexpr auto kSelectionBudget = std::chrono::milliseconds(500);
// A person waits for --check: the buses get longer to answer there.
constexpr auto kCheckBudget = std::chrono::milliseconds(2000);
// _NET_ACTIVE_WINDOW source indication: a pager, i.e. on the user's behalf,
// which window managers honour without focus-stealing prevention.
constexpr uint32_t kSourcePager = 2;

// Whether the server's event may tell of the keyboard focus moving, or of
// the windows that could take it changing: focus in and out of a watched
// window, the window manager naming another active window, a window
// coming, going, moving or restacked. Of any window, not only the
// target's: the extra readings this costs are rare.
bool mayMoveFocus(const xcb_generic_event_t& event, xcb_atom_t activeWindow) {
  switch (event.response_type & 0x7f) {
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
    case XCB_CREATE_NOTIFY:
    case XCB_DESTROY_NOTIFY:
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_CIRCULATE_NOTIFY: return true;
    case XCB_PROPERTY_NOTIFY:
      return reinterpret_cast<const xcb_property_notify_event_t&>(event).atom == activeWindow;
    default: return false;
  }
}

class X11Platform final : public LinuxPlatform {
 public:
  bool screenCaptureAllowed() override { return connected() && x_.composite() && !insideWayland(); }
  bool accessibilityTrusted() override;
  void requestScreenCapture() override {}  // nothing to grant on X11
  std::vector<std::string> missing() override;

  std::optional<std::vector<WindowRecord>> windowList() override;
  ShareableContent shareableContent() override;
  Image captureImage(const CaptureRequest& request) override;
  Rect displayBounds(uint32_t display) override;
  void warmUp() override {
    if (connected() && screenCaptureAllowed()) capture_->warmUp();
  }

  std::vector<RunningApplication> runningApplications() override;
  std::optional<int32_t> frontmostPid() override;
  void activate(int32_t pid) override;
  RunningApplication launch(const std::string& file, const StopAsked& stopped) override;
  void markWindows() override;
  void endWindowsMark() override { firstDraw_->end(); }
  DrawnWait awaitDrawn(int32_t pid, std::chrono::milliseconds limit,
                       const StopAsked& stopped) override;

  FocusedElement focusedElement() override;
  bool focusUnchangedSince(uint64_t mark) override;

  FocusedElement elementAt(Point point, int32_t pid) override { return elementIn(pid, point); }
  PrimarySelection primarySelection() override {
    if (!connected()) return {};
    x_.drain();
    return readPrimarySelection(x_, std::chrono::steady_clock::now() + kSelectionBudget);
  }

  // Asked afresh each time: a window manager may be replaced at any time.
  std::vector<std::string> desktopNames() override {
    std::vector<std::string> names = sessionDesktopNames();
    if (!connected()) return names;
    x_.drain();
    if (std::optional<std::string> wm = windowManagerName(x_)) names.push_back(*wm);
    return names;
  }

  Point pointerLanding(Point point) override { return {pixelOf(point.x), pixelOf(point.y)}; }
  PointerReceiver pointerReceiver(Point point) override {
    if (!connected()) return {};
    x_.drain();
    return pointerReceiverAt(x_, point);
  }
  PointerPosting postMouse(const std::vector<MouseEvent>& events, int32_t pid) override {
    if (!connected()) return PointerPosting::unavailable;
    x_.drain();
    return input_->postMouse(events, pid);
  }
  PointerPosting postScroll(Point at, const ScrollEvent& event, int32_t pid) override {
    if (!connected()) return PointerPosting::unavailable;
    x_.drain();
    return input_->postScroll(at, event, pid);
  }
  PastePosting postPaste(const std::vector<MouseEvent>& events, const PrimarySelection& selection,
                         int32_t pid) override {
    if (!connected()) return PastePosting::unavailable;
    x_.drain();
    return input_->postPaste(events, selection.owner, pid);
  }
  DragPosting postDrag(const std::vector<Point>& path, int32_t pid) override {
    if (!connected()) return DragPosting::unavailable;
    x_.drain();
    return input_->postDrag(path, pid);
  }
  std::optional<KeyReceiver> keyReceiver() override {
    std::optional<KeyReceiver> receiver = keyboard_->receiver();
    if (receiver) {
      if (std::optional<AppWindow> top =
              topLevelHolding(static_cast<xcb_window_t>(receiver->window)))
        receiver->topLevel = top->top.client;
    }
    return receiver;
  }
  KeyPosting postKeys(const std::vector<KeyEvent>& events, const KeyReceiver& receiver,
                      size_t& pressed) override {
    return keyboard_->post(events, receiver, pressed);
  }
  ModifiedClickPosting postModifiedClick(const std::vector<MouseEvent>& events, uint64_t flags,
                                         const KeyReceiver& receiver, int32_t pid) override {
    if (!connected()) return ModifiedClickPosting::unavailable;
    x_.drain();
    return input_->postModifiedClick(events, flags, receiver, *keyboard_, pid);
  }

 private:
  // The top-levels with their identifiers, bottom to top, mapped or all;
  // null without a display. Named once for as long as neither the
  // server's windows nor the installed entries change: every check in
  // front of an event asks.
  std::shared_ptr<const std::vector<AppWindow>> windows(bool viewableOnly) {
    if (!connected()) return nullptr;
    std::shared_ptr<const WindowCache::Windows> found = cache_->windows();
    if (!found) return nullptr;
    EntryCatalog::Pass pass(catalog_.entries());
    const uint64_t entries = catalog_.version();
    if (found != namedFrom_ || entries != namedEntries_) {
      std::vector<AppWindow> all = appWindows(catalog_, found->tops, found->clients);
      // Named from every window, mapped or not: a process keeps its name
      // while its main window is iconified.
      nameProcesses(x_, catalog_, all);
      named_ = std::make_shared<const std::vector<AppWindow>>(std::move(all));
      auto mapped = std::make_shared<std::vector<AppWindow>>();
      for (const AppWindow& w : *named_)
        if (w.top.viewable) mapped->push_back(w);
      mapped_ = std::move(mapped);
      namedFrom_ = std::move(found);
      namedEntries_ = entries;
    }
    return viewableOnly ? mapped_ : named_;
  }
  // Whether the display answers. A server that went away is tried again
  // now and then, so a display that comes back on the same name is served
  // again; what belonged to the old connection goes with it.
  bool connected() {
    if (x_.ready()) return true;
    if (!x_.retryDue()) return false;
    firstDraw_.reset();
    keyboard_.reset();
    input_.reset();
    capture_.reset();
    changes_.reset();
    cache_.reset();
    wayland_.reset();  // the display may come back served by another kind
    ++focusChanges_;   // what the old server said vouches for nothing now
    x_.reopen();
    cache_.emplace(x_);
    changes_.emplace(x_);
    capture_.emplace(x_, *changes_);
    input_.emplace(x_, *changes_);
    keyboard_.emplace(x_);
    firstDraw_.emplace(x_);
    return x_.ready();
  }
  // The listed top-level that holds the window, or empty.
  std::optional<AppWindow> topLevelHolding(xcb_window_t window);
  std::optional<int32_t> ownerOfTopLevel(xcb_window_t window) {
    std::optional<AppWindow> top = topLevelHolding(window);
    return top ? top->info.pid : std::nullopt;
  }
  // A Wayland session shows the backend only part of the screen: nothing
  // is acted on there. Asked once; a session does not change its kind.
  bool insideWayland() {
    if (!wayland_) wayland_ = waylandSession(x_);
    return *wayland_;
  }
  void raiseAndFocus(const AppWindow& w);

  X11Connection x_;  // first: everything below uses it until destroyed
  // Events so far that may have moved the focus (see mayMoveFocus), and
  // their number when the focus was last read, with that reading's mark.
  uint64_t focusChanges_ = 0;
  size_t focusListening_ = x_.listen([this](const xcb_generic_event_t& e) {
    if (mayMoveFocus(e, x_.atoms().netActiveWindow)) ++focusChanges_;
  });
  struct FocusRead {
    uint64_t mark;
    uint64_t changes;
    int32_t pid;
  };
  std::optional<FocusRead> focusRead_;
  AppCatalog catalog_;
  HostProcesses hosts_;
  std::optional<WindowCache> cache_{std::in_place, x_};
  std::shared_ptr<const WindowCache::Windows> namedFrom_;
  uint64_t namedEntries_ = 0;
  std::shared_ptr<const std::vector<AppWindow>> named_, mapped_;
  std::optional<ForeignChanges> changes_{std::in_place, x_};
  std::optional<WindowCapture> capture_{std::in_place, x_, *changes_};
  std::optional<X11Input> input_{std::in_place, x_, *changes_};
  std::optional<X11Keyboard> keyboard_{std::in_place, x_};
  std::optional<FirstDrawWatch> firstDraw_{std::in_place, x_};
  std::optional<bool> wayland_;
};

// Keys need XTEST to be posted and the accessibility bus to be checked:
// without either, typing could only ever be refused.
bool X11Platform::accessibilityTrusted() {
  if (!connected() || !x_.xtest() || insideWayland()) return false;
  return accessibilityAnswers();
}

std::vector<std::string> X11Platform::missing() {
  SessionFacts facts;
  if (const char* display = std::getenv("DISPLAY")) facts.display = display;
  facts.displayAnswers = connected();
  facts.composite = facts.displayAnswers && x_.composite();
  facts.xtest = facts.displayAnswers && x_.xtest();
  facts.wayland = insideWayland();
  facts.accessibility = accessibilityReach(kCheckBudget);
  return sessionGaps(facts);
}

std::optional<std::vector<WindowRecord>> X11Platform::windowList() {
  std::shared_ptr<const std::vector<AppWindow>> all = windows(true);
  if (!all) return std::nullopt;
  // The wallpaper layer is left out only below every other window; a
  // desktop-type window above any of them covers it like any window.
  // Opacity is a compositor's hint: a window shows and takes input without
  // one, so every mapped window counts, at full alpha.
  size_t background = 0;
  while (background < all->size() && isDesktopWindow(x_, (*all)[background].info)) ++background;
  std::vector<WindowRecord> records;
  for (size_t i = all->size(); i-- > background;) {
    const AppWindow& w = (*all)[i];
    WindowRecord r;
    r.number = w.top.client;
    r.ownerPid = w.info.pid;
    r.bounds = w.top.bounds;
    records.push_back(r);
  }
  return records;
}

ShareableContent X11Platform::shareableContent() {
  std::shared_ptr<const std::vector<AppWindow>> all = windows(true);
  if (!all) throw PlatformError("no display");
  ShareableContent content;
  std::set<std::pair<std::string, int32_t>> seen;
  for (auto it = all->rbegin(); it != all->rend(); ++it) {
    const AppWindow& w = *it;
    if (isDesktopWindow(x_, w.info) || !w.top.bounds) continue;
    SharedWindow shared;
    if (w.info.pid) shared.ownerPid = w.info.pid;
    bool ordinary = w.top.managed && !w.top.overrideRedirect && !w.top.iconic && !w.info.hidden;
    shared.layer = ordinary ? 0 : 1;
    shared.frame = *w.top.bounds;
    content.windows.push_back(shared);
    if (w.top.managed && w.info.pid && !w.process.identifier.empty() &&
        seen.insert({w.process.identifier, *w.info.pid}).second)
      content.applications.push_back({w.process.identifier, *w.info.pid});
  }
  content.displays = displaysOf(x_);
  return content;
}

Image X11Platform::captureImage(const CaptureRequest& request) {
  std::shared_ptr<const std::vector<AppWindow>> all = windows(true);
  if (!all) throw PlatformError("no display");
  std::optional<Rect> display;
  for (const SharedDisplay& d : displaysOf(x_))
    if (d.id == request.display) display = d.frame;
  if (!display) throw PlatformError("the display is gone");
  std::vector<TopLevel> own;
  for (const AppWindow& w : *all)
    if (w.info.pid == request.pid && !w.top.inputOnly && !isDesktopWindow(x_, w.info))
      own.push_back(w.top);
  return capture_->capture(own, request.pid, *display, request.width, request.height,
                           request.heldFrame);
}

Rect X11Platform::displayBounds(uint32_t display) {
  if (!connected()) return Rect{};
  for (const SharedDisplay& d : displaysOf(x_))
    if (d.id == display) return d.frame;
  return Rect{};
}

std::vector<RunningApplication> X11Platform::runningApplications() {
  // The windows and the applications named from one look at the entries.
  EntryCatalog::Pass pass(catalog_.entries());
  std::shared_ptr<const std::vector<AppWindow>> all = windows(false);
  if (!all) return {};
  return runningApplicationsOf(x_, catalog_, hosts_, *all);
}

std::optional<AppWindow> X11Platform::topLevelHolding(xcb_window_t window) {
  if (!connected()) return std::nullopt;
  std::optional<xcb_window_t> top = topLevelOf(x_, window);
  if (!top) return std::nullopt;
  std::shared_ptr<const std::vector<AppWindow>> all = windows(false);
  if (!all) return std::nullopt;
  for (const AppWindow& w : *all)
    if (w.top.frame == *top) return w;
  return std::nullopt;
}

std::optional<int32_t> X11Platform::frontmostPid() {
  if (!connected()) return std::nullopt;
  xcb_connection_t* c = x_.get();
  if (windowManagerRunning(x_)) {
    XcbReply<xcb_get_property_reply_t> r{xcb_get_property_reply(
        c, xcb_get_property(c, 0, x_.root(), x_.atoms().netActiveWindow, XCB_ATOM_WINDOW, 0, 1),
        nullptr)};
    if (!r || xcb_get_property_value_length(r.get()) < 4) return std::nullopt;
    xcb_window_t active = *static_cast<xcb_window_t*>(xcb_get_property_value(r.get()));
    if (active == XCB_NONE) return std::nullopt;
    return windowPid(x_, active);
  }
  XcbReply<xcb_get_input_focus_reply_t> f{
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)};
  if (!f || f->focus == XCB_NONE || f->focus == XCB_INPUT_FOCUS_POINTER_ROOT) return std::nullopt;
  return ownerOfTopLevel(f->focus);
}

void X11Platform::raiseAndFocus(const AppWindow& w) {
  xcb_connection_t* c = x_.get();
  if (windowManagerRunning(x_)) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = w.top.client;
    message.type = x_.atoms().netActiveWindow;
    message.data.data32[0] = kSourcePager;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, x_.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
  } else {
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, w.top.client, XCB_CURRENT_TIME);
  }
  uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c, w.top.frame, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  x_.sync();
  x_.drain();
}

void X11Platform::activate(int32_t pid) {
  std::shared_ptr<const std::vector<AppWindow>> all = windows(false);
  if (!all) return;
  // Topmost managed window of the application; a visible one before an
  // iconified one, which the window manager restores on activation.
  const AppWindow* best = nullptr;
  for (const AppWindow& w : *all) {
    if (!w.top.managed || w.info.pid != pid) continue;
    if (!best || !w.top.iconic || best->top.iconic) best = &w;
  }
  if (best) raiseAndFocus(*best);
}

RunningApplication X11Platform::launch(const std::string& file, const StopAsked& stopped) {
  const OpenedProgram program = judgedCommand(file);
  std::string id = std::filesystem::path(file).stem().string();
  if (!connected()) throw PlatformError("no display");

  // Windows already there do not count as the launched application's.
  std::set<xcb_window_t> before;
  if (std::shared_ptr<const std::vector<AppWindow>> all = windows(false))
    for (const AppWindow& w : *all) before.insert(w.top.client);

  pid_t pid = spawnDetached(program);
  auto deadline = std::chrono::steady_clock::now() + kLaunchLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kLaunchPoll);
    if (stopped && stopped()) throw PlatformError("the launch of " + file + " was cancelled");
    std::shared_ptr<const std::vector<AppWindow>> all = windows(false);
    if (!all) throw PlatformError("the display went away");
    for (const AppWindow& w : *all) {
      if (!w.top.managed || !w.info.pid || before.count(w.top.client)) continue;
      // A single-instance application may hand the launch to a process
      // that was already running and exit: its new window counts too.
      if (*w.info.pid != pid && w.identifier != id && w.process.identifier != id) continue;
      // Named for its process, as "apps" and "screenshot" will name it.
      for (RunningApplication& app : runningApplicationsOf(x_, catalog_, hosts_, *all))
        if (app.pid == *w.info.pid) return app;
    }
  }
  throw PlatformError("no window appeared within " + std::to_string(kLaunchLimit.count()) + " s for " + file);
}

void X11Platform::markWindows() {
  if (!connected()) return;
  // Only the windows shown now: one hidden now and shown later (a dialog
  // kept for reuse) is new when it comes.
  std::set<xcb_window_t> present;
  if (std::shared_ptr<const std::vector<AppWindow>> shown = windows(true))
    for (const AppWindow& w : *shown) present.insert(w.top.client);
  firstDraw_->mark(std::move(present));
}

// Polled: the stream of maps and drawings is read as it comes, and the
// windows are listed again each round (a dialog may be mapped late).
DrawnWait X11Platform::awaitDrawn(int32_t pid, std::chrono::milliseconds limit,
                                  const StopAsked& stopped) {
  constexpr auto kPoll = std::chrono::milliseconds(10);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (!connected() || !firstDraw_->marked()) return DrawnWait::drawn;
    x_.drain();
    std::shared_ptr<const std::vector<AppWindow>> all = windows(true);
    if (!all) return DrawnWait::drawn;
    bool pending = false;
    for (const AppWindow& w : *all) {
      if (w.info.pid != pid || w.top.inputOnly || !firstDraw_->isNew(w.top.client)) continue;
      std::optional<Rect> area = clientArea(x_, w.top.client);
      if (!area) continue;
      if (firstDraw_->drawnSinceMapped(w.top.frame, *area) == false) pending = true;
    }
    if (!pending) return DrawnWait::drawn;
    if (stopped && stopped()) return DrawnWait::stopped;
    if (std::chrono::steady_clock::now() >= deadline) return DrawnWait::timedOut;
    std::this_thread::sleep_for(kPoll);
  }
}

FocusedElement X11Platform::focusedElement() {
  FocusedElement element;
  focusRead_.reset();
  if (!connected()) return element;
  // Whatever the server said before this reading counts before it.
  x_.drain();
  const uint64_t changes = focusChanges_;
  xcb_connection_t* c = x_.get();
  XcbReply<xcb_get_input_focus_reply_t> f{
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)};
  if (!f || f->focus == XCB_NONE || f->focus == XCB_INPUT_FOCUS_POINTER_ROOT) return element;
  std::optional<int32_t> pid = windowPid(x_, f->focus);
  if (!pid) pid = ownerOfTopLevel(f->focus);
  if (!pid) return element;
  element = focusIn(*pid);
  if (element.mark != 0) focusRead_ = FocusRead{element.mark, changes, *pid};
  return element;
}

// The server's word first (one round trip brings in every event it sent
// before); then the application must have handled the keys posted to it
// (what it makes of them, a focus it moves on the Nth character, comes
// before its answer to the ping); then its word on the accessibility bus,
// which its answer there orders after every event it sent before.
bool X11Platform::focusUnchangedSince(uint64_t mark) {
  if (!focusRead_ || focusRead_->mark != mark || !connected()) return false;
  x_.sync();
  x_.drain();
  if (focusChanges_ != focusRead_->changes) return false;
  if (!keyboard_->receiverCaughtUp(focusRead_->pid)) return false;
  x_.drain();
  if (focusChanges_ != focusRead_->changes) return false;
  return accessibilityUnchangedSince(mark);
}

}  // namespace

std::unique_ptr<Platform> makeX11Platform() { return std::make_unique<X11Platform>(); }
