"""The log file app.log in the application's log directory, and its lines."""

import datetime
import os
import re
import unittest

from harness import DEV_ORIGIN, E2ETestCase, wait_for

LIMIT = 5 * 1024 * 1024
LINE = re.compile(r"^\[(\d{4}-\d{2}-\d{2})\]\[(\d{2}:\d{2}:\d{2})\]\[(ERROR|WARN|INFO)\]\[([^\]]*)\] (.*)$")


class LogFileTest(E2ETestCase):
    serve = True

    def log_path(self):
        return self.home.app_data("logs", "app.log")

    def test_existing_file_kept_below_the_limit_and_started_afresh_at_it(self):
        for size, kept in ((LIMIT - 1, True), (LIMIT, False), (LIMIT + 100, False)):
            with self.subTest(size=size):
                os.makedirs(os.path.dirname(self.log_path()), exist_ok=True)
                with open(self.log_path(), "wb") as old:
                    old.write(b"o" * size)
                client, _ = self.launch_window()
                with open(self.log_path(), "rb") as log:
                    head = log.read(16)
                self.assertEqual(head.startswith(b"o"), kept, head)
                if kept:
                    self.assertGreaterEqual(os.path.getsize(self.log_path()), size)
                self.stop(client)

    def test_start_makes_the_log_directory_and_file(self):
        self.assertFalse(os.path.exists(self.home.app_data()))
        self.launch_window()
        self.assertTrue(os.path.isfile(self.log_path()))

    def test_service_record_written_to_file_and_stdout_in_utc(self):
        # A failed update check writes an ERROR record; the update server is unreachable.
        self.server.page("/check", """<!DOCTYPE html><script>
            const report = r => fetch("/report/check", {method: "POST", body: JSON.stringify(r)});
            new Promise(ok => ok(window.__BRIDGE_INTERNALS__.invoke("plugin:updater|check", {})))
              .then(v => report({ok: v}), e => report({error: String(e)}));
            </script>""")
        before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        client, _ = self.launch_window("--url", DEV_ORIGIN + "/check")
        report = self.server.wait_report("check", 60)
        self.assertIn("error", report)

        def record_lines():
            with open(self.log_path(), encoding="utf-8") as log:
                return [l for l in log.read().splitlines() if "failed to check for updates: " in l]
        lines = wait_for(record_lines, 10,
                         "the update failure record in app.log (the page got %r)" % (report,))
        after = datetime.datetime.now(datetime.timezone.utc)
        match = LINE.match(lines[0])
        self.assertIsNotNone(match, lines[0])
        date, clock, level, target, message = match.groups()
        self.assertEqual(level, "ERROR")
        self.assertTrue(target)
        self.assertTrue(message.startswith("failed to check for updates: "), message)
        stamp = datetime.datetime.fromisoformat(date + "T" + clock + "+00:00")
        self.assertTrue(before <= stamp <= after, (before, stamp, after))
        # Standard output carries the very same line.
        wait_for(lambda: lines[0] in client.stdout.splitlines(), 10, "the same line on stdout")


if __name__ == "__main__":
    unittest.main()
