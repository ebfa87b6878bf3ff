// Which XTEST slave carries our input, and whether somebody took it off its
// master, judged on device lists as the server gives them.

#include "platform/x11/x11_xtest_devices.h"

#include <gtest/gtest.h>

namespace {

using Use = InputDeviceRecord::Use;

// Xvfb's list: the core pair, its XTEST slaves, its own mouse and keyboard.
std::vector<InputDeviceRecord> xvfb() {
  // Each record is id, use, attachment and name: a master's attachment is its paired master and a
  // slave's is the master it hangs on, so 2 and 3 are the core pair.
  return {{2, Use::masterPointer, 3, "Virtual core pointer"},
          {3, Use::masterKeyboard, 2, "Virtual core keyboard"},
          {4, Use::slavePointer, 2, "Virtual core XTEST pointer"},
          {5, Use::slaveKeyboard, 3, "Virtual core XTEST keyboard"},
          {6, Use::slavePointer, 2, "Xvfb mouse"},
          {7, Use::slaveKeyboard, 3, "Xvfb keyboard"}};
}

// A copy of the list with one device's use and attachment changed; the cases give a floating slave
// attachment 0.
std::vector<InputDeviceRecord> with(std::vector<InputDeviceRecord> devices, uint16_t id,
                                    Use use, uint16_t attachment) {
  for (InputDeviceRecord& d : devices)
    if (d.id == id) d.use = use, d.attachment = attachment;
  return devices;
}

// A copy of the list with more devices appended.
std::vector<InputDeviceRecord> plus(std::vector<InputDeviceRecord> devices,
                                    std::vector<InputDeviceRecord> more) {
  devices.insert(devices.end(), more.begin(), more.end());
  return devices;
}

TEST(XtestSlaveHeld, JudgesTheSlavesOfOurMasterPair) {
  struct Case {
    const char* what;
    std::vector<InputDeviceRecord> devices;
    // The master pointer the client uses; its pair decides whose slaves count.
    uint16_t clientPointer;
    // Whether each XTEST slave is held off our master, or nullopt where the client pointer is
    // missing or no master, so nothing can be judged.
    std::optional<bool> pointer, keyboard;
  };
  // A second master pair a client made, named as the core one is.
  const std::vector<InputDeviceRecord> twin = {
      {8, Use::masterPointer, 9, "Virtual core pointer"},
      {9, Use::masterKeyboard, 8, "Virtual core keyboard"},
      {10, Use::slavePointer, 8, "Virtual core XTEST pointer"},
      {11, Use::slaveKeyboard, 9, "Virtual core XTEST keyboard"}};
  // The cases expect devices to be judged by id and attachment, not by name: device 12 and the
  // twin's slaves carry the core names without counting as ours.
  const std::vector<Case> cases = {
      {"both attached", xvfb(), 2, false, false},
      {"the keyboard slave grabbed", with(xvfb(), 5, Use::floating, 0), 2, false, true},
      {"the pointer slave grabbed", with(xvfb(), 4, Use::floating, 0), 2, true, false},
      {"another slave grabbed", with(xvfb(), 7, Use::floating, 0), 2, false, false},
      {"a device of the same name attached while ours floats",
       plus(with(xvfb(), 5, Use::floating, 0),
            {{12, Use::slaveKeyboard, 3, "Virtual core XTEST keyboard"}}),
       2, false, true},
      {"no XTEST slave on our pair", with(xvfb(), 4, Use::slavePointer, 99), 2, true, false},
      {"a twin pair's slaves beside ours", plus(xvfb(), twin), 2, false, false},
      {"the twin pair is ours, its keyboard slave grabbed",
       with(plus(xvfb(), twin), 11, Use::floating, 0), 8, false, true},
      {"our client pointer is not in the list", xvfb(), 42, std::nullopt, std::nullopt},
      {"our client pointer is no master", xvfb(), 4, std::nullopt, std::nullopt},
  };
  // Each case is judged for both the pointer and the keyboard slave.
  for (const Case& c : cases) {
    EXPECT_EQ(xtestSlaveHeld(c.devices, c.clientPointer, XtestDevice::pointer), c.pointer)
        << c.what;
    EXPECT_EQ(xtestSlaveHeld(c.devices, c.clientPointer, XtestDevice::keyboard), c.keyboard)
        << c.what;
  }
}

// The devices a binding trial names: our master and its XTEST slave, or
// none when the slave cannot be vouched for.
TEST(XtestRoute, NamesOurMasterAndItsXtestSlave) {
  struct Case {
    const char* what;
    std::vector<InputDeviceRecord> devices;
    XtestDevice which;
    // Expected master and slave ids, or nullopt where the slave cannot be vouched for.
    std::optional<std::pair<uint16_t, uint16_t>> route;
  };
  using Route = std::pair<uint16_t, uint16_t>;
  const std::vector<Case> cases = {
      {"the pointer", xvfb(), XtestDevice::pointer, Route{2, 4}},
      {"the keyboard", xvfb(), XtestDevice::keyboard, Route{3, 5}},
      {"the keyboard slave grabbed", with(xvfb(), 5, Use::floating, 0), XtestDevice::keyboard,
       std::nullopt},
      {"two of the name on our master",
       plus(xvfb(), {{12, Use::slavePointer, 2, "Virtual core XTEST pointer"}}),
       XtestDevice::pointer, std::nullopt},
  };
  for (const Case& c : cases) {
    // The client pointer is 2 in every case; the keyboard route still names master 3, the pair of
    // 2.
    const std::optional<InputRoute> route = xtestRoute(c.devices, 2, c.which);
    std::optional<Route> got;
    // Turned into a plain pair so an absent route and a route compare directly with the expected
    // value.
    if (route) got = Route(route->master, route->slave);
    EXPECT_EQ(got, c.route) << c.what;
  }
}

}  // namespace
