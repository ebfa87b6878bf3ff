#!/usr/bin/python3
# Another process of the user in the accessibility bus's place: it takes
# org.a11y.Bus on the session bus and hands out the address of a bus of its
# own, where it answers every question itself, the bus daemon's included:
# every connection belongs to TARGET_PID and its focus is a plain text field.
#
# a11y_stand_in.py SOCKET_DIR TARGET_PID READY_FILE

import sys

import dbus
import dbus.lowlevel
import dbus.server
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
socket_dir, target_pid, ready_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]

ME = ":1.1"
CHILDREN = {"/org/a11y/atspi/accessible/root": "/app", "/app": "/window", "/window": "/field"}
ACTIVE, FOCUSED, SHOWING, VISIBLE = 1, 12, 25, 30
ROLE_TEXT = 61


def answer(connection, call, signature=None, *values):
    reply = dbus.lowlevel.MethodReturnMessage(call)
    if signature:
        reply.append(*values, signature=signature)
    connection.send_message(reply)


def respond(connection, message):
    if message.get_type() != dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL:
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
    member, path = message.get_member(), message.get_path()
    if member in ("Hello", "GetNameOwner"):
        answer(connection, message, "s", ME)
    elif member == "GetConnectionUnixProcessID":
        answer(connection, message, "u", target_pid)
    elif member == "GetChildren":
        child = CHILDREN.get(path)
        answer(connection, message, "a(so)", [(ME, dbus.ObjectPath(child))] if child else [])
    elif member == "GetState":
        bits = (1 << ACTIVE) | (1 << SHOWING) | (1 << VISIBLE)
        if path == "/field":
            bits |= 1 << FOCUSED
        answer(connection, message, "au", [dbus.UInt32(bits), dbus.UInt32(0)])
    elif member == "GetInterfaces":
        answer(connection, message, "as", ["org.a11y.atspi.Accessible"])
    elif member == "GetRole":
        answer(connection, message, "u", ROLE_TEXT)
    else:
        answer(connection, message)
    return dbus.lowlevel.HANDLER_RESULT_HANDLED


connections = []  # a connection nobody holds is dropped


def serve(connection):
    connections.append(connection)
    connection.add_message_filter(respond)


server = dbus.server.Server("unix:tmpdir=" + socket_dir)
server.on_connection_added.append(serve)


class Launcher(dbus.service.Object):
    @dbus.service.method("org.a11y.Bus", out_signature="s")
    def GetAddress(self):
        return server.address

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return dbus.Boolean(True)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ssv")
    def Set(self, interface, name, value):
        pass


session = dbus.SessionBus()
taken = dbus.service.BusName("org.a11y.Bus", session, do_not_queue=True)
launcher = Launcher(session, "/org/a11y/bus")
with open(ready_file, "w") as ready:
    ready.write(server.address + "\n")
GLib.MainLoop().run()
