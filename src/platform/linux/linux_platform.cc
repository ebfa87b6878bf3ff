#include "platform/linux/linux_platform.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <utility>

#include "platform/image/png.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/process_tree.h"

std::optional<std::vector<uint8_t>> LinuxPlatform::encodePng(const Image& image) {
  return encodePngImage(image);
}

bool LinuxPlatform::accessibilityAnswers() {
  if (accessibilityAnswer_.due(AccessibilityAnswer::Clock::now()))
    accessibilityAnswer_.record(accessibility_.reach(accessibilityAnswer_.budget()),
                                AccessibilityAnswer::Clock::now());
  if (std::optional<bool> known = accessibilityAnswer_.known()) return *known;
  // Neither granted nor missing: a host told "permission_missing" would
  // have the user grant what may well be granted.
  throw PlatformError("the accessibility bus did not answer in time");
}

void LinuxPlatform::requestAccessibility() {
  accessibility_.enable(AccessibilityAnswer::kBudget);
  accessibilityAnswer_.expire();  // the status read afterwards asks afresh
}

FocusedElement LinuxPlatform::focusIn(int32_t pid) {
  FocusedElement element;
  element.readable = true;
  element.pid = pid;
  if (std::optional<FocusRole> role = accessibility_.focusedRole(pid, kFocusBudget)) {
    element.roleKnown = true;
    element.secure = role->secure;
    element.terminal = role->terminal;
    element.mark = role->mark;
  }
  return element;
}

FocusedElement LinuxPlatform::elementIn(int32_t pid, Point at) {
  FocusedElement element;
  element.readable = true;
  element.pid = pid;
  if (std::optional<FocusRole> role = accessibility_.roleAt(
          pid, static_cast<int32_t>(at.x), static_cast<int32_t>(at.y), kFocusBudget)) {
    element.roleKnown = true;
    element.secure = role->secure;
    element.terminal = role->terminal;
  }
  return element;
}

std::optional<RunningApplication> LinuxPlatform::applicationWithPid(int32_t pid) {
  for (RunningApplication& app : runningApplications())
    if (app.pid == pid) return std::move(app);
  return std::nullopt;
}

std::vector<RunningApplication> LinuxPlatform::applicationsWithBundleId(
    const std::string& bundleId) {
  std::vector<RunningApplication> found;
  for (RunningApplication& app : runningApplications())
    if (app.bundleId == bundleId) found.push_back(std::move(app));
  return found;
}

std::optional<uint64_t> LinuxPlatform::processStart(int32_t pid) { return processStartOfPid(pid); }

std::vector<std::string> LinuxPlatform::sessionDesktopNames() {
  std::vector<std::string> names;
  const char* value = std::getenv("XDG_CURRENT_DESKTOP");
  if (!value) return names;
  std::istringstream entries(value);
  for (std::string entry; std::getline(entries, entry, ':');)
    if (!entry.empty()) names.push_back(entry);
  return names;
}

std::optional<std::string> LinuxPlatform::applicationFile(const std::string& bundleId) {
  std::optional<std::filesystem::path> file = entryFileForId(bundleId);
  if (!file) return std::nullopt;
  return file->string();
}
