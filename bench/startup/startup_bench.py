"""Start-up of the client against a bare WebKitGTK program, side by side in one run.

For each program: the time from exec to the first finished load of the bootstrap page
(the line "load-finished appasset://..." on standard output) and the UI process's peak
resident set (VmHWM) at that moment. Runs alternate between the two programs, each with a
fresh home, on one private X server and session bus. Reports medians.
"""

import argparse
import os
import select
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from harness import Display, Home  # noqa: E402

MARK = "load-finished appasset://"


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM for %d" % pid)


def one_run(argv, display, timeout=60):
    home = Home()
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(home.env())
    env.update(DISPLAY=display.name, GDK_BACKEND="x11", NO_AT_BRIDGE="1",
               TAVRO_REPORT_LOAD_FINISHED="1",
               # The page's onward navigation fails at once, on this machine only.
               http_proxy="http://127.0.0.1:9", https_proxy="http://127.0.0.1:9")
    try:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        buffered = b""
        deadline = start + timeout
        try:
            while True:
                left = deadline - time.perf_counter()
                if left <= 0 or proc.poll() is not None:
                    raise RuntimeError("%s: no load-finished line (exit %s)" % (argv[0], proc.poll()))
                ready, _, _ = select.select([proc.stdout], [], [], left)
                if not ready:
                    continue
                chunk = os.read(proc.stdout.fileno(), 65536)
                buffered += chunk
                if any(line.startswith(MARK) for line in buffered.decode(errors="replace").splitlines()):
                    elapsed = time.perf_counter() - start
                    return elapsed, peak_rss_kib(proc.pid)
        finally:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait()
            proc.stdout.close()
    finally:
        home.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()

    programs = {"client": [args.client], "bare": [args.bare, args.page]}
    results = {name: [] for name in programs}
    display = Display()
    try:
        for name, argv in programs.items():  # warm the page cache; not counted
            one_run(argv, display)
        for i in range(args.runs):
            order = list(programs) if i % 2 == 0 else list(reversed(programs))
            for name in order:
                results[name].append(one_run(programs[name], display))
    finally:
        display.close()

    print("startup: %d runs each, medians (min..max)" % args.runs)
    medians = {}
    for name, runs in results.items():
        times = [t * 1000 for t, _ in runs]
        rss = [r / 1024 for _, r in runs]
        medians[name] = (statistics.median(times), statistics.median(rss))
        print("  %-7s exec->load-finished %7.1f ms (%.1f..%.1f)   UI peak RSS %6.1f MiB (%.1f..%.1f)"
              % (name, medians[name][0], min(times), max(times), medians[name][1], min(rss), max(rss)))
    ratio = medians["client"][0] / medians["bare"][0]
    extra = medians["client"][1] - medians["bare"][1]
    print("  time ratio client/bare %.3f (goal <= 1.0)   RSS client-bare %+.1f MiB (goal <= +10)"
          % (ratio, extra))


if __name__ == "__main__":
    main()
