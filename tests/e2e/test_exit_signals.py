"""SIGTERM (the session's at logout), SIGINT and SIGHUP end the client the way closing its
window does: through the exit path, with status 0. A signal inherited as ignored stays
ignored (nohup). What a signal does during an installation is in test_updater.py."""

import signal
import unittest

from harness import E2ETestCase, wait_for

EXIT_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)


def dispositions(ignored=()):
    """A preexec_fn: the exit signals at their defaults, those in `ignored` ignored, whatever
    the test runner itself inherited."""
    def apply():
        for sig in EXIT_SIGNALS:
            signal.signal(sig, signal.SIG_IGN if sig in ignored else signal.SIG_DFL)
    return apply


def signal_set(pid, field):
    """The signals in a mask of /proc/<pid>/status ("SigCgt": caught, "SigIgn": ignored)."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                mask = int(line.split()[1], 16)
                return {sig for sig in EXIT_SIGNALS if mask & (1 << (sig - 1))}
    raise AssertionError("no %s in the status of %d" % (field, pid))


class ExitSignalTest(E2ETestCase):

    def test_each_exit_signal_ends_the_client_with_status_zero(self):
        for sig in EXIT_SIGNALS:
            with self.subTest(signal=sig.name):
                client, _ = self.launch_window(bus=self.session_bus(), preexec_fn=dispositions())
                pid = client.proc.pid
                self.assertEqual(signal_set(pid, "SigCgt"), set(EXIT_SIGNALS))
                client.proc.send_signal(sig)
                self.assertEqual(client.wait_exit(30), 0)
                wait_for(lambda: not self.display.toplevel_windows(), 10, "the window to go away", 0.1)

    def test_a_signal_inherited_as_ignored_stays_ignored(self):
        client, _ = self.launch_window(bus=self.session_bus(), preexec_fn=dispositions(ignored={signal.SIGHUP}))
        pid = client.proc.pid
        self.assertEqual(signal_set(pid, "SigIgn"), {signal.SIGHUP})
        self.assertEqual(signal_set(pid, "SigCgt"), {signal.SIGTERM, signal.SIGINT})
        client.proc.send_signal(signal.SIGHUP)
        client.proc.send_signal(signal.SIGTERM)
        self.assertEqual(client.wait_exit(30), 0)


if __name__ == "__main__":
    unittest.main()
