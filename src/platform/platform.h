#pragma once

// The port: every operation the helper needs from the desktop, in
// platform-neutral terms. The core reaches the system only through this
// interface; each backend (one folder under platform/, X11 today) and the
// scriptable test desktop implement it. A backend includes only platform/
// and text/, never the core.
//
// Threads: a backend needs no locks of its own. Its calls come from the
// main executor, except the ones marked blocking below, which the core
// runs on its one worker thread while the request that made them waits.
// Two calls never run at once: a request that waits keeps the helper
// "busy", and every other request is answered without touching the
// platform ("busy", "cancelled", or cancel, which only sets a flag) until
// the blocking call has returned. So a backend may keep its connection,
// caches and state unguarded, as long as it starts no threads of its own
// that share them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rect.h"

// A failure of the desktop itself rather than a policy refusal. It reaches
// the host as "desktop_action_failed".
class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Which desktop the port drives; the core adds that desktop's own policy
// entries to the built-in ones. (Not `linux`: compilers in GNU mode define
// that name as a macro.)
enum class Desktop {
  builtInRulesOnly,  // the built-in tables alone decide
  linuxDesktop,      // any Linux desktop, X11 or Wayland: its own entries join the built-in ones
};

// One entry of the raw on-screen window list. A field the system did not
// answer is empty; the inventory turns such an entry into the marker.
struct WindowRecord {
  std::optional<double> alpha;
  std::optional<int64_t> number;
  std::optional<int64_t> ownerPid;
  std::optional<Rect> bounds;
};

struct SharedApplication {
  std::string bundleId;
  int32_t pid = 0;
};

struct SharedWindow {
  std::optional<int32_t> ownerPid;  // empty: the window has no owning application
  int64_t layer = 0;                // 0 = an ordinary application window
  Rect frame;
};

struct SharedDisplay {
  uint32_t id = 0;
  Rect frame;
};

// What may be captured now: on-screen content, desktop windows excluded.
struct ShareableContent {
  std::vector<SharedApplication> applications;
  std::vector<SharedWindow> windows;
  std::vector<SharedDisplay> displays;
};

struct RunningApplication {
  int32_t pid = 0;
  std::optional<std::string> bundleId;
  std::optional<std::string> name;
  bool regular = false;  // an ordinary application with windows of its own
  // Every other name it goes by on this desktop (its windows' classes, the
  // desktop entries that match it, its program); its tier is the strictest
  // of all of them and of `bundleId`.
  std::vector<std::string> aliases;
  // Never to be acted on, whatever its names: the host that drives the
  // helper, or a process whose program cannot be told.
  bool shielded = false;
};

// A capture of one application's windows on one display, drawn on opaque
// black without the pointer, at the given pixel size.
struct CaptureRequest {
  uint32_t display = 0;
  int32_t pid = 0;
  std::string bundleId;
  int64_t width = 0;
  int64_t height = 0;
  // The `frame` of an earlier image whose encoding the caller still holds,
  // or 0. When nothing on the picture changed since that image, the
  // backend may answer that number again with no pixels (see Image).
  uint64_t heldFrame = 0;
};

// How an image's bytes hold its pixels.
enum class PixelLayout {
  rgba,  // 8-bit R, G, B, A in that order
  // One 32-bit word per pixel in the machine's own byte order, 0x..RRGGBB
  // (pixman's x8r8g8b8): what a capture composites and scales in, taken
  // as it is. Every pixel is opaque; the top byte means nothing.
  xrgbWords,
};

// Pixels of `layout`, rows top to bottom, no padding. (The field keeps its
// name from when RGBA was the only layout.)
struct Image {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<uint8_t> rgba;
  PixelLayout layout = PixelLayout::rgba;
  // A number for these pixels, new for every picture a backend makes (0:
  // the backend does not number them). When it equals the request's
  // `heldFrame`, nothing changed since that picture and `rgba` is empty:
  // the caller reuses what it made of that one.
  uint64_t frame = 0;
};

// The element holding the keyboard focus. `readable` is false when there is
// no focused element or it could not be read at all.
struct FocusedElement {
  bool readable = false;
  std::optional<int32_t> pid;
  bool roleKnown = false;  // the element's role could be read: `secure` and `terminal` hold
  bool secure = false;     // a password field
  // A terminal's screen, or a part of one: keys typed there run as
  // commands, whichever application embeds it.
  bool terminal = false;
  // Names this reading for focusUnchangedSince; 0 when nothing can vouch
  // for it later.
  uint64_t mark = 0;
};

// Who takes a pointer event posted at a point now, as the desktop routes it.
struct PointerReceiver {
  enum class Kind {
    unknown,  // the desktop could not tell: nothing may be posted
    window,   // a window of process `pid` receives it
    grabbed,  // another client holds the pointer and takes every event
  };
  Kind kind = Kind::unknown;
  int32_t pid = 0;
};

enum class MouseEventType {
  leftDown = 1,
  leftUp = 2,
  rightDown = 3,
  rightUp = 4,
  moved = 5,
  otherDown = 25,  // the middle button
  otherUp = 26,
};
enum class MouseButton { left = 0, right = 1, center = 2 };

struct MouseEvent {
  MouseEventType type = MouseEventType::moved;
  Point point;
  MouseButton button = MouseButton::left;
  int64_t clickState = 0;  // 1 for a single click, 2 for the second of a double, 3 of a triple
  bool operator==(const MouseEvent&) const = default;
};

// One wheel event in line units: wheel 1 vertical (up positive), wheel 2
// horizontal (left positive).
struct ScrollEvent {
  int32_t wheel1 = 0;
  int32_t wheel2 = 0;
  bool operator==(const ScrollEvent&) const = default;
};

// Modifier flags carried by key events.
constexpr uint64_t kFlagCommand = 0x100000;
constexpr uint64_t kFlagShift = 0x20000;
constexpr uint64_t kFlagOption = 0x80000;
constexpr uint64_t kFlagControl = 0x40000;

struct KeyEvent {
  uint16_t keyCode = 0;  // virtual key code of the ANSI layout
  bool down = true;
  uint64_t flags = 0;
  std::u16string text;  // when set, the key types these characters instead
  bool operator==(const KeyEvent&) const = default;
};

// Where a key event would go now: the window the system routes keys to
// (on X11 the focus window, or its descendant under the pointer) and the
// process that owns it.
struct KeyReceiver {
  uint64_t window = 0;
  std::optional<int32_t> pid;  // empty when the owner cannot be read
  bool grabbed = false;        // another client holds the keyboard: every key goes to it
  // The top-level window it lies in, numbered as the window list numbers
  // it; empty when that cannot be told.
  std::optional<uint64_t> topLevel = std::nullopt;
  bool operator==(const KeyReceiver&) const = default;
};

// How a batch of key events went.
enum class KeyPosting {
  posted,         // every event was posted
  unavailable,    // an event could not be made; nothing was posted
  receiverMoved,  // keys would have gone elsewhere than checked; the rest was not posted
  // Another client's binding would take a key, or a modifier nobody asked
  // for is held down: that key and the rest were not posted.
  keyTaken,
};

// How a drag went.
enum class DragPosting {
  posted,        // pressed, moved along every point, released at the last
  unavailable,   // an event could not be made; nothing was posted
  pressRefused,  // the press would have gone elsewhere than checked; nothing was pressed
  // A later point would have gone elsewhere: the button was let go at the
  // latest point that still passed its check (or, failing every one, where
  // the pointer was), and the drag went no further.
  releasedEarly,
};

// How long a launched application gets to show a window and draw it: a
// browser on a busy machine takes more than ten seconds.
inline constexpr std::chrono::seconds kLaunchLimit(30);

// Between two moves of a drag: a text view extends its selection as the
// pointer travels, and a toolkit that gets a few large jumps at once ends
// the selection short of the point of the release.
inline constexpr std::chrono::milliseconds kDragMoveGap(4);

// How a batch of pointer events went.
enum class PointerPosting {
  posted,         // every event was posted, each in the state checked just before it
  unavailable,    // an event could not be made; nothing was posted
  receiverMoved,  // a press or wheel would have gone elsewhere than checked; it was not posted
};

// How a click with modifier keys held went.
enum class ModifiedClickPosting {
  posted,  // the modifiers went down, the button was pressed and released, the modifiers went up
  // An event could not be made, or this desktop cannot hold modifiers for a
  // click as checked: nothing was posted.
  unavailable,
  receiverMoved,  // the press would have gone elsewhere than checked: nothing was posted
  focusMoved,     // the modifier keys would have gone elsewhere than checked: nothing was posted
  // Another client has bound the combination (the button with those
  // modifiers, the window manager's own bindings included, or one of the
  // modifier keys), or a modifier nobody asked for is held down: nothing
  // was posted.
  bound,
};

// The primary selection, which a middle click pastes on X11: who holds it
// and whether its text could be pasted as it is. The text itself is never
// kept.
struct PrimarySelection {
  bool readable = false;            // the owner and its text were read within the bound
  std::optional<int32_t> ownerPid;  // empty when nobody holds it or its process cannot be told
  // Its text as UTF-8 when the holder gave it as such, in one piece of at
  // most kMaxPastedBytes; empty otherwise (other data, or more).
  std::optional<std::string> text;
  uint64_t owner = 0;  // names the holder, for postPaste to hold the desktop to it
};

// More than this is not read; a paste of it is refused.
constexpr size_t kMaxPastedBytes = 64 * 1024;

// How a middle click that pastes went.
enum class PastePosting {
  posted,            // pressed and released with the selection held as read
  unavailable,       // an event could not be made, or this desktop cannot paste as checked
  receiverMoved,     // the press would have gone elsewhere than checked: nothing was posted
  selectionChanged,  // another holder took the selection since it was read: nothing was posted
};

// Asked by a long wait, over and over: true once the wait should end (the
// host cancelled). Empty: never.
using StopAsked = std::function<bool()>;

// How a wait for new windows to draw ended.
enum class DrawnWait {
  drawn,     // every new window has drawn once, or none appeared
  timedOut,  // one had not drawn when the time was up
  stopped,   // ended early when asked to stop
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual Desktop desktop() const = 0;
  // The names the running desktop goes by, as it gives them: the window
  // manager's own name and the session's desktop names; empty when none
  // can be read. The core then holds to every desktop's key bindings.
  virtual std::vector<std::string> desktopNames() = 0;

  // Permissions. The queries never prompt; the requests may.
  virtual bool screenCaptureAllowed() = 0;
  // Throws PlatformError when the desktop has not answered yet whether it
  // is: a desktop that is slow to answer has granted nothing, nor refused.
  virtual bool accessibilityTrusted() = 0;
  virtual void requestScreenCapture() = 0;
  virtual void requestAccessibility() = 0;

  // What the session lacks for the helper to see and drive applications,
  // one line each, saying what is missing and what would provide it; empty
  // when nothing is. For people (--check): no check in front of an
  // operation reads it.
  virtual std::vector<std::string> missing() = 0;

  // On-screen windows front to back, desktop elements excluded; empty when
  // the system gives no answer.
  virtual std::optional<std::vector<WindowRecord>> windowList() = 0;

  // Blocking: the core runs these on its worker thread (see the thread rule
  // above). Throw PlatformError on failure.
  virtual ShareableContent shareableContent() = 0;
  virtual Image captureImage(const CaptureRequest& request) = 0;

  // The display's present bounds; an empty rectangle when it is gone.
  virtual Rect displayBounds(uint32_t display) = 0;

  // PNG file bytes, or empty when encoding failed.
  virtual std::optional<std::vector<uint8_t>> encodePng(const Image& image) = 0;

  // Gets the one-time costs of a first screenshot out of its way, mostly
  // in the background: called once, from the main executor between
  // requests, so that it delays no answer already due.
  virtual void warmUp() {}

  // Applications.
  virtual std::vector<RunningApplication> runningApplications() = 0;
  virtual std::optional<RunningApplication> applicationWithPid(int32_t pid) = 0;
  virtual std::vector<RunningApplication> applicationsWithBundleId(const std::string& bundleId) = 0;
  virtual std::optional<int32_t> frontmostPid() = 0;
  // When the process now holding `pid` started, in a form that tells it
  // from any later process given the same pid; empty when none holds it.
  virtual std::optional<uint64_t> processStart(int32_t pid) = 0;
  virtual void activate(int32_t pid) = 0;
  // The installed application for an identifier, as something launch takes.
  virtual std::optional<std::string> applicationFile(const std::string& bundleId) = 0;
  // Every name the application that `file` starts will go by (its program,
  // the window class it announces), for judging a launch before it starts;
  // empty when what it starts cannot be judged by names (a shell, code
  // given to an interpreter, another launcher), so it is not launched.
  virtual std::optional<std::vector<std::string>> launchAliases(const std::string& file) = 0;
  // Blocking until the application has launched, up to kLaunchLimit (run
  // on the worker); throws PlatformError, also when `file` no longer
  // starts what launchAliases judged, or when `stopped` ended the wait.
  virtual RunningApplication launch(const std::string& file, const StopAsked& stopped) = 0;

  // From now on, windows that appear count as new for awaitDrawn, and what
  // is drawn is watched; a later call starts afresh.
  virtual void markWindows() {}
  // Ends what markWindows started; awaitDrawn then answers `drawn`.
  virtual void endWindowsMark() {}
  // Blocking, up to `limit`; run on the worker. Until every window of
  // process `pid` that appeared since markWindows has drawn its contents
  // once (what the window manager draws around it does not count); at once
  // when none appeared. A desktop that cannot tell answers `drawn`.
  virtual DrawnWait awaitDrawn(int32_t pid, std::chrono::milliseconds limit,
                               const StopAsked& stopped) {
    (void)pid, (void)limit, (void)stopped;
    return DrawnWait::drawn;
  }

  // Blocking, up to about a second; run on the worker.
  virtual FocusedElement focusedElement() = 0;
  // Blocking, briefly; run on the worker. Whether the reading that gave
  // `mark` still holds: since it began, the desktop reported nothing that
  // could move the focus or change what holds it, and a round trip to the
  // application brought in everything it reported before answering. False
  // whenever that cannot be told; the caller then reads afresh. Input the
  // helper posted itself is the caller's to judge.
  virtual bool focusUnchangedSince(uint64_t mark) {
    (void)mark;
    return false;
  }
  // Where key events would go now; empty when nothing would receive them
  // or the system does not say.
  virtual std::optional<KeyReceiver> keyReceiver() = 0;

  // Blocking, up to about a second; run on the worker. The element of
  // process `pid` that lies under `point`, read as focusedElement reads
  // the focus (its mark is 0): what a middle click pastes into.
  virtual FocusedElement elementAt(Point point, int32_t pid) = 0;
  // Blocking, up to about half a second; run on the worker. The primary
  // selection now; a holder that does not answer in time leaves it
  // unreadable.
  virtual PrimarySelection primarySelection() = 0;

  // Where a pointer event aimed at `point` really lands: a desktop that
  // posts whole pixels answers the pixel that holds the point.
  virtual Point pointerLanding(Point point) = 0;
  // Who would receive a pointer event posted at `point` now.
  virtual PointerReceiver pointerReceiver(Point point) = 0;

  // Input. Each call creates all of its events before posting any; when
  // one could not be created, nothing was posted. A press or a wheel goes
  // only to process `pid` at the point its event names: the desktop checks
  // that once more as one step with posting it (nobody can change where it
  // goes in between) and posts nothing of it when another process, a grab
  // or a binding would take it. A pointer that only moves is not checked.
  virtual PointerPosting postMouse(const std::vector<MouseEvent>& events, int32_t pid) = 0;
  // The wheel at `at`, the pointer moved there first.
  virtual PointerPosting postScroll(Point at, const ScrollEvent& event, int32_t pid) = 0;
  // Blocking, about kDragMoveGap and a check a point; run on the worker. The left button
  // pressed at the first point (checked as a click's press is), the pointer
  // moved through every point, released at the last. Each move and the
  // release are checked in one step with posting them: the window at the
  // point must still be process `pid`'s. The button is never left down.
  virtual DragPosting postDrag(const std::vector<Point>& path, int32_t pid) = 0;
  // Key events go only to `receiver`: it is asked again before every key
  // press, and posting stops when keys would go anywhere else, or when a
  // key would carry modifiers not asked for or start another client's
  // binding. Keys posted before a stop stay posted. Keys pressed are
  // released, and the keyboard's locks put back, on every path.
  // `pressed` counts the key presses that went out, also when posting
  // stopped part-way: one per character of an event's text, one per
  // key-down of an event without text.
  virtual KeyPosting postKeys(const std::vector<KeyEvent>& events, const KeyReceiver& receiver,
                              size_t& pressed) = 0;
  // A middle click (its press and release, as postMouse takes them) that
  // pastes the primary selection: checked and posted as postMouse posts a
  // press, and in the same step the selection must still have the holder
  // that `selection` read (`owner`).
  virtual PastePosting postPaste(const std::vector<MouseEvent>& events,
                                 const PrimarySelection& selection, int32_t pid) = 0;
  // One click (a press and its release, as postMouse takes them) with the
  // modifier keys of `flags` held around it. The keys go only to
  // `receiver`, checked as postKeys checks a key; the press is checked as
  // postMouse checks one, except that any binding of the button with those
  // modifiers refuses it, the window manager's too (its alt-drag, say):
  // such a press would go to the binding, not to the application. The
  // checks, the keys down, the press, the release and the keys up are one
  // step nobody else acts in; every key pressed is released, and the
  // keyboard's locks put back, on every path.
  virtual ModifiedClickPosting postModifiedClick(const std::vector<MouseEvent>& events,
                                                 uint64_t flags, const KeyReceiver& receiver,
                                                 int32_t pid) = 0;
};

// The backend for the session this process runs in; a backend without a
// reachable desktop answers as one that grants nothing and shows nothing.
// Defined once, in the file that chooses among the backends built in
// (make_platform.cc); only the executable links it.
std::unique_ptr<Platform> makePlatform();
