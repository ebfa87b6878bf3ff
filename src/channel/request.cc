#include "channel/request.h"

#include <cmath>

#include <simdjson.h>

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

// A whole number that fits a signed 64-bit integer. A number written with a
// zero fraction or an exponent (1.0, 1e3) counts when its value is whole.
std::optional<int64_t> wholeNumber(element value) {
  switch (value.type()) {
    case element_type::INT64:
      return int64_t(value);
    case element_type::DOUBLE: {
      const double d = double(value);
      if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 &&
          d < 9223372036854775808.0) {
        return static_cast<int64_t>(d);
      }
      return std::nullopt;
    }
    default:  // UINT64 is past the signed range; everything else is no number
      return std::nullopt;
  }
}

std::optional<double> anyNumber(element value) {
  switch (value.type()) {
    case element_type::INT64:
      return static_cast<double>(int64_t(value));
    case element_type::UINT64:
      return static_cast<double>(uint64_t(value));
    case element_type::DOUBLE:
      return double(value);
    default:
      return std::nullopt;
  }
}

// Each reader leaves the field empty for a null value and fails when the
// value has the wrong type.
bool readString(element value, std::optional<std::string>& field) {
  if (value.is_null()) return true;
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return false;
  field.emplace(text);
  return true;
}

bool readStrings(element value, std::optional<std::vector<std::string>>& field) {
  if (value.is_null()) return true;
  simdjson::dom::array items;
  if (value.get_array().get(items) != simdjson::SUCCESS) return false;
  std::vector<std::string> list;
  list.reserve(items.size());
  for (element item : items) {
    std::string_view text;
    if (item.get_string().get(text) != simdjson::SUCCESS) return false;
    list.emplace_back(text);
  }
  field = std::move(list);
  return true;
}

bool readDouble(element value, std::optional<double>& field) {
  if (value.is_null()) return true;
  field = anyNumber(value);
  return field.has_value();
}

bool readInteger(element value, std::optional<int64_t>& field) {
  if (value.is_null()) return true;
  field = wholeNumber(value);
  return field.has_value();
}

// Reads one member into its field; keys that name no field are ignored.
bool readMember(std::string_view key, element value, Request& r, bool& hasId, bool& hasOp) {
  if (key == "id") {
    auto id = value.is_null() ? std::nullopt : wholeNumber(value);
    if (!id) return false;
    r.id = *id;
    hasId = true;
    return true;
  }
  if (key == "op") {
    std::string_view op;
    if (value.get_string().get(op) != simdjson::SUCCESS) return false;
    r.op = op;
    hasOp = true;
    return true;
  }
  if (key == "app") return readString(value, r.app);
  if (key == "approved") return readStrings(value, r.approved);
  if (key == "screenshotId") return readString(value, r.screenshotId);
  if (key == "x") return readDouble(value, r.x);
  if (key == "y") return readDouble(value, r.y);
  if (key == "button") return readString(value, r.button);
  if (key == "count") return readInteger(value, r.count);
  if (key == "direction") return readString(value, r.direction);
  if (key == "amount") return readInteger(value, r.amount);
  if (key == "text") return readString(value, r.text);
  if (key == "key") return readString(value, r.key);
  if (key == "modifiers") return readStrings(value, r.modifiers);
  if (key == "pane") return readString(value, r.pane);
  return true;
}

}  // namespace

std::optional<DecodedLine> decodeRequest(std::string_view line) {
  // One parser per thread keeps its buffers from line to line.
  thread_local simdjson::dom::parser parser;
  element root;
  if (parser.parse(line.data(), line.size(), true).get(root) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  object obj;
  if (root.get_object().get(obj) != simdjson::SUCCESS) return std::nullopt;

  // One pass over the members. When a key occurs twice its first value
  // counts and the later one is not looked at.
  DecodedLine decoded;
  bool hasId = false, hasOp = false;
  for (auto member : obj) {
    if (!decoded.keys.emplace(member.key).second) continue;
    if (!readMember(member.key, member.value, decoded.request, hasId, hasOp)) return std::nullopt;
  }
  if (!hasId || !hasOp) return std::nullopt;
  return decoded;
}
