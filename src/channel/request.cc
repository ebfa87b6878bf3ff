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

// The member, or an empty element when absent or null.
std::optional<element> member(object obj, std::string_view key) {
  element value;
  if (obj.at_key(key).get(value) != simdjson::SUCCESS) return std::nullopt;
  if (value.is_null()) return std::nullopt;
  return value;
}

// Each reader leaves the field empty when the key is absent or null, and
// fails when the value has the wrong type.
bool readString(object obj, std::string_view key, std::optional<std::string>& field) {
  auto value = member(obj, key);
  if (!value) return true;
  if (!value->is_string()) return false;
  field = std::string(std::string_view(*value));
  return true;
}

bool readStrings(object obj, std::string_view key, std::optional<std::vector<std::string>>& field) {
  auto value = member(obj, key);
  if (!value) return true;
  if (!value->is_array()) return false;
  std::vector<std::string> list;
  for (element item : simdjson::dom::array(*value)) {
    if (!item.is_string()) return false;
    list.emplace_back(std::string_view(item));
  }
  field = std::move(list);
  return true;
}

bool readDouble(object obj, std::string_view key, std::optional<double>& field) {
  auto value = member(obj, key);
  if (!value) return true;
  field = anyNumber(*value);
  return field.has_value();
}

bool readInteger(object obj, std::string_view key, std::optional<int64_t>& field) {
  auto value = member(obj, key);
  if (!value) return true;
  field = wholeNumber(*value);
  return field.has_value();
}

}  // namespace

std::optional<DecodedLine> decodeRequest(std::string_view line) {
  // Decoding runs only on the main executor, one line at a time.
  static simdjson::dom::parser parser;
  element root;
  if (parser.parse(line.data(), line.size(), true).get(root) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  object obj;
  if (root.get_object().get(obj) != simdjson::SUCCESS) return std::nullopt;

  DecodedLine decoded;
  Request& r = decoded.request;
  auto id = member(obj, "id");
  if (!id) return std::nullopt;
  auto idValue = wholeNumber(*id);
  if (!idValue) return std::nullopt;
  r.id = *idValue;
  auto op = member(obj, "op");
  if (!op || !op->is_string()) return std::nullopt;
  r.op = std::string(std::string_view(*op));

  const bool ok = readString(obj, "app", r.app) && readStrings(obj, "approved", r.approved) &&
                  readString(obj, "screenshotId", r.screenshotId) && readDouble(obj, "x", r.x) &&
                  readDouble(obj, "y", r.y) && readString(obj, "button", r.button) &&
                  readInteger(obj, "count", r.count) &&
                  readString(obj, "direction", r.direction) &&
                  readInteger(obj, "amount", r.amount) && readString(obj, "text", r.text) &&
                  readString(obj, "key", r.key) && readStrings(obj, "modifiers", r.modifiers) &&
                  readString(obj, "pane", r.pane);
  if (!ok) return std::nullopt;

  for (auto field : obj) decoded.keys.emplace(field.key);
  return decoded;
}
