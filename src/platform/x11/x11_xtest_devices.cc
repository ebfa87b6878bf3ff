/*
 * Finds, from the server's XInput 2 device list, the master pair our requests go to and the XTEST
 * slave of the kind asked for, then judges whether that slave is still attached to it. readDevices
 * sends the client-pointer query and the device query together and only then waits, so both
 * answers cost one round trip. masterOf picks the master from the client pointer. xtestRoute and
 * xtestSlaveHeld each scan the list for devices bearing the derived XTEST name. The overloads that
 * ask the server only add the XInput 2 check and the read.
 */
#include "platform/x11/x11_xtest_devices.h"

#include <xcb/xinput.h>

#include "platform/x11/xcb_reply.h"

namespace {

using Use = InputDeviceRecord::Use;

// What the server appends to a master pair's name for each of its devices:
// "Virtual core" makes "Virtual core pointer" and "Virtual core XTEST
// pointer".
std::optional<std::string> xtestName(const std::string& master, XtestDevice which) {
  // Only a name ending in the kind's suffix yields an XTEST name; a name shorter than the suffix
  // fails the size check before compare, so no out-of-range offset is ever formed.
  const std::string suffix = which == XtestDevice::pointer ? " pointer" : " keyboard";
  if (master.size() < suffix.size() ||
      master.compare(master.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  return master.substr(0, master.size() - suffix.size()) + " XTEST" + suffix;
}

const InputDeviceRecord* find(const std::vector<InputDeviceRecord>& devices, uint16_t id) {
  for (const InputDeviceRecord& d : devices)
    if (d.id == id) return &d;
  return nullptr;
}

Use useOf(uint16_t type) {
  switch (type) {
    case XCB_INPUT_DEVICE_TYPE_MASTER_POINTER: return Use::masterPointer;
    case XCB_INPUT_DEVICE_TYPE_MASTER_KEYBOARD: return Use::masterKeyboard;
    case XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER: return Use::slavePointer;
    case XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD: return Use::slaveKeyboard;
    default: return Use::floating;
  }
}

// The master of `which` kind in `clientPointer`'s pair, and the name its
// XTEST slave bears.
struct Master {
  uint16_t id = 0;
  std::optional<std::string> xtest;
};

std::optional<Master> masterOf(const std::vector<InputDeviceRecord>& devices,
                               uint16_t clientPointer, XtestDevice which) {
  const InputDeviceRecord* pointer = find(devices, clientPointer);
  // The client pointer must itself be a master pointer. For a keyboard, the master is the one
  // paired with it through its attachment, and that one must be a master keyboard, or the pair
  // cannot be named.
  if (!pointer || pointer->use != Use::masterPointer) return std::nullopt;
  const InputDeviceRecord* master =
      which == XtestDevice::pointer ? pointer : find(devices, pointer->attachment);
  if (!master || master->use != (which == XtestDevice::pointer ? Use::masterPointer
                                                               : Use::masterKeyboard))
    return std::nullopt;
  return Master{master->id, xtestName(master->name, which)};
}

// Our device list and client pointer, read in one round trip.
struct DeviceList {
  uint16_t clientPointer = 0;
  std::vector<InputDeviceRecord> devices;
};

std::optional<DeviceList> readDevices(X11Connection& x) {
  xcb_connection_t* c = x.get();
  const xcb_input_xi_get_client_pointer_cookie_t pointerCookie =
      xcb_input_xi_get_client_pointer(c, XCB_NONE);
  const xcb_input_xi_query_device_cookie_t devicesCookie =
      xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL);
  XcbReply<xcb_input_xi_get_client_pointer_reply_t> pointer{
      xcb_input_xi_get_client_pointer_reply(c, pointerCookie, nullptr)};
  XcbReply<xcb_input_xi_query_device_reply_t> list{
      xcb_input_xi_query_device_reply(c, devicesCookie, nullptr)};
  // Both requests went out before either answer was awaited; a missing answer from either one
  // leaves nothing to judge by.
  if (!pointer || !list) return std::nullopt;
  // Unset, it names no device (0 is none's id): nothing is vouched for.
  DeviceList out{pointer->set ? pointer->deviceid : uint16_t{0}, {}};
  for (auto it = xcb_input_xi_query_device_infos_iterator(list.get()); it.rem;
       xcb_input_xi_device_info_next(&it)) {
    const xcb_input_xi_device_info_t* d = it.data;
    // The name is taken by the length the reply states for it, not read up to a terminating zero.
    out.devices.push_back(
        {d->deviceid, useOf(d->type), d->attachment,
         std::string(xcb_input_xi_device_info_name(d),
                     static_cast<size_t>(xcb_input_xi_device_info_name_length(d)))});
  }
  return out;
}

}  // namespace

std::optional<InputRoute> xtestRoute(const std::vector<InputDeviceRecord>& devices,
                                     uint16_t clientPointer, XtestDevice which) {
  const std::optional<Master> master = masterOf(devices, clientPointer, which);
  if (!master || !master->xtest) return std::nullopt;
  std::optional<InputRoute> route;
  for (const InputDeviceRecord& d : devices) {
    // Example: with master 2 named "Virtual core pointer", only devices named "Virtual core XTEST
    // pointer" are looked at, and one attached to some other master, such as a client-made pair of
    // the same name, is passed over.
    if (d.name != *master->xtest) continue;
    // A floating device of that name means the slave is held or cannot be told from an impostor,
    // whichever position it has in the list.
    if (d.use == Use::floating) return std::nullopt;
    // Two of that name on our master: which one is ours cannot be told.
    if (d.attachment == master->id && route) return std::nullopt;
    if (d.attachment == master->id) route = InputRoute{master->id, d.id};
  }
  return route;
}

std::optional<bool> xtestSlaveHeld(const std::vector<InputDeviceRecord>& devices,
                                   uint16_t clientPointer, XtestDevice which) {
  const std::optional<Master> master = masterOf(devices, clientPointer, which);
  if (!master) return std::nullopt;
  if (!master->xtest) return true;  // not a pair the server named: nothing to vouch by
  bool attached = false;
  for (const InputDeviceRecord& d : devices) {
    if (d.name != *master->xtest) continue;
    // A floating one answers held at once, even when an attached one was already seen.
    if (d.use == Use::floating) return true;
    attached = attached || d.attachment == master->id;
  }
  // Held also when no device of that name is attached to our master, since nothing then vouches
  // for it.
  return !attached;
}

std::optional<InputRoute> xtestRoute(X11Connection& x, XtestDevice which) {
  if (!x.xi2()) return std::nullopt;
  const std::optional<DeviceList> list = readDevices(x);
  if (!list) return std::nullopt;
  return xtestRoute(list->devices, list->clientPointer, which);
}

std::optional<bool> xtestSlaveHeld(X11Connection& x, XtestDevice which) {
  if (!x.xi2()) return false;
  const std::optional<DeviceList> list = readDevices(x);
  if (!list) return std::nullopt;
  // When the master pair is not in the list, value_or turns the empty verdict into held.
  return xtestSlaveHeld(list->devices, list->clientPointer, which).value_or(true);
}

std::vector<uint16_t> bindingTrialDevices(X11Connection& x, XtestDevice which) {
  if (const std::optional<InputRoute> route = xtestRoute(x, which))
    return {route->master, route->slave};
  // A single entry standing for every device, used both when the route is unknown and when the
  // server did not answer.
  return {XCB_INPUT_DEVICE_ALL};
}
