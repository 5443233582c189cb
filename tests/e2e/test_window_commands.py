"""The page's window and web-view commands in the real program under a real window
manager (openbox): what the page is told agrees with what the X server and the window
manager show."""

import os
import subprocess
import time
import unittest

from harness import E2ETestCase, PageDriver, wait_for

DRAG_BAR = ('<div id="bar" data-bridge-drag-region style="height:120px;background:#468"></div>'
            '<div id="rest" style="height:400px"></div>')


class WindowCommandsTest(E2ETestCase):
    serve = True
    window_manager = True

    def open_driven(self, env=None):
        """The program on a driven page, its window managed and focused; (client, window id,
        driver)."""
        driver = PageDriver(self.server, body=DRAG_BAR)
        client, wid = self.launch_window("--url", driver.url, env=env)
        self.assertEqual(driver.value("plugin:app|version", timeout=60), "1.0.3")
        wait_for(lambda: self.display.wm_state(wid) == "Normal", 10, "the window to be managed")
        return client, wid, driver

    def wait_answer(self, driver, command, expected, what, args=None):
        """Asks until the program's answer is `expected`: the window manager acts later."""
        wait_for(lambda: driver.value(command, args) == expected, 10,
                 "%s (%s answered %r)" % (what, command, driver.value(command, args)), 0.1)

    def test_maximise_minimise_stacking_and_focus_agree_with_the_window_manager(self):
        client, wid, driver = self.open_driven()
        maximised = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
        self.assertFalse(driver.value("plugin:window|is_maximized"))

        self.assertEqual(driver.value("plugin:window|toggle_maximize"), None)
        wait_for(lambda: maximised <= self.display.net_wm_state(wid), 10, "the maximised state atoms")
        self.wait_answer(driver, "plugin:window|is_maximized", True, "maximised")
        self.assertEqual(driver.value("plugin:window|toggle_maximize"), None)
        wait_for(lambda: not maximised & self.display.net_wm_state(wid), 10, "the window restored")
        self.wait_answer(driver, "plugin:window|is_maximized", False, "restored")
        # The drag region's double press goes the same way for a resizable window.
        self.assertEqual(driver.value("plugin:window|internal_toggle_maximize"), None)
        wait_for(lambda: maximised <= self.display.net_wm_state(wid), 10, "maximised by the double press")
        self.assertEqual(driver.value("plugin:window|internal_toggle_maximize"), None)
        wait_for(lambda: not maximised & self.display.net_wm_state(wid), 10, "restored by the double press")

        self.assertEqual(driver.value("plugin:window|minimize"), None)
        wait_for(lambda: self.display.wm_state(wid) == "Iconic", 10, "the iconic state")
        self.assertIn("_NET_WM_STATE_HIDDEN", self.display.net_wm_state(wid))
        self.wait_answer(driver, "plugin:window|is_minimized", True, "minimised")
        self.assertEqual(driver.value("plugin:window|unminimize"), None)
        wait_for(lambda: self.display.wm_state(wid) == "Normal", 10, "the normal state again")
        self.wait_answer(driver, "plugin:window|is_minimized", False, "unminimised")

        self.assertFalse(driver.value("plugin:window|is_always_on_top"))
        self.assertEqual(driver.value("plugin:window|set_always_on_top", {"value": True}), None)
        wait_for(lambda: "_NET_WM_STATE_ABOVE" in self.display.net_wm_state(wid), 10, "the above state")
        self.assertTrue(driver.value("plugin:window|is_always_on_top"))
        # Without its value the call is refused and the window stays above.
        outcome = driver.call("plugin:window|set_always_on_top", {"label": "main"})
        self.assertEqual(outcome, {"error": "invalid args `value` for command `set_always_on_top`: "
                                            "command set_always_on_top missing required key value"})
        self.assertIn("_NET_WM_STATE_ABOVE", self.display.net_wm_state(wid))
        self.assertEqual(driver.value("plugin:window|set_always_on_top", {"value": False}), None)
        wait_for(lambda: "_NET_WM_STATE_ABOVE" not in self.display.net_wm_state(wid), 10, "the above state gone")
        self.assertFalse(driver.value("plugin:window|is_always_on_top"))

        # The user works in the program, then clicks another program: the window manager
        # now refuses requests that carry the time of the program's last input.
        wait_for(lambda: self.display.active_window() == wid, 10, "the program's window to be active")
        x, y, _, _ = self.display.geometry(wid)
        self.display.run("xdotool", "mousemove", str(x + 200), str(y + 300), "click", "1")
        other = subprocess.Popen(["xmessage", "-geometry", "300x100+700+500", "another program"],
                                 env=dict(os.environ, DISPLAY=self.display.name), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(other.kill)
        other_wid = wait_for(lambda: next((w for w in self.display.toplevel_windows() if w != wid), None),
                             10, "the other program's window")
        self.display.run("xdotool", "mousemove", "--window", str(other_wid), "150", "20", "click", "1")
        wait_for(lambda: self.display.active_window() == other_wid, 10, "the other program to take the focus")
        self.assertFalse(driver.value("plugin:window|is_focused"))

        self.assertEqual(driver.value("plugin:window|set_focus"), None)
        wait_for(lambda: self.display.active_window() == wid, 10,
                 "the window manager to give the focus back (active: %s)" % self.display.active_window())
        self.wait_answer(driver, "plugin:window|is_focused", True, "focused")
        self.assertNotIn("_NET_WM_STATE_DEMANDS_ATTENTION", self.display.net_wm_state(wid))

    def test_set_icon_changes_the_icon_the_window_manager_reads(self):
        client, wid, driver = self.open_driven()
        self.assertEqual([(w, h) for w, h, _ in self.display.net_wm_icons(wid)], [(32, 32)])
        red, half_blue = [255, 0, 0, 255], [0, 0, 255, 128]
        self.assertEqual(driver.value("plugin:window|set_icon",
                                      {"value": {"rgba": red * 2 + half_blue * 2, "width": 2, "height": 2}}), None)
        # ARGB words: straight alpha red, then blue at half alpha.
        wait_for(lambda: self.display.net_wm_icons(wid) == [(2, 2, [0xFFFF0000] * 2 + [0x800000FF] * 2)], 10,
                 "the new icon (now %s)" % (self.display.net_wm_icons(wid),))
        # Bytes that do not fill the size are refused and the icon stays.
        outcome = driver.call("plugin:window|set_icon", {"value": {"rgba": red * 3, "width": 2, "height": 2}})
        self.assertEqual(outcome, {"error": "failed to process image: 12 bytes of RGBA data for an image of 2x2, which needs 16"})
        self.assertEqual(self.display.net_wm_icons(wid), [(2, 2, [0xFFFF0000] * 2 + [0x800000FF] * 2)])

    def test_sizes_positions_monitors_and_pointer_in_physical_pixels(self):
        screen = tuple(int(n) for n in self.display.run("xdpyinfo").split("dimensions:")[1].split()[0].split("x"))
        for scale in (1, 2):
            with self.subTest(scale=scale):
                client, wid, driver = self.open_driven(env={"GDK_SCALE": str(scale)})
                # The window manager may still be fitting the window: wait until both agree.
                wait_for(lambda: self.display.frame_extents(wid) and driver.value("plugin:window|inner_size") == dict(
                    zip(("width", "height"), self.display.geometry(wid)[2:])), 10, "the size to settle")
                x, y, width, height = self.display.geometry(wid)
                left, right, top, bottom = self.display.frame_extents(wid)
                self.assertEqual(driver.value("plugin:window|inner_size"), {"width": width, "height": height})
                self.assertEqual(driver.value("plugin:window|inner_position"), {"x": x, "y": y})
                self.assertEqual(driver.value("plugin:window|outer_position"), {"x": x - left, "y": y - top})
                self.assertEqual(driver.value("plugin:window|outer_size"),
                                 {"width": width + left + right, "height": height + top + bottom})
                self.assertEqual(driver.value("plugin:window|scale_factor"), scale)
                self.assertEqual(driver.value("plugin:webview|webview_size"), {"width": width, "height": height})
                self.assertEqual(driver.value("plugin:webview|webview_position"), {"x": 0, "y": 0})
                self.assertEqual(driver.value("plugin:window|title"), "Tavro")
                self.assertIn(driver.value("plugin:window|theme"), ("light", "dark"))

                monitors = driver.value("plugin:window|available_monitors")
                self.assertEqual(len(monitors), 1, monitors)
                monitor = monitors[0]
                self.assertEqual(list(monitor), ["name", "size", "position", "workArea", "scaleFactor"])
                self.assertEqual((monitor["size"], monitor["position"], monitor["scaleFactor"]),
                                 ({"width": screen[0], "height": screen[1]}, {"x": 0, "y": 0}, scale))
                self.assertEqual(driver.value("plugin:window|current_monitor"), monitor)
                self.assertEqual(driver.value("plugin:window|primary_monitor"), monitor)
                self.assertEqual(driver.value("plugin:window|monitor_from_point", {"x": screen[0] - 1, "y": 10}),
                                 monitor)
                for point in ({"x": screen[0], "y": 10}, {"x": -1, "y": 0}, {"x": 5, "y": screen[1] + 3}):
                    self.assertIsNone(driver.value("plugin:window|monitor_from_point", point), point)

                self.display.run("xdotool", "mousemove", "301", "203")
                self.assertEqual(driver.value("plugin:window|cursor_position"), {"x": 301, "y": 203})
                self.stop(client)

    def test_drag_region_press_moves_the_window_and_double_press_maximises(self):
        client, wid, driver = self.open_driven()
        x, y, _, _ = self.display.geometry(wid)
        run = self.display.run
        run("xdotool", "mousemove", str(x + 200), str(y + 60))
        run("xdotool", "mousedown", "1")
        # The window manager takes the pointer once the page's command reaches it; moves
        # before that are the page's own.
        time.sleep(0.5)
        for step in range(1, 11):
            run("xdotool", "mousemove", str(x + 200 + 10 * step), str(y + 60 + 7 * step))
        run("xdotool", "mouseup", "1")
        wait_for(lambda: self.display.geometry(wid)[:2] == (x + 100, y + 70), 10,
                 "the window to follow the pointer (now at %s, was %s)" % (self.display.geometry(wid)[:2], (x, y)))
        self.assertEqual(driver.value("plugin:window|inner_position"), {"x": x + 100, "y": y + 70})

        nx, ny, _, _ = self.display.geometry(wid)
        run("xdotool", "mousemove", str(nx + 300), str(ny + 50), "click", "--repeat", "2", "--delay", "80", "1")
        wait_for(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in self.display.net_wm_state(wid), 10,
                 "the double press to maximise")
        # A press outside the region leaves the window where it is.
        self.assertEqual(driver.value("plugin:window|toggle_maximize"), None)
        wait_for(lambda: not self.display.net_wm_state(wid), 10, "restored")
        before = self.display.geometry(wid)
        rx, ry = before[0], before[1]
        run("xdotool", "mousemove", str(rx + 200), str(ry + 300), "mousedown", "1", "mousemove", str(rx + 300),
            str(ry + 350), "mouseup", "1")
        self.assertEqual(driver.value("plugin:window|inner_position"), {"x": rx, "y": ry})
        self.assertEqual(self.display.geometry(wid), before)

    def test_labels_lists_and_commands_this_build_does_not_handle(self):
        client, wid, driver = self.open_driven()
        for args in ({}, {"label": None}, {"label": ""}, {"label": "main"}):
            self.assertEqual(driver.call("plugin:window|is_visible", args), {"ok": True}, args)
        for command in ("is_focused", "cursor_position", "set_focus"):
            self.assertEqual(driver.call("plugin:window|" + command, {"label": "other"}),
                             {"error": "window not found"}, command)
        self.assertEqual(driver.call("plugin:webview|webview_size", {"label": "other"}),
                         {"error": "webview not found"})
        self.assertEqual(driver.call("plugin:window|title", {"label": 3}),
                         {"error": "invalid args `label` for command `title`: expected a string, found the number 3"})
        self.assertEqual(driver.value("plugin:window|get_all_windows"), ["main"])
        self.assertEqual(driver.value("plugin:webview|get_all_webviews"), [{"window_label": "main", "label": "main"}])
        for name in ("plugin:window|activity_name", "plugin:window|scene_identifier",
                     "plugin:webview|internal_toggle_devtools"):
            self.assertEqual(driver.call(name), {"error": "Command %s not found" % name.split("|")[1]})
        flags = {command: driver.value("plugin:window|" + command)
                 for command in ("is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_decorated",
                                 "is_enabled", "is_visible", "is_fullscreen")}
        self.assertEqual(flags, {"is_resizable": True, "is_maximizable": True, "is_minimizable": True,
                                 "is_closable": True, "is_decorated": True, "is_enabled": True,
                                 "is_visible": True, "is_fullscreen": False})

    def test_close_asks_like_the_close_button(self):
        client, wid, driver = self.open_driven()
        listened = driver.run_js("""
            const handler = bridge.transformCallback(e =>
                fetch("/report/close-heard", {method: "POST", body: JSON.stringify(e.event)}));
            const id = await bridge.invoke("plugin:event|listen",
                {event: "shell://close-requested", target: {kind: "Window", label: "main"}, handler});
            window.closeListener = id;
            return id;""")
        self.assertIn("ok", listened)
        self.assertEqual(driver.value("plugin:window|close"), None)
        self.assertEqual(self.server.wait_report("close-heard"), "shell://close-requested")
        self.assertTrue(client.running())
        self.assertIn(wid, self.display.toplevel_windows())

        self.assertIn("ok", driver.run_js("""
            await bridge.invoke("plugin:event|unlisten", {event: "shell://close-requested", eventId: window.closeListener});
            return null;"""))
        driver.send("plugin:window|close")
        self.assertEqual(client.wait_exit(30), 0, client.stderr)


if __name__ == "__main__":
    unittest.main()
