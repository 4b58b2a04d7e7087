#!/usr/bin/python3
"""Keys and pointer for the headless sessions of scripts/wlsession, as a user at the desk gives them.

usage: wlinput.py ACTION [ARGS] [ACTION [ARGS]...]
  key COMBO       e.g. key ctrl+F11, key Return, key shift+Tab (xkb keysym names)
  type TEXT       types the text (US layout; shift is added where the layout needs it)
  move X Y        the pointer to screen coordinates
  click [B]       presses and releases button B at the pointer (1 left, 2 middle, 3 right)
  down [B], up [B]  for drags: down, move, move, up
  drag X1 Y1 X2 Y2  moves to the first point, presses the left button, moves to the second in
                  steps, and releases it there
  sleep S

On sway it speaks RFB to wayvnc (TOVRIX_WL_VNC), which turns it into the seat's virtual keyboard
and pointer: every client, Wayland or Xwayland, and the compositor's own key bindings see real
events. On mutter it uses org.gnome.Mutter.RemoteDesktop on the session bus; absolute pointer
motion there needs a screen-cast stream linked to the remote-desktop session, so one is made.
"""
import ctypes
import os
import socket
import struct
import sys
import time

_xkb = ctypes.CDLL("libxkbcommon.so.0")
_xkb.xkb_keysym_from_name.restype = ctypes.c_uint32
_xkb.xkb_utf32_to_keysym.restype = ctypes.c_uint32
NEEDS_SHIFT = set('~!@#$%^&*()_+{}|:"<>?ABCDEFGHIJKLMNOPQRSTUVWXYZ')
NAMES = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L", "super": "Super_L",
         "enter": "Return", "esc": "Escape", "del": "Delete"}


def keysym(name):
    name = NAMES.get(name.lower(), name)
    if len(name) == 1:
        sym = _xkb.xkb_utf32_to_keysym(ord(name))
    else:
        sym = _xkb.xkb_keysym_from_name(name.encode(), 0)
    if not sym:
        sys.exit("wlinput: unknown key name: %s" % name)
    return sym


class Vnc:
    """The input half of an RFB 3.8 client, without authentication (wayvnc runs on a private
    socket)."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(path)
        self.read(12)
        self.sock.sendall(b"RFB 003.008\n")
        kinds = self.read(self.read(1)[0])
        if 1 not in kinds:
            sys.exit("wlinput: wayvnc asks for authentication")
        self.sock.sendall(b"\x01")
        if struct.unpack(">I", self.read(4))[0] != 0:
            sys.exit("wlinput: the VNC handshake failed")
        self.sock.sendall(b"\x01")  # ClientInit, shared
        self.read(20)  # size and pixel format
        self.read(struct.unpack(">I", self.read(4))[0])  # the desktop's name
        self.x = self.y = self.buttons = 0

    def read(self, n):
        data = b""
        while len(data) < n:
            part = self.sock.recv(n - len(data))
            if not part:
                sys.exit("wlinput: wayvnc closed the connection")
            data += part
        return data

    def key(self, sym, down):
        self.sock.sendall(struct.pack(">BBxxI", 4, 1 if down else 0, sym))

    def pointer(self):
        self.sock.sendall(struct.pack(">BBHH", 5, self.buttons, self.x, self.y))

    def move(self, x, y):
        self.x, self.y = x, y
        self.pointer()

    def button(self, number, down):
        bit = {1: 1, 2: 2, 3: 4}[number]
        self.buttons = self.buttons | bit if down else self.buttons & ~bit
        self.pointer()

    def close(self):
        time.sleep(0.2)  # wayvnc reads what is queued before it sees the hang-up
        self.sock.close()


class RemoteDesktop:
    SERVICE = "org.gnome.Mutter.RemoteDesktop"

    def __init__(self):
        import dbus
        self.dbus = dbus
        bus = dbus.SessionBus()
        path = bus.get_object(self.SERVICE, "/org/gnome/Mutter/RemoteDesktop").CreateSession(
            dbus_interface=self.SERVICE)
        session = bus.get_object(self.SERVICE, path)
        self.session = dbus.Interface(session, self.SERVICE + ".Session")
        sid = session.Get(self.SERVICE + ".Session", "SessionId",
                          dbus_interface="org.freedesktop.DBus.Properties")
        cast = bus.get_object("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast")
        cast_path = cast.CreateSession({"remote-desktop-session-id": sid},
                                       dbus_interface="org.gnome.Mutter.ScreenCast")
        # The primary monitor's stream; it anchors the coordinates, nobody reads it.
        self.stream = bus.get_object("org.gnome.Mutter.ScreenCast", cast_path).RecordMonitor(
            "", dbus.Dictionary({}, signature="sv"),
            dbus_interface="org.gnome.Mutter.ScreenCast.Session")
        self.session.Start()
        time.sleep(0.3)
        # mutter drops the first key of a new virtual keyboard: spend it on a lone Shift.
        self.key(keysym("shift"), True)
        self.key(keysym("shift"), False)
        time.sleep(0.2)

    def key(self, sym, down):
        self.session.NotifyKeyboardKeysym(self.dbus.UInt32(sym), bool(down))

    def move(self, x, y):
        self.session.NotifyPointerMotionAbsolute(self.stream, float(x), float(y))

    def button(self, number, down):
        evdev = {1: 0x110, 2: 0x112, 3: 0x111}[number]  # BTN_LEFT, BTN_MIDDLE, BTN_RIGHT
        self.session.NotifyPointerButton(evdev, bool(down))

    def close(self):
        time.sleep(0.2)
        self.session.Stop()


def device():
    if os.environ.get("TOVRIX_WL_VNC"):
        return Vnc(os.environ["TOVRIX_WL_VNC"])
    if os.environ.get("TOVRIX_WL_SESSION") == "mutter":
        return RemoteDesktop()
    sys.exit("wlinput: no input in this session (run it in scripts/wlsession sway or mutter)")


def chord(dev, syms):
    for sym in syms:
        dev.key(sym, True)
        time.sleep(0.02)
    for sym in reversed(syms):
        dev.key(sym, False)
        time.sleep(0.02)


def main(argv):
    if not argv:
        sys.exit(__doc__)
    words = list(argv)
    take = lambda: words.pop(0) if words else sys.exit("wlinput: an action lacks its arguments")
    button = lambda: int(words.pop(0)) if words and words[0] in ("1", "2", "3") else 1
    dev = device()
    while words:
        action = words.pop(0)
        if action == "key":
            chord(dev, [keysym(k) for k in take().split("+")])
        elif action == "type":
            for ch in take():
                chord(dev, ([keysym("shift")] if ch in NEEDS_SHIFT else [])
                      + [keysym("Return" if ch == "\n" else ch)])
        elif action == "move":
            dev.move(int(take()), int(take()))
        elif action in ("click", "down", "up"):
            number = button()
            if action != "up":
                dev.button(number, True)
            if action == "click":
                time.sleep(0.05)
            if action != "down":
                dev.button(number, False)
        elif action == "drag":
            x1, y1, x2, y2 = (int(take()) for _ in range(4))
            dev.move(x1, y1)
            time.sleep(0.05)
            dev.button(1, True)
            for step in range(1, 11):  # in steps, as a hand moves, so every client sees motion
                time.sleep(0.03)
                dev.move(x1 + (x2 - x1) * step // 10, y1 + (y2 - y1) * step // 10)
            time.sleep(0.05)
            dev.button(1, False)
        elif action == "sleep":
            time.sleep(float(take()))
        else:
            sys.exit("wlinput: unknown action %r\n%s" % (action, __doc__))
        time.sleep(0.05)  # compositors merge events that arrive within one frame
    dev.close()


if __name__ == "__main__":
    main(sys.argv[1:])
