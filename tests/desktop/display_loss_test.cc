// The X server goes away under the helper and comes back: the request in
// flight fails, later ones are answered, and a server that answers again
// on the same display is used again.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "desktop_session.h"
#include "helper_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kGranted = R"({"accessibility":true,"screen":true})";
const std::string kRefused = R"({"accessibility":false,"screen":false})";

// An X server of our own; `display` empty lets it pick a free one.
struct Server {
  pid_t pid = -1;
  std::string display;

  explicit Server(std::string name = {}) : display(std::move(name)) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      dup2(fds[1], 3);
      const std::string fd = "3";
      if (display.empty())
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
               "1024x768x24", static_cast<char*>(nullptr));
      else
        execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp",
               "-screen", "0", "1024x768x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it accepts clients.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (display.empty() && !number.empty()) display = ":" + number;
    if (number.empty()) display.clear();
  }
  void kill() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~Server() { kill(); }
};

std::string answer(HelperProcess& helper, int id, const std::string& op,
                   const std::string& more = "") {
  return helper.request(R"({"id":)" + std::to_string(id) + R"(,"op":")" + op + "\"" + more + "}");
}

TEST(DisplayLoss, TheRequestInFlightFailsLaterOnesAreAnsweredAndTheHelperReconnects) {
  if (system("command -v Xvfb >/dev/null") != 0) GTEST_SKIP() << "no Xvfb";
  // The session's buses, with accessibility on: the permissions depend on
  // them as much as on the X server.
  ASSERT_TRUE(DesktopSession::get());
  auto server = std::make_unique<Server>();
  ASSERT_FALSE(server->display.empty()) << "Xvfb did not start";
  const std::string display = server->display;

  // An application whose launch waits in vain for a window.
  char pattern[] = "/tmp/dh-display-loss-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const fs::path data = fs::path(pattern) / "data";
  fs::create_directories(data / "applications");
  std::ofstream(data / "applications" / "dev.desktophelper.Windowless.desktop")
      << "[Desktop Entry]\nType=Application\nName=Windowless\nExec=sleep 15\n";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("DISPLAY", display.c_str(), 1);

  HelperProcess helper;
  EXPECT_EQ(answer(helper, 1, "status"), R"({"id":1,"result":)" + kGranted + "}");
  EXPECT_EQ(answer(helper, 2, "setApproved", R"(,"approved":["dev.desktophelper.Windowless"])"),
            R"({"id":2,"result":{"approved":true}})");

  // The server dies while the launch waits for the application's window.
  auto launch = std::async(std::launch::async, [&] {
    return answer(helper, 3, "activate_app", R"(,"app":"dev.desktophelper.Windowless")");
  });
  std::this_thread::sleep_for(1500ms);
  server->kill();
  EXPECT_EQ(launch.get(), R"({"error":"desktop_action_failed","id":3})");

  // Without a server, requests are still answered, at once.
  EXPECT_EQ(answer(helper, 4, "status"), R"({"id":4,"result":)" + kRefused + "}");
  const std::string shot =
      answer(helper, 5, "screenshot", R"(,"app":"dev.desktophelper.Windowless")");
  EXPECT_NE(shot.find(R"("error")"), std::string::npos) << shot;
  EXPECT_NE(shot.find(R"("id":5)"), std::string::npos) << shot;

  // A server on the same display is found again.
  server = std::make_unique<Server>(display);
  ASSERT_EQ(server->display, display) << "Xvfb did not start again on " << display;
  std::string status;
  for (int id = 6; id < 60 && status.find(kGranted) == std::string::npos; ++id) {
    std::this_thread::sleep_for(100ms);
    status = answer(helper, id, "status");
  }
  EXPECT_NE(status.find(kGranted), std::string::npos) << status;

  // And it is served in full: an application there is captured, and its
  // picture passes a strict PNG checker, every chunk's CRC included.
  const pid_t probe = fork();
  if (probe == 0) {
    execl(DH_PROBE, DH_PROBE, "--log", (fs::path(pattern) / "probe.log").c_str(), "--id",
          "dev.desktophelper.Back", static_cast<char*>(nullptr));
    _exit(127);
  }
  EXPECT_EQ(answer(helper, 100, "setApproved", R"(,"approved":["dev.desktophelper.Back"])"),
            R"({"id":100,"result":{"approved":true}})");
  std::unique_ptr<Response> picture;
  for (int id = 101; id < 200; ++id) {
    picture = parse(answer(helper, id, "screenshot", R"(,"app":"dev.desktophelper.Back")"));
    if (picture->text("data")) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(picture->text("data")) << picture->error();
  const std::vector<uint8_t> png = unbase64(*picture->text("data"));
  const fs::path file = fs::path(pattern) / "shot.png";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  if (system("command -v pngcheck >/dev/null") == 0)
    EXPECT_EQ(system(("pngcheck -q " + file.string()).c_str()), 0);
  else
    ADD_FAILURE() << "pngcheck is not installed (scripts/install-deps.sh)";
  kill(probe, SIGKILL);
  waitpid(probe, nullptr, 0);
  EXPECT_EQ(helper.errorOutput(), "");
  fs::remove_all(pattern);
}

}  // namespace

namespace {

TEST(BusLoss, TypingRefusesAndNothingHangsWhenTheBusesGo) {
  DesktopSession* s = DesktopSession::get();
  if (!s) GTEST_SKIP() << "Xvfb is not installed";
  if (s->bus() <= 0) GTEST_SKIP() << "no session bus";
  auto probe = startProbe("dev.desktophelper.Probe", "Probe", 100, 80, 800, 600);
  ASSERT_TRUE(probe);
  HelperProcess helper;
  // Once the accessibility bus is gone the accessibility permission is
  // missing, unless the session bus has started the bus again on demand.
  auto front = [&](bool mustSucceed = true) {
    EXPECT_EQ(parse(answer(helper, 1, "setApproved", R"(,"approved":["dev.desktophelper.Probe"])"))
                  ->error(),
              "");
    auto r = parse(answer(helper, 2, "activate_app", R"(,"app":"dev.desktophelper.Probe")"));
    if (mustSucceed)
      EXPECT_EQ(r->error(), "");
    else
      EXPECT_TRUE(r->error() == "" || r->error() == "permission_missing") << r->error();
    return r->text("screenshotId").value_or("");
  };
  auto type = [&](const std::string& shot, const std::string& text) {
    return parse(helper.request(
        R"({"id":3,"op":"type_text","screenshotId":")" + shot + R"(","text":")" + text + "\"}",
        10s));
  };
  // The text entry, 130 px down the probe's window: 3/4 of that on the picture.
  ASSERT_EQ(
      parse(answer(helper, 4, "click", R"(,"screenshotId":")" + front() + R"(","x":300,"y":97.5)"))
          ->error(),
      "");
  ASSERT_EQ(type(front(), "before")->error(), "");
  ASSERT_FALSE(waitForLog(*probe, {"\"entry\"", "before\""}).empty());

  // The accessibility bus goes: its launcher, its daemon and its registry.
  ASSERT_GT(s->accessibilityBus(), 0);
  ASSERT_EQ(kill(-s->accessibilityBus(), SIGKILL), 0);
  std::this_thread::sleep_for(300ms);

  const auto start = std::chrono::steady_clock::now();
  auto refused = type(front(false), "after");
  EXPECT_NE(refused->error(), "") << "typed with no way to check the focus";
  EXPECT_NE(refused->error(), "no response");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  EXPECT_TRUE(waitForLog(*probe, {"after\""}, 1s).empty()) << "the text arrived";

  // Then the session bus itself: applications that live on it may go with
  // it, the helper does not.
  const std::string shot = front(false);
  kill(s->bus(), SIGKILL);
  std::this_thread::sleep_for(300ms);
  const auto again = std::chrono::steady_clock::now();
  auto last = type(shot, "later");
  EXPECT_NE(last->error(), "");
  EXPECT_NE(last->error(), "no response");
  EXPECT_LT(std::chrono::steady_clock::now() - again, 8s);
  EXPECT_NE(answer(helper, 5, "status").find(R"("id":5,"result")"), std::string::npos);
  EXPECT_EQ(helper.errorOutput(), "");
}

}  // namespace

namespace {

// Nothing kept from before the loss answers for the display: the very
// first request after it sees it, whichever request that is. Ten losses,
// each answered at once.
TEST(DisplayLoss, TheFirstRequestAfterTheLossSeesIt) {
  if (system("command -v Xvfb >/dev/null") != 0) GTEST_SKIP() << "no Xvfb";
  ASSERT_TRUE(DesktopSession::get());
  const std::string session = std::getenv("DISPLAY");
  for (const char* first : {"status", "apps"}) {
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(std::string(first) + " first, round " + std::to_string(round));
      Server server;
      ASSERT_FALSE(server.display.empty());
      setenv("DISPLAY", server.display.c_str(), 1);
      HelperProcess helper;
      setenv("DISPLAY", session.c_str(), 1);
      ASSERT_EQ(answer(helper, 1, "status"), R"({"id":1,"result":)" + kGranted + "}");
      ASSERT_EQ(answer(helper, 2, "apps"), R"({"id":2,"result":{"apps":[]}})");
      server.kill();
      if (std::string(first) == "status") {
        EXPECT_EQ(answer(helper, 3, "status"), R"({"id":3,"result":)" + kRefused + "}");
        EXPECT_EQ(answer(helper, 4, "apps"), R"({"error":"permission_missing","id":4})");
      } else {
        EXPECT_EQ(answer(helper, 3, "apps"), R"({"error":"permission_missing","id":3})");
        EXPECT_EQ(answer(helper, 4, "status"), R"({"id":4,"result":)" + kRefused + "}");
      }
      EXPECT_EQ(helper.errorOutput(), "");
    }
  }
}

}  // namespace
