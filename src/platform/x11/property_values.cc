#include "platform/x11/property_values.h"

#include <cstring>

#include "text/utf8_repair.h"

namespace {

// WM_CLASS is Latin-1 by the book, yet many toolkits write UTF-8 into it:
// bytes that already form UTF-8 are taken as such, others as Latin-1.
std::string wmClassText(const std::string& text) {
  if (validUtf8(text)) return text;
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::vector<uint32_t> propertyWords(uint8_t format, PropertyBytes bytes) {
  if (format != 32) return {};
  std::vector<uint32_t> words(bytes.size() / 4);
  // The reply's data need not be aligned for uint32_t.
  if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

std::string propertyText(uint8_t format, PropertyBytes bytes) {
  if (format != 8) return {};
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Two NUL-terminated strings: instance, then class.
WmClassNames wmClassNames(uint8_t format, PropertyBytes bytes) {
  const std::string value = wmClassText(propertyText(format, bytes));
  WmClassNames names;
  size_t first = value.find('\0');
  names.instance = value.substr(0, first);
  if (first == std::string::npos) return names;
  size_t second = value.find('\0', first + 1);
  names.className =
      value.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  return names;
}

std::optional<double> opacityValue(uint8_t format, PropertyBytes bytes) {
  std::vector<uint32_t> v = propertyWords(format, bytes);
  if (v.empty()) return std::nullopt;
  return static_cast<double>(v[0]) / 0xffffffffu;
}

std::optional<uint32_t> wmStateValue(uint8_t format, PropertyBytes bytes) {
  std::vector<uint32_t> v = propertyWords(format, bytes);
  if (v.empty()) return std::nullopt;
  return v[0];
}

std::optional<int32_t> netWmPidValue(uint8_t format, PropertyBytes bytes) {
  std::vector<uint32_t> v = propertyWords(format, bytes);
  if (v.empty() || v[0] == 0 || v[0] > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v[0]);
}
