"""Start-up failures: a diagnostic on standard error, status 101, and no window."""

import os
import unittest

from harness import E2ETestCase


class StartupFailureTest(E2ETestCase):
    def assert_failed_start(self, client, prefix):
        status = client.wait_exit(60)
        stderr = client.stderr
        self.assertEqual(status, 101, stderr)
        self.assertIn(prefix, stderr)
        self.assertEqual(self.display.toplevel_windows(), [])
        return stderr[stderr.index(prefix) + len(prefix):]

    def test_plain_file_where_the_log_directory_belongs(self):
        os.makedirs(self.home.app_data())
        with open(self.home.app_data("logs"), "w") as blocker:
            blocker.write("not a directory")
        reason = self.assert_failed_start(
            self.launch(), "error while running Tavro desktop application: ")
        self.assertIn("log", reason)
        # Nothing was put in place of the file.
        self.assertTrue(os.path.isfile(self.home.app_data("logs")))

    def test_unusable_data_home(self):
        # The data home cannot hold any directory at all. The log directory lives there
        # too and is set up while the application is built, before any window, so the
        # start stops at the log service.
        data_home = os.path.join(self.home.root, "not-a-directory")
        with open(data_home, "w") as blocker:
            blocker.write("x")
        client = self.launch(env={"XDG_DATA_HOME": data_home})
        reason = self.assert_failed_start(client, "error while running Tavro desktop application: ")
        self.assertIn("log", reason)


if __name__ == "__main__":
    unittest.main()
