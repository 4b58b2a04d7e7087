#!/usr/bin/python3
"""Answers GNOME's "Screen Share" dialog as a patient user would: picks the monitor, clicks Share.

scripts/wlsession mutter starts it unless --no-approver. It watches the session bus as a D-Bus
monitor for the backend call org.freedesktop.impl.portal.ScreenCast.Start. A restored session
(a valid restore token) is answered at once; when no reply came within a second a dialog is
waiting, so it presses Tab (the focus lands in the monitor list, which selects the only monitor)
and Alt+S (the Share button's mnemonic), and tries twice more if the call still waits. Any client
is served, the program under test included, which knows nothing of this.
"""
import os
import sys
import time

import dbus
import dbus.lowlevel
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wlinput  # noqa: E402

DBusGMainLoop(set_as_default=True)
monitor = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
monitor.call_blocking(
    "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
    "BecomeMonitor", "asu",
    (["type='method_call',interface='org.freedesktop.impl.portal.ScreenCast',member='Start'",
      "type='method_return'"], dbus.UInt32(0)))
waiting = set()  # (caller, serial) of the Start calls not answered yet


def log(*words):
    print(time.strftime("%H:%M:%S"), *words, flush=True)


def answer(call, attempt):
    if call not in waiting:
        return False
    log("Start %d still waits: answering the dialog (attempt %d)" % (call[1], attempt))
    try:
        wlinput.main(["key", "Tab", "key", "alt+s"])
    except (Exception, SystemExit) as e:  # one failed attempt must not end the watch
        log("input failed:", e)
    if attempt < 3:
        GLib.timeout_add(3000, answer, call, attempt + 1)
    return False


def on_message(connection, message):
    if isinstance(message, dbus.lowlevel.MethodCallMessage):
        call = (message.get_sender(), message.get_serial())
        waiting.add(call)
        log("ScreenCast.Start seen, serial", call[1])
        GLib.timeout_add(1000, answer, call, 1)  # the dialog maps some 100 ms after the call
    elif isinstance(message, dbus.lowlevel.MethodReturnMessage):
        call = (message.get_destination(), message.get_reply_serial())
        if call in waiting:
            waiting.discard(call)
            log("Start %d answered" % call[1])


monitor.add_message_filter(on_message)
log("ready")
GLib.MainLoop().run()
