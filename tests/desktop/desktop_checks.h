#pragma once

// Small helpers the desktop tests judge by: a file another application
// wrote, a process that started, a condition the desktop reaches in its
// own time, the probe's entry, an intruder's colour in a screenshot, and
// text as a request carries it.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "desktop_session.h"
#include "helper_process.h"

inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether any process runs with `needle` among its arguments.
inline bool processWithArgument(const std::string& needle) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec))
    if (fileText(entry.path() / "cmdline").find(needle) != std::string::npos) return true;
  return false;
}

template <class F>
bool waitUntil(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// The entry's text as the probe last reported it.
inline std::string entryText(const Probe& probe) {
  std::string text;
  for (const std::string& l : probeLog(probe)) {
    if (l.find("\"field\":\"entry\"") == std::string::npos) continue;
    size_t at = l.find("\"text\":\"") + 8;
    text = l.substr(at, l.size() - at - 2);  // up to the closing quote and brace
  }
  return text;
}

// Pixels of the intruder's pure green: where a foreign window was drawn.
inline size_t greenPixels(const Image& image) {
  size_t green = 0;
  for (size_t i = 0; i < image.rgba.size(); i += 4)
    if (image.rgba[i] < 30 && image.rgba[i + 1] > 220 && image.rgba[i + 2] < 30) ++green;
  return green;
}

// A JSON string literal of `s`.
inline std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\';
    if (ch == '\t') {
      out += "\\t";
      continue;
    }
    if (ch == '\n') {
      out += "\\n";
      continue;
    }
    out += ch;
  }
  return out + "\"";
}
