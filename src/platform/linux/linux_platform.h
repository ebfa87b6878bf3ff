#pragma once

// What every Linux backend answers the same way, whatever its display
// protocol: PNG encoding, process identity, installed entries and their
// launch commands, the accessibility bus. A backend derives from this and
// adds what its protocol tells (windows, displays, input).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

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
  // Asked briefly, and the answer kept for a moment, so "status" and the
  // checks in front of every action stay fast whatever the buses do.
  bool accessibilityAnswers();
  // The focused element, held by process `pid`, with its role as the
  // accessibility bus tells it (unknown when it does not answer in time).
  FocusedElement focusIn(int32_t pid);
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
  std::vector<std::string> judgedCommand(const std::string& file) { return command_.take(file); }

 private:
  static constexpr std::chrono::milliseconds kFocusBudget{1000};
  Accessibility accessibility_;
  std::optional<std::chrono::steady_clock::time_point> accessibilityReadAt_;
  bool accessibilityOn_ = false;
  LaunchCommand command_;
};
