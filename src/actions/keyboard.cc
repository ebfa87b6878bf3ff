#include "actions/keyboard.h"

#include "text/utf.h"

const std::unordered_map<std::string, uint16_t>& keyCodes() {
  // Built on first use; the initialisation of a function-local static is
  // thread-safe, and the table is only read afterwards.
  // clang-format off
  static const std::unordered_map<std::string, uint16_t> table = {
      {"a", 0},       {"s", 1},         {"d", 2},       {"f", 3},        {"h", 4},
      {"g", 5},       {"z", 6},         {"x", 7},       {"c", 8},        {"v", 9},
      {"b", 11},      {"q", 12},        {"w", 13},      {"e", 14},       {"r", 15},
      {"y", 16},      {"t", 17},        {"1", 18},      {"2", 19},       {"3", 20},
      {"4", 21},      {"6", 22},        {"5", 23},      {"=", 24},       {"9", 25},
      {"7", 26},      {"-", 27},        {"8", 28},      {"0", 29},       {"]", 30},
      {"o", 31},      {"u", 32},        {"[", 33},      {"i", 34},       {"p", 35},
      {"return", 36}, {"l", 37},        {"j", 38},      {"'", 39},       {"k", 40},
      {";", 41},      {",", 43},        {"/", 44},      {"n", 45},       {"m", 46},
      {".", 47},      {"tab", 48},      {"space", 49},  {"delete", 51},  {"escape", 53},
      {"home", 115},  {"pageUp", 116},  {"forwardDelete", 117},          {"end", 119},
      {"pageDown", 121},                {"left", 123},  {"right", 124},  {"down", 125},
      {"up", 126},
  };
  // clang-format on
  return table;
}

std::vector<std::u16string> unicodeChunks(const std::string& text) {
  constexpr size_t kChunkUnits = 16;
  std::vector<std::u16string> chunks;
  std::u16string current;
  for (char32_t scalar : decodeUtf8(text).value_or(std::u32string())) {
    const std::u16string form = utf16(scalar);
    // A scalar's units stay together, so every chunk decodes on its own.
    if (current.size() + form.size() > kChunkUnits) {
      chunks.push_back(std::move(current));
      current.clear();
    }
    current += form;
    // A tab or a line feed is a real key press that may move focus: what
    // follows waits for focus to be checked again.
    if (scalar == U'\t' || scalar == U'\n') {
      chunks.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) chunks.push_back(std::move(current));
  return chunks;
}

bool mayMoveFocus(const std::u16string& chunk) {
  return chunk.find_first_of(u"\t\n\r") != std::u16string::npos;
}
