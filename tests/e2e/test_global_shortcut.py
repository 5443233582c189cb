"""Ctrl+Shift+Space hides the focused window and brings it back, under a real window
manager, with keys typed into the X server by xdotool."""

import ctypes
import ctypes.util
import os
import re
import subprocess
import sys
import time
import unittest

from harness import E2ETestCase, RootPropertySpy, wait_for

# Another X client that grabs Ctrl+Shift+Space on the root window and says so.
GRABBER = r"""
import ctypes, ctypes.util, sys
x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                         ctypes.c_int, ctypes.c_int, ctypes.c_int]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
dpy = x11.XOpenDisplay(None)
root = x11.XDefaultRootWindow(dpy)
x11.XGrabKey(dpy, x11.XKeysymToKeycode(dpy, 0x20), 0x05, root, 0, 1, 1)
x11.XSync(dpy, 0)
print("grabbed", flush=True)
event = (ctypes.c_long * 24)()
while True:
    x11.XNextEvent(dpy, event)
    if ctypes.c_int.from_buffer(event).value == 2:  # KeyPress
        print("pressed", flush=True)
"""


def set_server_auto_repeat(display_name):
    """Turns on the server's key repeat for every client of the display."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    for name in ("XAutoRepeatOn", "XSync", "XCloseDisplay"):
        getattr(x11, name).argtypes = [ctypes.c_void_p] + ([ctypes.c_int] if name == "XSync" else [])
    dpy = x11.XOpenDisplay(display_name.encode())
    if not dpy:
        raise RuntimeError("cannot open display " + display_name)
    x11.XAutoRepeatOn(dpy)
    x11.XSync(dpy, 0)
    x11.XCloseDisplay(dpy)


class GlobalShortcutTest(E2ETestCase):
    window_manager = True

    def setUp(self):
        super().setUp()
        self.env = dict(os.environ, DISPLAY=self.display.name)

    def x(self, *argv):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=30).stdout

    def keys(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=30)

    def start_client(self):
        client = self.launch()
        wid = wait_for(lambda: self.x("xdotool", "search", "--onlyvisible", "--name", "^Tavro$").split(),
                       30, "the window")[0]
        self.wid = int(wid)
        self.wait_state(True)
        return client

    def viewable(self):
        return "IsViewable" in self.x("xwininfo", "-id", str(self.wid))

    def active(self):
        text = self.x("xprop", "-root", "_NET_ACTIVE_WINDOW")
        return text.strip().endswith(hex(self.wid))

    def wait_state(self, shown, what=""):
        """Shown: viewable and the active window; hidden: not viewable."""
        wait_for(lambda: (self.viewable() and self.active()) if shown else not self.viewable(), 10,
                 ("the window shown and focused " if shown else "the window hidden ") + what)

    def test_toggles_with_the_locks_once_per_press_and_not_with_alt(self):
        self.start_client()
        self.keys("key", "ctrl+shift+space")
        self.wait_state(False)
        self.keys("key", "ctrl+shift+space")
        self.wait_state(True)

        for lock in ("Caps_Lock", "Num_Lock"):
            self.keys("key", lock)
            self.keys("key", "ctrl+shift+space")
            self.wait_state(False, "with " + lock)
            self.keys("key", "ctrl+shift+space")
            self.wait_state(True, "with " + lock)
            self.keys("key", lock)

        # Had the first combination toggled, the second would show the window again.
        self.keys("key", "ctrl+shift+alt+space", "key", "ctrl+shift+space")
        self.wait_state(False, "after Alt did nothing")
        self.keys("key", "ctrl+shift+space")
        self.wait_state(True)

        # Held for real while the server repeats Space, and let go Control first: one toggle.
        # The window manager lists the windows it shows; another program's window, opened
        # after the keys are up, marks the end of what the hold did.
        set_server_auto_repeat(self.display.name)
        spy = RootPropertySpy(self.display, "_NET_CLIENT_LIST")
        self.keys("keydown", "ctrl+shift+space")
        time.sleep(1.5)  # the hold itself, several repeat intervals long
        self.keys("keyup", "ctrl", "keyup", "space", "keyup", "shift")
        marker = subprocess.Popen(["xmessage", "marker"], env=self.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(marker.wait)
        self.addCleanup(marker.kill)
        ids = lambda line: set(re.findall(r"0x[0-9a-f]+", line.split("#", 1)[-1])) if "#" in line else set()
        changes = spy.changes_before(lambda line: ids(line) - {hex(self.wid)})
        self.assertEqual([hex(self.wid) in ids(line) for line in changes], [False],
                         "the window shown (True) and hidden (False) while held: %r" % changes)
        marker.kill()
        self.keys("key", "ctrl+shift+space")
        self.wait_state(True, "after holding the combination")

    def test_brings_forward_a_window_that_is_not_focused_or_minimized(self):
        self.start_client()
        other = subprocess.Popen(["xmessage", "-name", "other", "other window"], env=self.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        other_wid = wait_for(lambda: self.x("xdotool", "search", "--onlyvisible", "--class", "xmessage").split(),
                             20, "the other window")[0]
        self.keys("windowactivate", "--sync", other_wid)
        wait_for(lambda: not self.active(), 10, "the other window to take the focus")
        self.keys("key", "ctrl+shift+space")
        self.wait_state(True, "brought forward, not hidden")

        self.keys("windowminimize", "--sync", str(self.wid))
        wait_for(lambda: not self.viewable(), 10, "the window minimized")
        self.keys("key", "ctrl+shift+space")
        self.wait_state(True, "brought back from minimized")

    def test_a_combination_held_by_another_program_does_nothing(self):
        grabber = subprocess.Popen([sys.executable, "-c", GRABBER], env=self.env, stdout=subprocess.PIPE,
                                   text=True)
        self.addCleanup(grabber.stdout.close)
        self.addCleanup(grabber.wait)
        self.addCleanup(grabber.kill)
        self.assertEqual(grabber.stdout.readline().strip(), "grabbed")
        client = self.start_client()
        self.keys("key", "ctrl+shift+space")
        self.assertEqual(grabber.stdout.readline().strip(), "pressed")
        self.assertTrue(client.running())
        self.assertTrue(self.viewable())
        # The client's other grabs (the lock variants) were given up too.
        self.keys("key", "Caps_Lock", "key", "ctrl+shift+space", "key", "Caps_Lock")
        self.keys("key", "ctrl+shift+space")
        self.assertEqual(grabber.stdout.readline().strip(), "pressed")
        self.assertTrue(self.viewable())


class WithoutWindowManagerTest(E2ETestCase):
    """Focus follows the pointer when no window manager runs."""

    def test_the_first_press_hides_the_window_under_the_pointer(self):
        _, wid = self.launch_window()
        env = dict(os.environ, DISPLAY=self.display.name)

        def viewable():
            return "IsViewable" in self.display.run("xwininfo", "-id", hex(wid))
        subprocess.run(["xdotool", "mousemove", "--window", str(wid), "50", "50"], env=env, check=True)
        for shown in (False, True, False):
            subprocess.run(["xdotool", "key", "ctrl+shift+space"], env=env, check=True)
            wait_for(lambda: viewable() == shown, 10, "the window %s" % ("shown" if shown else "hidden"))


if __name__ == "__main__":
    unittest.main()
