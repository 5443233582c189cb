"""Drives the real `tavro` binary: a private X server, a private session bus, a private
home, and a loopback web server on port 3000 that records every request.

Nothing here is mocked: the program runs with real WebKitGTK, real D-Bus and real X11.
Standard library only, plus the X tools xwininfo, xprop and import.
"""

import contextlib
import ctypes
import ctypes.util
import errno
import http.server
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

DEV_ORIGIN = "http://localhost:3000"
DEV_PORT = 3000
SCREEN = "1280x800x24"


def binary():
    """The program under test: $TAVRO_BINARY, else the build directory's `tavro`."""
    path = os.environ.get("TAVRO_BINARY")
    if not path:
        here = os.path.dirname(os.path.abspath(__file__))
        path = os.path.join(here, "..", "..", "build", "tavro")
    path = os.path.abspath(path)
    if not os.access(path, os.X_OK):
        raise RuntimeError("no tavro binary at %s (set TAVRO_BINARY)" % path)
    return path


# The engine library the program loads from its own directory.
ENGINE_FILE = "libtavro-engine.so"


def copy_program(folder, program=None, name="tavro"):
    """Copies `program` (default: binary()) with the engine library beside it into
    `folder` as `name`; returns the copy's path."""
    program = program or binary()
    os.makedirs(folder, exist_ok=True)
    copy = os.path.join(folder, name)
    shutil.copy2(program, copy)
    shutil.copy2(os.path.join(os.path.dirname(program), ENGINE_FILE), os.path.join(folder, ENGINE_FILE))
    return copy


def wait_for(condition, timeout, what, interval=0.05):
    """Polls `condition` until it returns something truthy; that value is returned.
    Raises AssertionError naming `what` when `timeout` seconds pass first."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def rss_mib(pid):
    """The resident memory of process `pid` (VmRSS), in MiB."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmRSS for %d" % pid)


class Display:
    """A private Xvfb server; `name` is its DISPLAY value."""

    def __init__(self, screen=SCREEN):
        if not shutil.which("Xvfb"):
            raise RuntimeError("Xvfb is not installed (scripts/install-deps installs it)")
        read_fd, write_fd = os.pipe()
        self._proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            self._proc.kill()
            raise RuntimeError("Xvfb did not report a display number")
        self.name = ":" + number
        self._wm = None

    def start_window_manager(self):
        """Runs openbox on this display, for tests of maximising, minimising, focus,
        stacking and moves; returns once it manages windows. Its default configuration
        prevents focus stealing, as desktops do."""
        if not shutil.which("openbox"):
            raise RuntimeError("openbox is not installed (scripts/install-deps installs it)")
        config = tempfile.mkdtemp(prefix="tavro-wm-")
        env = dict(os.environ, DISPLAY=self.name, XDG_CONFIG_HOME=config, HOME=config)
        self._wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
        self._wm_config = config
        wait_for(lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False),
                 15, "openbox to manage the display", 0.1)

    def close(self):
        if self._wm and self._wm.poll() is None:
            self._wm.terminate()
            self._wm.wait(5)
            shutil.rmtree(self._wm_config, ignore_errors=True)
        if self._proc.poll() is None:
            self._proc.terminate()
            try:
                self._proc.wait(5)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()

    def run(self, *argv, check=True):
        """Runs an X tool against this display; its standard output as text."""
        env = dict(os.environ, DISPLAY=self.name)
        done = subprocess.run(argv, env=env, capture_output=True, timeout=30)
        if check and done.returncode != 0:
            raise RuntimeError("%s failed: %s" % (argv[0], done.stderr.decode(errors="replace")))
        return done.stdout.decode(errors="replace")

    # -- windows ---------------------------------------------------------------------------

    def toplevel_windows(self):
        """Mapped children of the root window that are not override-redirect (those are the
        toolkit's own helper windows), as X ids. Without a window manager these are the
        programs' top-level windows; under one, the windows it manages (minimised ones
        too), not its frames."""
        if self._wm:
            return self._root_windows("_NET_CLIENT_LIST")
        tree = self.run("xwininfo", "-root", "-children")
        ids = []
        for line in tree.splitlines():
            match = re.match(r"\s+(0x[0-9a-f]+) ", line)
            if match:
                info = self.run("xwininfo", "-id", match.group(1), check=False)
                if "IsViewable" in info and "Override Redirect State: no" in info:
                    ids.append(int(match.group(1), 16))
        return ids

    def wait_window(self, timeout=30):
        windows = wait_for(self.toplevel_windows, timeout, "a window to be mapped", 0.2)
        return windows[0]

    def inner_size(self, wid):
        info = self.run("xwininfo", "-id", hex(wid))
        width = int(re.search(r"Width: (\d+)", info).group(1))
        height = int(re.search(r"Height: (\d+)", info).group(1))
        return width, height

    def min_size(self, wid):
        hints = self.run("xprop", "-id", hex(wid), "WM_NORMAL_HINTS")
        match = re.search(r"minimum size: (\d+) by (\d+)", hints)
        return (int(match.group(1)), int(match.group(2))) if match else None

    def title(self, wid):
        text = self.run("xprop", "-id", hex(wid), "_NET_WM_NAME")
        match = re.search(r'= "(.*)"$', text.strip())
        return match.group(1) if match else None

    # -- as the window manager sees them ---------------------------------------------------

    def _root_windows(self, prop):
        text = self.run("xprop", "-root", prop, check=False)
        return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", text.split("#", 1)[-1])] if "#" in text else []

    def active_window(self):
        """The window the window manager says has the focus, or None."""
        found = [w for w in self._root_windows("_NET_ACTIVE_WINDOW") if w]
        return found[0] if found else None

    def net_wm_state(self, wid):
        """The _NET_WM_STATE atoms of a window, as a set of names ("_NET_WM_STATE_ABOVE", ...)."""
        text = self.run("xprop", "-id", hex(wid), "_NET_WM_STATE", check=False)
        return set(re.findall(r"_NET_WM_STATE_[A-Z_]+", text.split("=", 1)[1])) if "=" in text else set()

    def wm_state(self, wid):
        """ICCCM state: "Normal", "Iconic", "Withdrawn", or None before the window is managed."""
        match = re.search(r"window state: (\w+)", self.run("xprop", "-id", hex(wid), "WM_STATE", check=False))
        return match.group(1) if match else None

    def geometry(self, wid):
        """(x, y, width, height) of a window: its absolute top-left corner and inner size."""
        info = self.run("xwininfo", "-id", hex(wid))
        return tuple(int(re.search(pattern + r":\s+(-?\d+)", info).group(1))
                     for pattern in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))

    def frame_extents(self, wid):
        """(left, right, top, bottom) of the frame the window manager draws, or None."""
        text = self.run("xprop", "-id", hex(wid), "_NET_FRAME_EXTENTS", check=False)
        numbers = re.findall(r"\d+", text.split("=", 1)[1]) if "=" in text else []
        return tuple(int(n) for n in numbers) if len(numbers) == 4 else None

    def net_wm_icons(self, wid):
        """The pictures in _NET_WM_ICON as a list of (width, height, ARGB numbers)."""
        text = self.run("xprop", "-id", hex(wid), "-f", "_NET_WM_ICON", "32c", " = $0+", "_NET_WM_ICON",
                        check=False)
        numbers = [int(n) for n in re.findall(r"\d+", text.split("=", 1)[1])] if "=" in text else []
        icons = []
        while len(numbers) >= 2:
            width, height = numbers[0], numbers[1]
            icons.append((width, height, numbers[2:2 + width * height]))
            numbers = numbers[2 + width * height:]
        return icons

    def close_window(self, wid):
        """Asks the window to close the way a window manager's close button does."""
        _send_delete_window(self.name, wid)

    def screenshot(self, wid):
        """The window's pixels now: (width, height, RGB bytes)."""
        env = dict(os.environ, DISPLAY=self.name)
        done = subprocess.run(["import", "-window", hex(wid), "-depth", "8", "ppm:-"], env=env,
                              capture_output=True, timeout=30, check=True)
        return _parse_ppm(done.stdout)

    def set_wm_state(self, wid, on, state):
        """Asks the window manager, as a pager would, to add or remove a _NET_WM_STATE atom
        ("_NET_WM_STATE_FULLSCREEN", ...)."""
        _send_client_message(self.name, wid, "_NET_WM_STATE", [1 if on else 0, state, 0, 2], to_root=True)


def _parse_ppm(data):
    # P6 <w> <h> <max>\n<bytes>; ImageMagick writes no comments.
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError("unexpected image format")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at:at + width * height * 3]


class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessage), ("pad", ctypes.c_long * 24)]


def _send_delete_window(display_name, wid):
    _send_client_message(display_name, wid, "WM_PROTOCOLS", ["WM_DELETE_WINDOW", 0])  # 0: CurrentTime


def _xlib():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def _send_client_message(display_name, wid, message_type, data, to_root=False):
    """A ClientMessage about `wid`; `data` holds numbers and atom names. Sent to the root
    window, where a window manager listens for requests, when `to_root` is set."""
    x11 = _xlib()
    dpy = x11.XOpenDisplay(display_name.encode())
    if not dpy:
        raise RuntimeError("cannot open display " + display_name)
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = wid
        event.xclient.message_type = x11.XInternAtom(dpy, message_type.encode(), 0)
        event.xclient.format = 32
        for n, value in enumerate(data):
            event.xclient.data[n] = x11.XInternAtom(dpy, value.encode(), 0) if isinstance(value, str) else value
        target, mask = (x11.XDefaultRootWindow(dpy), 0x180000) if to_root else (wid, 0)  # Substructure*
        if not x11.XSendEvent(dpy, target, 0, mask, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


_CLIENT_MESSAGE = 33
_SUBSTRUCTURE_NOTIFY = 1 << 19


class WindowPing:
    """How long the program's main thread leaves its window unanswered, measured from
    outside: a _NET_WM_PING to the window every `interval` seconds, which the toolkit answers
    on the main thread whatever the page or its web process are doing. Used as a context
    manager; afterwards `slowest` is the longest wait in seconds, counting a ping still
    unanswered at the end, and `waits` the answered ones."""
    def __init__(self, display_name, window, interval=0.02):
        self._x11 = _xlib()
        self._dpy = self._x11.XOpenDisplay(display_name.encode())
        if not self._dpy:
            raise RuntimeError("cannot open display " + display_name)
        self._window = window
        self._interval = interval
        self._protocols = self._x11.XInternAtom(self._dpy, b"WM_PROTOCOLS", 0)
        self._ping = self._x11.XInternAtom(self._dpy, b"_NET_WM_PING", 0)
        # The answer goes to the root window, as to a window manager.
        self._x11.XSelectInput(self._dpy, self._x11.XDefaultRootWindow(self._dpy), _SUBSTRUCTURE_NOTIFY)
        self._sent = {}  # serial -> monotonic time sent
        self.waits = []
        self.slowest = 0.0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        now = time.monotonic()
        for sent in self._sent.values():
            self.slowest = max(self.slowest, now - sent)
        self._x11.XCloseDisplay(self._dpy)

    def _send(self, serial):
        event = _XEvent()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.window = self._window
        event.xclient.message_type = self._protocols
        event.xclient.format = 32
        event.xclient.data[0] = self._ping
        event.xclient.data[1] = serial  # the timestamp field; the answer carries it back
        event.xclient.data[2] = self._window
        self._x11.XSendEvent(self._dpy, self._window, 0, 0, ctypes.byref(event))
        self._x11.XFlush(self._dpy)
        self._sent[serial] = time.monotonic()

    def _drain(self):
        event = _XEvent()
        while self._x11.XPending(self._dpy):
            self._x11.XNextEvent(self._dpy, ctypes.byref(event))
            message = event.xclient
            if message.type == _CLIENT_MESSAGE and message.data[0] == self._ping:
                sent = self._sent.pop(message.data[1], None)
                if sent is not None:
                    wait = time.monotonic() - sent
                    self.waits.append(wait)
                    self.slowest = max(self.slowest, wait)

    def _run(self):
        fd = self._x11.XConnectionNumber(self._dpy)
        serial = 1
        next_ping = time.monotonic()
        while not self._stop.is_set():
            now = time.monotonic()
            if now >= next_ping:
                self._send(serial)
                serial += 1
                next_ping = now + self._interval
            select.select([fd], [], [], max(0.0, next_ping - time.monotonic()))
            self._drain()


class RootPropertySpy:
    """Every value a root-window property of `display` takes while it runs."""

    def __init__(self, display, prop):
        env = dict(os.environ, DISPLAY=display.name)
        self._proc = subprocess.Popen(["xprop", "-root", "-spy", prop], env=env, stdout=subprocess.PIPE)
        self._pending = b""
        self.first = self._line(time.monotonic() + 20)

    def _line(self, deadline):
        fd = self._proc.stdout.fileno()
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise AssertionError("timed out waiting for xprop")
            chunk = os.read(fd, 4096)
            if not chunk:
                raise AssertionError("xprop ended")
            self._pending += chunk
        line, self._pending = self._pending.split(b"\n", 1)
        return line.decode(errors="replace").strip()

    def changes_before(self, marker, timeout=20):
        """The values the property took before the first one that `marker` accepts; the
        property changes in order, so anything earlier shows up before it."""
        deadline = time.monotonic() + timeout
        seen = []
        try:
            while True:
                line = self._line(deadline)
                if marker(line):
                    return seen
                if line:
                    seen.append(line)
        finally:
            self._proc.terminate()
            self._proc.communicate(timeout=5)


class Home:
    """A private home with its own XDG directories, removed afterwards."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tavro-e2e-")
        self.home = os.path.join(self.root, "home")
        self.data = os.path.join(self.root, "data")
        self.config = os.path.join(self.root, "config")
        self.cache = os.path.join(self.root, "cache")
        self.runtime = os.path.join(self.root, "runtime")
        for path in (self.home, self.data, self.config, self.cache):
            os.makedirs(path)
        os.makedirs(self.runtime, mode=0o700)

    def env(self):
        return {"HOME": self.home, "XDG_DATA_HOME": self.data, "XDG_CONFIG_HOME": self.config,
                "XDG_CACHE_HOME": self.cache, "XDG_RUNTIME_DIR": self.runtime}

    def app_data(self, *parts):
        return os.path.join(self.data, "app.tavro.desktop", *parts)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Request:
    def __init__(self, method, path, headers, body):
        self.method, self.path, self.headers, self.body = method, path, headers, body
        self.at = time.monotonic()

    def __repr__(self):
        return "%.3f %s %s" % (self.at, self.method, self.path)


class PageServer:
    """Serves pages on the development origin (port 3000 on both loopback addresses) and
    records every request. Pages report back by POSTing JSON to /report/<name>."""

    def __init__(self, port=DEV_PORT):
        self.port = port
        self.routes = {}  # path -> (status, headers, body bytes) or a callable(Request)
        self.requests = []
        self.reports = {}
        self._cond = threading.Condition()
        self._servers = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _handle(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                request = Request(self.command, self.path, dict(self.headers.items()), body)
                status, headers, payload = outer._answer(request)
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(payload)))
                self.end_headers()
                if self.command != "HEAD":
                    try:
                        self.wfile.write(payload)
                    except (BrokenPipeError, ConnectionResetError):
                        pass  # the program went away while the page waited

            do_GET = do_POST = do_PUT = do_HEAD = do_OPTIONS = do_DELETE = _handle

            def setup(self):
                super().setup()
                with outer._cond:
                    outer._connections.add(self.connection)

            def finish(self):
                with outer._cond:
                    outer._connections.discard(self.connection)
                super().finish()

        self._handler = Handler
        self._connections = set()
        self.start()

    def start(self):
        """Listens on the port (again, after stop())."""
        class V6Server(http.server.ThreadingHTTPServer):
            address_family = socket.AF_INET6

        for cls, host in ((http.server.ThreadingHTTPServer, "127.0.0.1"), (V6Server, "::1")):
            try:
                server = self._listen(cls, host, self.port, self._handler)
            except OSError as error:
                if host == "::1" and error.errno != errno.EADDRINUSE:
                    continue  # no IPv6 loopback here; 127.0.0.1 still serves localhost
                self.close()
                raise RuntimeError("cannot listen on %s:%d: %s" % (host, self.port, error))
            server.daemon_threads = True
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self._servers.append(server)

    def stop(self):
        """Goes away as a stopped server does: new connections are refused and the open ones
        (a client's kept-alive ones too) are cut. Routes and records stay for start()."""
        self.close()
        self._servers = []
        with self._cond:
            for connection in self._connections:
                with contextlib.suppress(OSError):
                    connection.shutdown(socket.SHUT_RDWR)

    @staticmethod
    def _listen(cls, host, port, handler, patience=30):
        # Another program may hold the port for a moment (a test that just ended).
        deadline = time.monotonic() + patience
        while True:
            try:
                return cls((host, port), handler)
            except OSError as error:
                if error.errno != errno.EADDRINUSE or time.monotonic() >= deadline:
                    raise
                time.sleep(0.5)

    def _answer(self, request):
        with self._cond:
            self.requests.append(request)
            if request.path.startswith("/report/"):
                name = request.path[len("/report/"):]
                try:
                    self.reports[name] = json.loads(request.body or b"null")
                except ValueError:
                    self.reports[name] = request.body.decode(errors="replace")
            self._cond.notify_all()
        cors = {"Access-Control-Allow-Origin": "*"}
        if request.path.startswith("/report/"):
            return 204, cors, b""
        route = self.routes.get(request.path.split("?")[0])
        if route is None:
            return 404, {"Content-Type": "text/plain"}, b"not found"
        if callable(route):
            return route(request)
        return route

    def page(self, path, html):
        """Serves `html` (text) at `path`."""
        self.routes[path] = (200, {"Content-Type": "text/html; charset=utf-8"}, html.encode())
        return DEV_ORIGIN + path

    def wait_request(self, predicate, timeout=30, what="a request"):
        def found():
            with self._cond:
                return next((r for r in self.requests if predicate(r)), None)
        return wait_for(found, timeout, what)

    def wait_report(self, name, timeout=30):
        def found():
            with self._cond:
                return (name,) if name in self.reports else None
        wait_for(found, timeout, "the page's report " + repr(name))
        return self.reports[name]

    def close(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()


DRIVEN_PAGE = """<!DOCTYPE html><meta charset="utf-8"><title>driven</title>
<body style="margin:0">%(body)s<script>
const bridge = window.__BRIDGE_INTERNALS__;
const AsyncFunction = (async () => {}).constructor;
(async () => {
  for (let n = 0; ; ) {
    let step;
    try {
      const answer = await fetch("%(path)s/step?n=" + n);
      if (answer.status !== 200) continue;  // nothing yet: ask again
      step = await answer.json();
    } catch (e) {
      await new Promise(r => setTimeout(r, 100));
      continue;
    }
    let outcome;
    try {
      const value = "js" in step ? await new AsyncFunction("bridge", step.js)(bridge)
                                 : await bridge.invoke(step.command, step.args);
      outcome = {ok: value === undefined ? null : value};
    } catch (e) {
      outcome = {error: e instanceof Error ? String(e) : e};
    }
    await fetch("/report/%(name)s-" + n, {method: "POST", body: JSON.stringify(outcome)});
    n++;
  }
})();
</script>"""


class PageDriver:
    """A page on the development origin that carries out the test's steps one at a time:
    `call` invokes a command through the page bridge, `run_js` runs a script body (with
    `bridge` in scope); each returns {"ok": value} or {"error": what the page caught}.
    `body` is HTML put before the page's script."""

    def __init__(self, server, path="/driven", body=""):
        self._server = server
        self._name = path.strip("/").replace("/", "-")
        self._steps = []
        self._cond = threading.Condition()
        self.url = server.page(path, DRIVEN_PAGE % {"body": body, "path": path, "name": self._name})
        server.routes[path + "/step"] = self._serve_step

    def _serve_step(self, request):
        n = int(request.path.split("n=", 1)[1])
        with self._cond:
            self._cond.wait_for(lambda: len(self._steps) > n, 20)
            if len(self._steps) <= n:
                return 204, {}, b""
            step = self._steps[n]
        return 200, {"Content-Type": "application/json", "Cache-Control": "no-store"}, json.dumps(step).encode()

    def _queue(self, step):
        with self._cond:
            self._steps.append(step)
            self._cond.notify_all()
            return len(self._steps) - 1

    def _run(self, step, timeout):
        n = self._queue(step)
        return self._server.wait_report("%s-%d" % (self._name, n), timeout)

    def call(self, command, args=None, timeout=30):
        return self._run({"command": command, "args": args if args is not None else {}}, timeout)

    def send(self, command, args=None):
        """Queues a call without waiting for its answer (one that may end the program)."""
        self._queue({"command": command, "args": args if args is not None else {}})

    def run_js(self, body, timeout=30):
        return self._run({"js": body}, timeout)

    def value(self, command, args=None, timeout=30):
        """The answer of a command that must succeed."""
        outcome = self.call(command, args, timeout)
        if "ok" not in outcome:
            raise AssertionError("%s %s failed: %r" % (command, args, outcome))
        return outcome["ok"]


class SessionBus:
    """A session bus of its own, for tests that start the program more than once on the
    same bus (a second launch must find the first)."""

    def __init__(self, home):
        self._proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=dict(os.environ, **home.env()),
            start_new_session=True)
        self.address = self._proc.stdout.readline().decode().strip()
        if not self.address:
            self._proc.kill()
            raise RuntimeError("dbus-daemon did not report its address")

    def close(self):
        if self._proc.poll() is None:
            self._proc.terminate()
            self._proc.wait(5)
        self._proc.stdout.close()


class Client:
    """One run of the program under `dbus-run-session`, with output kept in files."""

    def __init__(self, display, home, args=(), env=None, bus_address=None, program=None, no_bus=False,
                 cwd=None, preexec_fn=None):
        """`program`: another copy of the binary to run; `no_bus`: no session bus at all
        (neither dbus-run-session nor an address); `cwd` and `preexec_fn` go to Popen."""
        self._out_path = os.path.join(home.root, "stdout-%d.txt" % id(self))
        self._err_path = os.path.join(home.root, "stderr-%d.txt" % id(self))
        full_env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("XDG_", "DBUS_", "WAYLAND_"))}
        full_env.update(home.env())
        full_env["DISPLAY"] = display.name
        full_env["GDK_BACKEND"] = "x11"
        full_env["NO_AT_BRIDGE"] = "1"
        # Nothing leaves the machine: web addresses other than loopback go to a closed
        # loopback port, so their loads fail at once instead of reaching a resolver.
        full_env.setdefault("http_proxy", "http://127.0.0.1:9")
        full_env.setdefault("https_proxy", "http://127.0.0.1:9")
        full_env.setdefault("no_proxy", "localhost,127.0.0.1,::1")
        full_env.update(env or {})
        self._program = os.path.realpath(program or binary())
        argv = [program or binary(), *args]
        if bus_address:
            full_env["DBUS_SESSION_BUS_ADDRESS"] = bus_address
        elif not no_bus:
            argv = ["dbus-run-session", "--", *argv]
        with open(self._out_path, "wb") as out, open(self._err_path, "wb") as err:
            self.proc = subprocess.Popen(argv, env=full_env, stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=err, start_new_session=True, cwd=cwd,
                                         preexec_fn=preexec_fn)

    @property
    def stdout(self):
        with open(self._out_path, "rb") as f:
            return f.read().decode(errors="replace")

    @property
    def stderr(self):
        with open(self._err_path, "rb") as f:
            return f.read().decode(errors="replace")

    def running(self):
        return self.proc.poll() is None

    def program_pid(self):
        """The program's own process (the one started may be the bus wrapper around it)."""
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    session = int(stat.read().rsplit(")", 1)[1].split()[3])
                if session == self.proc.pid and os.path.realpath("/proc/%s/exe" % entry) == self._program:
                    return int(entry)
            except (ValueError, OSError, IndexError):
                continue
        raise AssertionError("no process of %s in the client's session" % self._program)

    def wait_exit(self, timeout=30):
        """The exit status; AssertionError when the program is still running."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not exit within %d s" % timeout)

    def stop(self):
        """Ends the program and everything it started, whatever state it is in."""
        if self.proc.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        # Web processes may outlive a killed UI process; they share its group.
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self.proc.pid, signal.SIGKILL)


def tests_must_run():
    """True under the test scripts (they set TAVRO_TESTS_NEED_DISPLAY): there a test that
    cannot run fails instead of being skipped, as a unit test does, since everything a test
    needs is the scripts' to provide."""
    return os.environ.get("TAVRO_TESTS_NEED_DISPLAY", "") not in ("", "0")


def _cannot_run(reason):
    return (AssertionError, AssertionError("cannot run: %s" % reason), None)


class _SkipsFail:
    """A test result that records a skip as a failure naming why the test could not run."""

    def __init__(self, result):
        self._result = result

    def __getattr__(self, name):
        return getattr(self._result, name)

    def addSkip(self, test, reason):
        self._result.addFailure(test, _cannot_run(reason))


class _SkipsFailTextResult(unittest.TextTestResult):
    """The runner's own result, holding to the same rule: a skip in setUpClass or
    setUpModule reaches the result without passing through a test case."""

    def addSkip(self, test, reason):
        if tests_must_run():
            self.addFailure(test, _cannot_run(reason))
        else:
            super().addSkip(test, reason)


unittest.TextTestRunner.resultclass = _SkipsFailTextResult


class E2ETestCase(unittest.TestCase):
    """Gives each test a private display and home, and the page server when `serve` is
    set; stops every program the test started. A skip is a failure under the test scripts
    (tests_must_run)."""

    serve = False
    window_manager = False  # openbox on the display (Display.start_window_manager)

    def run(self, result=None):
        if result is not None and tests_must_run():
            result = _SkipsFail(result)
        return super().run(result)

    def setUp(self):
        self.display = Display()
        self.addCleanup(self.display.close)
        if self.window_manager:
            self.display.start_window_manager()
        self.home = Home()
        self.addCleanup(self.home.close)
        self.server = None
        if self.serve:
            self.server = PageServer()
            self.addCleanup(self.server.close)
        self._clients = []

    def _failed(self):
        # The outcome's own success flag is reset for each part of the test (set-up, body,
        # tear-down), so it reads true here; the result has the failure recorded already.
        result = getattr(getattr(self, "_outcome", None), "result", None)
        return any(test is self for test, _ in getattr(result, "failures", []) + getattr(result, "errors", []))

    def tearDown(self):
        failed = self._failed()
        for client in self._clients:
            client.stop()
            if failed:  # what the program said helps more than the assertion alone
                print("\n--- %s: stdout ---\n%s\n--- stderr ---\n%s"
                      % (self.id(), client.stdout[-4000:], client.stderr[-4000:]))
        if failed and self.server:
            with self.server._cond:
                print("--- requests, oldest first ---\n" + "\n".join(map(repr, self.server.requests[-200:])))

    def session_bus(self):
        """A bus to hand to several launches: self.launch(..., bus=bus)."""
        bus = SessionBus(self.home)
        self.addCleanup(bus.close)
        return bus

    def launch(self, *args, env=None, bus=None, **options):
        """Starts the program; under dbus-run-session unless `bus` is given. `options` are
        Client's (program, no_bus, cwd, preexec_fn)."""
        client = Client(self.display, self.home, args, env, bus.address if bus else None, **options)
        self._clients.append(client)
        return client

    def stop(self, client):
        """Stops `client` and waits until the display shows no window of it any more."""
        client.stop()
        wait_for(lambda: not self.display.toplevel_windows(), 10, "the windows to go away", 0.1)

    def launch_window(self, *args, env=None, bus=None, timeout=30, **options):
        """Starts the program and waits for its window; (client, window id)."""
        client = self.launch(*args, env=env, bus=bus, **options)

        def window():
            if not client.running():
                raise AssertionError("the program exited with %s before showing a window\n%s"
                                     % (client.proc.returncode, client.stderr))
            found = self.display.toplevel_windows()
            return found[0] if found else None
        return client, wait_for(window, timeout, "the window", 0.2)
