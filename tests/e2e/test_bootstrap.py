"""The built-in bootstrap page: the loading view at start, the offline view 8 s later
when the navigation to the web application cannot complete, and again 8 s after each
retry that cannot complete either.

The web application is unreachable here: its address goes through a proxy on a closed
loopback port, so the navigation fails at once without touching the network. Views are
told apart by colour: the loading view's spinner carries the accent blue, the offline
view's retry button is a solid block of the text colour and there is no blue."""

import os
import shutil
import subprocess
import time
import unittest

from harness import E2ETestCase, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
# The engine's GObject bindings come with the system's Python.
SYSTEM_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else shutil.which("python3")

ACCENT = (0x25, 0x63, 0xEB)
# Text colours by background: dark scheme and light scheme.
TEXT_ON = {(0x09, 0x09, 0x0B): (0xFA, 0xFA, 0xFA), (0xFF, 0xFF, 0xFF): (0x09, 0x09, 0x0B)}


def near(pixel, colour, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def bootstrap_view(shot):
    """'loading', 'offline', or a description of what else is on screen."""
    width, height, rgb = shot
    counts = {}
    # Both views sit in the middle of the window: count the central half in each direction.
    for y in range(height // 4, height * 3 // 4):
        row = rgb[(y * width + width // 4) * 3:(y * width + width * 3 // 4) * 3]
        for at in range(0, len(row), 3):
            pixel = row[at:at + 3]
            counts[pixel] = counts.get(pixel, 0) + 1
    background = tuple(max(counts, key=counts.get))
    text = TEXT_ON.get(background)
    if text is None:
        return "an unknown page (background %s)" % (background,)
    blue = sum(n for p, n in counts.items() if near(tuple(p), ACCENT, 40))
    solid_text = sum(n for p, n in counts.items() if near(tuple(p), text, 8))
    if blue >= 20 and solid_text < 1500:
        return "loading"
    if blue == 0 and solid_text >= 2500:
        return "offline"
    return "neither view (%d accent pixels, %d text pixels)" % (blue, solid_text)


def retry_button(shot):
    """The middle of the offline view's retry button, (x, y) in the window: the one solid
    block of the text colour wide enough not to be a letter."""
    width, height, rgb = shot
    corner = tuple(rgb[(height // 2 * width) * 3:(height // 2 * width) * 3 + 3])
    text = TEXT_ON[corner]
    rows = []
    # The button sits in the middle of the window, as both views do.
    for y in range(height // 4, height * 3 // 4):
        run = best = start = best_start = 0
        for x in range(width // 4, width * 3 // 4):
            at = (y * width + x) * 3
            if near(tuple(rgb[at:at + 3]), text, 8):
                if run == 0:
                    start = x
                run += 1
                if run > best:
                    best, best_start = run, start
            else:
                run = 0
        if best >= 60:
            rows.append((y, best_start + best // 2))
    if not rows:
        raise AssertionError("no retry button on screen")
    return rows[len(rows) // 2][1], (rows[0][0] + rows[-1][0]) // 2


class BootstrapPageTest(E2ETestCase):
    def store_in_page(self, key, value):
        """Puts `key` into the built-in page's local storage before the client starts."""
        env = dict(os.environ, DISPLAY=self.display.name, NO_AT_BRIDGE="1", **self.home.env())
        done = subprocess.run(
            ["dbus-run-session", "--", SYSTEM_PYTHON, os.path.join(HERE, "page_storage.py"),
             self.home.app_data(), key, value],
            env=env, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace")[-2000:])

    def wait_views(self, wid, *names):
        seen = []

        def view_is(name):
            def check():
                view = bootstrap_view(self.display.screenshot(wid))
                if not seen or seen[-1] != view:
                    seen.append(view)
                return view == name
            return check

        try:
            for name in names:
                wait_for(view_is(name), 25, "the %s view" % name, 0.3)
        except AssertionError as error:
            raise AssertionError("%s; views seen in order: %s" % (error, seen))
        return seen

    def test_loading_view_then_offline_view_after_8_seconds(self):
        client, wid = self.launch_window()
        shown = time.monotonic()
        seen = self.wait_views(wid, "loading", "offline")
        # The offline view replaces the loading view on an 8000 ms timer that starts when
        # the page has loaded, which is after the window appeared.
        self.assertGreaterEqual(time.monotonic() - shown, 7.5, seen)
        self.assertTrue(client.running())

    def test_each_retry_that_cannot_complete_ends_in_the_offline_view_8_seconds_later(self):
        client, wid = self.launch_window()
        self.wait_views(wid, "loading", "offline")
        for attempt in range(2):
            x, y = retry_button(self.display.screenshot(wid))
            # The pointer leaves at once: a hovered button is drawn fainter.
            self.display.run("xdotool", "mousemove", "--window", str(wid), str(x), str(y), "click", "1",
                             "mousemove", "--window", str(wid), "1", "1")
            clicked = time.monotonic()
            seen = self.wait_views(wid, "loading", "offline")
            # The retry's own timer, not one left from before it.
            self.assertGreaterEqual(time.monotonic() - clicked, 7.5, (attempt, seen))
        self.assertTrue(client.running())

    def test_a_stored_address_that_is_not_a_url_still_ends_in_the_offline_view(self):
        # The navigation to it throws in the page instead of failing later.
        self.store_in_page("tavro_server_url", "http://[")
        client, wid = self.launch_window()
        self.wait_views(wid, "loading", "offline")
        self.assertTrue(client.running())


if __name__ == "__main__":
    unittest.main()
