"""The window `main` kept present under a window manager (openbox, which guards against
focus stealing): a later launch brings it forward from minimised or from behind another
program's window, without a window of its own; so does a deep-link event that carries
URLs, and no other; the page hears each resize's full-screen state as an event, an
attribute and a DOM event."""

import os
import re
import subprocess
import unittest

from harness import E2ETestCase, RootPropertySpy, wait_for

# Every notice the page gets, reported after each one as "seen-<n>" with all so far.
WATCH = """<!DOCTYPE html><script>
const bridge = window.__BRIDGE_INTERNALS__;
const seen = [];
const note = entry => {
  seen.push(entry);
  fetch("/report/seen-" + (seen.length - 1), {method: "POST", body: JSON.stringify(seen)});
};
const handler = bridge.transformCallback(e => note("event:" + e.payload));
window.addEventListener("tavro-fullscreen-changed", e => note("dom:" + e.detail));
new MutationObserver(() => note("attr:" + document.documentElement.dataset.tavroFullscreen))
  .observe(document.documentElement, {attributes: true, attributeFilter: ["data-tavro-fullscreen"]});
bridge.invoke("plugin:event|listen", {event: "tavro-fullscreen", target: {kind: "Any"}, handler})
  .then(() => fetch("/report/ready", {method: "POST", body: "true"}));
</script>"""

# Once the test opens each gate: deep-link events that carry no URLs, then one that does.
EMIT = """<!DOCTYPE html><script>
const bridge = window.__BRIDGE_INTERNALS__;
const emit = payload => bridge.invoke("plugin:event|emit", {event: "deep-link://new-url", payload});
const gate = async path => { while ((await fetch(path)).status !== 200) await new Promise(r => setTimeout(r, 100)); };
(async () => {
  await gate("/bad");
  for (const payload of ["tavro://open/x", ["not a url"], {url: "tavro://open/x"}]) await emit(payload);
  await bridge.invoke("plugin:window|set_always_on_top", {value: true});
  await fetch("/report/bad-sent", {method: "POST", body: "true"});
  await gate("/good");
  await emit(["tavro://open/x"]);
  await fetch("/report/good-sent", {method: "POST", body: "true"});
})();
</script>"""


class PresenceTest(E2ETestCase):
    serve = True
    window_manager = True

    def setUp(self):
        super().setUp()
        self.env = dict(os.environ, DISPLAY=self.display.name)

    def active(self):
        return self.display.active_window()

    def hidden(self, wid):
        return "_NET_WM_STATE_HIDDEN" in self.display.net_wm_state(wid)

    def start(self, *args, bus=None):
        return self.launch_window(*args, bus=bus)

    def minimise(self, wid):
        self.display.run("xdotool", "windowminimize", str(wid))
        wait_for(lambda: self.hidden(wid), 10, "the window minimised")

    def test_later_launch_brings_the_window_forward(self):
        bus = self.session_bus()
        client, wid = self.start(bus=bus)
        wait_for(lambda: self.active() == wid, 10, "the window focused at start")

        # Minimised: shown, restored and focused again; no window of the later launch's own.
        self.minimise(wid)
        spy = RootPropertySpy(self.display, "_NET_CLIENT_LIST")
        self.assertEqual(self.launch(bus=bus).wait_exit(20), 0)
        wait_for(lambda: not self.hidden(wid), 10, "the window restored")
        wait_for(lambda: self.active() == wid, 10, "the window focused")

        # Behind another program that holds the focus, a deep link brings it forward too.
        # That program's window is the first new one the window manager may list.
        other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "in front"], env=self.env,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (other.kill(), other.wait()))
        front = wait_for(lambda: next((w for w in self.display.toplevel_windows() if w != wid), None), 10,
                         "the other window")
        self.assertEqual(spy.changes_before(lambda line: re.search(hex(front) + r"\b", line)), [],
                         "the window manager saw a window of the later launch")
        wait_for(lambda: self.active() == front, 10, "the other window focused")
        self.assertEqual(self.launch("tavro://open/x", bus=bus).wait_exit(20), 0)
        wait_for(lambda: self.active() == wid, 10, "the window focused over the other")
        self.assertTrue(client.running())

    def test_deep_link_event_brings_the_window_forward_only_with_urls(self):
        closed = (204, {}, b"")
        self.server.routes.update({"/bad": closed, "/good": closed})
        _, wid = self.start("--url", self.server.page("/emit", EMIT))
        wait_for(lambda: self.active() == wid, 10, "the window focused at start")
        self.minimise(wid)
        self.server.routes["/bad"] = (200, {}, b"")
        self.server.wait_report("bad-sent")
        # The page asks for "always on top" after the payloads without URLs; once the window
        # manager shows it, it has had every request the client made for those payloads.
        wait_for(lambda: "_NET_WM_STATE_ABOVE" in self.display.net_wm_state(wid), 10, "the window kept above")
        self.assertTrue(self.hidden(wid), "brought forward by a payload without URLs")
        self.server.routes["/good"] = (200, {}, b"")
        self.server.wait_report("good-sent")
        wait_for(lambda: not self.hidden(wid), 10, "the window restored")

    def test_page_hears_full_screen_on_resize(self):
        _, wid = self.start("--url", self.server.page("/watch", WATCH))
        self.server.wait_report("ready", 60)
        n = 0
        for on in (True, False):
            value = "true" if on else "false"
            self.display.set_wm_state(wid, on, "_NET_WM_STATE_FULLSCREEN")

            def told():
                nonlocal n
                while "seen-%d" % n in self.server.reports:
                    n += 1
                seen = self.server.reports.get("seen-%d" % (n - 1), [])
                return seen if sorted(seen[-3:]) == ["attr:" + value, "dom:" + value, "event:" + value] else None
            seen = wait_for(told, 15, "the page told of full screen " + value, 0.2)
        # Each notice goes out as the event before the script that sets the attribute and
        # sends the DOM event.
        for k, entry in enumerate(seen):
            if entry.startswith("dom:"):
                self.assertIn("event:" + entry[4:], seen[:k], seen)


if __name__ == "__main__":
    unittest.main()
