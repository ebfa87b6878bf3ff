// The port's contract (tests/desktop/backend_contract_test.cc) on the sway
// backend and its private headless sway.

#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "backend_contract.h"
#include "platform/sway/sway_platform.h"
#include "platform/sway/sway_tree.h"
#include "sway_session.h"

using namespace std::chrono_literals;

namespace {

// sway tiles a new window over the whole workspace; the cases want the
// probe at 800x600 with free screen beside it, as a user floats a window.
// GTK on Wayland knows only its own surface, so its log counts from the
// content's corner.
class SwayContractSession : public ContractSession {
 public:
  explicit SwayContractSession(SwaySession& session) : session_(session) {}
  std::filesystem::path dir() const override { return session_.dir(); }
  std::optional<Probe> startProbe(const std::string& id) override {
    Probe probe;
    probe.id = id;
    probe.log = session_.dir() / (id + "-" + std::to_string(std::rand()) + ".log");
    probe.pid = session_.start({DH_PROBE, "--log", probe.log.string(), "--id", id, "--title",
                                "Probe", "--width", "800", "--height", "600"});
    if (waitForLog(probe, {"\"ready\""}, 15s).empty()) {
      ADD_FAILURE() << "probe " << id << " did not come up";
      return std::nullopt;
    }
    // sway sizes the container, borders and title bar included, and the
    // window takes its new size a few frames later: grow the container by
    // what they take until the content is 800x600 (a few rounds at most).
    const std::string criteria = "[pid=" + std::to_string(probe.pid) + "] ";
    session_.command(criteria + "floating enable");
    std::optional<SwayWindow> placed;
    for (int round = 0; round < 20; ++round) {
      placed = window(probe);
      if (placed && placed->floating && placed->frame.minX() == 100 && placed->frame.minY() == 80 &&
          placed->content.w() == 800 && placed->content.h() == 600)
        break;
      if (placed && placed->floating)
        session_.command(criteria + "resize set " +
                         std::to_string(int(placed->frame.w() + 800 - placed->content.w())) + " " +
                         std::to_string(int(placed->frame.h() + 600 - placed->content.h())) +
                         ", move absolute position 100 80");
      std::this_thread::sleep_for(250ms);
    }
    if (!placed || placed->content.w() != 800 || placed->content.h() != 600) {
      ADD_FAILURE() << "the probe was not floated to 800x600: "
                    << (placed ? std::to_string(placed->content.minX()) + "," +
                                     std::to_string(placed->content.minY()) + " " +
                                     std::to_string(placed->content.w()) + "x" +
                                     std::to_string(placed->content.h())
                               : std::string("not in the tree"));
      session_.stop(probe.pid);
      return std::nullopt;
    }
    // GTK redraws at its new size a frame later.
    std::this_thread::sleep_for(300ms);
    return probe;
  }
  void stop(pid_t pid) override { session_.stop(pid); }
  std::optional<Rect> content(const Probe& probe) override {
    std::optional<SwayWindow> w = window(probe);
    return w ? std::optional<Rect>(w->content) : std::nullopt;
  }
  std::optional<SwayWindow> window(const Probe& probe) {
    std::optional<SwayTree> tree = parseSwayTree(session_.tree());
    if (!tree) return std::nullopt;
    for (const SwayWindow& w : tree->windows)
      if (w.pid == probe.pid) return w;
    return std::nullopt;
  }
  Point logOrigin(const Probe& probe) override {
    std::optional<Rect> at = content(probe);
    return at ? Point{at->minX(), at->minY()} : Point{};
  }

 private:
  SwaySession& session_;
};

// The headless seat has no keyboard until a client makes one: without it
// no window ever has the keyboard focus, and the helper's keys have no
// seat keyboard to join. The user's keyboard stands in, trusted as the
// user's own devices are.
void startUsersKeyboard(SwaySession& session) {
  const std::filesystem::path log = session.dir() / "contract-keymaps.log";
  session.start({DH_KEYMAP_WATCH, log.string(), "us"});
  Probe watcher{.pid = -1, .log = log, .id = "keyboard"};
  if (waitForLog(watcher, {"ready"}, 10s).empty()) ADD_FAILURE() << "no keyboard on the seat";
  setenv("DESKTOP_HELPER_TRUSTED_CLIENTS",
         (SwaySession::devicesProgram().substr(SwaySession::devicesProgram().rfind('/') + 1) +
          ",dh-keymap-watch")
             .c_str(),
         1);
}

ContractSession* swaySession() {
  SwaySession* session = SwaySession::get();
  if (!session) return nullptr;
  static SwayContractSession contract = [&] {
    startUsersKeyboard(*session);
    return SwayContractSession(*session);
  }();
  return &contract;
}

const BackendUnderTest kSway{"sway", &makeSwayPlatform, &swaySession};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Backends, BackendContract, ::testing::Values(kSway), backendName);
