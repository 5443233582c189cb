"""A page whose content security policy refuses the `ipc:` fetch (`connect-src 'self'`)
reaches the client only by posted messages. Its long calls, an object of 50,000 keys and an
array of 4 million numbers, are parsed and freed away from the window's main thread, which
does no more with them than ask the engine for their text; the calls, with a small one after
them, answer in the order they were made."""

import unittest

import heavy_work
from harness import E2ETestCase, PageDriver

# The two long messages' texts, at least: about 0.9 MB and 16 MB.
OBJECT_TEXT = 700000
ARRAY_TEXT = 15000000

# Made before the calls: the page's own work on them is not the client's.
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

    def test_long_calls_of_a_page_kept_off_the_scheme_are_parsed_and_freed_off_the_main_thread(self):
        driver = PageDriver(self.server, path="/strict")
        status, headers, html = self.server.routes["/strict"]
        self.server.routes["/strict"] = (status, dict(headers, **{"Content-Security-Policy": "connect-src 'self'"}),
                                         html)
        client, _ = self.launch_window("--url", driver.url, env=heavy_work.ENV)
        self.assertEqual(driver.value("plugin:app|version", timeout=60), "1.0.3")
        self.assertEqual(driver.run_js(SCHEME_REFUSED), {"ok": "refused"})
        self.assertEqual(driver.run_js(PREPARE, timeout=120), {"ok": None})

        outcome = driver.run_js(CALLS, timeout=300)
        self.assertEqual(outcome, {"ok": ["object", "array", "small"]})
        # Each message's text and its parsed payload are freed where it was parsed, or after
        # its answer, on a worker.
        work = heavy_work.wait_for_work(client, [
            ("parse", ARRAY_TEXT), ("parse", OBJECT_TEXT),
            ("free", ARRAY_TEXT), ("free", ARRAY_TEXT), ("free", OBJECT_TEXT), ("free", OBJECT_TEXT)])
        print("\n".join(map(repr, work)))
        # The engine's conversion of a posted string to text happens on the main thread, and
        # nothing else of the two.
        self.assertEqual(heavy_work.on_main(client.stderr, allowed=("conversion",)), [])
        self.assertEqual(len([w for w in work if w.what == "conversion"]), 2, work)
        self.assertTrue(client.running())
        self.assertNotIn("thread check failed", client.stderr)


if __name__ == "__main__":
    unittest.main()
