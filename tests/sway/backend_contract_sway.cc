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
    // sway sizes the container, borders and title bar included: once it
    // has placed the window, grow it by what they take.
    const std::string criteria = "[pid=" + std::to_string(probe.pid) + "] ";
    session_.command(criteria + "floating enable, resize set 800 600, move absolute position 100 80");
    std::optional<Rect> placed = settled(probe, [](const Rect& r) { return r.w() < 800; });
    if (placed)
      session_.command(criteria + "resize set " + std::to_string(1600 - int(placed->w())) + " " +
                       std::to_string(1200 - int(placed->h())) + ", move absolute position 100 80");
    placed = settled(probe, [](const Rect& r) { return r.w() == 800 && r.h() == 600; });
    if (!placed || placed->w() != 800 || placed->h() != 600) {
      ADD_FAILURE() << "the probe was not floated to 800x600: "
                    << (placed ? std::to_string(placed->minX()) + "," + std::to_string(placed->minY()) +
                                     " " + std::to_string(placed->w()) + "x" +
                                     std::to_string(placed->h())
                               : std::string("not in the tree"));
      return std::nullopt;
    }
    // GTK redraws at its new size a frame later.
    std::this_thread::sleep_for(300ms);
    return probe;
  }
  // The probe's content once `done` holds for it (5 s at most).
  template <class F>
  std::optional<Rect> settled(const Probe& probe, F done) {
    std::optional<Rect> placed;
    for (int i = 0; i < 50; ++i) {
      placed = content(probe);
      if (placed && done(*placed)) break;
      std::this_thread::sleep_for(100ms);
    }
    return placed;
  }
  void stop(pid_t pid) override { session_.stop(pid); }
  std::optional<Rect> content(const Probe& probe) override {
    std::optional<SwayTree> tree = parseSwayTree(session_.tree());
    if (!tree) return std::nullopt;
    for (const SwayWindow& w : tree->windows)
      if (w.pid == probe.pid) return w.content;
    return std::nullopt;
  }
  Point logOrigin(const Probe& probe) override {
    std::optional<Rect> at = content(probe);
    return at ? Point{at->minX(), at->minY()} : Point{};
  }

 private:
  SwaySession& session_;
};

ContractSession* swaySession() {
  SwaySession* session = SwaySession::get();
  if (!session) return nullptr;
  static SwayContractSession contract(*session);
  return &contract;
}

const BackendUnderTest kSway{"sway", &makeSwayPlatform, &swaySession};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Backends, BackendContract, ::testing::Values(kSway), backendName);
