#!/usr/bin/python3
"""A stand-in org.freedesktop.portal.Desktop: for the tests that need no compositor, and in place of
a desktop's own portal on mutter (scripts/wlsession mutter --portal mock).

usage: mock_portal.py --dir DIR [--attach] [--screenshot ANSWER] [--screenshot-uri URI] [--png FILE]
                      [--screencast ANSWER] [--size WxH]
                      [--source PROGRAM]
  --dir DIR            runs a private session bus, PipeWire and WirePlumber under DIR/run and
                       touches DIR/ready once the portal answers
  --attach             the bus and PipeWire under DIR/run are a desktop's, already running: the
                       portal only joins them (scripts/wlsession mutter --portal mock)
  --screenshot ANSWER  ok, cancelled, failed or never (no Response at all)
  --screenshot-uri URI what a successful Screenshot answers instead of a fresh file
  --png FILE           the picture a Screenshot hands out (default: a generated test pattern)
  --screencast ANSWER  ok, cancelled, failed, never, or frames=N: the stream ends after N frames
                       reached the client, and the portal closes the session as a desktop does
                       when the user stops sharing
  --size WxH           the screen's and the stream's size (default 1920x1080)
  --source PROGRAM     the stream's producer (tests/support/wayland/pattern_source.cpp); without
                       it ScreenCast.Start answers failed

ScreenCast offers the cursor modes hidden and embedded (AvailableCursorModes 3); a number in the
file DIR/cursor-modes, which a test may write at any time, replaces them. As the real portal does,
SelectSources refuses a cursor_mode that is not offered (org.freedesktop.portal.Error.InvalidArgument).

Its log (standard output) names every call, and "Request.Close PATH" for each closed request.
It follows the real protocol where clients trip over it: a Request lives at
.../request/SENDER/handle_token and its Response comes only after the method returned; each
Screenshot is a new file in XDG_RUNTIME_DIR, as the portal's temporary files are; ScreenCast.Start
answers streams a(ua{sv}) whose node is a real PipeWire node (BGRx, stride 0,
always moving, by --source), and OpenPipeWireRemote hands out a unix fd of the PipeWire socket.
Stop it with SIGTERM; the daemons it started die with it.
"""
import argparse
import ctypes
import itertools
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
import uuid

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
import gi

gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst

ANSWERS = {"ok": 0, "cancelled": 1, "failed": 2, "never": None}
SS = "org.freedesktop.portal.Screenshot"
SC = "org.freedesktop.portal.ScreenCast"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"


def screencast_answer(text):
    if text in ANSWERS:
        return text
    if text.startswith("frames=") and text[7:].isdigit() and int(text[7:]) > 0:
        return text
    raise argparse.ArgumentTypeError("ok, cancelled, failed, never or frames=N")


ap = argparse.ArgumentParser()
ap.add_argument("--dir", required=True)
ap.add_argument("--attach", action="store_true")
ap.add_argument("--screenshot", default="ok", choices=list(ANSWERS))
ap.add_argument("--screenshot-uri")
ap.add_argument("--png")
ap.add_argument("--screencast", default="ok", type=screencast_answer)
ap.add_argument("--size", default="1920x1080")
ap.add_argument("--source")
args = ap.parse_args()
W, H = (int(x) for x in args.size.split("x"))
D = os.path.realpath(args.dir)
R = D + "/run"


def log(*words):
    print(time.strftime("%H:%M:%S"), *words, flush=True)


def wait_for(path, what):
    for _ in range(100):
        if os.path.exists(path):
            return
        time.sleep(0.1)
    sys.exit("mock_portal: %s did not come up within 10 s" % what)


# The bus side: the daemons get PR_SET_PDEATHSIG, so they die with this process even on SIGKILL.
os.makedirs(R, mode=0o700, exist_ok=True)
os.makedirs(D + "/home", exist_ok=True)
os.environ.update({"HOME": D + "/home", "XDG_RUNTIME_DIR": R,
                   "DBUS_SESSION_BUS_ADDRESS": "unix:path=%s/bus" % R})
libc = ctypes.CDLL(None)
daemons = []
for name, cmd, ready in () if args.attach else (
        ("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                  "--address=" + os.environ["DBUS_SESSION_BUS_ADDRESS"]], R + "/bus"),
        ("pipewire", ["pipewire"], R + "/pipewire-0"),
        ("wireplumber", ["wireplumber"], None)):  # WirePlumber links the client to the node
    out = open("%s/log/%s.log" % (D, name), "w")
    daemons.append(subprocess.Popen(cmd, stdout=out, stderr=out,
                                    preexec_fn=lambda: libc.prctl(1, signal.SIGTERM)))
    if ready:
        wait_for(ready, name)

Gst.init(None)
pattern = args.png
if not pattern:
    pattern = D + "/pattern.png"
    still = Gst.parse_launch(
        "videotestsrc num-buffers=1 pattern=smpte ! video/x-raw,width=%d,height=%d ! videoconvert "
        "! pngenc ! filesink location=%s" % (W, H, pattern))
    still.set_state(Gst.State.PLAYING)
    still.get_bus().timed_pop_filtered(10 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
    still.set_state(Gst.State.NULL)

pw_nodes = lambda: json.loads(subprocess.run(["pw-dump"], capture_output=True, text=True).stdout
                              or "[]")


class Stream:
    """One live pattern published as a PipeWire Video/Source node, for one ScreenCast session.

    The producer is a program of its own (--source) that drives the graph and drops a frame when
    the client still holds every buffer: a producer that waits for a free buffer before it starts
    the next cycle, which is when buffers come back, can stall with the client."""
    serial = itertools.count(1)

    def __init__(self, frames, on_end):
        self.name = "tovrix-mock-%d" % next(Stream.serial)
        self.on_end = on_end
        self.process = subprocess.Popen(
            [args.source, self.name, str(W), str(H), str(frames)], stdout=sys.stdout,
            stderr=sys.stdout, preexec_fn=lambda: libc.prctl(1, signal.SIGTERM))
        self.node = None
        for _ in range(100):
            self.node = next((o["id"] for o in pw_nodes() if o.get("type", "").endswith(":Node")
                              and o.get("info", {}).get("props", {}).get("node.name") == self.name),
                             None)
            if self.node is not None or self.process.poll() is not None:
                break
            time.sleep(0.1)
        if self.node is None:
            self.stop()
            raise RuntimeError("the stream's node did not appear in PipeWire")
        # It exits by itself only once its frames=N were sent and read, or on an error.
        GLib.child_watch_add(self.process.pid, self.exited)

    def exited(self, pid, status):
        if self.process is None:
            return
        self.process.wait()
        log("stream %d: its producer exited with status %d" % (self.node, self.process.returncode))
        self.process = None
        self.on_end()

    def stop(self):
        if self.process is not None:
            process, self.process = self.process, None
            process.terminate()
            process.wait(5)


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
if bus.request_name("org.freedesktop.portal.Desktop", dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != \
        dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
    sys.exit("mock_portal: org.freedesktop.portal.Desktop already has an owner on this bus")
PROPERTIES = {SS: {"version": dbus.UInt32(2)},
              SC: {"version": dbus.UInt32(4), "AvailableSourceTypes": dbus.UInt32(1),
                   "AvailableCursorModes": dbus.UInt32(3)}}


def cursor_modes():
    try:
        with open(D + "/cursor-modes") as f:
            return dbus.UInt32(int(f.read()))
    except FileNotFoundError:
        return PROPERTIES[SC]["AvailableCursorModes"]


plain = lambda d: {str(k): str(v) if isinstance(v, str) else int(v) if isinstance(v, int) else v
                   for k, v in d.items()}
shots = itertools.count(1)
sessions = {}


class Request(dbus.service.Object):
    closed = False

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, code, results):
        pass

    @dbus.service.method(REQUEST)
    def Close(self):
        log("Request.Close", self.__dbus_object_path__)
        self.closed = True
        self.remove_from_connection()


class Session(dbus.service.Object):
    def __init__(self, path):
        super().__init__(bus, path)
        self.path, self.stream, self.persist = path, None, 0

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass

    @dbus.service.method(SESSION)
    def Close(self):
        log("Session.Close", self.path)
        self.drop()

    def drop(self):
        if self.stream:
            self.stream.stop()
        sessions.pop(self.path, None)
        self.remove_from_connection()

    def ended(self):
        log("Session.Closed", self.path)
        self.Closed(dbus.Dictionary({}, signature="sv"))
        self.drop()


def sender_part(sender):
    return sender[1:].replace(".", "_")


def request(sender, options, answer, results):
    """The Request object for a call; answer is 0, 1, 2 or None (never), results a callable."""
    token = options.get("handle_token", "t%d" % time.time_ns())
    req = Request(bus, "/org/freedesktop/portal/desktop/request/%s/%s" % (sender_part(sender), token))

    def respond():  # after the method has returned, as the real portal does
        if answer is not None and not req.closed:
            payload = results() if answer == 0 else {}
            req.Response(dbus.UInt32(answer), dbus.Dictionary(payload, signature="sv"))
            req.remove_from_connection()
        return False

    GLib.timeout_add(20, respond)
    return dbus.ObjectPath(req.__dbus_object_path__)


def new_shot():
    if args.screenshot_uri:
        return {"uri": args.screenshot_uri}
    path = "%s/screenshot-%d.png" % (R, next(shots))
    shutil.copyfile(pattern, path)
    return {"uri": "file://" + path}


class Portal(dbus.service.Object):
    @dbus.service.method(SS, in_signature="sa{sv}", out_signature="o", sender_keyword="sender")
    def Screenshot(self, parent, options, sender):
        log("Screenshot", plain(options))
        return request(sender, options, ANSWERS[args.screenshot], new_shot)

    @dbus.service.method(SC, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender):
        path = "/org/freedesktop/portal/desktop/session/%s/%s" % (
            sender_part(sender), options["session_handle_token"])
        sessions[path] = Session(path)
        log("CreateSession", path)
        return request(sender, options, 0, lambda: {"session_handle": path})

    def session(self, path):
        if path not in sessions:
            raise dbus.DBusException("Invalid session", name="org.freedesktop.portal.Error.NotFound")
        return sessions[path]

    @dbus.service.method(SC, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectSources(self, session, options, sender):
        log("SelectSources", plain(options))
        mode = int(options.get("cursor_mode", 0))
        if "cursor_mode" in options and (mode not in (1, 2, 4) or not mode & cursor_modes()):
            raise dbus.DBusException("Unavailable cursor mode %d" % mode,
                                     name="org.freedesktop.portal.Error.InvalidArgument")
        self.session(session).persist = int(options.get("persist_mode", 0))
        return request(sender, options, 0, dict)

    @dbus.service.method(SC, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session, parent, options, sender):
        log("Start", session)
        s = self.session(session)
        answer = 0 if args.screencast.startswith("frames=") else ANSWERS[args.screencast]
        if answer == 0 and not args.source:
            log("Start: no --source to produce the stream, answering failed")
            answer = 2

        def results():
            frames = int(args.screencast[7:]) if args.screencast.startswith("frames=") else 0
            s.stream = Stream(frames, s.ended)
            log("stream node %d for %s" % (s.stream.node, session))
            props = dbus.Dictionary({"position": dbus.Struct((0, 0), signature="ii"),
                                     "size": dbus.Struct((W, H), signature="ii"),
                                     "source_type": dbus.UInt32(1)}, signature="sv")
            out = {"streams": dbus.Array([(dbus.UInt32(s.stream.node), props)],
                                         signature="(ua{sv})")}
            if s.persist:
                out["restore_token"] = str(uuid.uuid4())
            return out

        return request(sender, options, answer, results)

    @dbus.service.method(SC, in_signature="oa{sv}", out_signature="h")
    def OpenPipeWireRemote(self, session, options):
        self.session(session)
        s = socket.socket(socket.AF_UNIX)
        s.connect(R + "/pipewire-0")
        fd = dbus.types.UnixFd(s)
        s.close()
        return fd

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if name not in PROPERTIES.get(interface, {}):
            raise dbus.DBusException("No such property", name="org.freedesktop.DBus.Error.InvalidArgs")
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        properties = dict(PROPERTIES.get(interface, {}))
        if interface == SC:
            properties["AvailableCursorModes"] = cursor_modes()
        return properties


Portal(bus, "/org/freedesktop/portal/desktop")
loop = GLib.MainLoop()
for number in (signal.SIGTERM, signal.SIGINT):
    GLib.unix_signal_add(GLib.PRIORITY_HIGH, number, loop.quit)
open(D + "/ready", "w").close()
log("ready: screenshot %s, screencast %s, %dx%d" % (args.screenshot, args.screencast, W, H))
loop.run()
for s in list(sessions.values()):
    s.drop()
for p in daemons:
    p.terminate()
    p.wait(5)
