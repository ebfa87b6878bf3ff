/*
 * Stands in for the platform in tests. A test fills in apps, windows, displays and switches, and
 * the platform methods answer from them. Most methods append their name to `calls`, and the
 * posting methods store what went out in `events` with a batch number. One recursive mutex guards
 * all of it, so callbacks handed `*this` can call back in on the same thread. Scripted vectors are
 * used up front-first before the fixed values apply, and gates let a test hold a call on its
 * thread, with the lock released, until the test opens them.
 */
#include "support/fake_desktop.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/image/png.h"
#include "text/utf.h"

void Gate::close() {
  std::lock_guard<std::mutex> hold(m_);
  closed_ = true;
}

// The flag is cleared under the lock and waiters are woken once it is released; each waiter
// rechecks closed_, so none misses the opening.
void Gate::open() {
  {
    std::lock_guard<std::mutex> hold(m_);
    closed_ = false;
  }
  cv_.notify_all();
}

// The caller counts as arrived and wakes waitForArrival before it blocks, so a test can see the
// call reached the gate while it is still held. On an open gate it goes straight through.
void Gate::pass() {
  std::unique_lock<std::mutex> hold(m_);
  ++arrivals_;
  cv_.notify_all();
  cv_.wait(hold, [this] { return !closed_; });
}

// Returns false if fewer than `count` passes have happened within 10 s; `count` includes every
// pass so far, so 2 waits for a second call.
bool Gate::waitForArrival(int count) {
  std::unique_lock<std::mutex> hold(m_);
  return cv_.wait_for(hold, std::chrono::seconds(10), [&] { return arrivals_ >= count; });
}

FakeDesktop::FakeDesktop() = default;

// An empty name is stored as no name.
FakeApp& FakeDesktop::addApp(int32_t pid, std::string bundleId, std::string name, bool regular) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  apps.push_back(FakeApp{pid, std::move(bundleId),
                         name.empty() ? std::nullopt : std::optional<std::string>(name), regular});
  return apps.back();
}

FakeWindow& FakeDesktop::addWindow(uint32_t id, int32_t pid, Rect bounds) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  windows.push_back(FakeWindow{id, pid, bounds});
  return windows.back();
}

void FakeDesktop::addDisplay(uint32_t id, Rect frame) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  displays.push_back(FakeDisplay{id, frame});
}

std::vector<PostedEvent> FakeDesktop::eventsOf(PostedEvent::Kind k) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  std::vector<PostedEvent> out;
  for (const auto& e : events)
    if (e.kind == k) out.push_back(e);
  return out;
}

size_t FakeDesktop::callCount(const std::string& name) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), name));
}

bool FakeDesktop::screenCaptureAllowed() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("screenCaptureAllowed");
  return screenPermission;
}

bool FakeDesktop::accessibilityTrusted() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("accessibilityTrusted");
  return accessibilityPermission;
}

void FakeDesktop::requestScreenCapture() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("requestScreenCapture");
  if (duringPrompt) duringPrompt(*this);
}

void FakeDesktop::requestAccessibility() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("requestAccessibility");
  if (duringPrompt) duringPrompt(*this);
}

std::vector<std::string> FakeDesktop::missing() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("missing");
  return gaps;
}

// windowListUnanswered takes precedence over rawWindowList, which takes precedence over the list
// built from `windows`. An unreadable window leaves the record's bounds at their default, and each
// calling thread is kept so tests can check which thread asked.
std::optional<std::vector<WindowRecord>> FakeDesktop::windowList() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("windowList");
  windowListThreads.push_back(std::this_thread::get_id());
  if (windowListUnanswered) return std::nullopt;
  if (rawWindowList) return rawWindowList;
  std::vector<WindowRecord> list;
  for (const auto& w : windows) {
    WindowRecord r;
    r.alpha = w.alpha;
    r.number = w.id;
    r.ownerPid = w.pid;
    if (!w.unreadable) r.bounds = w.bounds;
    list.push_back(r);
  }
  return list;
}

// The lock is dropped while the call waits at shareableGate, so the test thread can change the
// desktop meanwhile; state is read only after the gate, so such changes show in the result. Apps
// without a bundle id are left out, and a window not `owned` gets no owner pid.
ShareableContent FakeDesktop::shareableContent() {
  {
    std::lock_guard<std::recursive_mutex> hold(lock);
    calls.push_back("shareableContent");
  }
  shareableGate.pass();
  std::lock_guard<std::recursive_mutex> hold(lock);
  if (shareableError) throw PlatformError(*shareableError);
  ShareableContent content;
  for (const auto& a : apps)
    if (a.bundleId) content.applications.push_back(SharedApplication{*a.bundleId, a.pid});
  for (const auto& w : windows) {
    SharedWindow sw;
    if (w.owned) sw.ownerPid = w.pid;
    sw.layer = w.layer;
    sw.frame = w.bounds;
    content.windows.push_back(sw);
  }
  for (const auto& d : displays) content.displays.push_back(SharedDisplay{d.id, d.frame});
  return content;
}

// The request is stored before the gate, so a test can inspect it while the capture is held.
Image FakeDesktop::captureImage(const CaptureRequest& request) {
  {
    std::lock_guard<std::recursive_mutex> hold(lock);
    calls.push_back("captureImage");
    captures.push_back(request);
  }
  captureGate.pass();
  std::lock_guard<std::recursive_mutex> hold(lock);
  if (duringCapture) duringCapture(*this);
  if (captureError) throw PlatformError(*captureError);
  Image image;
  // deliveredSize lets a test return an image of a size other than the one requested.
  image.width = deliveredSize ? deliveredSize->first : request.width;
  image.height = deliveredSize ? deliveredSize->second : request.height;
  image.rgba.assign(static_cast<size_t>(image.width * image.height * 4), 0);
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;  // opaque black
  Rect frame;
  // The frame is taken from the last display with the requested id. If none matches, frame stays
  // Rect{}, and a zero width or height then paints nothing.
  for (const auto& d : displays)
    if (d.id == request.display) frame = d.frame;
  // Paint the application's windows back to front, each in a colour of its id.
  for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
    // Iterating from the vector's end paints earlier-added windows last, so windows[0] ends on
    // top; windows of other pids are skipped.
    if (w->pid != request.pid || frame.w() == 0 || frame.h() == 0) continue;
    // Scales desktop points to pixels: a 100 x 50 frame at the origin captured at 200 x 100 gives
    // sx = sy = 2, so a window from x 10 to 20 fills columns 20 to 39, since x1 is exclusive.
    const double sx = image.width / frame.w(), sy = image.height / frame.h();
    // Clamping keeps windows that lie partly or wholly off the display inside the image; a window
    // wholly off gives an empty range.
    const auto x0 =
        std::clamp<int64_t>(std::lround((w->bounds.minX() - frame.minX()) * sx), 0, image.width);
    const auto x1 =
        std::clamp<int64_t>(std::lround((w->bounds.maxX() - frame.minX()) * sx), 0, image.width);
    const auto y0 =
        std::clamp<int64_t>(std::lround((w->bounds.minY() - frame.minY()) * sy), 0, image.height);
    const auto y1 =
        std::clamp<int64_t>(std::lround((w->bounds.maxY() - frame.minY()) * sy), 0, image.height);
    for (int64_t y = y0; y < y1; ++y)
      for (int64_t x = x0; x < x1; ++x) {
        uint8_t* p = &image.rgba[static_cast<size_t>((y * image.width + x) * 4)];
        // The colour bytes wrap around: id 7 gives red 280 mod 256 = 24 and green 630 mod 256 =
        // 118, with blue always 200.
        p[0] = static_cast<uint8_t>(w->id * 40);
        p[1] = static_cast<uint8_t>(w->id * 90);
        p[2] = 200;
      }
  }
  return image;
}

// An unknown id gives Rect{}.
Rect FakeDesktop::displayBounds(uint32_t display) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("displayBounds");
  for (const auto& d : displays)
    if (d.id == display) return d.frame;
  return Rect{};
}

// pngFails gives no result. pngSize gives that many 0x89 bytes, which are not a PNG, so only their
// length matters.
std::optional<std::vector<uint8_t>> FakeDesktop::encodePng(const Image& image) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("encodePng");
  if (pngFails) return std::nullopt;
  if (pngSize) return std::vector<uint8_t>(*pngSize, 0x89);
  return encodePngImage(image);
}

// Takes no lock of its own; every caller shown holds it. The last field is whether the pid is in
// `shielded`, and aliases come from `aliases` when present.
RunningApplication FakeDesktop::running(const FakeApp& a) {
  RunningApplication app{a.pid, a.bundleId, a.name, a.regular, {}, shielded.contains(a.pid)};
  if (auto it = aliases.find(a.pid); it != aliases.end()) app.aliases = it->second;
  return app;
}

std::vector<RunningApplication> FakeDesktop::runningApplications() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("runningApplications");
  std::vector<RunningApplication> out;
  for (const auto& a : apps) out.push_back(running(a));
  return out;
}

std::optional<RunningApplication> FakeDesktop::applicationWithPid(int32_t pid) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("applicationWithPid");
  for (const auto& a : apps)
    if (a.pid == pid) return running(a);
  return std::nullopt;
}

std::vector<RunningApplication> FakeDesktop::applicationsWithBundleId(const std::string& bundleId) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("applicationsWithBundleId");
  std::vector<RunningApplication> out;
  for (const auto& a : apps)
    if (a.bundleId == bundleId) out.push_back(running(a));
  return out;
}

std::optional<int32_t> FakeDesktop::frontmostPid() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("frontmostPid");
  return frontmost;
}

void FakeDesktop::activate(int32_t pid) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("activate");
  activations.push_back(pid);
  frontmost = pid;
}

std::optional<std::string> FakeDesktop::applicationFile(const std::string& bundleId) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("applicationFile");
  auto it = files.find(bundleId);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

// There are three answers: a file in `unjudged` gives none, a file without stored names gives an
// empty list, and any other file gives its names.
std::optional<std::vector<std::string>> FakeDesktop::launchAliases(const std::string& file) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("launchAliases");
  if (unjudged.contains(file)) return std::nullopt;
  auto it = launchNames.find(file);
  if (it == launchNames.end()) return std::vector<std::string>{};
  return it->second;
}

// The app comes from `launches`, keyed by file, and is appended to `apps` so later lookups by pid
// or bundle id find it. As in shareableContent, the lock is dropped at launchGate.
RunningApplication FakeDesktop::launch(const std::string& file, const StopAsked&) {
  {
    std::lock_guard<std::recursive_mutex> hold(lock);
    calls.push_back("launch");
  }
  launchGate.pass();
  std::lock_guard<std::recursive_mutex> hold(lock);
  if (launchError) throw PlatformError(*launchError);
  auto it = launches.find(file);
  if (it == launches.end()) throw PlatformError("nothing to launch at " + file);
  apps.push_back(it->second);
  return running(it->second);
}

void FakeDesktop::markWindows() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("markWindows");
}

void FakeDesktop::endWindowsMark() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("endWindowsMark");
}

// Returns drawn at once unless neverDrawn is set; then it returns timedOut at once unless
// drawnWaitHolds is set. Otherwise it polls `stopped` every millisecond without holding the lock.
// Every limit passed in is kept in drawnLimits.
DrawnWait FakeDesktop::awaitDrawn(int32_t, std::chrono::milliseconds limit,
                                  const StopAsked& stopped) {
  bool holds = false;
  {
    std::lock_guard<std::recursive_mutex> hold(lock);
    calls.push_back("awaitDrawn");
    drawnLimits.push_back(limit);
    if (!neverDrawn) return DrawnWait::drawn;
    holds = drawnWaitHolds;
  }
  if (!holds) return DrawnWait::timedOut;
  // A test's safety net, not a bound the helper relies on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (stopped && stopped()) return DrawnWait::stopped;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return DrawnWait::timedOut;
}

// Each call takes the next entry of focusScript; once the script is empty, every call returns
// `focus`.
FocusedElement FakeDesktop::focusedElement() {
  {
    std::lock_guard<std::recursive_mutex> hold(lock);
    calls.push_back("focusedElement");
    focusThreads.push_back(std::this_thread::get_id());
  }
  focusGate.pass();
  std::lock_guard<std::recursive_mutex> hold(lock);
  if (!focusScript.empty()) {
    FocusedElement next = focusScript.front();
    focusScript.erase(focusScript.begin());
    return next;
  }
  return focus;
}

// Returns true only for marks listed in focusHolds.
bool FakeDesktop::focusUnchangedSince(uint64_t mark) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("focusUnchangedSince");
  return focusHolds.contains(mark);
}

// The point and pid are ignored. Without a script it returns `pointed`, or `focus` when `pointed`
// is unset, with the mark set to 0.
FocusedElement FakeDesktop::elementAt(Point, int32_t) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("elementAt");
  if (!pointedScript.empty()) {
    FocusedElement next = pointedScript.front();
    pointedScript.erase(pointedScript.begin());
    return next;
  }
  FocusedElement element = pointed.value_or(focus);
  element.mark = 0;
  return element;
}

// selectionScript entries are used one per call before `selection`.
PrimarySelection FakeDesktop::primarySelection() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("primarySelection");
  if (!selectionScript.empty()) {
    PrimarySelection next = selectionScript.front();
    selectionScript.erase(selectionScript.begin());
    return next;
  }
  return selection;
}

// Takes no lock; it is only called from posting methods that hold it. Each call numbers its events
// one above the previous batch, so a test can tell which events went out together, and afterPost
// sees the numbered batch.
void FakeDesktop::record(std::vector<PostedEvent> batch) {
  ++batches_;
  for (auto& e : batch) {
    e.batch = batches_;
    events.push_back(e);
  }
  if (afterPost) afterPost(*this, batch);
}

// Not counted in `calls`.
std::vector<std::string> FakeDesktop::desktopNames() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  return desktopName;
}

// With wholePixels set, coordinates are floored: (10.7, -0.2) lands on (10, -1).
Point FakeDesktop::pointerLanding(Point point) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("pointerLanding");
  if (!wholePixels) return point;
  return Point{std::floor(point.x), std::floor(point.y)};
}

PointerReceiver FakeDesktop::pointerReceiver(Point point) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("pointerReceiver");
  return routeAt(point);
}

// Takes no lock; callers hold it. Every query point is kept. pointerTaker overrides all windows.
// Otherwise the first window in `windows` that contains the point wins, skipping any window whose
// alpha is set but not above 0, such as 0 or NaN. No match gives a default PointerReceiver.
PointerReceiver FakeDesktop::routeAt(Point point) {
  pointerQueries.push_back(point);
  if (pointerTaker) return *pointerTaker;
  // Fully transparent windows let the event through, as on macOS.
  for (const auto& w : windows)
    if (w.bounds.contains(point) && !(w.alpha && !(*w.alpha > 0)))
      return PointerReceiver{PointerReceiver::Kind::window, w.pid};
  return PointerReceiver{};
}

// Each postingScript entry answers one check, ahead of routing by position; the check succeeds
// only for a window of the given pid.
bool FakeDesktop::postingReaches(Point point, int32_t pid) {
  PointerReceiver r;
  if (!postingScript.empty()) {
    r = postingScript.front();
    postingScript.erase(postingScript.begin());
  } else {
    r = routeAt(point);
  }
  return r.kind == PointerReceiver::Kind::window && r.pid == pid;
}

// Only presses are checked. At the first press that does not reach the pid, posting stops with
// receiverMoved, yet the events before it are still recorded. An empty list records nothing and
// reports posted.
PointerPosting FakeDesktop::postMouse(const std::vector<MouseEvent>& list, int32_t pid) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("postMouse");
  if (eventsFail) return PointerPosting::unavailable;
  std::vector<PostedEvent> batch;
  PointerPosting result = PointerPosting::posted;
  for (const auto& m : list) {
    const bool press = m.type == MouseEventType::leftDown || m.type == MouseEventType::rightDown ||
                       m.type == MouseEventType::otherDown;
    if (press && !postingReaches(m.point, pid)) {
      result = PointerPosting::receiverMoved;
      break;
    }
    PostedEvent e;
    e.kind = PostedEvent::Kind::mouse;
    e.mouse = m;
    batch.push_back(e);
  }
  if (!batch.empty()) record(std::move(batch));
  return result;
}

// For a path A, B, C where C no longer reaches the pid, the result is leftDown A, moved B, leftUp
// at B, and releasedEarly. A refused first point records nothing, and fewer than two points give
// unavailable.
DragPosting FakeDesktop::postDrag(const std::vector<Point>& path, int32_t pid) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("postDrag");
  if (eventsFail || path.size() < 2) return DragPosting::unavailable;
  auto event = [](MouseEventType type, Point at) {
    PostedEvent e;
    e.kind = PostedEvent::Kind::mouse;
    // The last field is 0 for moves and 1 for the press and the release.
    e.mouse = MouseEvent{type, at, MouseButton::left, type == MouseEventType::moved ? 0 : 1};
    return e;
  };
  if (!postingReaches(path.front(), pid)) return DragPosting::pressRefused;
  std::vector<PostedEvent> batch{event(MouseEventType::leftDown, path.front())};
  for (size_t i = 1; i < path.size(); ++i) {
    if (!postingReaches(path[i], pid)) {
      batch.push_back(event(MouseEventType::leftUp, path[i - 1]));
      record(std::move(batch));
      return DragPosting::releasedEarly;
    }
    batch.push_back(event(MouseEventType::moved, path[i]));
  }
  batch.push_back(event(MouseEventType::leftUp, path.back()));
  record(std::move(batch));
  return DragPosting::posted;
}

PointerPosting FakeDesktop::postScroll(Point at, const ScrollEvent& s, int32_t pid) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("postScroll");
  if (eventsFail || scrollFails) return PointerPosting::unavailable;
  if (!postingReaches(at, pid)) return PointerPosting::receiverMoved;
  PostedEvent e;
  e.kind = PostedEvent::Kind::scroll;
  e.scroll = s;
  record({e});
  return PointerPosting::posted;
}

// Takes no lock; callers hold it. Each call uses up one receiverScript entry, so postKeys consumes
// one per press and postModifiedClick one per call.
std::optional<KeyReceiver> FakeDesktop::nextReceiver() {
  std::optional<KeyReceiver> next = receiver;
  if (!receiverScript.empty()) {
    next = receiverScript.front();
    receiverScript.erase(receiverScript.begin());
  }
  // Unless a test says otherwise, the receiving window is a top-level.
  if (next && !next->topLevel) next->topLevel = next->window;
  return next;
}

// A pid in `starts` gives its stored value, any other known app gives 0, and an unknown pid gives
// none.
std::optional<uint64_t> FakeDesktop::processStart(int32_t pid) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("processStart");
  if (auto it = starts.find(pid); it != starts.end()) return it->second;
  for (const auto& a : apps)
    if (a.pid == pid) return 0;
  return std::nullopt;
}

std::optional<KeyReceiver> FakeDesktop::keyReceiver() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("keyReceiver");
  return nextReceiver();
}

// All or nothing, as one step: every check before the first event.
ModifiedClickPosting FakeDesktop::postModifiedClick(const std::vector<MouseEvent>& list,
                                                    uint64_t flags, const KeyReceiver& expected,
                                                    int32_t pid) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("postModifiedClick");
  if (eventsFail) return ModifiedClickPosting::unavailable;
  // The order of the checks decides which failure is reported: focus first, then bound flags, then
  // each press.
  if (nextReceiver() != expected) return ModifiedClickPosting::focusMoved;
  if (clicksBound.contains(flags)) return ModifiedClickPosting::bound;
  std::vector<PostedEvent> batch;
  for (const auto& m : list) {
    const bool press = m.type == MouseEventType::leftDown || m.type == MouseEventType::rightDown ||
                       m.type == MouseEventType::otherDown;
    if (press && !postingReaches(m.point, pid)) return ModifiedClickPosting::receiverMoved;
    PostedEvent e;
    e.kind = PostedEvent::Kind::mouse;
    e.mouse = m;
    e.modifiers = flags;
    batch.push_back(e);
  }
  record(std::move(batch));
  return ModifiedClickPosting::posted;
}

PastePosting FakeDesktop::postPaste(const std::vector<MouseEvent>& list,
                                    const PrimarySelection& read, int32_t pid) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("postPaste");
  if (eventsFail) return PastePosting::unavailable;
  // When selectionHolder is set, it stands for the current owner in place of selection.owner; a
  // mismatch with the owner that was read counts as a changed selection. Only otherDown presses
  // are routed.
  if (selectionHolder.value_or(selection.owner) != read.owner) return PastePosting::selectionChanged;
  std::vector<PostedEvent> batch;
  for (const auto& m : list) {
    if (m.type == MouseEventType::otherDown && !postingReaches(m.point, pid))
      return PastePosting::receiverMoved;
    PostedEvent e;
    e.kind = PostedEvent::Kind::mouse;
    e.mouse = m;
    batch.push_back(e);
  }
  record(std::move(batch));
  return PastePosting::posted;
}

KeyPosting FakeDesktop::postKeys(const std::vector<KeyEvent>& list, const KeyReceiver& expected,
                                 size_t& pressed) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  calls.push_back("postKeys");
  // pressed counts the characters sent; it is reset first, so a failure before any press reports
  // 0.
  pressed = 0;
  if (eventsFail) return KeyPosting::unavailable;
  std::vector<PostedEvent> batch;
  KeyPosting result = KeyPosting::posted;
  for (const auto& k : list) {
    // Releases go out unchecked. Each press checks the receiver, consuming a script entry, and
    // then keysTaken.
    if (k.down && nextReceiver() != expected) {
      result = KeyPosting::receiverMoved;
      break;
    }
    if (k.down && keysTaken.contains(k.keyCode)) {
      result = KeyPosting::keyTaken;
      break;
    }
    PostedEvent e;
    e.kind = PostedEvent::Kind::key;
    e.key = k;
    if (!k.down) {
      batch.push_back(e);
      continue;
    }
    // One press per character, as a real keyboard types them; the event
    // keeps the characters that went out.
    const std::u32string characters = utf16Scalars(k.text).value_or(std::u32string());
    const size_t wanted = k.text.empty() ? 1 : characters.size();
    // textStopsAfter caps each event separately. A text of 5 characters with a cap of 2 sends its
    // first 2, adds 2 to pressed and then stops with receiverMoved; a cap of 0 sends nothing of
    // that event. An empty text counts as one press and is never capped.
    const size_t going =
        textStopsAfter && !k.text.empty() ? std::min(wanted, *textStopsAfter) : wanted;
    if (!k.text.empty() && going < wanted) {
      e.key.text.clear();
      for (size_t c = 0; c < going; ++c) e.key.text += utf16(characters[c]);
    }
    pressed += going;
    if (going > 0) batch.push_back(e);
    if (going < wanted) {
      result = KeyPosting::receiverMoved;
      break;
    }
  }
  if (!batch.empty()) record(std::move(batch));
  return result;
}
