"""The window `main` as the X server sees it, and a clean exit when it is closed."""

import unittest

from harness import E2ETestCase, wait_for


class MainWindowTest(E2ETestCase):
    def test_title_and_sizes_from_the_x_server(self):
        client, wid = self.launch_window()
        self.assertEqual(self.display.title(wid), "Tavro")
        # The inner size settles once the toolkit has mapped and sized the window.
        wait_for(lambda: self.display.inner_size(wid) == (1280, 800), 10,
                 "an inner size of 1280x800 (now %s)" % (self.display.inner_size(wid),))
        self.assertEqual(self.display.min_size(wid), (900, 600))
        self.assertTrue(client.running())

    def test_closing_the_window_exits_with_status_0(self):
        client, wid = self.launch_window()
        self.display.close_window(wid)
        self.assertEqual(client.wait_exit(30), 0, client.stderr)
        self.assertEqual(self.display.toplevel_windows(), [])


if __name__ == "__main__":
    unittest.main()
