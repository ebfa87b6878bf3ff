#pragma once

// Small helpers the desktop tests judge by: a file another application
// wrote, a condition the desktop reaches in its own time, the probe's
// entry, and text as a request carries it.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "desktop_session.h"

inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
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

// A JSON string literal of `s`.
inline std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\';
    if (ch == '\t') { out += "\\t"; continue; }
    if (ch == '\n') { out += "\\n"; continue; }
    out += ch;
  }
  return out + "\"";
}
