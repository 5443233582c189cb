"""A frame of another origin inside a granted page holds no key, yet the message handler is
open to it, and what its posts cost the window depends on what they are. Text is dropped
after a short look at its head: the client neither converts, copies, parses nor frees the
rest of it. A post that is not a string is unpacked by the web engine on the window's main
thread before the client's handler sees it, and no interface of the engine refuses it
earlier; a huge string costs the main thread the engine's own copy of it. These tests keep
to what the client controls: while the frame posts 64 MiB of text and then 16 MiB of JSON
array text, the client does no heavy work on them at all, standard error tells of both
posts in short lines that hold none of them, and the client's memory comes back near where
it started. 20,000 small posts leave fewer than a hundred lines, which count every one of
them; so do thousands of command-scheme fetches with made-up keys, even when the client ends
right after them."""

import re
import time
import unittest

import heavy_work
from harness import E2ETestCase, PageDriver, rss_mib, wait_for

# What the client may keep of 80 MiB of posts once they are dropped: the engine's own
# buffers and allocator slack, far below any copy of them.
MEMORY_SLACK_MIB = 24
# Start-up lines and the first of each kind of drop, written in full.
LINES_BESIDE_THE_COUNTS = 20

FRAME = """<!DOCTYPE html><script>
addEventListener("message", () => {
  const post = m => window.webkit.messageHandlers.ipc.postMessage(m);
  post("x".repeat(64 << 20));
  post("[" + "0,".repeat((16 << 20) / 2 - 1) + "0]");
  parent.postMessage("posted", "*");
});
parent.postMessage("ready", "*");
</script>"""

# The frame is ready before the page's steps run: its "ready" is heard before the first one.
BODY = """<script>
window.frameReady = new Promise(resolve => addEventListener("message", e => e.data === "ready" && resolve()));
window.framePosted = new Promise(resolve => addEventListener("message", e => e.data === "posted" && resolve()));
</script><iframe src="http://127.0.0.1:3000/keyless-frame"></iframe>"""

# The page hears from the shell only through the test: "/keyless/handled" answers once
# standard error shows that both posts were dropped.
POSTED = """
  await window.frameReady;
  document.querySelector("iframe").contentWindow.postMessage("post", "*");
  await window.framePosted;
"""
WORK = POSTED + 'return (await fetch("/keyless/handled")).status;'


DROPPED = re.compile(r"^dropped a page message of (\d+) characters that does not begin with the bridge key$")
# What standard error says of the page messages dropped meanwhile, once a second at most.
COUNTED = re.compile(r"^dropped (\d+) more page messages?: (.*)$")
KINDS = {"not text": "not text", "no key": "without the bridge key first", "wrong key": "with a wrong bridge key"}
OWN_LINES = {"not text": re.compile(r"^dropped a page message that is not text$"), "no key": DROPPED,
             "wrong key": re.compile(r"^refused a page command that carried a wrong bridge key: ")}


def dropped(stderr):
    """How many page messages of each kind standard error says were dropped, from their own
    lines and the counts."""
    counts = dict.fromkeys(KINDS, 0)
    for line in stderr.splitlines():
        summary = COUNTED.match(line)
        if summary:
            parts = dict(reversed(part.split(" ", 1)) for part in summary.group(2).split(", "))
            assert set(parts) <= set(KINDS.values()), line
            assert sum(map(int, parts.values())) == int(summary.group(1)), line
            for kind, text in KINDS.items():
                counts[kind] += int(parts.get(text, 0))
        for kind, own in OWN_LINES.items():
            counts[kind] += bool(own.match(line))
    return counts

# 20,000 posts, a few at a time so that the frame's own loop lets its page hear it between
# them, then "posted".
FLOOD_FRAME = """<!DOCTYPE html><script>
addEventListener("message", async () => {
  for (let i = 0; i < 20000; i++) {
    window.webkit.messageHandlers.ipc.postMessage("x" + i);
    if (i % 1000 === 999) await new Promise(r => setTimeout(r, 0));
  }
  parent.postMessage("posted", "*");
});
parent.postMessage("ready", "*");
</script>"""

# Command-scheme fetches, each with a key of its own making, a hundred at a time, then
# "posted" once every one of them has failed.
WRONG_KEY_FETCHES = 5000
SCHEME_FLOOD_FRAME = """<!DOCTYPE html><script>
addEventListener("message", async () => {
  const fetchWith = key => fetch("ipc://localhost/" + encodeURIComponent("plugin:app|version"), {
    method: "POST", body: "{}",
    headers: {"Content-Type": "application/json", "Bridge-Callback": "1", "Bridge-Error": "2",
              "Bridge-Invoke-Key": key}});
  for (let i = 0; i < %(fetches)d; i += 100)
    await Promise.allSettled(Array.from({length: 100}, (_, j) => fetchWith("made-up-" + (i + j))));
  parent.postMessage("posted", "*");
});
parent.postMessage("ready", "*");
</script>""" % {"fetches": WRONG_KEY_FETCHES}


class KeylessMessageTest(E2ETestCase):
    serve = True

    def drops(self, client):
        return [int(m.group(1)) for m in map(DROPPED.match, client.stderr.splitlines()) if m]

    def frame_page(self, frame):
        """The page that frames `frame` from the other loopback address, and its driver."""
        self.server.page("/keyless-frame", frame)
        return PageDriver(self.server, body=BODY)

    def test_large_keyless_posts_of_a_foreign_frame_cost_no_heavy_work_nor_memory(self):
        driver = self.frame_page(FRAME)
        clients = []

        def handled(request):
            wait_for(lambda: dropped(clients[0].stderr)["no key"] >= 2, 120, "both posts dropped", 0.1)
            return 204, {}, b""
        self.server.routes["/keyless/handled"] = handled

        client, _ = self.launch_window("--url", driver.url, env=heavy_work.ENV)
        clients.append(client)
        self.assertEqual(driver.value("plugin:app|version", timeout=60), "1.0.3")
        pid = client.program_pid()
        before = rss_mib(pid)

        self.assertEqual(driver.run_js(WORK, timeout=180), {"ok": 204})
        print("VmRSS before %.1f MiB, after %.1f MiB" % (before, rss_mib(pid)))
        # Neither post was converted, copied, parsed or freed by the client, on any thread.
        self.assertEqual(heavy_work.heavy_work(client.stderr), [])

        # The second post comes too soon after the first for a line of its own, or not.
        self.assertIn(self.drops(client), ([64 << 20], [64 << 20, (16 << 20) + 1]))
        self.assertEqual(dropped(client.stderr), {"not text": 0, "no key": 2, "wrong key": 0})
        self.assertLess(len(client.stderr), 4096, "standard error holds more than the lines")
        self.assertNotIn("thread check failed", client.stderr)
        wait_for(lambda: rss_mib(pid) < before + MEMORY_SLACK_MIB, 60,
                 "VmRSS back within %d MiB of %.1f MiB" % (MEMORY_SLACK_MIB, before), 0.5)
        self.assertEqual(driver.value("plugin:app|version"), "1.0.3")

    def flooded(self, frame):
        """The client on the page that frames `frame`, once the frame's flood is over:
        (driver, client, window id)."""
        driver = self.frame_page(frame)
        self.started = time.monotonic()
        client, window = self.launch_window("--url", driver.url)
        self.assertEqual(driver.value("plugin:app|version", timeout=60), "1.0.3")
        self.assertEqual(driver.run_js(POSTED + "return true;", timeout=180), {"ok": True})
        return driver, client, window

    def assert_few_lines(self, lines):
        """The drop log writes about a line a second however many it drops: a slow machine
        that took longer for the flood may write more, never one a post."""
        allowed = LINES_BESIDE_THE_COUNTS + int(time.monotonic() - self.started)
        self.assertLess(len(lines), allowed, "\n".join(lines[:20]))

    def test_a_flood_of_small_keyless_posts_leaves_a_few_lines_that_count_them_all(self):
        driver, client, _ = self.flooded(FLOOD_FRAME)
        # The last count comes once its second is up, with nothing more posted.
        counts = wait_for(lambda: (lambda c: c if c["no key"] >= 20000 else None)(dropped(client.stderr)), 30,
                          "every post counted")
        lines = client.stderr.splitlines()
        print("%d lines on standard error for 20,000 posts" % len(lines))
        self.assertEqual(counts, {"not text": 0, "no key": 20000, "wrong key": 0})
        self.assert_few_lines(lines)
        self.assertEqual(driver.value("plugin:app|version"), "1.0.3")

    def test_a_flood_of_wrong_key_fetches_leaves_a_few_lines_that_count_them_all_at_exit(self):
        _, client, window = self.flooded(SCHEME_FLOOD_FRAME)
        # Closed at once: what was counted since the last line is written as the client ends,
        # not left to a timer that no longer runs.
        self.display.close_window(window)
        self.assertEqual(client.wait_exit(60), 0, client.stderr[-2000:])
        lines = client.stderr.splitlines()
        print("%d lines on standard error for %d fetches" % (len(lines), WRONG_KEY_FETCHES))
        self.assertEqual(dropped(client.stderr), {"not text": 0, "no key": 0, "wrong key": WRONG_KEY_FETCHES},
                         "\n".join(lines[-20:]))
        self.assert_few_lines(lines)


if __name__ == "__main__":
    unittest.main()
