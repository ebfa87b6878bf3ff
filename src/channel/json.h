#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// A JSON value as the helper writes it: results are built from these and
// turned into one compact line by writeJson.
class Json;

// Bytes that the line carries as a base64 string (a screenshot): the text
// is written straight into the line rather than made first and copied in.
// Shared, so that copying a response does not copy megabytes.
struct JsonBase64 {
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  bool operator==(const JsonBase64& other) const {
    return bytes == other.bytes || (bytes && other.bytes && *bytes == *other.bytes);
  }
};

using JsonArray = std::vector<Json>;
using JsonObject = std::map<std::string, Json>;  // byte order = the wire's key order

class Json {
 public:
  using Value =
      std::variant<std::nullptr_t, bool, int64_t, std::string, JsonArray, JsonObject, JsonBase64>;

  Json() : value_(nullptr) {}
  Json(std::nullptr_t) : value_(nullptr) {}
  Json(bool b) : value_(b) {}
  Json(int v) : value_(static_cast<int64_t>(v)) {}
  Json(int64_t v) : value_(v) {}
  Json(const char* s) : value_(std::string(s)) {}
  Json(std::string s) : value_(std::move(s)) {}
  Json(JsonArray a) : value_(std::move(a)) {}
  Json(JsonObject o) : value_(std::move(o)) {}
  Json(JsonBase64 b) : value_(std::move(b)) {}

  const Value& value() const { return value_; }
  bool operator==(const Json&) const = default;

 private:
  Value value_;
};

// Compact text with sorted keys; only the quote, the backslash, control
// characters and the slash are escaped (in base64 text too, which makes it
// the same line as for the base64 string itself). Empty when a string is not valid
// UTF-8: such a response must not be written at all.
std::optional<std::string> writeJson(const JsonObject& object);
