#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// A JSON value as the helper writes it: results are built from these and
// turned into one compact line by writeJson.
class Json;
using JsonArray = std::vector<Json>;
using JsonObject = std::map<std::string, Json>;  // byte order = the wire's key order

class Json {
 public:
  using Value = std::variant<std::nullptr_t, bool, int64_t, std::string, JsonArray, JsonObject>;

  Json() : value_(nullptr) {}
  Json(std::nullptr_t) : value_(nullptr) {}
  Json(bool b) : value_(b) {}
  Json(int v) : value_(static_cast<int64_t>(v)) {}
  Json(int64_t v) : value_(v) {}
  Json(const char* s) : value_(std::string(s)) {}
  Json(std::string s) : value_(std::move(s)) {}
  Json(JsonArray a) : value_(std::move(a)) {}
  Json(JsonObject o) : value_(std::move(o)) {}

  const Value& value() const { return value_; }
  bool operator==(const Json&) const = default;

 private:
  Value value_;
};

// Compact text with sorted keys; only the quote, the backslash, control
// characters and the slash are escaped. Empty when a string is not valid
// UTF-8: such a response must not be written at all.
std::optional<std::string> writeJson(const JsonObject& object);
