// A middle click pastes the primary selection where it lands. Judged by
// what the probe's entries came to hold: text another client chose, text
// over lines and a password field never receive a paste; the probe's own
// plain text does. With openbox (which holds a press before handing it on)
// and on a bare server.

#include <signal.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "desktop_session.h"
#include "helper_process.h"
#include "pointer_fixture.h"
#include "probe_log.h"

using namespace std::chrono_literals;

namespace {

class PasteOnDesktop : public PointerDelivery {
 public:
  static void startPasteSuite(bool windowManager) {
    DesktopSession* s = DesktopSession::get();
    if (!s) return;
    if (!windowManager) s->stopWindowManager();
    ownFile_ = s->dir() / "probe-primary";
    foreignFile_ = s->dir() / "other-primary";
    probe_ = startProbe(kProbeId, "Probe", 100, 80, 600, 400,
                        {"--primary-file", ownFile_.string()});
    other_ = startProbe("dev.desktophelper.Other", "Other", 900, 80, 400, 300,
                        {"--primary-file", foreignFile_.string()});
    platform_ = makeX11Platform();
  }
  static void TearDownTestSuite() {
    DesktopSession* s = DesktopSession::get();
    if (s && other_) s->stop(other_->pid);
    other_.reset();
    PointerDelivery::TearDownTestSuite();
  }

  // `holder` makes `text` its primary selection, and has once the log says so.
  static void select(const Probe& holder, const std::filesystem::path& file,
                     const std::string& text) {
    const size_t before = probeLog(holder).size();
    std::ofstream(file, std::ios::trunc) << text;
    ASSERT_EQ(::kill(holder.pid, SIGUSR1), 0);
    for (int i = 0; i < 250 && probeLog(holder).size() == before; ++i)
      std::this_thread::sleep_for(20ms);
    ASSERT_NE(waitForLog(holder, {"\"primary\""}), "");
    ASSERT_GT(probeLog(holder).size(), before) << "the selection was not taken";
  }

  // A row of the probe's form: 0 the text entry, 1 the password entry.
  static Point row(int n) {
    const std::string ready = waitForLog(*probe_, {"\"ready\""});
    const double x = logNumber(ready, "originX").value_or(-1000);
    const double y = logNumber(ready, "originY").value_or(-1000);
    return {x + 300, y + 29 + 42 * n};
  }

  std::string middleClick(Point at) {
    return send(R"({"id":7,"op":"click","screenshotId":")" + shotId() + R"(","x":)" + px(at.x) +
                R"(,"y":)" + px(at.y) + R"(,"button":"middle"})")
        ->error();
  }

  // The text that reached the field since the case began.
  std::vector<std::string> fieldText(const std::string& field) {
    return probeLines("\"field\":\"" + field + "\",\"text\"");
  }

  static inline std::optional<Probe> other_;
  static inline std::filesystem::path ownFile_, foreignFile_;
};

void ownPlainTextIsPasted(PasteOnDesktop& t) {
  PasteOnDesktop::select(*PasteOnDesktop::probe_, PasteOnDesktop::ownFile_, "plain words");
  EXPECT_EQ(t.middleClick(PasteOnDesktop::row(0)), "");
  EXPECT_NE(waitForLog(*PasteOnDesktop::probe_, {"\"field\":\"entry\"", "plain words"}), "");
}

void unsafePastesAreRefused(PasteOnDesktop& t) {
  struct Case {
    const char* what;
    bool foreign;
    std::string text;
    int row;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"another client's selection", true, "foreign words", 0, "selection_unsafe"},
      {"text over lines", false, "touch FILE\n", 0, "selection_unsafe"},
      {"the password entry under the pointer", false, "hunter2", 1, "secure_field"},
  };
  for (const Case& c : cases) {
    t.seen_ = probeLog(*PasteOnDesktop::probe_).size();
    if (c.foreign)
      PasteOnDesktop::select(*PasteOnDesktop::other_, PasteOnDesktop::foreignFile_, c.text);
    else
      PasteOnDesktop::select(*PasteOnDesktop::probe_, PasteOnDesktop::ownFile_, c.text);
    EXPECT_EQ(t.middleClick(PasteOnDesktop::row(c.row)), c.error) << c.what;
    for (const char* field : {"entry", "password"})
      for (const std::string& line : t.fieldText(field)) ADD_FAILURE() << c.what << ": " << line;
  }
}

class PasteWithOpenbox : public PasteOnDesktop {
 public:
  static void SetUpTestSuite() { startPasteSuite(true); }
};

class PasteOnABareServer : public PasteOnDesktop {
 public:
  static void SetUpTestSuite() { startPasteSuite(false); }
};

}  // namespace

TEST_F(PasteWithOpenbox, UnsafePastesAreRefusedAndNothingArrives) { unsafePastesAreRefused(*this); }
TEST_F(PasteWithOpenbox, TheApplicationsOwnPlainTextIsPasted) { ownPlainTextIsPasted(*this); }
TEST_F(PasteOnABareServer, UnsafePastesAreRefusedAndNothingArrives) {
  unsafePastesAreRefused(*this);
}
TEST_F(PasteOnABareServer, TheApplicationsOwnPlainTextIsPasted) { ownPlainTextIsPasted(*this); }
