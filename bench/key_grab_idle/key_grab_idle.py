"""Wake-ups of the key-grab thread while nothing happens, side by side with a baseline that
polls every 50 ms. A wake-up is a context switch of the thread named "key-grab"
(voluntary and involuntary, from /proc/<pid>/task/<tid>/status) over the idle interval.
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from harness import Client, Display, Home, SessionBus, wait_for  # noqa: E402


def key_grab_thread(pid):
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/comm" % (pid, tid)) as comm:
            if comm.read().strip() == "key-grab":
                return int(tid)
    return None


def switches(pid, tid):
    total = 0
    with open("/proc/%d/task/%d/status" % (pid, tid)) as status:
        for line in status:
            if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                total += int(line.split()[1])
    return total


def idle_wakeups(pid, seconds):
    tid = wait_for(lambda: key_grab_thread(pid), 30, "the key-grab thread")
    time.sleep(2)  # start-up settles
    before = switches(pid, tid)
    time.sleep(seconds)
    return switches(pid, tid) - before


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    os.environ["TAVRO_BINARY"] = args.client

    display = Display()
    home = Home()
    bus = SessionBus(home)
    results = {}
    try:
        client = Client(display, home, bus_address=bus.address,
                        env={"http_proxy": "http://127.0.0.1:9", "https_proxy": "http://127.0.0.1:9"})
        try:
            display.wait_window()
            results["client"] = idle_wakeups(client.proc.pid, args.seconds)
        finally:
            client.stop()
        baseline = subprocess.Popen([args.baseline], env=dict(os.environ, DISPLAY=display.name),
                                    stdout=subprocess.PIPE, text=True)
        try:
            baseline.stdout.readline()
            results["baseline"] = idle_wakeups(baseline.pid, args.seconds)
        finally:
            baseline.kill()
            baseline.wait()
            baseline.stdout.close()
    finally:
        bus.close()
        home.close()
        display.close()

    print("key-grab thread wake-ups over %.0f idle seconds (goal for the client: 0)" % args.seconds)
    for name, count in results.items():
        print("  %-8s %6d  (%.1f per second)" % (name, count, count / args.seconds))


if __name__ == "__main__":
    main()
