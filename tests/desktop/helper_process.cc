/*
 * Runs the helper binary as a child process. Its stdin and stdout are pipes and its stderr goes to
 * a temporary file that the tests read back. request writes one newline-ended line and waits, up
 * to a deadline, for one line in reply; bytes past that line are kept for the next read. parse
 * turns a reply into a Response, whose accessors read "error" and fields under "result", and
 * decodeScreenshot turns the base64 PNG in "data" into RGBA pixels. The destructor closes the
 * helper's input so it can exit, then reaps it or kills it after a grace period.
 */
#include "helper_process.h"

#include <poll.h>
#include <signal.h>
#include <spng.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "support/exchange_log.h"

HelperProcess::HelperProcess() {
  int toChild[2], fromChild[2];
  // If a pipe cannot be made, no child is started.
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
  char name[] = "/tmp/dh-helper-stderr-XXXXXX";
  int errFd = mkstemp(name);
  stderrFile_ = name;
  pid_ = fork();
  // In the child, the pipe ends become fds 0 and 1 and the temp file becomes fd 2. Status 127
  // means the exec failed.
  if (pid_ == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    if (errFd >= 0) dup2(errFd, 2);
    close(toChild[1]);
    close(fromChild[0]);
    execl(DH_BINARY, DH_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent closes the child's ends, so a read on out_ sees end of file once the helper exits
  // instead of blocking.
  if (errFd >= 0) close(errFd);
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
}

HelperProcess::~HelperProcess() {
  if (in_ >= 0) close(in_);  // end of input: the helper exits by itself
  if (pid_ > 0) {
    int status;
    // 100 checks spaced 20 ms apart give the helper about 2 s to exit on its own before SIGKILL.
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(20000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  if (out_ >= 0) close(out_);
  if (!stderrFile_.empty()) unlink(stderrFile_.c_str());
}

std::string HelperProcess::errorOutput() const {
  std::ifstream in(stderrFile_);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string HelperProcess::request(const std::string& line, std::chrono::milliseconds timeout) {
  if (!write(line)) return {};
  return readLine(timeout);
}

bool HelperProcess::write(const std::string& line) {
  std::string framed = line + "\n";
  logSentLines(pid_, framed);
  return ::write(in_, framed.data(), framed.size()) == static_cast<ssize_t>(framed.size());
}

// Returns an empty string on timeout, end of file or a read error. A Response parsed from that
// reports "no response".
std::string HelperProcess::readLine(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    size_t newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string response = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      logReceivedLine(pid_, response);
      return response;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{out_, POLLIN, 0};
    // A poll timeout or error goes back to the top, where the deadline check ends the loop.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return {};
    buffer_.append(chunk, n);
  }
}

std::unique_ptr<Response> parse(const std::string& line) {
  auto r = std::make_unique<Response>();
  // simdjson's get returns an error code, so ok is true only when the line parsed. The parser
  // lives in the Response because root points into its memory.
  r->ok = !r->parser.parse(line).get(r->root);
  return r;
}

std::string Response::error() const {
  if (!ok) return "no response";
  std::string_view code;
  // No string "error" field means success, so an empty string comes back.
  if (root["error"].get(code)) return {};
  return std::string(code);
}

std::optional<std::string> Response::text(const char* key) const {
  std::string_view value;
  if (!ok || root["result"][key].get(value)) return std::nullopt;
  return std::string(value);
}

std::optional<int64_t> Response::integer(const char* key) const {
  int64_t value;
  if (!ok || root["result"][key].get(value)) return std::nullopt;
  return value;
}

std::vector<std::pair<std::string, std::string>> Response::apps() const {
  std::vector<std::pair<std::string, std::string>> out;
  simdjson::dom::array list;
  if (!ok || root["result"]["apps"].get(list)) return out;
  for (simdjson::dom::element app : list) {
    std::string_view id, tier;
    // An entry lacking either string field is skipped, not reported.
    if (app["bundleId"].get(id) || app["tier"].get(tier)) continue;
    out.emplace_back(id, tier);
  }
  return out;
}

// Each character adds 6 bits, and a byte is emitted once 8 are pending. "TWE=" gives 19, 22 and 4:
// after W, 1238>>4 = 77 ('M'); after E, 79236>>2 = 19809, and its low byte is 97 ('a'). The '='
// then stops the loop. Bits shifted past 32 are lost, but only the pending low bits are ever read.
std::vector<uint8_t> unbase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) break;  // padding
    bits = (bits << 6) | v;
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return out;
}

// Returns nullopt when "data" is missing, the context cannot be made, or the header, size or
// decode step fails. The buffer takes spng's RGBA8 size, 4 bytes per pixel, and the context is
// freed on every path after it is made.
std::optional<Image> decodeScreenshot(const Response& response) {
  std::string_view data;
  if (!response.ok || response.root["result"]["data"].get(data)) return std::nullopt;
  std::vector<uint8_t> png = unbase64(data);
  spng_ctx* ctx = spng_ctx_new(0);
  if (!ctx) return std::nullopt;
  std::optional<Image> image;
  spng_ihdr ihdr;
  size_t size = 0;
  if (!spng_set_png_buffer(ctx, png.data(), png.size()) && !spng_get_ihdr(ctx, &ihdr) &&
      !spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size)) {
    Image decoded;
    decoded.width = ihdr.width;
    decoded.height = ihdr.height;
    decoded.rgba.resize(size);
    if (!spng_decode_image(ctx, decoded.rgba.data(), size, SPNG_FMT_RGBA8, 0))
      image = std::move(decoded);
  }
  spng_ctx_free(ctx);
  return image;
}
