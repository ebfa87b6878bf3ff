#pragma once

// The built binary as its host drives it: request lines on its stdin,
// response lines from its stdout.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <simdjson.h>

#include "platform/platform.h"

class HelperProcess {
 public:
  HelperProcess();
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Sends one line and returns the response line ("" after `timeout`).
  std::string request(const std::string& line,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Sends one line without waiting for its response.
  bool write(const std::string& line);
  // The next response line ("" after `timeout`).
  std::string readLine(std::chrono::milliseconds timeout);
  // What the helper wrote on stderr so far: it must stay empty.
  std::string errorOutput() const;

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::string stderrFile_;
};

// A parsed response, kept alive with its parser.
struct Response {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  bool ok = false;
  // The "error" code, "" for a result, "no response" when nothing came.
  std::string error() const;
  // A field of "result", empty when absent or of another type.
  std::optional<std::string> text(const char* key) const;
  std::optional<int64_t> integer(const char* key) const;
  // The "apps" list as (bundleId, tier) pairs.
  std::vector<std::pair<std::string, std::string>> apps() const;
};
std::unique_ptr<Response> parse(const std::string& line);

// Base64 text decoded; stops at the first byte that is no base64.
std::vector<uint8_t> unbase64(std::string_view text);

// The screenshot in a "result": PNG decoded to RGBA.
std::optional<Image> decodeScreenshot(const Response& response);
