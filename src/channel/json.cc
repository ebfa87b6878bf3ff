#include "channel/json.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "text/base64.h"
#include "text/utf8_repair.h"

namespace {

// The two-character escape of a byte, or null when it has none.
const char* namedEscape(unsigned char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '/': return "\\/";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return nullptr;
  }
}

bool writeString(const std::string& s, std::string& out) {
  if (!validUtf8(s)) return false;
  static constexpr char kHex[] = "0123456789abcdef";
  // Room for the string and a few escapes up front: a screenshot's base64
  // text is megabytes long, and growing by doubling would copy it again
  // and again (and touch fresh pages each time).
  out.reserve(out.size() + s.size() + s.size() / 16 + 2);
  out.push_back('"');
  size_t plain = 0;  // the first byte not yet copied; runs are copied whole
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c != '/') continue;
    const char* escape = namedEscape(c);
    out.append(s, plain, i - plain);
    plain = i + 1;
    if (escape) {
      out += escape;
    } else {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(s, plain, std::string::npos);
  out.push_back('"');
  return true;
}

// Base64 text in place, then every slash widened to its escape from the
// back, in the same buffer: the text is written once and moved once.
void writeBase64(const JsonBase64& value, std::string& out) {
  const size_t size = value.bytes ? value.bytes->size() : 0;
  const size_t text = base64Size(size);
  // About one character in 64 is a slash; room for the rest of the line too.
  out.reserve(out.size() + text + text / 32 + 64);
  out.push_back('"');
  const size_t start = out.size();
  out.resize(start + text);
  if (size > 0) base64Into(value.bytes->data(), size, out.data() + start);
  const size_t slashes = static_cast<size_t>(std::count(out.begin() + start, out.end(), '/'));
  out.resize(start + text + slashes);
  char* first = out.data() + start;
  // The runs between slashes are moved whole (a byte at a time took twice
  // as long as the base64 itself on a large screenshot).
  for (size_t end = text, to = text + slashes; to != end;) {
    const auto* slash = static_cast<const char*>(memrchr(first, '/', end));
    const auto at = static_cast<size_t>(slash - first);
    const size_t run = end - at - 1;
    to -= run;
    std::memmove(first + to, slash + 1, run);
    first[--to] = '/';
    first[--to] = '\\';
    end = at;
  }
  out.push_back('"');
}

bool writeValue(const Json& value, std::string& out);

bool writeObject(const JsonObject& object, std::string& out) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, member] : object) {
    if (!first) out.push_back(',');
    first = false;
    if (!writeString(key, out)) return false;
    out.push_back(':');
    if (!writeValue(member, out)) return false;
  }
  out.push_back('}');
  return true;
}

bool writeValue(const Json& value, std::string& out) {
  const auto& v = value.value();
  if (std::holds_alternative<std::nullptr_t>(v)) {
    out += "null";
  } else if (const bool* b = std::get_if<bool>(&v)) {
    out += *b ? "true" : "false";
  } else if (const int64_t* i = std::get_if<int64_t>(&v)) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *i);
    out.append(buf, end);
  } else if (const std::string* s = std::get_if<std::string>(&v)) {
    return writeString(*s, out);
  } else if (const JsonBase64* b = std::get_if<JsonBase64>(&v)) {
    writeBase64(*b, out);
  } else if (const JsonArray* a = std::get_if<JsonArray>(&v)) {
    out.push_back('[');
    for (size_t k = 0; k < a->size(); ++k) {
      if (k) out.push_back(',');
      if (!writeValue((*a)[k], out)) return false;
    }
    out.push_back(']');
  } else {
    return writeObject(std::get<JsonObject>(v), out);
  }
  return true;
}

}  // namespace

std::optional<std::string> writeJson(const JsonObject& object) {
  std::string out;
  if (!writeObject(object, out)) return std::nullopt;
  return out;
}
