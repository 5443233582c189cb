"""Where the client did its heavy work. A test build started with TAVRO_TEST_HEAVY_WORK set
writes a line to standard error for each parse, release or copy of a large value (64 KiB of
text or bytes and more), and for each conversion of one by the web engine, saying whether
the window's main thread did it. A test of the window's freedom reads these lines instead of
timing the window: where the work ran does not depend on how busy the machine is."""

import re

from harness import wait_for

ENV = {"TAVRO_TEST_HEAVY_WORK": "1"}

LINE = re.compile(r"^heavy work: (parse|free|copy|conversion) of (\d+) bytes (on|off) the main thread in (.*)$")


class Work:
    def __init__(self, what, size, on_main, where):
        self.what, self.size, self.on_main, self.where = what, size, on_main, where

    def __repr__(self):
        return "%s of %d bytes %s the main thread in %s" % (
            self.what, self.size, "on" if self.on_main else "off", self.where)


def heavy_work(stderr):
    """Every piece of heavy work standard error tells of, in order."""
    return [Work(m.group(1), int(m.group(2)), m.group(3) == "on", m.group(4))
            for m in map(LINE.match, stderr.splitlines()) if m]


def on_main(stderr, allowed=()):
    """The heavy work the main thread did, but for the kinds in `allowed`."""
    return [w for w in heavy_work(stderr) if w.on_main and w.what not in allowed]


def wait_for_work(client, expected, timeout=120):
    """Waits until standard error tells of each (kind, at least bytes) in `expected`, done off the
    main thread, each by a line of its own; the work seen."""
    def seen():
        work = [w for w in heavy_work(client.stderr) if not w.on_main]
        for what, size in expected:
            match = next((w for w in work if w.what == what and w.size >= size), None)
            if match is None:
                return None
            work.remove(match)
        return heavy_work(client.stderr)
    try:
        return wait_for(seen, timeout, "heavy work %s off the main thread" % (expected,), 0.1)
    except AssertionError as e:
        raise AssertionError("%s; seen %s" % (e, heavy_work(client.stderr))) from None
