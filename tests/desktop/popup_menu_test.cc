// The application's own open menus, worked as a user works them: an item
// of the menu bar's menu clicked, keys moving through it, a context menu,
// the wheel over it; judged by the items the probe logged as activated.
// An open menu holds the pointer and the keyboard, which any other
// client's grab would too: another client's window over the point, or its
// override-redirect window stacked over the menu anywhere, still refuses,
// and neither application receives anything.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "intruder_process.h"
#include "page_server.h"
#include "pointer_fixture.h"

using namespace std::chrono_literals;

namespace {

// Escape on Xvfb's us layout.
constexpr uint8_t kEscape = 9;

std::optional<double> numberAfter(const std::string& line, const std::string& key) {
  const std::string needle = "\"" + key + "\":";
  size_t at = line.find(needle);
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(line.c_str() + at + needle.size(), nullptr);
}

// A user's own key, from a connection of the test's: closes whatever menu
// a case left open.
void userKey(uint8_t code) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// The user's own click, from a connection of the test's.
void userClick(Point at) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<int16_t>(at.x),
                      static_cast<int16_t>(at.y), 0);
  xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

class PopupMenus : public PointerDelivery {
 public:
  static void SetUpTestSuite() {
    if (!DesktopSession::get()) return;
    probe_ = startProbe(kProbeId, "Probe", 100, 80, 600, 400, {"--menu", "1"});
    platform_ = makeX11Platform();
  }
  void TearDown() override {
    // No case leaves a menu open for the next.
    if (openMenu(0ms)) {
      const size_t before = probeLog(*probe_).size();
      userKey(kEscape);
      closedAfter(before);
    }
    PointerDelivery::TearDown();
  }

  // The probe's content, as it reported it when ready.
  static Point origin() {
    const std::string ready = waitForLog(*probe_, {"\"ready\""});
    return {numberAfter(ready, "originX").value_or(-1), numberAfter(ready, "originY").value_or(-1)};
  }
  // The Edit item of the menu bar, and a point on the text below the fields.
  static Point editItem() { return {origin().x + 20, origin().y + 12}; }
  static Point text() { return {origin().x + 300, origin().y + 300}; }

  // The probe's open menu: a window of its own on the screen besides its
  // main one. Waits for it up to `wait`.
  static std::optional<Rect> openMenu(std::chrono::milliseconds wait = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const xcb_window_t main = probeWindow().first;
    for (;;) {
      if (std::optional<std::vector<WindowRecord>> list = platform_->windowList())
        for (const WindowRecord& r : *list)
          if (r.ownerPid == probe_->pid && r.number && *r.number != main && r.bounds &&
              r.bounds->minX() >= 0 && r.bounds->w() > 20 && r.bounds->h() > 20)
            return *r.bounds;
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }
  // The centre of the menu's `n`th item (from 0).
  static Point item(const Rect& menu, int n) {
    return {menu.minX() + menu.w() / 2, menu.minY() + 16 + 26.0 * n};
  }

  // A click whose answer carries the screenshot the next action names.
  std::unique_ptr<Response> clickAt(const std::string& shot, Point p, const char* button) {
    return send(R"({"id":7,"op":"click","screenshotId":")" + shot + R"(","x":)" + px(p.x) +
                R"(,"y":)" + px(p.y) + R"(,"button":")" + button + R"("})");
  }
  std::unique_ptr<Response> key(const std::string& shot, const char* name) {
    return send(R"({"id":8,"op":"press_key","screenshotId":")" + shot + R"(","key":")" + name +
                R"("})");
  }

  // Opens the Edit menu with a click; the answer's screenshot shows it.
  std::string openEditMenu() {
    std::unique_ptr<Response> opened = clickAt(shotId(), editItem(), "left");
    EXPECT_EQ(opened->error(), "");
    EXPECT_TRUE(openMenu()) << "the Edit menu did not open";
    return opened->text("screenshotId").value_or("");
  }
  std::vector<std::string> activated() { return probeLines("\"activate\""); }
  // Whether the probe logged a menu closing after its `from`th log line,
  // within a few seconds.
  bool closedAfter(size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    do {
      const std::vector<std::string> lines = probeLog(*probe_);
      for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].find("\"menu-closed\"") != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
};

}  // namespace

// The menu bar's menu and the context menu: the item clicked is the item
// activated, once. A menu the user opened after the screenshot is a window
// the host has not seen.
TEST_F(PopupMenus, AnItemOfTheApplicationsOwnMenuIsActivatedByAClick) {
  const std::string before = shotId();
  userClick(editItem());
  std::optional<Rect> menu = openMenu();
  ASSERT_TRUE(menu);
  seen_ = probeLog(*probe_).size();
  EXPECT_EQ(clickAt(before, item(*menu, 0), "left")->error(), "window_changed");
  EXPECT_TRUE(activated().empty());
  userKey(kEscape);
  ASSERT_TRUE(closedAfter(seen_));

  std::string shot = openEditMenu();
  menu = openMenu();
  ASSERT_TRUE(menu);
  seen_ = probeLog(*probe_).size();
  ASSERT_EQ(clickAt(shot, item(*menu, 0), "left")->error(), "");
  EXPECT_EQ(activated(), std::vector<std::string>{R"({"event":"activate","item":"Select All"})"});

  std::unique_ptr<Response> context = clickAt(shotId(), text(), "right");
  ASSERT_EQ(context->error(), "");
  menu = openMenu();
  ASSERT_TRUE(menu) << "the context menu did not open";
  seen_ = probeLog(*probe_).size();
  ASSERT_EQ(clickAt(context->text("screenshotId").value_or(""), item(*menu, 1), "left")->error(),
            "");
  EXPECT_EQ(activated(), std::vector<std::string>{R"({"event":"activate","item":"Context Two"})"});
}

// Keys go to the open menu: the arrows move through it, return activates
// the item reached, escape closes it; the wheel over it is no refusal.
TEST_F(PopupMenus, KeysAndTheWheelWorkTheOpenMenu) {
  std::string shot = openEditMenu();
  seen_ = probeLog(*probe_).size();
  for (const char* name : {"down", "down", "return"}) {
    std::unique_ptr<Response> r = key(shot, name);
    ASSERT_EQ(r->error(), "") << name;
    shot = r->text("screenshotId").value_or("");
  }
  EXPECT_EQ(activated(), std::vector<std::string>{R"({"event":"activate","item":"Copy"})"});

  shot = openEditMenu();
  std::optional<Rect> menu = openMenu();
  ASSERT_TRUE(menu);
  const Point over = item(*menu, 0);
  std::unique_ptr<Response> wheeled =
      send(R"({"id":6,"op":"scroll","screenshotId":")" + shot + R"(","x":)" + px(over.x) +
           R"(,"y":)" + px(over.y) + R"(,"direction":"down","amount":1})");
  ASSERT_EQ(wheeled->error(), "");
  seen_ = probeLog(*probe_).size();
  ASSERT_EQ(key(wheeled->text("screenshotId").value_or(""), "escape")->error(), "");
  EXPECT_TRUE(closedAfter(seen_));
  EXPECT_TRUE(activated().empty());
}

// Another client's window over the open menu's item, and its
// override-redirect window stacked above the menu away from the point:
// the click and the key are refused, and neither client receives them.
TEST_F(PopupMenus, AnotherClientsWindowOverOrAboveTheMenuStillRefuses) {
  struct Case {
    const char* what;
    bool overItem;
  };
  for (const Case& c : {Case{"over the item", true}, Case{"elsewhere, above the menu", false}}) {
    const std::string shot = openEditMenu();
    std::optional<Rect> menu = openMenu();
    ASSERT_TRUE(menu) << c.what;
    const Point target = item(*menu, 0);
    const std::string at = c.overItem ? rect(target.x - 10, target.y - 10, 40, 40)
                                      : rect(1700, 900, 100, 100);
    {
      Intruder other({"--at", at, "--override-redirect"});
      ASSERT_TRUE(other.ready()) << c.what;
      seen_ = probeLog(*probe_).size();
      EXPECT_EQ(clickAt(shot, target, "left")->error(), "covered_window") << c.what;
      const std::string again = send(R"({"id":9,"op":"screenshot","app":")" +
                                     std::string(kProbeId) + R"("})")
                                    ->text("screenshotId")
                                    .value_or("");
      EXPECT_EQ(key(again, "return")->error(), "focus_elsewhere") << c.what;
      EXPECT_TRUE(activated().empty()) << c.what;
      EXPECT_TRUE(probeLines("\"button\"").empty()) << c.what;
      for (const std::string& line : other.received()) ADD_FAILURE() << c.what << ": " << line;
    }
    // Still open, and it takes the keys again once the other client's
    // window is gone.
    ASSERT_TRUE(openMenu(0ms)) << c.what;
    const std::string shown = send(R"({"id":9,"op":"screenshot","app":")" +
                                   std::string(kProbeId) + R"("})")
                                  ->text("screenshotId")
                                  .value_or("");
    seen_ = probeLog(*probe_).size();
    EXPECT_EQ(key(shown, "escape")->error(), "") << c.what;
    EXPECT_TRUE(closedAfter(seen_)) << c.what;
  }
}

namespace {

// A page with one tall dropdown list, tall enough that the browser's
// warning bar above the page, there or not, leaves a point on it; every
// change of its value is reported to the page server's log.
constexpr const char* kSelectPage = R"(<!doctype html><html><body style="margin:0">
<select id="list" style="position:absolute;left:40px;top:200px;width:400px;height:150px;font-size:24px">
<option>first</option><option>second</option><option>third</option><option>fourth</option>
</select><script>
const list = document.getElementById('list');
list.addEventListener('change', () => fetch('/log', {method: 'POST', body: 'value ' + list.value}));
window.addEventListener('load', () => fetch('/log', {method: 'POST', body: 'ready'}));
</script></body></html>)";

bool logHas(const std::filesystem::path& log, const std::string& line,
            std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  do {
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);)
      if (l == line) return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace

// Chromium's list of a <select> is a window of its own: the arrows and
// return choose in it, and a click on one of its options chooses that.
TEST_F(PopupMenus, ChromiumsDropdownListTakesKeysAndAClick) {
  DesktopSession* s = DesktopSession::get();
  const std::filesystem::path dir = s->dir() / "select";
  std::filesystem::create_directories(dir);
  const std::filesystem::path log = dir / "received.log";
  PageServer page(kSelectPage, log);
  const pid_t browser =
      s->start({"chromium", "--no-sandbox", "--force-renderer-accessibility", "--no-first-run",
                "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-gpu", "--disable-quic",
                "--password-store=basic", "--window-position=300,200", "--window-size=800,500",
                "--user-data-dir=" + (dir / "profile").string(), "--app=" + page.url()});
  ASSERT_TRUE(logHas(log, "ready", 60s)) << "the page never loaded";
  std::string id;
  for (int i = 0; i < 300 && id.empty(); ++i) {
    std::optional<RunningApplication> app = platform_->applicationWithPid(browser);
    if (app && app->regular && app->bundleId) id = *app->bundleId;
    else std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(send(R"({"id":1,"op":"setApproved","approved":[")" + id + "\"]}")->error(), "");
  // The browser's main window on the screen.
  std::optional<Rect> frame;
  if (std::optional<std::vector<WindowRecord>> list = platform_->windowList())
    for (const WindowRecord& r : *list)
      if (r.ownerPid == browser && r.bounds && r.bounds->w() >= 700) frame = r.bounds;
  ASSERT_TRUE(frame);
  auto openList = [&](const std::string& shot) {
    const Point select{frame->minX() + 200, frame->minY() + 330};
    std::unique_ptr<Response> r = clickAt(shot, select, "left");
    EXPECT_EQ(r->error(), "");
    return r->text("screenshotId").value_or("");
  };
  std::string shot = send(R"({"id":2,"op":"activate_app","app":")" + id + "\"}")
                         ->text("screenshotId")
                         .value_or("");
  shot = openList(shot);
  for (const char* name : {"down", "down", "return"}) {
    std::unique_ptr<Response> r = key(shot, name);
    ASSERT_EQ(r->error(), "") << name;
    shot = r->text("screenshotId").value_or("");
  }
  EXPECT_TRUE(logHas(log, "value third", 5s));

  shot = openList(shot);
  std::optional<Rect> popup;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!popup && std::chrono::steady_clock::now() < deadline) {
    if (std::optional<std::vector<WindowRecord>> list = platform_->windowList())
      for (const WindowRecord& r : *list)
        if (r.ownerPid == browser && r.bounds && r.bounds->w() >= 100 && r.bounds->w() < 700 &&
            r.bounds->h() > 60)
          popup = r.bounds;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(popup) << "no list window";
  // The last of four options.
  const Point last{popup->minX() + popup->w() / 2, popup->maxY() - popup->h() / 8};
  EXPECT_EQ(clickAt(shot, last, "left")->error(), "");
  EXPECT_TRUE(logHas(log, "value fourth", 5s));
  s->stop(browser);
}
