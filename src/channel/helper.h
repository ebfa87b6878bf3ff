#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>

#include "channel/cancellation.h"
#include "channel/json.h"
#include "channel/output.h"
#include "channel/refusal.h"
#include "channel/request.h"
#include "platform/platform.h"
#include "screen/capture.h"
#include "screen/geometry.h"

// The one object that serves requests. All of its state lives on the main
// executor. Two things are shared with other threads: the cancellation
// flag, which the reader and the watchdog set at any time, and the
// platform, which the worker calls while an operation waits for it. Those
// calls never overlap one made here: while `busy`, every other request is
// answered without touching the platform (the thread rule in platform.h).
//
// Its methods live with the subsystem they belong to: receive and send in
// channel/, check and typingAllowed in policy/, windowList, screenshot,
// point and target in screen/, run and the operations in actions/.
class Helper {
 public:
  // `main` is the serial executor that runs every request; `worker` runs
  // the blocking platform calls an operation waits for.
  Helper(Cancellation& cancellation, Platform& platform, Output& output, asio::io_context& main,
         asio::any_io_executor worker);

  Cancellation& cancellation;

  // Turns one input line into exactly one response line.
  asio::awaitable<void> receive(std::string line);
  // Writes one response line; a response that cannot be written is dropped.
  void send(const JsonObject& response) noexcept;

  // Approval, tier and permissions; throws Refusal. With a pid, that
  // process's own names count towards the tier as well.
  void check(const std::string& bundleId, bool full, std::optional<int32_t> pid = std::nullopt);
  // The stricter gate in front of every keyboard event; throws Refusal.
  // Waits for the focus read, which runs on the worker, and gives back the
  // reading it judged. `held`: an earlier reading, which stands for a
  // fresh one when the desktop vouches that nothing since could have moved
  // the focus (for the keys it posted since, the caller vouches).
  asio::awaitable<FocusedElement> typingAllowed(const Capture& capture,
                                                const std::optional<FocusedElement>& held = {});
  // The gate a middle click adds to typingAllowed: the primary selection
  // it pastes must be the captured application's own plain text, and the
  // element under `at` (where it lands) must take typing; throws Refusal.
  // Gives back the selection read, which posting holds the desktop to.
  asio::awaitable<PrimarySelection> pasteAllowed(const Capture& capture, Point at);
  // Where key events would go now, refused unless that is the captured
  // process; the answer is what key posting holds the desktop to.
  KeyReceiver keyReceiver(const Capture& capture);
  // Refuses unless the process is a running, regular application.
  void requireRegular(int32_t pid);
  // Refuses unless the captured process still holds its pid: asked after
  // every check that compares pids, it shows they all named that process.
  void requireSameProcess(const Capture& capture);
  // The tier of an application on this desktop: the strictest of the tiers
  // of its identifier and of every name that a running application going by
  // it (or the process `pid`) has; "blocked" for the host.
  std::string tier(const std::string& bundleId, std::optional<int32_t> pid = std::nullopt) const;
  // The running applications as read once for the step under way: the
  // checks between two waits judge one list, which reading it costs a look
  // at every process. Read afresh after every wait and for every request.
  const std::vector<RunningApplication>& running() const;
  // The same, judged against a list of running applications already read.
  std::string tierAmong(const std::string& bundleId, std::optional<int32_t> pid,
                        const std::vector<RunningApplication>& running) const;
  // The tier of a single name: the built-in tables and this desktop's own.
  std::string nameTier(const std::string& name) const;
  // The strictest tier of an application about to be launched from `file`.
  std::string launchTier(const std::string& bundleId, const std::string& file) const;
  // Whether a click with that button (absent = left) may go to the application.
  bool clickAllowed(const std::string& bundleId, const std::optional<std::string>& button,
                    std::optional<int32_t> pid = std::nullopt) const;
  // Whether the chord must not be sent on this desktop.
  bool keyBlocked(const std::string& key, const std::vector<std::string>& modifiers) const;

  std::vector<WindowFrame> windowList();
  // The image within `bounds` (Geometry::bounds).
  asio::awaitable<JsonObject> screenshot(std::string app, Geometry::Bounds bounds = {});
  // The request's "maxSide" and "maxPixels" as screenshot takes them;
  // refuses a bad one.
  static Geometry::Bounds sizeBounds(const Request& request);
  // The point where a pointer event for the request's pixel will land,
  // after the hit checks at exactly that point.
  Point point(const Request& request, const Capture& capture);
  // Refuses unless a pointer event at `at` now reaches one of the capture's
  // windows: by the window inventory and by the desktop's own routing.
  void requireHit(Point at, const Capture& capture);
  Capture target(const Request& request, bool full);

  const std::optional<Capture>& latestCapture() const { return latest; }
  bool isBusy() const { return busy; }

 private:
  friend class Rig;  // the component-test rig sets up approval directly

  asio::awaitable<JsonObject> run(const Request& request);
  JsonObject status();
  JsonObject requestPermission(const Request& request);

  JsonObject apps();
  JsonObject setApproved(const Request& request);
  asio::awaitable<JsonObject> activateApp(const Request& request);
  // A fresh capture of a rectangle of the latest screenshot, at the
  // screen's own resolution within the request's bounds.
  asio::awaitable<JsonObject> zoom(const Request& request);
  // Everything a screenshot does, for the whole display (`zoomed` null) or
  // one region of it; the caller awaits it, so `zoomed` outlives it.
  asio::awaitable<JsonObject> shoot(std::string app, Geometry::Bounds bounds,
                                    const ZoomSource* zoomed);

  // The input frame and its middles.
  asio::awaitable<JsonObject> input(const Request& request);
  asio::awaitable<JsonObject> act(const Request& request);
  // The screenshot an action answers with, or, when the application has
  // no window left, a result that says so.
  asio::awaitable<JsonObject> screenshotAfterAction(const std::string& app,
                                                    Geometry::Bounds bounds);
  asio::awaitable<void> click(const Request& request, const Capture& target);
  void scroll(const Request& request, const Capture& target);
  void move(const Request& request, const Capture& target);
  asio::awaitable<void> drag(const Request& request, const Capture& target);
  asio::awaitable<void> typeText(const Request& request, const Capture& target);
  asio::awaitable<void> pressKey(const Request& request, const Capture& target);

  // Runs a blocking platform call on the worker and resumes here with its
  // result; its exception, if any, is rethrown here. A call that owns
  // memory must be a named local moved in: g++ 12 destroys a temporary
  // argument inside a co_await twice (a captured vector was freed twice).
  template <class F>
  asio::awaitable<std::invoke_result_t<F>> offload(F call) {
    running_.reset();  // the desktop moves on while we wait
    co_return co_await asio::co_spawn(worker_, invoke(std::move(call)), asio::use_awaitable);
  }
  // The call is this coroutine's parameter, so its frame owns it (a
  // coroutine lambda's captures live in the lambda object, outside it).
  template <class F>
  static asio::awaitable<std::invoke_result_t<F>> invoke(F call) {
    co_return call();
  }
  // A pause on the boot-time clock; an interrupted pause throws.
  asio::awaitable<void> pause(std::chrono::nanoseconds length);
  // Waits on the worker, up to `limit`, until the windows of process `pid`
  // that appeared since platform_.markWindows() have drawn once; a cancel
  // ends it at once and refuses "cancelled". A window still blank when
  // the time is up is captured as it is.
  asio::awaitable<void> awaitFirstDrawing(int32_t pid, std::chrono::milliseconds limit);

  Platform& platform_;
  Output& output_;
  asio::io_context& main_;
  asio::any_io_executor worker_;

  std::set<std::string> approved;
  std::optional<Capture> latest;
  bool busy = false;
  // What the input operation under way has posted so far, and whether it
  // has asked the desktop to post anything yet (set right before the call).
  Posted posted_;
  bool postingBegun_ = false;

  // The last screenshot's PNG and the picture it was made of: a picture
  // that the platform finds unchanged since is answered with these bytes.
  struct HeldPicture {
    uint64_t frame = 0;
    std::string app;
    int64_t width = 0;
    int64_t height = 0;
    std::shared_ptr<const std::vector<uint8_t>> png;
  };
  std::optional<HeldPicture> held_;
  mutable std::optional<std::vector<RunningApplication>> running_;
  bool warmUpStarted_ = false;
  // Once the first request has been answered, and only when no other waits,
  // the platform readies itself for screenshots.
  void warmUpAfterFirstAnswer();
  // The PNG of `image`, made now or, when the platform says nothing changed
  // since the held picture, that one's; throws Refusal.
  std::shared_ptr<const std::vector<uint8_t>> pngOf(const Image& image, const std::string& app,
                                                    uint64_t heldFrame);
};
