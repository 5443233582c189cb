"""Resident memory of the client while keyless calls reach it, on either carrier.

--carrier scheme (default): a page sends command-scheme requests with a wrong key, 300 JSON
bodies of 1 MiB, then one of 64 MiB. Prints the UI process's VmRSS before, after each batch
has reached the shell (one standard-error line per request), once the page has had a
genuine answer after them, and 1, 5 and 15 s after that.

--carrier message: a frame of another origin inside a granted page, holding no key, posts
64 MiB of text, then 16 MiB of JSON array text, then an array of 2 million numbers to the
message handler, each while the page pings "plugin:app|version" every 20 ms. The page's own
calls go over the message handler too (its policy keeps it off the command scheme), so the
answer to its call after a post means the shell has handled it. For each post: the slowest
ping the page saw, the slowest answer of the window to _NET_WM_PING (the UI main thread
alone), and VmRSS before and once handled; then VmRSS 1, 5 and 15 s after the last.

    python3 keyless_memory.py --client build/tavro [--carrier message]    (in a private network
    namespace: unshare -n sh -c 'ip link set lo up; python3 ...', the page server takes port 3000)
"""

import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import test_main_thread_free  # noqa: E402
from harness import Client, Display, Home, PageServer, WindowPing, rss_mib, wait_for  # noqa: E402

PAGE = """<!DOCTYPE html><script>
const bridge = window.__BRIDGE_INTERNALS__;
const report = (name, body) => fetch("/report/" + name, {method: "POST", body: JSON.stringify(body || {})});
// A JSON array of zeros, `bytes` long: what a parse before the key check would build up.
function keyless(bytes) {
  fetch("ipc://localhost/" + encodeURIComponent("plugin:app|version"), {
    method: "POST", body: "[" + "0,".repeat(bytes / 2 - 1) + "0]",
    headers: {"Content-Type": "application/json", "Bridge-Callback": "1", "Bridge-Error": "2",
              "Bridge-Invoke-Key": "not-the-key"}}).catch(() => {});
}
(async () => {
  await bridge.invoke("plugin:app|version");
  await report("ready");
  while (!(await (await fetch("/go/small")).json())) await new Promise(r => setTimeout(r, 50));
  for (let i = 0; i < 300; i++) keyless(1 << 20);
  while (!(await (await fetch("/go/large")).json())) await new Promise(r => setTimeout(r, 50));
  keyless(64 << 20);
  while (!(await (await fetch("/go/settle")).json())) await new Promise(r => setTimeout(r, 50));
  await report("settled", {version: await bridge.invoke("plugin:app|version")});
})();
</script>"""


# For each post the bench names: pings every 20 ms, has the frame post, then makes one call
# of its own, whose answer comes once the shell has handled the post.
MESSAGE_PAGE = """<!DOCTYPE html><script>
const bridge = window.__BRIDGE_INTERNALS__;
const report = (name, body) => fetch("/report/" + name, {method: "POST", body: JSON.stringify(body || {})});
let posted;
addEventListener("message", e => e.data === "posted" && posted());
(async () => {
  await bridge.invoke("plugin:app|version");
  await new Promise(resolve => document.readyState === "complete" ? resolve() : addEventListener("load", resolve));
  await report("ready");
  for (;;) {
    const kind = await (await fetch("/next")).json();
    if (!kind) { await new Promise(r => setTimeout(r, 50)); continue; }
    await report(kind, await (async () => {
      %(pinged)s
      return pinged(async () => {
        const framePosted = new Promise(resolve => { posted = resolve; });
        document.querySelector("iframe").contentWindow.postMessage(kind, "*");
        await framePosted;
        return bridge.invoke("plugin:app|version");
      });
    })());
  }
})();
</script><iframe src="http://127.0.0.1:3000/keyless-frame"></iframe>""" % {"pinged": test_main_thread_free.PINGED}

# Name: (what the line says, the frame's post).
POSTS = {
    "text": ("64 MiB of text", 'post("x".repeat(64 << 20))'),
    "json": ("16 MiB of JSON array text", 'post("[" + "0,".repeat((16 << 20) / 2 - 1) + "0]")'),
    "array": ("an array of 2 million numbers", "post(new Array(2 << 20).fill(0))"),
}

FRAME = """<!DOCTYPE html><script>
const post = m => window.webkit.messageHandlers.ipc.postMessage(m);
const posts = {%s};
addEventListener("message", e => {
  posts[e.data]();
  parent.postMessage("posted", "*");
});
</script>""" % ", ".join("%s: () => %s" % (kind, js) for kind, (_, js) in POSTS.items())


def refusals(client):
    return client.stderr.count("wrong bridge key")


def settle(pid):
    # The engine's allocator hands freed pages back on its own schedule: a few samples.
    later = []
    for delay in (1, 5, 15):
        time.sleep(delay - (later[-1][0] if later else 0))
        later.append((delay, rss_mib(pid)))
    return ", ".join("%d s later %.1f MiB" % sample for sample in later)


def message_carrier(client_path):
    display, home, server = Display(), Home(), PageServer()
    queue = []
    server.routes["/next"] = lambda request: (
        200, {"Content-Type": "application/json"}, json.dumps(queue.pop(0) if queue else None).encode())
    server.routes["/keyless-message"] = (200, {
        "Content-Type": "text/html; charset=utf-8", "Content-Security-Policy": "connect-src 'self'"},
        MESSAGE_PAGE.encode())
    server.page("/keyless-frame", FRAME)
    client = Client(display, home, args=("--url", "http://localhost:3000/keyless-message"),
                    program=os.path.abspath(client_path))
    try:
        server.wait_report("ready", 60)
        pid = client.program_pid()
        window = display.wait_window()
        start = rss_mib(pid)
        for kind, (what, _) in POSTS.items():
            before = rss_mib(pid)
            with WindowPing(display.name, window) as ping:
                queue.append(kind)
                handled = server.wait_report(kind, 180)
            print("%s: page's slowest ping %d ms (%d pings), window's slowest ping answer %.0f ms (%d answers); "
                  "client VmRSS before %.1f MiB, once handled %.1f MiB"
                  % (what, handled["slowest"], handled["pings"], ping.slowest * 1000, len(ping.waits), before,
                     rss_mib(pid)))
        print("client VmRSS at the start %.1f MiB, %s; standard error %d bytes"
              % (start, settle(pid), len(client.stderr)))
    finally:
        client.stop()
        server.close()
        home.close()
        display.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--carrier", choices=("scheme", "message"), default="scheme")
    args = parser.parse_args()
    if args.carrier == "message":
        return message_carrier(args.client)

    display, home, server = Display(), Home(), PageServer()
    gates = {"small": False, "large": False, "settle": False}
    for name in gates:
        server.routes["/go/" + name] = (lambda n: lambda request: (
            200, {"Content-Type": "application/json"}, b"true" if gates[n] else b"false"))(name)
    server.page("/keyless", PAGE)
    client = Client(display, home, args=("--url", "http://localhost:3000/keyless"),
                    program=os.path.abspath(args.client))
    try:
        server.wait_report("ready", 60)
        pid = client.program_pid()
        before = rss_mib(pid)
        gates["small"] = True
        wait_for(lambda: refusals(client) >= 300, 120, "300 refusals", 0.2)
        after_small = rss_mib(pid)
        gates["large"] = True
        wait_for(lambda: refusals(client) >= 301, 120, "the 64 MiB refusal", 0.2)
        after_large = rss_mib(pid)
        gates["settle"] = True
        server.wait_report("settled", 60)
        settled = rss_mib(pid)
        print("client VmRSS: before %.1f MiB, after 300 x 1 MiB %.1f MiB, after 64 MiB %.1f MiB, "
              "after a genuine call %.1f MiB, %s; standard error %d bytes"
              % (before, after_small, after_large, settled, settle(pid), len(client.stderr)))
    finally:
        client.stop()
        server.close()
        home.close()
        display.close()


if __name__ == "__main__":
    main()
