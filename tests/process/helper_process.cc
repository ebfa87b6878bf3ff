/*
 * Runs the built binary as a child whose stdin and stdout are pipes, with DISPLAY removed from its
 * environment, and gives tests deadline-bounded reads of its output. The constructor spawns it;
 * send writes whole buffers; readLine and readToEnd share pending_, so bytes read past one line
 * wait for the next call. Lines sent and received go to the exchange log only while serving_
 * holds. The destructor closes both pipe ends, then kills and reaps the child unless wait already
 * reaped it and set pid_ to -1.
 */
#include "helper_process.h"

#include "support/exchange_log.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

std::vector<std::string> environmentWithoutDisplay() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
  }
  return env;
}

HelperProcess::HelperProcess(std::vector<std::string> args, Program program) {
  // A write to a helper that has gone then fails with EPIPE, so send throws instead of the test
  // process being killed.
  signal(SIGPIPE, SIG_IGN);
  int toChild[2], fromChild[2];
  // Close-on-exec keeps the child from inheriting our ends, such as the write end of its own
  // stdin; otherwise closeInput would never give it end of input. The dup2 copies onto 0 and 1
  // stay open across exec.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);

  // Only the helper serving requests writes to the exchange log: not with
  // --self-test or --version, and not another program.
  serving_ = program == Program::helper;
  // For example, arguments {"--verbose", "--self-test"} leave serving_ false.
  for (const auto& a : args) serving_ = serving_ && a != "--self-test" && a != "--version";
  if (program == Program::helper) args.insert(args.begin(), DH_BINARY);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env = environmentWithoutDisplay();
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // posix_spawn does not search PATH, so a given program must be named by its path, such as
  // /bin/sh.
  const int rc = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Once the child's ends are closed here, the child's exit makes our reads return 0.
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  if (rc != 0) throw std::runtime_error("spawn " DH_BINARY);
}

HelperProcess::~HelperProcess() {
  closeInput();
  closeOutput();
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void HelperProcess::send(const std::string& bytes) {
  if (serving_) logSentLines(pid_, bytes);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
    // Retries after a signal; 0 or any other error means the helper's stdin no longer takes bytes.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the helper does not take input");
    done += static_cast<size_t>(n);
  }
}

void HelperProcess::closeInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void HelperProcess::closeOutput() {
  if (out_ >= 0) close(out_);
  out_ = -1;
}

std::optional<std::string> HelperProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // An earlier read may already have buffered a whole line, which is returned without waiting.
    const size_t lf = pending_.find('\n');
    if (lf != std::string::npos) {
      std::string line = pending_.substr(0, lf);
      pending_.erase(0, lf + 1);
      if (serving_) logReceivedLine(pid_, line);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_ < 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    // On a timeout or an interrupted poll, the loop checks the deadline again.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[1 << 16];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    // End of output or a read error; a partial line stays in pending_.
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

std::string HelperProcess::readToEnd(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string text = std::move(pending_);
  pending_.clear();
  while (out_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[1 << 16];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  // Logs only complete lines; a trailing fragment without a line feed is returned but not logged.
  for (size_t start = 0, lf; serving_ && (lf = text.find('\n', start)) != std::string::npos;
       start = lf + 1)
    logReceivedLine(pid_, std::string_view(text).substr(start, lf - start));
  return text;
}

// Linux's F_GETPIPE_SZ gives the pipe's capacity in bytes; -1 after closeOutput.
int HelperProcess::outputPipeBytes() const { return out_ < 0 ? -1 : fcntl(out_, F_GETPIPE_SZ); }

size_t HelperProcess::unreadInput() const {
  int bytes = 0;
  // FIONREAD on either end of a pipe gives what lies in it.
  if (in_ < 0 || ioctl(in_, FIONREAD, &bytes) != 0) return 0;
  return static_cast<size_t>(bytes);
}

int HelperProcess::wait() {
  int status = 0;
  // On failure pid_ is kept, so the destructor still kills and reaps.
  if (waitpid(pid_, &status, 0) != pid_) return -1;
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// For id 21 and size 262144 the head is 30 bytes and the tail 2, leaving 262112 'p's; size must be
// at least the head and tail together.
std::string paddedStatus(int id, size_t size) {
  const std::string head = R"({"id":)" + std::to_string(id) + R"(,"op":"status","pad":")";
  const std::string tail = "\"}";
  return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}
