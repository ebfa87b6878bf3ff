#include "platform/sway/sway_bindings.h"

#include <glob.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "platform/linux/process_tree.h"
#include "platform/sway/sway_keymap.h"

namespace {

// Deeper than any real configuration; ends an include loop sway itself
// would have cut by loading each file once.
constexpr int kMaxIncludeDepth = 16;
// Longer than any line of a real configuration, variables in place.
constexpr size_t kMaxLineBytes = 64 * 1024;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  const size_t begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  const size_t end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

// Arguments split at blanks, quoted ones ('...' or "...") kept whole
// without their quotes.
std::vector<std::string> splitArguments(const std::string& line) {
  std::vector<std::string> out;
  std::string current;
  bool inWord = false;
  char quote = 0;
  for (char c : line) {
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        current += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) out.push_back(current);
      current.clear();
      inWord = false;
    } else {
      current += c;
      inWord = true;
    }
  }
  if (inWord) out.push_back(current);
  return out;
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool isButton(const std::string& key) {
  const std::string k = lower(key);
  return k.rfind("button", 0) == 0 || k.rfind("btn_", 0) == 0;
}

// A pointer binding's button as sway names it: button1..button9 (4 to 7
// are the wheel's directions, no button: 0) or an event code's name.
// Any other name is taken as any button.
uint32_t buttonNamed(const std::string& key) {
  static const std::map<std::string, uint32_t> names = {
      {"button1", BTN_LEFT},      {"button2", BTN_MIDDLE},  {"button3", BTN_RIGHT},
      {"button4", 0},             {"button5", 0},           {"button6", 0},
      {"button7", 0},             {"button8", BTN_SIDE},    {"button9", BTN_EXTRA},
      {"btn_left", BTN_LEFT},     {"btn_right", BTN_RIGHT}, {"btn_middle", BTN_MIDDLE},
      {"btn_side", BTN_SIDE},     {"btn_extra", BTN_EXTRA}, {"btn_forward", BTN_FORWARD},
      {"btn_back", BTN_BACK},     {"btn_task", BTN_TASK},
  };
  auto it = names.find(lower(key));
  return it == names.end() ? kSwayAnyButton : it->second;
}

// A binding's symbol as sway looks it up: exact spelling first, then any
// letter case.
xkb_keysym_t symbolNamed(const std::string& name) {
  xkb_keysym_t sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
  if (sym == XKB_KEY_NoSymbol)
    sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
  return sym;
}

std::optional<xkb_keycode_t> codeNamed(const std::string& text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  // No key has code 0: such a binding never runs.
  const auto code = static_cast<xkb_keycode_t>(std::stoul(text));
  if (code == 0) return std::nullopt;
  return code;
}

uint32_t modifiersOf(const std::string& combo) {
  uint32_t mods = 0;
  std::stringstream parts(combo);
  for (std::string part; std::getline(parts, part, '+');) mods |= swayModifierNamed(part);
  return mods;
}

class Reader {
 public:
  explicit Reader(const ConfigFiles& files) : files_(files) {}

  bool file(const std::string& path, int depth) {
    if (depth > kMaxIncludeDepth) return false;
    if (!loaded_.insert(path).second) return true;  // sway loads a file once
    const std::optional<std::string> text = files_.read(path);
    if (!text) return false;
    std::vector<std::string> blocks;
    std::stringstream lines(*text);
    std::string line;
    for (std::string raw; std::getline(lines, raw);) {
      // A backslash at the end joins the next line.
      if (!raw.empty() && raw.back() == '\\') {
        line += raw.substr(0, raw.size() - 1);
        continue;
      }
      line = trim(line + raw);
      const std::string logical = line;
      line.clear();
      if (logical.empty() || logical[0] == '#') continue;
      if (logical == "}") {
        if (!blocks.empty()) blocks.pop_back();
        continue;
      }
      // A block's header starts each of its lines: `mode "resize" {`,
      // `bindsym {`.
      if (logical.back() == '{') {
        blocks.push_back(trim(logical.substr(0, logical.size() - 1)));
        continue;
      }
      std::string full;
      for (const std::string& b : blocks) full += b + " ";
      if (!command(full + logical, directoryOf(path), depth)) return false;
    }
    return true;
  }

  SwayConfig config;

 private:
  // Variables in place, the longest name first at each `$`. Nothing when
  // the line outgrows any real configuration's: a variable set from itself
  // line after line doubles each time, and such a file is not read.
  std::optional<std::string> substitute(const std::string& line) const {
    std::string out;
    for (size_t i = 0; i < line.size();) {
      if (out.size() > kMaxLineBytes) return std::nullopt;
      if (line[i] == '$') {
        const std::string* best = nullptr;
        for (const auto& [name, value] : vars_)
          if (line.compare(i, name.size(), name) == 0 && (!best || name.size() > best->size()))
            best = &name;
        if (best) {
          out += vars_.at(*best);
          i += best->size();
          continue;
        }
      }
      out += line[i++];
    }
    if (out.size() > kMaxLineBytes) return std::nullopt;
    return out;
  }

  bool command(const std::string& raw, const std::string& dir, int depth) {
    std::vector<std::string> head = splitArguments(raw);
    if (head.empty()) return true;
    const std::string name = lower(head[0]);
    if (name == "set") {
      if (head.size() < 2 || head[1].empty() || head[1][0] != '$') return true;
      // The value is the rest of the line, itself substituted.
      const size_t at = raw.find(head[1]) + head[1].size();
      const std::optional<std::string> substituted = substitute(raw.substr(at));
      if (!substituted) return false;
      const std::string value = trim(*substituted);
      vars_[head[1]] = value;
      if (head[1] == "$mod") config.swayModifiers |= modifiersOf(value);
      return true;
    }
    const std::optional<std::string> substituted = substitute(raw);
    if (!substituted) return false;
    const std::string& line = *substituted;
    std::vector<std::string> args = splitArguments(line);
    if (name == "include") {
      const size_t at = line.find_first_of(" \t");
      if (at == std::string::npos) return true;
      return include(trim(line.substr(at)), dir, depth);
    }
    if (name == "floating_modifier" && args.size() >= 2) {
      // The last valid one counts; "none" clears it, a name sway does not
      // know leaves it as it was.
      const uint32_t mods = modifiersOf(args[1]);
      if (mods || lower(args[1]) == "none") config.floatingModifier = mods;
      config.swayModifiers |= mods;
      return true;
    }
    if (name == "mode") {
      size_t i = 1;
      while (i < args.size() && args[i].rfind("--", 0) == 0) ++i;
      if (i + 1 < args.size())
        binding(std::vector<std::string>(args.begin() + i + 1, args.end()), args[i]);
      return true;
    }
    binding(args, "default");
    return true;
  }

  // `bindsym`/`bindcode` [--flags...] combo command...
  void binding(const std::vector<std::string>& args, const std::string& mode) {
    if (args.empty()) return;
    const std::string kind = lower(args[0]);
    if (kind != "bindsym" && kind != "bindcode") return;
    SwayBinding b;
    b.mode = mode;
    size_t i = 1;
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i)
      if (args[i] == "--to-code") b.toCode = kind == "bindsym";
    if (i >= args.size()) return;
    std::vector<std::string> keys;
    std::stringstream parts(args[i]);
    for (std::string part; std::getline(parts, part, '+');) {
      if (part.empty()) continue;
      if (const uint32_t m = swayModifierNamed(part)) {
        b.modifiers |= m;
      } else if (lower(part).rfind("group", 0) != 0 || part.size() != 6) {
        keys.push_back(part);
      }
    }
    for (const std::string& key : keys) {
      SwayBinding k = b;
      if (kind == "bindsym") {
        if (isButton(key)) {
          k.button = buttonNamed(key);
          k.toCode = false;
          if (k.button) config.bindings.push_back(k);
          continue;
        }
        k.sym = symbolNamed(key);
        if (k.sym == XKB_KEY_NoSymbol) continue;  // sway refuses such a binding
      } else {
        std::optional<xkb_keycode_t> code = codeNamed(key);
        if (!code) continue;
        k.code = *code;
        // sway takes a button's event code here too: kept as both.
        if (*code >= BTN_MISC && *code < KEY_OK) {
          SwayBinding b2 = b;
          b2.button = *code;
          config.bindings.push_back(b2);
        }
      }
      config.bindings.push_back(k);
    }
  }

  // `~`, $NAME and ${NAME} from the session's environment, then relative
  // to the including file; empty when a variable is unset.
  std::optional<std::string> expandPath(const std::string& path, const std::string& dir) const {
    std::string out;
    size_t i = 0;
    if (!path.empty() && path[0] == '~' && (path.size() == 1 || path[1] == '/')) {
      std::optional<std::string> home = files_.env("HOME");
      if (!home) return std::nullopt;
      out = *home;
      i = 1;
    }
    while (i < path.size()) {
      if (path[i] != '$') {
        out += path[i++];
        continue;
      }
      size_t start = i + 1, end;
      if (start < path.size() && path[start] == '{') {
        end = path.find('}', start);
        if (end == std::string::npos) return std::nullopt;
        ++start;
      } else {
        end = start;
        while (end < path.size() &&
               (std::isalnum(static_cast<unsigned char>(path[end])) || path[end] == '_'))
          ++end;
      }
      std::optional<std::string> value = files_.env(path.substr(start, end - start));
      if (!value) return std::nullopt;
      out += *value;
      i = end < path.size() && path[end] == '}' ? end + 1 : end;
    }
    if (out.empty()) return std::nullopt;
    if (out[0] != '/') out = dir + "/" + out;
    return out;
  }

  bool include(const std::string& argument, const std::string& dir, int depth) {
    std::vector<std::string> words = splitArguments(argument);
    if (words.size() != 1) return false;
    std::optional<std::string> path = expandPath(words[0], dir);
    if (!path) return false;
    if (path->find_first_of("*?[") == std::string::npos) return file(*path, depth + 1);
    for (const std::string& match : files_.glob(*path))
      if (!file(match, depth + 1)) return false;
    return true;
  }

  const ConfigFiles& files_;
  std::map<std::string, std::string> vars_;
  std::set<std::string> loaded_;
};

}  // namespace

uint32_t swayModifierNamed(const std::string& name) {
  static const std::map<std::string, uint32_t> names = {
      {"shift", kSwayShift},  {"lock", kSwayLock}, {"control", kSwayControl},
      {"ctrl", kSwayControl}, {"mod1", kSwayMod1}, {"alt", kSwayMod1},
      {"mod2", kSwayMod2},    {"mod3", kSwayMod3}, {"mod4", kSwayMod4},
      {"super", kSwayMod4},   {"mod5", kSwayMod5},
  };
  auto it = names.find(lower(name));
  return it == names.end() ? 0 : it->second;
}

std::optional<SwayConfig> readSwayConfig(const std::string& path, const ConfigFiles& files) {
  Reader reader(files);
  if (!reader.file(path, 0)) return std::nullopt;
  return std::move(reader.config);
}

std::optional<SwayConfig> readSwayConfigFile(
    const std::string& path, std::function<std::optional<std::string>(const std::string&)> env) {
  ConfigFiles files;
  files.read = readWhole;
  files.glob = [](const std::string& pattern) {
    std::vector<std::string> out;
    glob_t g{};
    if (::glob(pattern.c_str(), 0, nullptr, &g) == 0)
      for (size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
    globfree(&g);
    return out;
  };
  files.env = std::move(env);
  return readSwayConfig(path, files);
}

bool resolveToCode(SwayConfig& config, xkb_keymap* userKeymap) {
  std::vector<SwayBinding> resolved;
  for (SwayBinding& b : config.bindings) {
    if (!b.toCode) continue;
    if (!userKeymap) return false;
    std::set<xkb_keycode_t> keys;
    visitKeySymbols(userKeymap, xkb_keymap_min_keycode(userKeymap),
                    xkb_keymap_max_keycode(userKeymap), [&](const KeySymbol& s) {
                      if (xkb_keysym_to_lower(s.sym) == xkb_keysym_to_lower(b.sym))
                        keys.insert(s.key);
                      return true;
                    });
    for (xkb_keycode_t k : keys) {
      SwayBinding byCode = b;
      byCode.toCode = false;
      byCode.sym = XKB_KEY_NoSymbol;
      byCode.code = k;
      resolved.push_back(byCode);
    }
    // The symbol stays a binding too: refusing it as well costs nothing.
    b.toCode = false;
  }
  config.bindings.insert(config.bindings.end(), resolved.begin(), resolved.end());
  return true;
}

bool keyBound(const SwayConfig& config, const std::set<std::string>& modes, xkb_keysym_t sym,
              xkb_keycode_t code, uint32_t modifiers) {
  return std::any_of(config.bindings.begin(), config.bindings.end(), [&](const SwayBinding& b) {
    if (b.button || (!modes.empty() && !modes.contains(b.mode))) return false;
    if (b.modifiers & ~modifiers) return false;
    if (b.code) return b.code == code;
    return xkb_keysym_to_lower(b.sym) == xkb_keysym_to_lower(sym);
  });
}

std::set<xkb_keycode_t> boundKeyCodes(const SwayConfig& config) {
  std::set<xkb_keycode_t> codes;
  for (const SwayBinding& b : config.bindings)
    if (b.code) codes.insert(b.code);
  return codes;
}

bool buttonBound(const std::optional<SwayConfig>& config, const std::set<std::string>& modes,
                 uint32_t button, uint32_t modifiers) {
  if (!config) return true;
  // sway starts its move or resize when any of its bits is held.
  if (config->floatingModifier & modifiers) return true;
  return std::any_of(config->bindings.begin(), config->bindings.end(), [&](const SwayBinding& b) {
    if (!b.button || (!modes.empty() && !modes.contains(b.mode))) return false;
    if (b.modifiers & ~modifiers) return false;
    return b.button == kSwayAnyButton || b.button == button;
  });
}
