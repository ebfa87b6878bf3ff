// sway configurations on any bytes, split at NUL bytes into a main file
// and files it may include (/c/0, /c/1, ...; globs see them all): reading
// never crashes or loops, every binding names a key or a button, every
// binding holds for its own key or button and modifiers, and a binding of
// one mode holds only where that mode counts; the floating modifier takes
// every button.

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/sway/sway_bindings.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> files;
  size_t start = 0;
  for (int i = 0; start <= bytes.size(); ++i) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    files[i == 0 ? "/c/config" : "/c/" + std::to_string(i - 1)] = bytes.substr(start, end - start);
    start = end + 1;
  }
  ConfigFiles io;
  io.read = [&](const std::string& p) -> std::optional<std::string> {
    auto it = files.find(p);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  io.glob = [&](const std::string&) {
    std::vector<std::string> all;
    for (const auto& [p, text] : files) all.push_back(p);
    return all;
  };
  io.env = [](const std::string& name) -> std::optional<std::string> {
    if (name == "HOME") return "/c";
    return std::nullopt;
  };
  std::optional<SwayConfig> config = readSwayConfig("/c/config", io);
  if (!config) return 0;
  for (const SwayBinding& b : config->bindings) {
    if (b.button) {
      require(b.sym == XKB_KEY_NoSymbol && b.code == 0, "a pointer binding names no key");
      const uint32_t button = b.button == kSwayAnyButton ? 0x110 : b.button;
      require(buttonBound(config, {b.mode}, button, b.modifiers), "a button binding holds");
      continue;
    }
    require((b.sym != XKB_KEY_NoSymbol) != (b.code != 0), "a binding names one key");
    require(keyBound(*config, {b.mode}, b.sym, b.code, b.modifiers), "a binding holds for itself");
    require(keyBound(*config, {}, b.sym, b.code, b.modifiers | kSwayShift),
            "more modifiers held still run it");
    if (b.code) require(boundKeyCodes(*config).contains(b.code), "its key code is bound");
  }
  if (config->floatingModifier)
    require(buttonBound(config, {}, 0x111, config->floatingModifier), "sway's drag is sway's");
  return 0;
}
