/*
 * Reads desktop entry files and finds them on disk. parseDesktopEntry keeps only the Type, Name,
 * Exec, StartupWMClass and Hidden keys of the [Desktop Entry] group and accepts only Application
 * entries that are not hidden; splitExec turns an Exec value into an argument vector with its
 * field codes removed. applicationDirs lists the search directories from the XDG variables, the
 * user's first, and installedEntries walks them so that an ID found earlier shadows the same ID
 * later. entryFileForId resolves one ID in the same order after checking that it can only name a
 * file.
 */
#include "platform/linux/desktop_entry.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Leading spaces and tabs are cut, and trailing ones along with a CR; for a line of just "\r", e
// is npos and e - b + 1 wraps to 0, so the result is empty.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The format's own escapes for string values: \s \n \t \r \\ .
std::string unescapeValue(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // A lone backslash at the very end is kept as it is.
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    char n = v[++i];
    switch (n) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default:
        out += '\\';
        out += n;
        break;  // left for the Exec quoting rules
    }
  }
  return out;
}

// Only the exact word "true" counts; "True" or "1" do not.
bool truthy(const std::string& v) { return v == "true"; }

}  // namespace

std::optional<DesktopEntry> parseDesktopEntry(const std::string& contents) {
  std::istringstream in(contents);
  std::string line, group, type;
  bool hidden = false;
  DesktopEntry entry;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[') {
      // Any bracketed line starts a new group, and keys are read only while it is exactly [Desktop
      // Entry].
      group = line;
      continue;
    }
    if (group != "[Desktop Entry]") continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(line.substr(0, eq));
    std::string value = unescapeValue(trim(line.substr(eq + 1)));
    // A key repeated in the group keeps its last value; localized keys such as Name[fr] match none
    // of these and are skipped.
    if (key == "Type")
      type = value;
    else if (key == "Name")
      entry.name = value;
    else if (key == "Exec")
      entry.exec = value;
    else if (key == "StartupWMClass")
      entry.startupWmClass = value;
    else if (key == "Hidden")
      hidden = truthy(value);
  }
  // An entry with no Type line is rejected like any non-Application one.
  if (type != "Application" || hidden) return std::nullopt;
  return entry;
}

std::optional<std::vector<std::string>> splitExec(const std::string& exec) {
  std::vector<std::string> args;
  std::string current;
  bool inArg = false;  // something (even "") was started
  bool quoted = false;
  bool fieldOnly = false;  // the argument so far came only from field codes
  bool hadField = false;
  // Runs at each unquoted blank and at the end; consecutive blanks push nothing, since inArg is
  // false after the first.
  auto finish = [&] {
    // An argument that was nothing but a field code disappears whole.
    if (inArg && !(hadField && fieldOnly && current.empty())) args.push_back(current);
    current.clear();
    inArg = false;
    fieldOnly = true;
    hadField = false;
  };
  fieldOnly = true;
  for (size_t i = 0; i < exec.size(); ++i) {
    char ch = exec[i];
    // Inside quotes only the escapes for a quote, backtick, dollar and backslash apply and %%
    // becomes %; anything else, a field code included, is kept literally, and "" still yields an
    // empty argument.
    if (quoted) {
      if (ch == '"') {
        quoted = false;
      } else if (ch == '\\' && i + 1 < exec.size() &&
                 std::string("\"`$\\").find(exec[i + 1]) != std::string::npos) {
        current += exec[++i];
      } else if (ch == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
        current += '%';
        ++i;
      } else {
        current += ch;
      }
      continue;
    }
    if (ch == ' ' || ch == '\t' || ch == '\n') {
      finish();
      continue;
    }
    if (ch == '"') {
      quoted = true;
      inArg = true;
      fieldOnly = false;
      continue;
    }
    // Outside quotes a field code is dropped from its argument: "%U" alone vanishes, while
    // "--file=%f" becomes "--file=".
    if (ch == '%') {
      if (i + 1 == exec.size()) return std::nullopt;
      char code = exec[++i];
      if (code == '%') {
        current += '%';
        inArg = true;
        fieldOnly = false;
        continue;
      }
      // An unknown field code, like a trailing lone % above, makes the whole line unusable.
      if (std::string("fFuUdDnNickvm").find(code) == std::string::npos) return std::nullopt;
      inArg = true;
      hadField = true;
      continue;
    }
    current += ch;
    inArg = true;
    fieldOnly = false;
  }
  if (quoted) return std::nullopt;
  finish();
  // No argument at all, or an empty first one such as from a leading "", gives empty.
  if (args.empty() || args[0].empty()) return std::nullopt;
  return args;
}

std::vector<fs::path> applicationDirs() {
  std::vector<fs::path> dirs;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // The user's directory comes first so its entries shadow the system's; with neither variable set
  // it is left out.
  if (dataHome && *dataHome)
    dirs.push_back(fs::path(dataHome) / "applications");
  else if (home && *home)
    dirs.push_back(fs::path(home) / ".local/share/applications");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  // Empty items, as in "a::b", are skipped.
  std::string list = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  std::stringstream ss(list);
  std::string item;
  while (std::getline(ss, item, ':'))
    if (!item.empty()) dirs.push_back(fs::path(item) / "applications");
  return dirs;
}

std::optional<DesktopEntry> readDesktopEntry(const fs::path& file) {
  // The whole file is read at once; a file that cannot be opened gives empty.
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  return parseDesktopEntry(buffer.str());
}

namespace {

std::string idFor(const fs::path& dir, const fs::path& file) {
  std::string rel = file.lexically_relative(dir).string();
  // Only files with the .desktop extension reach here, so cutting eight characters leaves the
  // name: vendor/app.desktop gives vendor/app, then vendor-app.
  rel.resize(rel.size() - std::string(".desktop").size());
  for (char& ch : rel)
    if (ch == '/') ch = '-';
  return rel;
}

}  // namespace

std::vector<DesktopEntry> installedEntries() {
  std::vector<DesktopEntry> entries;
  std::set<std::string> seen;
  for (const fs::path& dir : applicationDirs()) {
    std::error_code ec;
    // Missing directories and read errors skip a directory or end its walk quietly; the error
    // codes keep exceptions out.
    if (!fs::is_directory(dir, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path& file = it->path();
      if (file.extension() != ".desktop" || !it->is_regular_file(ec)) continue;
      std::string id = idFor(dir, file);
      // The ID is marked seen before the file is parsed, so a hidden or non-Application entry in
      // an earlier directory still hides a valid one later.
      if (!seen.insert(id).second) continue;  // shadowed by an earlier directory
      if (std::optional<DesktopEntry> e = readDesktopEntry(file)) {
        e->id = id;
        e->path = file;
        entries.push_back(std::move(*e));
      }
    }
  }
  return entries;
}

std::optional<fs::path> entryFileForId(const std::string& id) {
  // The identifier comes from the host: it may name a file in these
  // directories and nothing else (no separators, no hidden or parent
  // entries, no NUL that would cut the name short).
  if (id.empty() || id.find_first_of(std::string_view("/\0", 2)) != std::string::npos ||
      id.front() == '.') {
    return std::nullopt;
  }
  for (const fs::path& dir : applicationDirs()) {
    fs::path file = dir / (id + ".desktop");
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) {
      // The first directory holding the file decides: if that entry is rejected by
      // parseDesktopEntry, later directories are not consulted.
      return readDesktopEntry(file) ? std::optional(file) : std::nullopt;
    }
  }
  // Entries in subdirectories carry the directory in their ID ("vendor-app"
  // for vendor/app.desktop), which no single path spells.
  for (DesktopEntry& e : installedEntries())
    if (e.id == id) return e.path;
  return std::nullopt;
}
