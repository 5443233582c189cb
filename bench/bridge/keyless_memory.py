"""Resident memory of the client while a page sends command-scheme requests with a wrong
key: 300 JSON bodies of 1 MiB, then one of 64 MiB. Prints the UI process's VmRSS before, after each
batch has reached the shell (one standard-error line per request), once the page has had
a genuine answer after them, and 1, 5 and 15 s after that.

    python3 keyless_memory.py --client build/tavro     (in a private network namespace:
    unshare -n sh -c 'ip link set lo up; python3 ...', the page server takes port 3000)
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from harness import Client, Display, Home, PageServer, wait_for  # noqa: E402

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


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise RuntimeError("no VmRSS for %d" % pid)


def refusals(client):
    return client.stderr.count("wrong bridge key")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    args = parser.parse_args()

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
        # The engine's allocator hands freed pages back on its own schedule: a few samples.
        later = []
        for delay in (1, 5, 15):
            time.sleep(delay - (later[-1][0] if later else 0))
            later.append((delay, rss_mib(pid)))
        print("client VmRSS: before %.1f MiB, after 300 x 1 MiB %.1f MiB, after 64 MiB %.1f MiB, "
              "after a genuine call %.1f MiB, %s; standard error %d bytes"
              % (before, after_small, after_large, settled,
                 ", ".join("%d s later %.1f MiB" % sample for sample in later), len(client.stderr)))
    finally:
        client.stop()
        server.close()
        home.close()
        display.close()


if __name__ == "__main__":
    main()
