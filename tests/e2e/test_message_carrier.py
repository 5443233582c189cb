"""A page whose content security policy refuses the `ipc:` fetch (`connect-src 'self'`)
reaches the client only by posted messages. Its long calls, an object of 50,000 keys and an
array of 4 million numbers, are parsed away from the window's main thread: while they are
under way the window answers every ping from outside within 1 s, and the calls, with a
small one after them, answer in the order they were made."""

import unittest

from harness import E2ETestCase, PageDriver, WindowPing

WINDOW_LIMIT_MS = 1000

# Made before the window is pinged: the page's own work on them is not the client's.
PREPARE = """
window.wide = {};
for (let i = 0; i < 50000; i++) window.wide["key" + i] = i;
window.numbers = Array.from({length: 4000000}, (_, i) => i % 1000);
return null;
"""

# Each call records its answer as it comes; the small one last.
CALLS = """
const heard = [];
const call = (name, args) => bridge.invoke("plugin:path|basename", args)
  .then(value => heard.push(value), error => heard.push({name, error}));
await Promise.all([
  call("object", {path: "/calls/object", wide: window.wide}),
  call("array", {path: "/calls/array", numbers: window.numbers}),
  call("small", {path: "/calls/small"}),
]);
return heard;
"""

# The page's own fetch of the command scheme, sent by hand: refused by the policy.
SCHEME_REFUSED = """
try {
  await fetch("ipc://localhost/plugin%3Aapp%7Cversion", {method: "POST", body: "{}"});
  return "reached the client";
} catch (e) {
  return "refused";
}
"""


class MessageCarrierTest(E2ETestCase):
    serve = True

    def test_long_calls_of_a_page_kept_off_the_scheme_hold_the_window_less_than_a_second(self):
        driver = PageDriver(self.server, path="/strict")
        status, headers, html = self.server.routes["/strict"]
        self.server.routes["/strict"] = (status, dict(headers, **{"Content-Security-Policy": "connect-src 'self'"}),
                                         html)
        client, wid = self.launch_window("--url", driver.url)
        self.assertEqual(driver.value("plugin:app|version", timeout=60), "1.0.3")
        self.assertEqual(driver.run_js(SCHEME_REFUSED), {"ok": "refused"})
        self.assertEqual(driver.run_js(PREPARE, timeout=120), {"ok": None})

        with WindowPing(self.display.name, wid) as window:
            outcome = driver.run_js(CALLS, timeout=300)
        slowest = round(window.slowest * 1000)
        print("window's slowest ping %d ms of %d answers" % (slowest, len(window.waits)))
        self.assertEqual(outcome, {"ok": ["object", "array", "small"]})
        self.assertGreater(len(window.waits), 0, "the window answered no ping")
        self.assertLess(slowest, WINDOW_LIMIT_MS)
        self.assertTrue(client.running())


if __name__ == "__main__":
    unittest.main()
