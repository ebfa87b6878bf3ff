#!/usr/bin/python3
# Another process of the user in the registry's place on the genuine
# accessibility bus: it queues for org.a11y.atspi.Registry and, once it holds
# the name, lists TARGET_PID's applications as the registry would, takes
# every registration for events and passes none of them on.
#
# registry_stand_in.py TARGET_PID READY_FILE
# (READY_FILE.queued, with the registry daemon's pid, once it is queued)

import sys

import dbus
import dbus.lowlevel
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
target_pid, ready_file = int(sys.argv[1]), sys.argv[2]

NAME = "org.a11y.atspi.Registry"
ROOT = "/org/a11y/atspi/accessible/root"

address = dbus.SessionBus().get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(
    dbus_interface="org.a11y.Bus")
bus = dbus.bus.BusConnection(address)
daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")


def applications():
    found = []
    for name in daemon.ListNames(dbus_interface="org.freedesktop.DBus"):
        if not name.startswith(":") or name == bus.get_unique_name():
            continue
        try:
            pid = daemon.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus")
        except dbus.DBusException:
            continue
        if pid == target_pid:
            found.append((name, dbus.ObjectPath(ROOT)))
    return found


def answer(call, signature=None, *values):
    reply = dbus.lowlevel.MethodReturnMessage(call)
    if signature:
        reply.append(*values, signature=signature)
    bus.send_message(reply)


def respond(connection, message):
    kind = message.get_type()
    if kind == dbus.lowlevel.MESSAGE_TYPE_SIGNAL:
        if message.get_member() == "NameAcquired" and message.get_args_list()[0] == NAME:
            with open(ready_file, "w") as ready:
                ready.write(bus.get_unique_name() + "\n")
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
    if kind != dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL:
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
    member, path = message.get_member(), message.get_path()
    if member == "GetChildren" and path == ROOT:
        answer(message, "a(so)", applications())
    elif member == "Embed":
        answer(message, "(so)", (bus.get_unique_name(), dbus.ObjectPath(ROOT)))
    elif member == "GetRegisteredEvents":
        answer(message, "a(ss)", [])
    else:
        answer(message)
    return dbus.lowlevel.HANDLER_RESULT_HANDLED


bus.add_message_filter(respond)
# The registry daemon, started if it is not yet; queued behind it, the name
# passes to us when it goes. The test stops it: its pid goes to the file.
bus.get_object(NAME, ROOT).GetChildren(dbus_interface="org.a11y.atspi.Accessible")
registry = daemon.GetConnectionUnixProcessID(NAME, dbus_interface="org.freedesktop.DBus")
bus.request_name(NAME, 0)
with open(ready_file + ".queued", "w") as queued:
    queued.write("%d\n" % registry)
GLib.MainLoop().run()
