#pragma once

// A scriptable in-memory desktop behind the platform port: applications,
// windows, displays, permissions, focus, an event log, and gates and
// failures that tests switch on to reach the branches a real desktop rarely
// shows. Every member is guarded by one lock because the worker thread
// calls the blocking operations.

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

struct FakeApp {
  int32_t pid = 0;
  std::optional<std::string> bundleId;
  std::optional<std::string> name;
  bool regular = true;
};

struct FakeWindow {
  uint32_t id = 0;
  int32_t pid = 0;
  Rect bounds;
  int64_t layer = 0;
  std::optional<double> alpha = 1.0;  // empty: the entry carries no alpha
  bool unreadable = false;            // its bounds cannot be read
  bool owned = true;                  // false: no owning application in the shareable content
};

struct FakeDisplay {
  uint32_t id = 0;
  Rect frame;
};

// Blocks the thread that reaches it until the test opens it.
class Gate {
 public:
  void close();
  void open();
  // Blocks while closed; counts arrivals so a test can wait for one.
  void pass();
  // Waits until some thread is blocked in pass().
  bool waitForArrival(int count = 1);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool closed_ = false;
  int arrivals_ = 0;
};

// One posted input event, as the log records it.
struct PostedEvent {
  enum class Kind { mouse, scroll, key } kind = Kind::mouse;
  MouseEvent mouse;
  ScrollEvent scroll;
  KeyEvent key;
  uint64_t modifiers = 0;  // the modifier flags held around a mouse event
  int batch = 0;  // events posted by one call share a batch number
};

class FakeDesktop final : public Platform {
 public:
  FakeDesktop();

  // --- the scripted state; change it through these between requests ---
  std::recursive_mutex lock;
  Desktop kind = Desktop::builtInRulesOnly;
  std::vector<std::string> desktopName;  // what desktopNames() answers
  bool screenPermission = true;
  bool accessibilityPermission = true;
  std::vector<std::string> gaps;  // what missing() says the session lacks
  std::vector<FakeApp> apps;        // running applications, workspace order
  std::vector<FakeWindow> windows;  // on-screen windows, front to back
  std::vector<FakeDisplay> displays;
  std::optional<int32_t> frontmost;
  FocusedElement focus;
  std::vector<FocusedElement> focusScript;  // consumed one per query before `focus`
  // Whether a reading still holds, by its mark: the marks whose reading
  // the desktop vouches for (asked by focusUnchangedSince).
  std::set<uint64_t> focusHolds;
  std::optional<KeyReceiver> receiver;      // where keys would go
  // Consumed one per query before `receiver`: by keyReceiver() and by
  // postKeys before each key press.
  std::vector<std::optional<KeyReceiver>> receiverScript;
  // Key codes another client's binding takes: posting stops before them.
  std::set<uint16_t> keysTaken;
  // The element under a point, by default the focused one; consumed one
  // per elementAt() before `pointed`.
  std::optional<FocusedElement> pointed;
  std::vector<FocusedElement> pointedScript;
  // The primary selection; consumed one per primarySelection() before
  // `selection`. postPaste finds `selectionHolder` holding it (the owner
  // `selection` names when empty).
  PrimarySelection selection;
  std::vector<PrimarySelection> selectionScript;
  std::optional<uint64_t> selectionHolder;
  // Posting stops after this many characters of a text, as when the
  // receiver moves part-way through it: every text posted is cut so.
  std::optional<size_t> textStopsAfter;
  // Modifier flag sets that another client has bound with a button: a
  // modified click with exactly those is refused.
  std::set<uint64_t> clicksBound;
  std::map<std::string, std::string> files;             // bundle id -> application file
  std::map<std::string, FakeApp> launches;              // application file -> what launching starts
  std::map<int32_t, std::vector<std::string>> aliases;  // pid -> the other names it goes by
  std::set<int32_t> shielded;                           // pids of the host, or of programs not told
  std::map<std::string, std::vector<std::string>> launchNames;  // application file -> its names
  std::set<std::string> unjudged;  // application files whose command names nothing sure
  // pid -> when its process started; 0 for a listed application not here.
  std::map<int32_t, uint64_t> starts;
  std::optional<std::string> launchError;
  bool windowListUnanswered = false;                       // the window list query gives nothing
  std::optional<std::vector<WindowRecord>> rawWindowList;  // replaces `windows` in windowList()
  std::optional<std::string> shareableError;
  std::optional<std::string> captureError;
  std::optional<std::pair<int64_t, int64_t>> deliveredSize;  // image size other than requested
  bool pngFails = false;
  std::optional<size_t> pngSize;  // a PNG of exactly this many bytes
  // Pointer events land on the whole pixel that holds the point, as on X11.
  bool wholePixels = false;
  // Who takes a pointer event; when empty, the frontmost visible window at
  // the point (or nobody the desktop can name).
  std::optional<PointerReceiver> pointerTaker;
  std::vector<Point> pointerQueries;  // the point of each pointerReceiver() call
  // Who the desktop's own check finds as a press or a wheel is posted,
  // consumed one per press or wheel before the answer of pointerReceiver():
  // the desktop changing between the helper's check and the event.
  std::vector<PointerReceiver> postingScript;
  bool eventsFail = false;  // no event can be created
  bool scrollFails = false;
  // The new windows awaitDrawn waits for never draw: it answers timedOut at
  // once, or, with `drawnWaitHolds`, holds until asked to stop.
  bool neverDrawn = false;
  bool drawnWaitHolds = false;

  Gate shareableGate;
  Gate captureGate;
  Gate launchGate;
  Gate focusGate;  // holds the focus read: an application slow to answer
  // Runs inside captureImage, after the gate: a window that moves while the
  // image is made, say.
  std::function<void(FakeDesktop&)> duringCapture;
  // Runs inside either permission request: the user answering the prompt,
  // or the host cancelling meanwhile.
  std::function<void(FakeDesktop&)> duringPrompt;
  // Runs after each posted batch of events: the desktop's reaction.
  std::function<void(FakeDesktop&, const std::vector<PostedEvent>&)> afterPost;

  // --- what happened ---
  std::vector<std::string> calls;                  // names of the port operations, in call order
  std::vector<std::thread::id> windowListThreads;  // the thread of each windowList() call
  std::vector<std::thread::id> focusThreads;       // the thread of each focusedElement() call
  std::vector<PostedEvent> events;
  std::vector<CaptureRequest> captures;
  std::vector<int32_t> activations;
  std::vector<std::chrono::milliseconds> drawnLimits;  // the limit of each awaitDrawn

  // Convenience for tests.
  FakeApp& addApp(int32_t pid, std::string bundleId, std::string name = "", bool regular = true);
  FakeWindow& addWindow(uint32_t id, int32_t pid, Rect bounds);
  void addDisplay(uint32_t id, Rect frame);
  std::vector<PostedEvent> eventsOf(PostedEvent::Kind kind);
  size_t callCount(const std::string& name);

  // --- the port ---
  Desktop desktop() const override { return kind; }
  std::vector<std::string> desktopNames() override;
  bool screenCaptureAllowed() override;
  bool accessibilityTrusted() override;
  void requestScreenCapture() override;
  void requestAccessibility() override;
  std::vector<std::string> missing() override;
  std::optional<std::vector<WindowRecord>> windowList() override;
  ShareableContent shareableContent() override;
  Image captureImage(const CaptureRequest& request) override;
  Rect displayBounds(uint32_t display) override;
  std::optional<std::vector<uint8_t>> encodePng(const Image& image) override;
  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> applicationWithPid(int32_t pid) override;
  std::vector<RunningApplication> applicationsWithBundleId(const std::string& bundleId) override;
  std::optional<int32_t> frontmostPid() override;
  std::optional<uint64_t> processStart(int32_t pid) override;
  void activate(int32_t pid) override;
  std::optional<std::string> applicationFile(const std::string& bundleId) override;
  std::optional<std::vector<std::string>> launchAliases(const std::string& file) override;
  // Passes `launchGate`, which a cancel does not open.
  RunningApplication launch(const std::string& file, const StopAsked& stopped) override;
  void markWindows() override;
  void endWindowsMark() override;
  DrawnWait awaitDrawn(int32_t pid, std::chrono::milliseconds limit,
                       const StopAsked& stopped) override;
  FocusedElement focusedElement() override;
  bool focusUnchangedSince(uint64_t mark) override;
  std::optional<KeyReceiver> keyReceiver() override;
  FocusedElement elementAt(Point point, int32_t pid) override;
  PrimarySelection primarySelection() override;
  Point pointerLanding(Point point) override;
  PointerReceiver pointerReceiver(Point point) override;
  PointerPosting postMouse(const std::vector<MouseEvent>& events, int32_t pid) override;
  PointerPosting postScroll(Point at, const ScrollEvent& event, int32_t pid) override;
  // The press, every move and the release, each checked by postingReaches
  // (and so scriptable by postingScript); a refused move or release lets
  // the button go at the point before it.
  DragPosting postDrag(const std::vector<Point>& path, int32_t pid) override;
  PastePosting postPaste(const std::vector<MouseEvent>& events, const PrimarySelection& selection,
                         int32_t pid) override;
  KeyPosting postKeys(const std::vector<KeyEvent>& events, const KeyReceiver& receiver,
                      size_t& pressed) override;
  ModifiedClickPosting postModifiedClick(const std::vector<MouseEvent>& events, uint64_t flags,
                                         const KeyReceiver& receiver, int32_t pid) override;

 private:
  void record(std::vector<PostedEvent> batch);
  std::optional<KeyReceiver> nextReceiver();
  PointerReceiver routeAt(Point point);
  // Whether a press or wheel at the point goes to process `pid` now.
  bool postingReaches(Point point, int32_t pid);
  RunningApplication running(const FakeApp& a);
  int batches_ = 0;
};
