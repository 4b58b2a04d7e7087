#!/usr/bin/python3
"""A stand-in GlobalShortcuts backend (org.freedesktop.impl.portal.GlobalShortcuts, version 1) for
the real xdg-desktop-portal, which exports org.freedesktop.portal.GlobalShortcuts to programs once
a backend offers it. scripts/wlsession --shortcuts starts it on the session's bus before the
portal, with a .portal file naming it among the session's pinned backends.

usage: shortcuts_backend.py --answer ok|cancelled|failed --record FILE

  --answer   what BindShortcuts answers: ok binds every shortcut to its preferred trigger (as a
             desktop does that takes the program's choice) and says so in trigger_description;
             cancelled and failed answer 1 and 2 as a desktop whose user closed or refused its
             dialog
  --record   each BindShortcuts call is appended to FILE as one line of JSON:
             {"session": ..., "shortcuts": [{"id", "description", "preferred_trigger"}...]}

Tests steer it through its own interface on the bus name below, io.github.tovrix.test.Shortcuts
at /io/github/tovrix/test/Shortcuts: Activate(s id) emits Activated and Deactivated for that
shortcut in every session that bound it, as a key press would; CloseSessions() ends every
session from the desktop's side; Sessions() -> u says how many sessions are open. Its log (standard output) names every call.
"""
import argparse
import json
import signal
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.impl.portal.desktop.tovrixshortcuts"
IMPL = "org.freedesktop.impl.portal.GlobalShortcuts"
SESSION = "org.freedesktop.impl.portal.Session"
CONTROL = "io.github.tovrix.test.Shortcuts"
ANSWERS = {"ok": 0, "cancelled": 1, "failed": 2}
MODIFIERS = {"CTRL": "Ctrl", "ALT": "Alt", "SHIFT": "Shift", "LOGO": "Meta", "NUM": "Num"}

ap = argparse.ArgumentParser()
ap.add_argument("--answer", default="ok", choices=list(ANSWERS))
ap.add_argument("--record", required=True)
args = ap.parse_args()


def log(*words):
    print(time.strftime("%H:%M:%S"), *words, flush=True)


def readable(trigger):
    """CTRL+ALT+s as a desktop shows it: Ctrl+Alt+S."""
    *mods, key = trigger.split("+")
    return "+".join([MODIFIERS.get(m, m) for m in mods] + [key.upper() if len(key) == 1 else key])


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
sessions = {}  # session path -> {id: properties}
session_objects = {}  # session path -> Session


class Session(dbus.service.Object):
    def __init__(self, path):
        super().__init__(bus, path)
        self.path = path

    @dbus.service.signal(SESSION, signature="")
    def Closed(self):
        pass

    @dbus.service.method(SESSION)
    def Close(self):
        log("Session.Close", self.path)
        sessions.pop(self.path, None)
        session_objects.pop(self.path, None)
        self.remove_from_connection()


def shortcut_list(bound):
    return dbus.Array([dbus.Struct((i, dbus.Dictionary(p, signature="sv")), signature="sa{sv}")
                       for i, p in bound.items()], signature="(sa{sv})")


class Backend(dbus.service.Object):
    @dbus.service.method(IMPL, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session, app_id, options):
        log("CreateSession", session, repr(str(app_id)))
        session_objects[str(session)] = Session(str(session))
        sessions[str(session)] = {}
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    @dbus.service.method(IMPL, in_signature="ooa(sa{sv})sa{sv}", out_signature="ua{sv}")
    def BindShortcuts(self, handle, session, shortcuts, parent, options):
        asked = [{"id": str(i), "description": str(p.get("description", "")),
                  "preferred_trigger": str(p.get("preferred_trigger", ""))} for i, p in shortcuts]
        with open(args.record, "a") as out:
            out.write(json.dumps({"session": str(session), "shortcuts": asked},
                                 ensure_ascii=False) + "\n")
        log("BindShortcuts", session, json.dumps(asked, ensure_ascii=False))
        answer = ANSWERS[args.answer]
        if answer != 0 or str(session) not in sessions:
            # The shortcuts even here: xdg-desktop-portal 1.16 reads them from every answer.
            return dbus.UInt32(answer or 2), dbus.Dictionary({"shortcuts": shortcut_list({})},
                                                             signature="sv")
        bound = {a["id"]: {"description": a["description"],
                           "trigger_description": readable(a["preferred_trigger"])}
                 for a in asked if a["preferred_trigger"]}
        sessions[str(session)] = bound
        return dbus.UInt32(0), dbus.Dictionary({"shortcuts": shortcut_list(bound)}, signature="sv")

    @dbus.service.method(IMPL, in_signature="oo", out_signature="ua{sv}")
    def ListShortcuts(self, handle, session):
        log("ListShortcuts", session)
        bound = sessions.get(str(session), {})
        return dbus.UInt32(0), dbus.Dictionary({"shortcuts": shortcut_list(bound)}, signature="sv")

    @dbus.service.signal(IMPL, signature="osta{sv}")
    def Activated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.signal(IMPL, signature="osta{sv}")
    def Deactivated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.signal(IMPL, signature="oa(sa{sv})")
    def ShortcutsChanged(self, session, shortcuts):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == IMPL and name == "version":
            return dbus.UInt32(1)
        raise dbus.DBusException("No such property", name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"version": dbus.UInt32(1)} if interface == IMPL else {}


class Control(dbus.service.Object):
    @dbus.service.method(CONTROL, in_signature="s", out_signature="u")
    def Activate(self, shortcut):
        """Presses the shortcut in every session that bound it; answers how many those were."""
        hit = [s for s, bound in sessions.items() if shortcut in bound]
        log("Activate", shortcut, "in", hit)
        now = dbus.UInt64(time.monotonic_ns() // 1000000)
        for s in hit:
            backend.Activated(dbus.ObjectPath(s), shortcut, now, dbus.Dictionary({}, signature="sv"))
            backend.Deactivated(dbus.ObjectPath(s), shortcut, now,
                                dbus.Dictionary({}, signature="sv"))
        return dbus.UInt32(len(hit))

    @dbus.service.method(CONTROL)
    def CloseSessions(self):
        """Ends every session from the desktop's side, as a desktop that drops a program's keys."""
        for path in list(sessions):
            log("Session.Closed", path)
            session_objects[path].Closed()
            session_objects.pop(path).remove_from_connection()
            sessions.pop(path, None)

    @dbus.service.method(CONTROL, out_signature="u")
    def Sessions(self):
        return dbus.UInt32(len(sessions))


backend = Backend(bus, "/org/freedesktop/portal/desktop")
Control(bus, "/io/github/tovrix/test/Shortcuts")
if bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != \
        dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
    sys.exit("shortcuts_backend: %s already has an owner on this bus" % NAME)
loop = GLib.MainLoop()
for number in (signal.SIGTERM, signal.SIGINT):
    GLib.unix_signal_add(GLib.PRIORITY_HIGH, number, loop.quit)
log("ready: BindShortcuts answers", args.answer)
loop.run()
