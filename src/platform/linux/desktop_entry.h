#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// An installed application as the freedesktop Desktop Entry format
// describes it.
struct DesktopEntry {
  std::string id;  // file name under applications/, subdirectories joined by '-', no suffix
  std::filesystem::path path;
  std::string name;
  std::string exec;
  std::string startupWmClass;
};

// The key=value pairs of the [Desktop Entry] group, with the format's
// string escapes resolved; empty when the file is not an application entry.
std::optional<DesktopEntry> parseDesktopEntry(const std::string& contents);
// The same for a file; empty also when it cannot be read.
std::optional<DesktopEntry> readDesktopEntry(const std::filesystem::path& file);

// An Exec value split into the program and its arguments: quoting as the
// format defines it, field codes dropped, "%%" kept as "%". Empty when
// malformed (an unterminated quote, an unknown field code, no program).
std::optional<std::vector<std::string>> splitExec(const std::string& exec);

// The applications/ directories in lookup order: the user's data home
// first, then the system data directories.
std::vector<std::filesystem::path> applicationDirs();

// Every entry visible in those directories; an ID found twice keeps the
// earlier directory's entry.
std::vector<DesktopEntry> installedEntries();

// The entry file for an ID, or empty.
std::optional<std::filesystem::path> entryFileForId(const std::string& id);
