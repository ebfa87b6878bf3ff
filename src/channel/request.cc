#include "channel/request.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <simdjson.h>

#include "channel/json_scan.h"

namespace {

using simdjson::ondemand::json_type;
using simdjson::ondemand::value;

// A number's text as written, without the white space after it.
std::string_view numberText(value& v) {
  std::string_view raw = v.raw_json_token();
  while (!raw.empty() &&
         (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\n' || raw.back() == '\r'))
    raw.remove_suffix(1);
  return raw;
}

// Any JSON number as the nearest double: past the double range it is an
// infinity, below it a zero. The text has been checked to be a number.
double nearestDouble(std::string_view text) {
  const std::string copy(text);  // strtod wants the text to end
  return std::strtod(copy.c_str(), nullptr);
}

bool hasFractionOrExponent(std::string_view text) {
  return text.find_first_of(".eE") != std::string_view::npos;
}

// A whole number that fits a signed 64-bit integer. A number written with a
// zero fraction or an exponent (1.0, 1e3) counts when its value is whole.
std::optional<int64_t> wholeNumber(value& v) {
  json_type type;
  if (v.type().get(type) != simdjson::SUCCESS || type != json_type::number) return std::nullopt;
  const std::string_view text = numberText(v);
  if (!hasFractionOrExponent(text)) {
    int64_t whole = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return whole;
  }
  const double d = nearestDouble(text);
  if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 &&
      d < 9223372036854775808.0) {
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

bool isNull(value& v) {
  json_type type;
  return v.type().get(type) == simdjson::SUCCESS && type == json_type::null;
}

// Each reader leaves the field empty for a null value and fails when the
// value has the wrong type.
bool readString(value& v, std::optional<std::string>& field) {
  if (isNull(v)) return true;
  std::string_view text;
  if (v.get_string().get(text) != simdjson::SUCCESS) return false;
  field.emplace(text);
  return true;
}

bool readStrings(value& v, std::optional<std::vector<std::string>>& field) {
  if (isNull(v)) return true;
  simdjson::ondemand::array items;
  if (v.get_array().get(items) != simdjson::SUCCESS) return false;
  std::vector<std::string> list;
  for (auto item : items) {
    std::string_view text;
    if (item.get_string().get(text) != simdjson::SUCCESS) return false;
    list.emplace_back(text);
  }
  field = std::move(list);
  return true;
}

// Any JSON number, whatever its size: a double never refuses one.
bool readDouble(value& v, std::optional<double>& field) {
  if (isNull(v)) return true;
  json_type type;
  if (v.type().get(type) != simdjson::SUCCESS || type != json_type::number) return false;
  field = nearestDouble(numberText(v));
  return true;
}

bool readInteger(value& v, std::optional<int64_t>& field) {
  if (isNull(v)) return true;
  field = wholeNumber(v);
  return field.has_value();
}

// Reads one member into its field. Keys that name no field are ignored,
// and their values are never looked at.
bool readMember(std::string_view key, value v, Request& r, bool& hasId, bool& hasOp) {
  if (key == "id") {
    auto id = wholeNumber(v);
    if (!id) return false;
    r.id = *id;
    hasId = true;
    return true;
  }
  if (key == "op") {
    std::string_view op;
    if (v.get_string().get(op) != simdjson::SUCCESS) return false;
    r.op = op;
    hasOp = true;
    return true;
  }
  if (key == "app") return readString(v, r.app);
  if (key == "approved") return readStrings(v, r.approved);
  if (key == "screenshotId") return readString(v, r.screenshotId);
  if (key == "x") return readDouble(v, r.x);
  if (key == "y") return readDouble(v, r.y);
  if (key == "toX") return readDouble(v, r.toX);
  if (key == "toY") return readDouble(v, r.toY);
  if (key == "button") return readString(v, r.button);
  if (key == "count") return readInteger(v, r.count);
  if (key == "direction") return readString(v, r.direction);
  if (key == "amount") return readInteger(v, r.amount);
  if (key == "text") return readString(v, r.text);
  if (key == "key") return readString(v, r.key);
  if (key == "modifiers") return readStrings(v, r.modifiers);
  if (key == "pane") return readString(v, r.pane);
  if (key == "settle") return readInteger(v, r.settle);
  if (key == "maxSide") return readInteger(v, r.maxSide);
  if (key == "maxPixels") return readInteger(v, r.maxPixels);
  if (key == "width") return readInteger(v, r.width);
  if (key == "height") return readInteger(v, r.height);
  return true;
}

}  // namespace

std::optional<DecodedLine> decodeRequest(std::string_view line) {
  // The whole text is checked first, numbers of any size included; the
  // parser below then only reads the values that name a field, so a number
  // no machine type holds, in a key nobody reads, costs the line nothing.
  if (!isJsonText(line)) return std::nullopt;

  // One parser and one padded copy per thread, kept from line to line.
  thread_local simdjson::ondemand::parser parser;
  thread_local std::string padded;
  padded.assign(line);
  padded.resize(line.size() + simdjson::SIMDJSON_PADDING);
  simdjson::ondemand::document document;
  if (parser.iterate(padded.data(), line.size(), padded.size()).get(document) !=
      simdjson::SUCCESS) {
    return std::nullopt;
  }
  simdjson::ondemand::object obj;
  if (document.get_object().get(obj) != simdjson::SUCCESS) return std::nullopt;

  // One pass over the members. When a key occurs twice its first value
  // counts and the later one is not looked at.
  DecodedLine decoded;
  bool hasId = false, hasOp = false;
  for (auto member : obj) {
    std::string_view key;
    value v;
    if (member.unescaped_key().get(key) != simdjson::SUCCESS ||
        member.value().get(v) != simdjson::SUCCESS)
      return std::nullopt;
    if (!decoded.keys.emplace(key).second) continue;
    if (!readMember(key, v, decoded.request, hasId, hasOp)) return std::nullopt;
  }
  if (!hasId || !hasOp) return std::nullopt;
  return decoded;
}
