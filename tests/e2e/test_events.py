"""Window events of the real program as a page hears them: the window resized from outside,
and a close from the window manager that a page listener keeps from closing the window."""

import json
import unittest

from harness import E2ETestCase, wait_for

MAIN = "main"

# Listens the way a web application's client library does: a handler from transformCallback,
# its id handed to "plugin:event|listen". Each event a handler receives is reported as
# "heard-<n>" (n counting from 0), after a further call has been answered as well.
PAGE = """<!DOCTYPE html><script>
const bridge = window.__BRIDGE_INTERNALS__;
let heard = 0;
const report = (name, value) => fetch("/report/" + name, {method: "POST", body: JSON.stringify(value)});
async function listen(event, target, tag) {
  const handler = bridge.transformCallback(async e => {
    const n = heard++;
    // A call answered after the event shows that the program is still there to answer.
    const version = await bridge.invoke("plugin:app|version");
    report("heard-" + n, {tag, event: e.event, payload: e.payload, version});
  });
  return bridge.invoke("plugin:event|listen", {event, target, handler});
}
(async () => {
  const ids = {};
  for (const [event, target, tag] of %(listeners)s) ids[tag] = await listen(event, target, tag);
  for (const tag of %(unlisten)s) {
    const event = %(listeners)s.find(l => l[2] === tag)[0];
    await bridge.invoke("plugin:event|unlisten", {event, eventId: ids[tag]});
    window.__BRIDGE_EVENT_PLUGIN_INTERNALS__.unregisterListener(event, ids[tag]);
  }
  report("listening", ids);
})().catch(e => report("listening", {failed: String(e)}));
</script>"""

# Listens, then fires 1,000 emits without waiting for any of them and reports the payloads in
# the order the listener heard them. Listening is not awaited either.
ORDER_PAGE = """<!DOCTYPE html><script>
const bridge = window.__BRIDGE_INTERNALS__;
const heard = [];
const report = () => fetch("/report/order", {method: "POST", body: JSON.stringify(heard)});
const handler = bridge.transformCallback(e => {
  heard.push(e.payload);
  if (heard.length === 1000) report();
});
bridge.invoke("plugin:event|listen", {event: "order", target: {kind: "Any"}, handler});
for (let i = 0; i < 1000; i++) bridge.invoke("plugin:event|emit", {event: "order", payload: i});
setTimeout(report, 30000);
</script>"""


def window(label=MAIN):
    return {"kind": "Window", "label": label}


def webview_window(label=MAIN):
    return {"kind": "WebviewWindow", "label": label}


class EventsTest(E2ETestCase):
    serve = True

    def open_listening(self, listeners, unlisten=(), env=None):
        """Starts the program on a page with these (event, target, tag) listeners and waits
        until the page has registered them; (client, window id)."""
        url = self.server.page("/events", PAGE % {
            "listeners": json.dumps(listeners), "unlisten": json.dumps(list(unlisten))})
        client, wid = self.launch_window("--url", url, env=env)
        ids = self.server.wait_report("listening", 60)
        self.assertNotIn("failed", ids, ids)
        self.assertEqual(sorted(ids), sorted(tag for _, _, tag in listeners))
        return client, wid

    def heard(self):
        """The events the page reported so far, in the order it heard them."""
        reports = dict(self.server.reports)
        return [reports["heard-%d" % n] for n in range(len(reports))
                if "heard-%d" % n in reports]

    def test_resizing_the_window_from_outside_reaches_the_page_in_physical_pixels(self):
        # Physical pixels are the X server's pixels, whatever the toolkit's scale.
        for scale, size in ((1, (1000, 700)), (2, (2000, 1400))):
            with self.subTest(scale=scale):
                self.server.reports.clear()
                client, wid = self.open_listening([
                    ["shell://resize", webview_window(), "window"],
                    ["shell://resize", {"kind": "App"}, "app"],
                ], env={"GDK_SCALE": str(scale)})
                # The scale is in force: the window's 1280x800 pixels of the toolkit are
                # that many times as many on the X server.
                wait_for(lambda: self.display.inner_size(wid) == (1280 * scale, 800 * scale), 10,
                         "the start size at scale %d" % scale)
                self.display.run("xdotool", "windowsize", str(wid), str(size[0]), str(size[1]))
                wait_for(lambda: self.display.inner_size(wid) == size, 10,
                         "the X server to show the new size")
                wanted = {"width": size[0], "height": size[1]}
                found = wait_for(
                    lambda: [h for h in self.heard() if h["payload"] == wanted], 30,
                    "a resize event with %s (heard %s)" % (wanted, self.heard()))
                self.assertEqual({h["tag"] for h in found}, {"window"})
                self.assertEqual(found[0]["event"], "shell://resize")
                self.assertTrue(all(h["tag"] == "window" for h in self.heard()), self.heard())
                self.stop(client)

    def test_a_close_listener_on_the_main_window_keeps_it_open(self):
        for target in (window(), webview_window()):
            with self.subTest(target=target):
                self.server.reports.clear()
                client, wid = self.open_listening([["shell://close-requested", target, "close"]])
                self.display.close_window(wid)
                heard = wait_for(self.heard, 30, "the page to hear the close request")
                self.assertEqual([(h["event"], h["payload"]) for h in heard],
                                 [("shell://close-requested", None)])
                self.assertEqual(heard[0]["version"], "1.0.3")
                self.assertTrue(client.running())
                self.assertIn(wid, self.display.toplevel_windows())
                self.stop(client)

    def test_without_a_close_listener_on_the_main_window_it_closes_and_exits_0(self):
        cases = {
            "other targets": ([["shell://close-requested", {"kind": "Any"}, "any"],
                               ["shell://close-requested", {"kind": "AnyLabel", "label": MAIN}, "anyLabel"],
                               ["shell://close-requested", {"kind": "Webview", "label": MAIN}, "webview"],
                               ["shell://close-requested", window("other"), "otherWindow"]], ()),
            "unlistened": ([["shell://close-requested", window(), "main"]], ("main",)),
        }
        for name, (listeners, unlisten) in cases.items():
            with self.subTest(name):
                self.server.reports.clear()
                client, wid = self.open_listening(listeners, unlisten)
                self.display.close_window(wid)
                self.assertEqual(client.wait_exit(30), 0, client.stderr)
                wait_for(lambda: not self.display.toplevel_windows(), 10, "the window to go away")

    def test_emits_fired_without_waiting_reach_the_listener_in_order(self):
        self.launch_window("--url", self.server.page("/order", ORDER_PAGE))
        heard = self.server.wait_report("order", 60)
        self.assertEqual(len(heard), 1000)
        self.assertEqual(heard, list(range(1000)), "first out of order at %s" % next(
            (i for i, n in enumerate(heard) if n != i), None))


if __name__ == "__main__":
    unittest.main()
