"""A frame of another origin inside a granted page holds no key, yet the message handler is
open to it: its large posts cost the window nothing. While the page pings
"plugin:app|version" every 20 ms, the frame posts 64 MiB of text and then 16 MiB of JSON
array text; no ping waits 1 s, each post leaves one short line on standard error that holds
none of it, and the client's memory comes back near where it started."""

import re
import unittest

import test_main_thread_free
from harness import E2ETestCase, PageDriver, rss_mib, wait_for

PING_LIMIT_MS = 1000
# What the client may keep of 80 MiB of posts once they are dropped: the engine's own
# buffers and allocator slack, far below any copy of them.
MEMORY_SLACK_MIB = 24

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
WORK = """
  await window.frameReady;
  document.querySelector("iframe").contentWindow.postMessage("post", "*");
  await window.framePosted;
  return (await fetch("/keyless/handled")).status;
"""

DROPPED = re.compile(r"^dropped a page message of (\d+) characters that does not begin with the bridge key$")


class KeylessMessageTest(E2ETestCase):
    serve = True

    def drops(self, client):
        return [int(m.group(1)) for m in map(DROPPED.match, client.stderr.splitlines()) if m]

    def test_large_keyless_posts_of_a_foreign_frame_hold_neither_the_window_nor_memory(self):
        self.server.page("/keyless-frame", FRAME)
        driver = PageDriver(self.server, body=BODY)
        clients = []

        def handled(request):
            wait_for(lambda: len(self.drops(clients[0])) >= 2, 120, "both posts dropped", 0.1)
            return 204, {}, b""
        self.server.routes["/keyless/handled"] = handled

        client, _ = self.launch_window("--url", driver.url)
        clients.append(client)
        self.assertEqual(driver.value("plugin:app|version", timeout=60), "1.0.3")
        pid = client.program_pid()
        before = rss_mib(pid)

        outcome = driver.run_js(test_main_thread_free.PINGED + "return pinged(async () => {" + WORK + "});",
                                timeout=180)
        self.assertIn("ok", outcome, outcome)
        measured = outcome["ok"]
        print("slowest ping %d ms of %d; VmRSS before %.1f MiB, after %.1f MiB"
              % (measured["slowest"], measured["pings"], before, rss_mib(pid)))
        self.assertEqual(measured["result"], 204, measured)
        self.assertEqual(measured["failed"], 0, measured)
        self.assertLess(measured["slowest"], PING_LIMIT_MS, measured)

        self.assertEqual(self.drops(client), [64 << 20, (16 << 20) + 1])
        self.assertLess(len(client.stderr), 4096, "standard error holds more than the lines")
        wait_for(lambda: rss_mib(pid) < before + MEMORY_SLACK_MIB, 60,
                 "VmRSS back within %d MiB of %.1f MiB" % (MEMORY_SLACK_MIB, before), 0.5)
        self.assertEqual(driver.value("plugin:app|version"), "1.0.3")


if __name__ == "__main__":
    unittest.main()
