#!/usr/bin/python3
"""The tray icon on a Wayland desktop, as a StatusNotifierItem host sees it.

Stands in for the desktop's tray host (org.kde.StatusNotifierWatcher, as KDE's panel and the
AppIndicator extensions own it) and for its notification daemon on the session's bus, starts a
copy of the real program, and then does what a user's click in the panel does: reads the icon's
menu over com.canonical.dbusmenu and clicks its desktop-shot item. The shot must be saved, and the
notice must reach the notification daemon, with no X11 anywhere on the way.

Usage (inside scripts/wlsession sway): tray_sni_test.py PROGRAM
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
DBUSMENU = "com.canonical.dbusmenu"


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item names either its own bus name or just an object path on its connection.
        self.items.append(service if not service.startswith("/") else sender + service)
        self.StatusNotifierItemRegistered(self.items[-1])

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    # Qt asks for the host's properties through an interface built from the introspection data,
    # which dbus-python would give without them.
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s")
    def Introspect(self):
        return """<node><interface name="%s">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface><interface name="%s">
  <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="out"/></method>
  <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
</interface></node>""" % (WATCHER, dbus.PROPERTIES_IFACE)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": True,
            "ProtocolVersion": dbus.Int32(0),
        }


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.bodies = []

    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i",
                         out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.bodies.append(str(body) or str(summary))
        return dbus.UInt32(len(self.bodies))

    @dbus.service.method("org.freedesktop.Notifications", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method("org.freedesktop.Notifications", out_signature="ssss")
    def GetServerInformation(self):
        return ("stand-in", "tovrix tests", "1", "1.2")

    @dbus.service.method("org.freedesktop.Notifications", in_signature="u")
    def CloseNotification(self, id):
        pass


def run_until(condition, seconds):
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while context.pending():
            context.iteration(False)
        if condition():
            return True
        context.iteration(False)
        time.sleep(0.02)
    return condition()


def call(method, *args, **keywords):
    """Calls without blocking this process's main loop: the program may call the stand-in host or
    notification daemon back while it answers, and a blocked caller would answer neither."""
    result = {}
    method(*args, reply_handler=lambda *r: result.setdefault("reply", r),
           error_handler=lambda e: result.setdefault("error", e), timeout=120, **keywords)
    run_until(lambda: result, 125)
    if "error" in result:
        raise result["error"]
    if "reply" not in result:
        raise RuntimeError("no answer to %s" % method)
    reply = result["reply"]
    return reply[0] if len(reply) == 1 else reply


def find_item(layout, words):
    """The menu entry whose label holds the words, depth first."""
    item_id, properties, children = layout
    if words in str(properties.get("label", "")).replace("_", ""):
        return int(item_id)
    for child in children:
        found = find_item(child, words)
        if found is not None:
            return found
    return None


def main():
    program = sys.argv[1]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    names = [dbus.service.BusName(WATCHER, bus),
             dbus.service.BusName("org.freedesktop.Notifications", bus)]
    watcher, notifications = Watcher(bus), Notifications(bus)

    folder = tempfile.mkdtemp(prefix="tovrix_tray_")
    shutil.copy(program, folder)
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    process = subprocess.Popen([os.path.join(folder, os.path.basename(program))], cwd=folder,
                               env=env)
    failures = []
    try:
        if not run_until(lambda: watcher.items, 120):
            failures.append("the program never registered a StatusNotifierItem")
            return failures
        service = watcher.items[0]
        bus_name, _, path = service.partition("/")
        item = bus.get_object(bus_name, "/" + path if path else "/StatusNotifierItem")
        menu_path = call(item.Get, "org.kde.StatusNotifierItem", "Menu",
                         dbus_interface=dbus.PROPERTIES_IFACE)
        menu = dbus.Interface(bus.get_object(bus_name, menu_path), DBUSMENU)
        _, layout = call(menu.GetLayout, 0, -1, dbus.Array([], signature="s"))
        desktop = find_item(layout, "桌面抓屏")
        if desktop is None:
            failures.append("the icon's menu has no desktop-shot item: %r" % (layout,))
            return failures
        call(menu.Event, desktop, "clicked", dbus.String("", variant_level=1), dbus.UInt32(0))
        shots = lambda: [f for f in os.listdir(folder) if f.endswith(".bmp")]
        if not run_until(lambda: shots() and any("桌面捕捉了1张截图" in b
                                                 for b in notifications.bodies), 120):
            failures.append("after the menu's click: files %r, notices %r"
                            % (os.listdir(folder), notifications.bodies))
        return failures
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
        shutil.rmtree(folder, ignore_errors=True)
        del names


if __name__ == "__main__":
    problems = main()
    for problem in problems:
        print("FAIL:", problem)
    print("PASS" if not problems else "FAILED")
    sys.exit(1 if problems else 0)
