#pragma once

// The built binary as a host runs it: a child with its stdin and stdout on
// pipes, started without a display.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The environment of this process without DISPLAY, as "NAME=value" strings.
std::vector<std::string> environmentWithoutDisplay();

class HelperProcess {
 public:
  // What the arguments are: the helper's own, or a whole command line that
  // runs it somehow (a wrapper, a shell).
  enum class Program { helper, given };
  explicit HelperProcess(std::vector<std::string> args = {}, Program program = Program::helper);
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  void send(const std::string& bytes);
  void closeInput();
  void closeOutput();
  // The next response line without its line feed; empty when none came
  // within the time or the output ended.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Everything until the output ends.
  std::string readToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Bytes sent that nobody has read yet.
  size_t unreadInput() const;
  // What the pipe from the helper can hold before it must wait for us.
  int outputPipeBytes() const;
  // The exit status, or -1 when it did not end normally (killed, say).
  int wait();

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
  // Whether it serves requests, so that its lines go to the exchange log
  // (not with --self-test, whose line is no response).
  bool serving_ = true;
};

// A request line of exactly `size` bytes: a "status" with the given id,
// padded inside a key the record does not know.
std::string paddedStatus(int id, size_t size);
