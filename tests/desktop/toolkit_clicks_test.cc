// Multiple clicks and drags as the toolkits count them, through the built
// binary: a triple click selects the whole line of a GTK 3 entry and of a
// GTK 4 text view, and a drag selects exactly up to where it ends (the
// place a plain click there puts the cursor), each judged by the
// selection the probe logged.
//
// Both cases are disabled and not in any suite: they do not pass yet. The
// GTK 3 entry selects its line on a triple click every time, but the GTK 4
// text view stops at the word (the third press is not counted as one), and
// a drag across the GTK 3 entry selects nothing. Run them by hand with
// --gtest_also_run_disabled_tests --gtest_filter=ToolkitClicks.* while
// working on that.

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_checks.h"
#include "desktop_session.h"
#include "helper_process.h"
#include "pointer_fixture.h"

using namespace std::chrono_literals;

namespace {

const std::string kText = "alpha beta gamma delta";

// A number in a probe's log line, after "\"key\":".
std::optional<int64_t> numberIn(const std::string& line, const std::string& key) {
  const std::string needle = "\"" + key + "\":";
  const size_t at = line.find(needle);
  if (at == std::string::npos) return std::nullopt;
  return std::stoll(line.substr(at + needle.size()));
}

// A field of one toolkit, where it lies on the screen.
struct Field {
  std::string name;
  std::string app;
  Probe probe;
  double x = 0, y = 0, width = 0, height = 0;
};

// The GTK 4 probe gives its view's place in its X window.
std::optional<Field> placeInWindow(Field field, const std::string& layout) {
  std::optional<int64_t> window = numberIn(layout, "window"), x = numberIn(layout, "x"),
                         y = numberIn(layout, "y");
  if (!window || !x || !y) return std::nullopt;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
      c,
      xcb_translate_coordinates(c, static_cast<xcb_window_t>(*window), root,
                                static_cast<int16_t>(*x), static_cast<int16_t>(*y)),
      nullptr);
  std::optional<Field> placed;
  if (r) {
    field.x = r->dst_x, field.y = r->dst_y;
    placed = field;
  }
  free(r);
  xcb_disconnect(c);
  return placed;
}

class ToolkitClicks : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    DesktopSession* s = DesktopSession::get();
    if (!s) return;
    std::optional<Probe> gtk3 = startProbe("dev.desktophelper.Gtk3Entry", "GTK 3 entry", 100, 80,
                                           500, 300, {"--entry-text", kText});
    if (gtk3) {
      const std::string layout = waitForLog(*gtk3, {"\"layout\""});
      Field f{"GTK 3 entry", gtk3->id, *gtk3};
      f.x = numberIn(layout, "x").value_or(0), f.y = numberIn(layout, "y").value_or(0);
      f.width = numberIn(layout, "width").value_or(0);
      f.height = numberIn(layout, "height").value_or(0);
      if (f.width > 0) fields_.push_back(f);
    }
    Probe gtk4{-1, s->dir() / "gtk4-view.log", "dev.desktophelper.Gtk4View"};
    gtk4.pid = s->start({DH_PROBE_GTK4, "--log", gtk4.log.string(), "--id", gtk4.id, "--title",
                         "GTK 4 view", "--text-view", kText});
    const std::string layout = waitForLog(gtk4, {"\"layout\""}, 15s);
    Field f{"GTK 4 text view", gtk4.id, gtk4};
    f.width = numberIn(layout, "width").value_or(0);
    f.height = numberIn(layout, "height").value_or(0);
    if (std::optional<Field> placed = placeInWindow(f, layout); placed && f.width > 0)
      fields_.push_back(*placed);
  }
  static void TearDownTestSuite() {
    if (DesktopSession* s = DesktopSession::get())
      for (const Field& f : fields_) s->stop(f.probe.pid);
    fields_.clear();
  }
  void SetUp() override {
    if (!DesktopSession::get()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_EQ(fields_.size(), 2u) << "a probe did not start";
    helper_ = std::make_unique<HelperProcess>();
    ASSERT_EQ(send(R"({"id":1,"op":"setApproved","approved":[")" + fields_[0].app + R"(",")" +
                   fields_[1].app + R"("]})")
                  ->error(),
              "");
  }
  void TearDown() override {
    if (helper_) {
      EXPECT_EQ(helper_->errorOutput(), "");
    }
  }

  std::unique_ptr<Response> send(const std::string& line) { return parse(helper_->request(line)); }

  // The field's application in front; the screenshot the next action names.
  bool front(const Field& f) {
    std::unique_ptr<Response> r = send(R"({"id":2,"op":"activate_app","app":")" + f.app + "\"}");
    shot_ = r->text("screenshotId").value_or("");
    return r->error().empty();
  }
  // An action at screen points; its answer's screenshot is the next one named.
  std::string act(const std::string& op, const std::string& fields) {
    std::unique_ptr<Response> r =
        send(R"({"id":3,"op":")" + op + R"(","screenshotId":")" + shot_ + "\"," + fields + "}");
    shot_ = r->text("screenshotId").value_or("");
    return r->error();
  }
  static std::string at(double x, double y) { return R"("x":)" + px(x) + R"(,"y":)" + px(y); }

  // The field's latest selection once `done` holds for it (or after 2 s).
  template <class Done>
  static std::string selectionOnce(const Field& f, Done done) {
    std::string last;
    waitUntil(
        [&] {
          for (const std::string& line : probeLog(f.probe))
            if (line.find("\"selection\"") != std::string::npos) last = line;
          return done(last);
        },
        2s);
    return last;
  }

  static inline std::vector<Field> fields_;
  std::unique_ptr<HelperProcess> helper_;
  std::string shot_;
};

bool selects(const std::string& line, const std::string& text) {
  return line.find("\"text\":\"" + text + "\"") != std::string::npos;
}

TEST_F(ToolkitClicks, DISABLED_ATripleClickSelectsTheWholeLine) {
  constexpr int kTries = 10;
  for (const Field& f : fields_) {
    const double y = f.y + std::min(f.height / 2, 10.0);
    int whole = 0;
    for (int i = 0; i < kTries; ++i) {
      ASSERT_TRUE(front(f)) << f.name;
      // A plain click elsewhere first: nothing selected, and the triple
      // click's first press starts a count of its own.
      ASSERT_EQ(act("click", at(f.x + f.width - 4, y)), "") << f.name;
      selectionOnce(f, [](const std::string& l) { return numberIn(l, "start") == numberIn(l, "end"); });
      const size_t before = probeLog(f.probe).size();
      ASSERT_EQ(act("click", at(f.x + 60, y) + R"(,"count":3)"), "") << f.name;
      const std::string line = selectionOnce(f, [](const std::string& l) { return selects(l, kText); });
      if (selects(line, kText)) {
        ++whole;
        continue;
      }
      std::string seen;
      const std::vector<std::string> all = probeLog(f.probe);
      for (size_t k = before; k < all.size(); ++k) seen += "\n  " + all[k];
      ADD_FAILURE() << f.name << " try " << i << ", the probe's lines since the triple click:" << seen;
    }
    EXPECT_EQ(whole, kTries) << f.name;
  }
}

// Ends where a click at the end point puts the cursor: not short of it, as
// a few large jumps of the pointer leave a text view's selection.
TEST_F(ToolkitClicks, DISABLED_ADragSelectsUpToWhereItEnds) {
  constexpr int kTries = 5;
  for (const Field& f : fields_) {
    const double y = f.y + std::min(f.height / 2, 10.0);
    for (double length : {49.0, 110.0}) {
      for (int i = 0; i < kTries; ++i) {
        ASSERT_TRUE(front(f)) << f.name;
        const double startX = f.x + 2, endX = startX + length;
        ASSERT_EQ(act("click", at(endX, y)), "") << f.name;
        const std::string cursor = selectionOnce(
            f, [](const std::string& l) { return !l.empty() && numberIn(l, "start") == numberIn(l, "end"); });
        const std::optional<int64_t> k = numberIn(cursor, "end");
        ASSERT_TRUE(k && *k > 0) << f.name << ": " << cursor;
        ASSERT_EQ(act("drag", at(startX, y) + R"(,"toX":)" + px(endX) + R"(,"toY":)" + px(y)), "")
            << f.name;
        const std::string line = selectionOnce(f, [&](const std::string& l) {
          return numberIn(l, "start") == 0 && numberIn(l, "end") == k;
        });
        EXPECT_TRUE(numberIn(line, "start") == 0 && numberIn(line, "end") == k)
            << f.name << ", " << length << " px, try " << i << ": the cursor went to " << *k
            << " by a click, the drag selected " << line;
      }
    }
  }
}

}  // namespace
