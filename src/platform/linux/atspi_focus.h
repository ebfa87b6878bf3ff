#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/focus_watch.h"

class BusConnection;

// What the element holding the keyboard focus inside one process is, as its
// toolkit reports it on the accessibility bus. Judged along the whole path
// from its window down, so a field inside a password entry or a terminal
// counts as one.
struct FocusRole {
  bool secure = false;    // a password field
  bool terminal = false;  // a terminal: typed keys run as commands
  // Taken when the reading began: unchangedSince(mark) tells later
  // whether it still holds. FocusWatch::kNoMark when nothing can vouch.
  uint64_t mark = FocusWatch::kNoMark;
};

// The session's accessibility bus (AT-SPI), spoken to directly over D-Bus.
// Every method gives up at its budget, whatever the buses and the
// applications do, and never starts a bus of its own.
class Accessibility {
 public:
  Accessibility();
  ~Accessibility();

  // How far the session's accessibility reaches, each step needing the
  // one before it.
  enum class Reach {
    noSessionBus,       // no session bus is named, or it does not answer
    noLauncher,         // nobody on the session bus names an accessibility bus
    switchedOff,        // the session's accessibility switch is off
    noRegistry,         // the accessibility bus or its registry does not answer
    notGenuine,         // the bus, its launcher or its registry is not the system's own program
    noAnswer,           // a bus did not answer within the budget: nothing is known either way
    ready,
  };
  Reach reach(std::chrono::milliseconds budget);
  // Turns the session's accessibility switch on, so that toolkits expose
  // their widgets.
  void enable(std::chrono::milliseconds budget);
  // Empty when the bus, the application or its focused element does not
  // answer within the budget: the caller must treat that as unknown.
  // Works for toolkits without the Collection interface (GTK 4, Qt) by
  // walking down from the application's active window.
  std::optional<FocusRole> focusedRole(int32_t pid, std::chrono::milliseconds budget);
  // The roles on the way down to the deepest element of process `pid`
  // under the screen point, in every window of it that holds the point
  // (mark: none). Empty when no window of it holds the point, or the bus
  // or the application does not answer within the budget.
  std::optional<FocusRole> roleAt(int32_t pid, int32_t x, int32_t y,
                                  std::chrono::milliseconds budget);
  // Whether the reading of the focus that gave `mark` still
  // holds: the events the toolkits send when the focus, the active window
  // or a role changes are heard from the first reading on, and a round
  // trip to each of the application's connections brings in whatever it
  // sent before answering. False whenever that cannot be told (no events
  // heard, an application that does not answer within the budget).
  bool unchangedSince(uint64_t mark, std::chrono::milliseconds budget);

 private:
  using Deadline = std::chrono::steady_clock::time_point;
  BusConnection* session(Deadline deadline);
  BusConnection* atspi(Deadline deadline);
  // The unique name of the owner of the registry's name, when it runs the
  // system's registry daemon (the very file): any other process holding
  // the name would take the registrations for focus events and pass them
  // on to nobody. Asked afresh each time; empty when it is not.
  std::optional<std::string> genuineRegistry(BusConnection& bus, Deadline deadline);
  // Asks the registry to have the toolkits send the focus events, and the
  // bus to pass them to us; the watch is live only once all of it worked.
  void subscribe(BusConnection& bus, const std::string& registry, Deadline deadline);
  // Drops the accessibility connection, and every mark with it.
  void dropAtspi();

  std::unique_ptr<BusConnection> session_;
  std::unique_ptr<BusConnection> atspi_;
  // Whether the accessibility bus, and the launcher that named it, are the
  // system's own programs: any other process of the user could answer
  // every focus question as it pleases.
  bool atspiGenuine_ = false;
  // The registry's owner last found genuine (see genuineRegistry).
  std::string registry_;
  FocusWatch watch_;
  bool subscribed_ = false;  // the registry and the bus took every request
  // The application connections of the last reading: the round trip
  // before trusting its mark goes to each of them.
  std::vector<std::string> markedApps_;
};
