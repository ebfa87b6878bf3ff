#pragma once

// What every Linux backend answers the same way, whatever its display
// protocol: PNG encoding, process identity, installed entries and their
// launch commands, the accessibility bus. A backend derives from this and
// adds what its protocol tells (windows, displays, input).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/accessibility_answer.h"
#include "platform/linux/atspi_focus.h"
#include "platform/linux/launch_command.h"
#include "platform/platform.h"

class LinuxPlatform : public Platform {
 public:
  Desktop desktop() const override { return Desktop::linuxDesktop; }
  std::optional<std::vector<uint8_t>> encodePng(const Image& image) override;
  void requestAccessibility() override;
  std::optional<RunningApplication> applicationWithPid(int32_t pid) override;
  std::vector<RunningApplication> applicationsWithBundleId(const std::string& bundleId) override;
  std::optional<uint64_t> processStart(int32_t pid) override;
  std::optional<std::string> applicationFile(const std::string& bundleId) override;
  std::optional<std::vector<std::string>> launchAliases(const std::string& file) override {
    return command_.judge(file);
  }

 protected:
  // The session's desktop names (XDG_CURRENT_DESKTOP, one per entry).
  static std::vector<std::string> sessionDesktopNames();
  // Whether the session's accessibility switch is on and its bus answers.
  // Asked briefly, and the answer kept for a moment and through reads that
  // come late (see AccessibilityAnswer), so "status" and the checks in
  // front of every action stay fast whatever the buses do. Throws
  // PlatformError while no read has ever answered in time.
  bool accessibilityAnswers();
  // The focused element, held by process `pid`, with its role as the
  // accessibility bus tells it (unknown when it does not answer in time).
  FocusedElement focusIn(int32_t pid);
  // The element of process `pid` under the screen point, with its role as
  // the accessibility bus tells it (unknown when it does not answer in time
  // or no window of the process holds the point).
  FocusedElement elementIn(int32_t pid, Point at);
  // Whether the application's side of the reading focusIn gave `mark`
  // still holds (see Accessibility::unchangedSince); what the display
  // protocol says of the focus is the backend's to add.
  bool accessibilityUnchangedSince(uint64_t mark) {
    return accessibility_.unchangedSince(mark, kFocusBudget);
  }
  // How far the accessibility bus reaches, asked afresh (for --check).
  Accessibility::Reach accessibilityReach(std::chrono::milliseconds budget) {
    return accessibility_.reach(budget);
  }
  // The command judged last for `file` (see LaunchCommand::take).
  OpenedProgram judgedCommand(const std::string& file) { return command_.take(file); }

 private:
  static constexpr std::chrono::milliseconds kFocusBudget{1000};
  Accessibility accessibility_;
  AccessibilityAnswer accessibilityAnswer_;
  LaunchCommand command_;
};
