#pragma once

#include <cstdint>

// Whether a reading of the keyboard focus still holds, judged from what the
// applications announced since it was taken; no reading of the focus itself.
//
// Fed by whoever hears the events. A reading taken with mark() holds, as
// unchangedSince(mark) says, only while all of these are true:
// - the event source was live when the mark was taken and has stayed live
//   since (lost() ends every mark given so far, and no mark is given while
//   the source is not live);
// - no event that could move the focus (changed() for each) came in since;
// - the caller has just made sure every event the application sent before
//   the question has come in (confirmed(true)): an application's events
//   reach us in the order it sent them, so a round trip to it answered
//   after they were sent brings them in first. A question without that
//   confirmation, or after it failed, is answered "changed".
// Every doubt counts as a change: the price is a full reading, never a
// stale one.
class FocusWatch {
 public:
  // Marks are never 0: the caller may keep 0 for "no mark".
  static constexpr uint64_t kNoMark = 0;

  // The source is registered and its events reach us from now on.
  void live() {
    if (!live_) ++epoch_;
    live_ = true;
  }
  // The source is gone (the bus went away, a registration failed).
  void lost() {
    live_ = false;
    ++epoch_;
  }
  bool isLive() const { return live_; }
  // An event that may have moved the focus, or changed what holds it.
  void changed() { ++epoch_; }
  // The mark of a reading about to be taken; kNoMark when nothing can
  // vouch for it later.
  uint64_t mark() {
    confirmed_ = false;
    ++epoch_;
    return live_ ? epoch_ : kNoMark;
  }
  // Whether the round trip to the application made just now came back
  // (see above); cleared by every mark and every answer.
  void confirmed(bool answered) { confirmed_ = answered; }
  // Whether the reading taken at `mark` still holds.
  bool unchangedSince(uint64_t mark) {
    const bool holds = live_ && confirmed_ && mark != kNoMark && mark == epoch_;
    confirmed_ = false;
    return holds;
  }

 private:
  bool live_ = false;
  bool confirmed_ = false;
  uint64_t epoch_ = 1;
};
