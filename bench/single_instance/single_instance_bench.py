"""A later launch against the first, in one run on one private X server and session bus.

First launch: exec to the first finished load of the bootstrap page (the line
"load-finished appasset://..." on standard output). Later launch, with a deep link, while
the first runs: exec to exit. The later launch must not pay for a web engine, so its time
should be a small fraction of the first's.
"""

import argparse
import os
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from harness import Display, Home, SessionBus  # noqa: E402

MARK = b"load-finished appasset://"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    args = parser.parse_args()

    display, home = Display(), Home()
    bus = SessionBus(home)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_"))}
    env.update(home.env())
    env.update(DISPLAY=display.name, GDK_BACKEND="x11", NO_AT_BRIDGE="1", DBUS_SESSION_BUS_ADDRESS=bus.address,
               TAVRO_REPORT_LOAD_FINISHED="1", http_proxy="http://127.0.0.1:9", https_proxy="http://127.0.0.1:9")
    first = None
    try:
        start = time.perf_counter()
        first = subprocess.Popen([args.client], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
        buffered = b""
        while MARK not in buffered:
            ready, _, _ = select.select([first.stdout], [], [], 60)
            chunk = os.read(first.stdout.fileno(), 65536) if ready else b""
            if not chunk:
                raise RuntimeError("the first launch printed no load-finished line")
            buffered += chunk
        loaded = time.perf_counter() - start

        start = time.perf_counter()
        code = subprocess.run([args.client, "tavro://open/bench"], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60).returncode
        handed_over = time.perf_counter() - start
        if code != 0:
            raise RuntimeError("the later launch exited with %d" % code)
    finally:
        if first:
            first.kill()
            first.wait()
        bus.close()
        display.close()
        home.close()

    print("first launch, exec to load-finished: %8.1f ms" % (loaded * 1000))
    print("later launch, exec to exit:          %8.1f ms" % (handed_over * 1000))
    print("ratio (goal <= 0.1):                 %8.3f" % (handed_over / loaded))


if __name__ == "__main__":
    main()
