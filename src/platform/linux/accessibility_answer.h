#pragma once

// Whether the session's accessibility is there, as the checks in front of
// every action read it: asked briefly, kept for a moment, and kept through
// a read that found no answer in time. A loaded machine or a busy bus makes
// a read come late now and then; that says nothing about the switch or the
// bus, and must not read as a permission the user has to grant.

#include <chrono>
#include <optional>

#include "platform/linux/atspi_focus.h"

class AccessibilityAnswer {
 public:
  using Clock = std::chrono::steady_clock;

  // Whether a read is due: none yet, asked for afresh, or the last one is
  // a second old.
  bool due(Clock::time_point now) const;
  // How long the next read may take: longer while no read has ever been
  // definite, since there is nothing to fall back on then.
  std::chrono::milliseconds budget() const;
  // What a read found, at `now`. A read that ran out of time changes
  // nothing of what is known; every other one is definite.
  void record(Accessibility::Reach reach, Clock::time_point now);
  // The next check reads afresh (after the switch was turned on).
  void expire() { readAt_.reset(); }
  // The last definite answer: whether the switch is on and the bus
  // answers. Empty while every read so far ran out of time.
  std::optional<bool> known() const { return known_; }

  static constexpr std::chrono::milliseconds kBudget{250};
  static constexpr std::chrono::milliseconds kFirstBudget{800};
  static constexpr std::chrono::seconds kFresh{1};

 private:
  std::optional<Clock::time_point> readAt_;
  std::optional<bool> known_;
};
