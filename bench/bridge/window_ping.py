"""How long the client's main thread leaves its window unanswered, measured from outside:
a _NET_WM_PING sent to the window every `interval` seconds, which the toolkit answers on
the main thread, whatever the page or its web process are doing.

    with WindowPing(display_name, window_id) as ping:
        ...
    ping.slowest   # seconds, counting a ping still unanswered at the end
"""

import ctypes
import ctypes.util
import os
import select
import threading
import time

CLIENT_MESSAGE = 33
SUBSTRUCTURE_NOTIFY = 1 << 19


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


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
                               ctypes.POINTER(_Event)]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


class WindowPing:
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
        self._x11.XSelectInput(self._dpy, self._x11.XDefaultRootWindow(self._dpy), SUBSTRUCTURE_NOTIFY)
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
        event = _Event()
        event.xclient.type = CLIENT_MESSAGE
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
        event = _Event()
        while self._x11.XPending(self._dpy):
            self._x11.XNextEvent(self._dpy, ctypes.byref(event))
            message = event.xclient
            if message.type == CLIENT_MESSAGE and message.data[0] == self._ping:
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


if __name__ == "__main__":
    import sys
    with WindowPing(os.environ["DISPLAY"], int(sys.argv[1], 0)) as p:
        time.sleep(float(sys.argv[2]) if len(sys.argv) > 2 else 2)
    print("%d answers, slowest %.1f ms" % (len(p.waits), p.slowest * 1000))
