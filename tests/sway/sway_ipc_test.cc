// sway's IPC framing, and the client's bounds against a server that
// answers wrongly or not at all.

#include "platform/sway/sway_ipc.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The frame is the header followed by the payload as is, so "focus" adds exactly 5 bytes, and the
// parsed header gives length 5 and type 0 for runCommand.
TEST(SwayIpcFrame, HeaderCarriesMagicLengthAndType) {
  std::string frame = swayIpcFrame(SwayMessage::runCommand, "focus");
  ASSERT_EQ(frame.size(), kSwayIpcHeaderSize + 5);
  EXPECT_TRUE(frame.starts_with("i3-ipc"));
  std::optional<SwayIpcHeader> h = parseSwayIpcHeader(frame);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->length, 5u);
  EXPECT_EQ(h->type, 0u);
  EXPECT_EQ(frame.substr(kSwayIpcHeaderSize), "focus");
  // Five bytes are shorter than a full header, so parsing yields nothing.
  EXPECT_FALSE(parseSwayIpcHeader("i3-ip"));
  // A header of full length whose magic differs is refused on the magic alone.
  EXPECT_FALSE(parseSwayIpcHeader("i4-ipc\x05\0\0\0\0\0\0\0"));
}

// SWAYSOCK wins when set; otherwise the path is built from XDG_RUNTIME_DIR, the caller's uid and
// the given pid, and with no pid there is no path even though XDG_RUNTIME_DIR is still set.
TEST(SwayIpcPath, NamedSocketFirstElseTheCompositorsOwn) {
  const char* saved = std::getenv("SWAYSOCK");
  std::string keep = saved ? saved : "";
  setenv("SWAYSOCK", "/run/named.sock", 1);
  EXPECT_EQ(swaySocketPath(42), "/run/named.sock");
  // With SWAYSOCK gone, the fallback from the runtime directory is what gets built.
  unsetenv("SWAYSOCK");
  setenv("XDG_RUNTIME_DIR", "/run/user/7", 1);
  EXPECT_EQ(swaySocketPath(42),
            "/run/user/7/sway-ipc." + std::to_string(getuid()) + ".42.sock");
  EXPECT_FALSE(swaySocketPath(std::nullopt));
  if (saved) setenv("SWAYSOCK", keep.c_str(), 1);
}

// A server on a socket of its own that handles one connection as told.
class FakeServer {
 public:
  // Binds a fresh socket path named by pid and a random number, then accepts exactly one
  // connection on a thread and runs serve on it before closing it. Listening starts before the
  // constructor returns, so a client made right after can connect.
  explicit FakeServer(std::function<void(int)> serve) {
    path_ = std::filesystem::temp_directory_path() /
            ("dh-ipc-" + std::to_string(getpid()) + "-" + std::to_string(std::rand()));
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path_.c_str());
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 4);
    thread_ = std::thread([this, serve] {
      int c = accept(listener_, nullptr, nullptr);
      if (c >= 0) {
        serve(c);
        close(c);
      }
    });
  }
  ~FakeServer() {
    // Shutting the listener down lets an accept that never got a client return, so the join below
    // does not wait for a connection that never comes.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
    // The socket file is removed so each server's path disappears with it.
    std::filesystem::remove(path_);
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
  int listener_ = -1;
  std::thread thread_;
};

// Reads one request frame and returns its payload; a short header read gives "", and a header that
// does not parse gives an empty payload, so the server still answers.
std::string readRequest(int fd) {
  char header[kSwayIpcHeaderSize];
  if (recv(fd, header, sizeof header, MSG_WAITALL) != sizeof header) return {};
  std::optional<SwayIpcHeader> h = parseSwayIpcHeader({header, sizeof header});
  std::string payload(h ? h->length : 0, '\0');
  // MSG_WAITALL waits until the whole payload has arrived.
  if (!payload.empty()) recv(fd, payload.data(), payload.size(), MSG_WAITALL);
  return payload;
}

// The server echoes the request's payload inside its reply, so the expected text shows both that
// "focus" was sent and that the framed reply was read whole.
TEST(SwayIpcClient, GetsTheReplyToItsRequest) {
  FakeServer server([](int fd) {
    std::string asked = readRequest(fd);
    std::string reply = swayIpcFrame(SwayMessage::runCommand, "[{\"success\":true,\"asked\":\"" + asked + "\"}]");
    send(fd, reply.data(), reply.size(), 0);
  });
  SwayIpc ipc(server.path());
  // The fake server runs in this process, so the pid reported for the server must be the test's
  // own.
  EXPECT_EQ(ipc.serverPid(), getpid());
  EXPECT_EQ(ipc.request(SwayMessage::runCommand, "focus"),
            "[{\"success\":true,\"asked\":\"focus\"}]");
}

// Three cases of no reply: a reply whose type differs from the request's, a server that stays
// silent past the timeout, and a path where nothing listens.
TEST(SwayIpcClient, AWrongOrLateReplyIsNoReply) {
  {
    FakeServer server([](int fd) {
      readRequest(fd);
      // A getTree reply to a getOutputs request.
      std::string reply = swayIpcFrame(SwayMessage::getTree, "{}");
      send(fd, reply.data(), reply.size(), 0);
    });
    SwayIpc ipc(server.path());
    EXPECT_FALSE(ipc.request(SwayMessage::getOutputs));
  }
  {
    FakeServer server([](int fd) {
      readRequest(fd);
      // 600ms is longer than the 200ms timeout below, and the connection stays open meanwhile, so
      // only the timeout can end the client's wait.
      std::this_thread::sleep_for(600ms);
    });
    SwayIpc ipc(server.path());
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ipc.request(SwayMessage::getTree, {}, 200ms));
    // Under 500ms shows the client gave up near its own timeout rather than waiting for the server
    // to close at 600ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  }
  SwayIpc nobody("/nonexistent/sway.sock");
  EXPECT_FALSE(nobody.request(SwayMessage::getTree));
}

}  // namespace
