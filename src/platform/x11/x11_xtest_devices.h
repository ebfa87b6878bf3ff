#pragma once

// Whether the devices our XTEST input enters by still feed the pointer and
// keyboard that everybody else's events come from. XTEST input enters by a
// slave device of its own, one pair per master pair, made by the server
// with it ("<master> XTEST pointer", "<master> XTEST keyboard"). An XInput
// 2 grab of such a slave takes it off its master for as long as it lasts:
// every event we post then goes to the grabber alone, while every grab
// trial on the master still succeeds. Nothing else can take an XTEST slave
// off its master (the server refuses to detach or attach one), so a
// floating XTEST slave is one that somebody holds, and reading the device
// list, which changes nothing and tells nobody, is the whole trial (a
// trial grab of the slave would itself take it off the master for a moment
// and tell every client that follows the device hierarchy).
//
// The slaves are found by the master our requests go to (our client
// pointer, and the keyboard paired with it): a slave of it bearing the
// XTEST name. A name alone can be borne by another device (a local user
// may make one with uinput), so any floating device with that name also
// counts as our slave taken away, and a master with no such slave at all
// cannot be vouched for. What this relies on: clients cannot make slave
// devices; a master pair a client makes gets XTEST slaves of its own, named
// after it and attached to it, so a pair named as the core one is told
// apart by attachment.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/x11_connection.h"

enum class XtestDevice { pointer, keyboard };

// One entry of the server's device list, as XIQueryDevice gives it.
struct InputDeviceRecord {
  enum class Use { masterPointer, masterKeyboard, slavePointer, slaveKeyboard, floating };
  uint16_t id = 0;
  Use use = Use::floating;
  uint16_t attachment = 0;  // a slave's master, a master's paired master
  std::string name;
};

// Whether the XTEST slave of `which` kind of the master pair that
// `clientPointer` belongs to is held by somebody, judged on `devices`.
// Empty when the master pair is not in the list.
std::optional<bool> xtestSlaveHeld(const std::vector<InputDeviceRecord>& devices,
                                   uint16_t clientPointer, XtestDevice which);

// The devices our input of `which` kind passes through, as a binding made
// through XInput 2 would name them: the master and its XTEST slave. Empty
// when the slave is held or cannot be told apart. A binding of any other
// device (a tablet's, say) never sees our events.
struct InputRoute {
  uint16_t master = 0;
  uint16_t slave = 0;
};
std::optional<InputRoute> xtestRoute(const std::vector<InputDeviceRecord>& devices,
                                     uint16_t clientPointer, XtestDevice which);
// The same asked of the server now; empty also when it does not answer or
// has no XInput 2.
std::optional<InputRoute> xtestRoute(X11Connection& x, XtestDevice which);

// The devices a trial of an XInput 2 binding is made for, so that it meets
// exactly the bindings our input would start: our master and its XTEST
// slave when they are known, else every device (each binding counts).
std::vector<uint16_t> bindingTrialDevices(X11Connection& x, XtestDevice which);

// Whether the slave is held, asked of the server now: true when held or when it cannot be
// vouched for, false when attached. False, without asking, on a server
// without XInput 2, where no such grab exists. Empty when the server does
// not answer. Meant to be asked after a core grab trial, which makes the
// server settle our client pointer.
std::optional<bool> xtestSlaveHeld(X11Connection& x, XtestDevice which);
