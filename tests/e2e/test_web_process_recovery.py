"""A web process that ends is recovered: the window loads again the address it showed, in
the same web view, so the page's calls answer as before; when the process of that load ends
again soon, the window shows the built-in page's offline view instead of loading the page
in a loop, and when the offline view's own process ends, the window loads nothing more until
a later launch brings it forward or the user clicks or types in it. A reload that fails (the
server went away too) shows the offline view as well. Each ending writes one log line with its
reason.

The web process is ended from outside, as the out-of-memory killer would: SIGKILL to every
WebKitWebProcess child of the client."""

import os
import signal
import time
import unittest

import test_bootstrap
from harness import DEV_ORIGIN, E2ETestCase, wait_for
from test_opener import process_children

# Each load of the page asks for the version through the bridge and reports the outcome.
PAGE = """<!DOCTYPE html><meta charset="utf-8"><title>recovered</title><body style="background:#fff">
<script>
const report = r => fetch("/report/version", {method: "POST", body: JSON.stringify(r)});
new Promise(ok => ok(window.__BRIDGE_INTERNALS__.invoke("plugin:app|version", {})))
  .then(v => report({ok: v}), e => report({error: String(e)}));
</script>"""

LINE = "[ERROR][tavro::shell] the web process ended (crashed): "
RELOADED = LINE + "loading the page again"
OFFLINE = LINE + "it ended again soon after the last recovery, showing the offline page"
GAVE_UP = LINE + "the offline page ended too, loading nothing more until the window is brought forward or used"
RESTARTED = "[INFO][tavro::shell] the window was brought forward without a page: loading the built-in page again"
RESTARTED_BY_INPUT = ("[INFO][tavro::shell] the window was clicked or typed in without a page: "
                      "loading the built-in page again")
RELOAD_FAILED = ("[ERROR][tavro::shell] the page could not be loaded again (", "): showing the offline page")
BUILTIN = "appasset://localhost/index.html"


class WebProcessRecoveryTest(E2ETestCase):
    serve = True

    def setUp(self):
        super().setUp()
        self.url = self.server.page("/page", PAGE)
        # Where the built-in page goes on from, so a navigation onward shows on the server.
        self.server.page("/onward", "<!DOCTYPE html><title>onward</title>")
        test_bootstrap.BootstrapPageTest.store_in_page(self, "tavro_server_url", DEV_ORIGIN + "/onward")
        self.bus = self.session_bus()
        self.client, self.wid = self.launch_window("--url", self.url, env={"TAVRO_REPORT_LOAD_FINISHED": "1"},
                                                   bus=self.bus)
        self.program = self.client.program_pid()

    def web_processes(self):
        return {pid for pid, _, name in process_children(self.program) if name.startswith("WebKitWebProc")}

    def kill_web_processes(self, spared=()):
        """Kills the web processes that are not in `spared`, waiting for at least one; their pids."""
        found = wait_for(lambda: self.web_processes() - set(spared), 30, "a web process of the client")
        for pid in found:
            os.kill(pid, signal.SIGKILL)
        return found

    def version_reports(self, count):
        def reports():
            found = [r.body for r in list(self.server.requests) if r.path == "/report/version"]
            return found if len(found) >= count else None
        return wait_for(reports, 60, "%d version reports from the page" % count)

    def page_loads(self, path="/page"):
        return [r for r in list(self.server.requests) if r.method == "GET" and r.path == path]

    def log_lines(self, about="the web process ended"):
        try:
            with open(self.home.app_data("logs", "app.log"), encoding="utf-8") as log:
                return [l.split("]", 2)[2] for l in log.read().splitlines() if about in l]
        except FileNotFoundError:
            return []

    def loads_finished(self):
        return [l[len("load-finished "):] for l in self.client.stdout.splitlines() if l.startswith("load-finished ")]

    def wait_load_finished(self, address, count):
        wait_for(lambda: self.loads_finished().count(address) >= count, 60,
                 "load %d of %s to finish" % (count, address))

    def offline_on_screen(self):
        wait_for(lambda: test_bootstrap.bootstrap_view(self.display.screenshot(self.wid)) == "offline", 30,
                 "the offline view on screen")

    def click_retry(self):
        x, y = test_bootstrap.retry_button(self.display.screenshot(self.wid))
        # The pointer leaves at once: a hovered button is drawn fainter.
        self.display.run("xdotool", "mousemove", "--window", str(self.wid), str(x), str(y), "click", "1",
                         "mousemove", "--window", str(self.wid), "1", "1")

    def test_killed_once_the_page_loads_again_and_its_calls_answer(self):
        first = self.version_reports(1)[0]
        self.assertEqual(first, b'{"ok":"1.0.3"}')
        self.kill_web_processes()
        second = self.version_reports(2)[1]
        self.assertEqual(second, first)
        self.assertEqual(len(self.page_loads()), 2)
        self.assertEqual(wait_for(self.log_lines, 10, "the log line"), [RELOADED])
        self.assertTrue(self.client.running())

    def test_killed_again_at_once_the_offline_page_shows_and_nothing_loops(self):
        self.version_reports(1)
        onward = len(self.page_loads("/onward"))
        killed = self.kill_web_processes()
        # The new process has asked for the page: it is the reload's, and fully started (a
        # process killed while the engine still starts it takes the whole client down).
        wait_for(lambda: len(self.page_loads()) == 2, 30, "the reload to ask for the page")
        self.kill_web_processes(spared=killed)
        self.wait_load_finished(BUILTIN + "#offline", 1)
        wait_for(lambda: test_bootstrap.bootstrap_view(self.display.screenshot(self.wid)) == "offline", 30,
                 "the offline view on screen")
        self.assertEqual(self.log_lines(), [RELOADED, OFFLINE])
        # The first load and the one recovery: the page was not loaded again after.
        self.assertEqual(len(self.page_loads()), 2)
        # The offline page stays: it does not go on to the stored address by itself.
        self.assertEqual(len(self.page_loads("/onward")), onward)
        loads = self.loads_finished()
        self.assertEqual(loads[-1], BUILTIN + "#offline", loads)
        self.assertTrue(self.client.running())

    def test_killed_12_s_after_each_load_the_offline_view_then_a_later_launch_brings_the_page_back(self):
        killed = set()
        # The page lives 12 s each time, longer than a page needs to load and be used a
        # little, far shorter than one whose process ends once in a long while.
        for ending in range(1, 4):
            self.wait_load_finished(self.url, ending)
            time.sleep(12)
            killed |= self.kill_web_processes(spared=killed)
            lines = wait_for(lambda: self.log_lines()[ending - 1:] or None, 30, "the log line of ending %d" % ending)
            if lines[0] != RELOADED:
                break
        self.assertEqual(self.log_lines(), [RELOADED, OFFLINE])
        self.wait_load_finished(BUILTIN + "#offline", 1)
        wait_for(lambda: test_bootstrap.bootstrap_view(self.display.screenshot(self.wid)) == "offline", 30,
                 "the offline view on screen")
        self.assertEqual(len(self.page_loads()), 2)

        # The offline view's own process ends: nothing more is loaded by itself.
        onward = len(self.page_loads("/onward"))
        killed |= self.kill_web_processes(spared=killed)
        wait_for(lambda: self.log_lines()[2:] or None, 30, "the log line of the offline view's ending")
        self.assertEqual(self.log_lines(), [RELOADED, OFFLINE, GAVE_UP])
        self.assertEqual(self.loads_finished()[-1], BUILTIN + "#offline")

        # A later launch brings the window forward and the built-in page back, which goes on
        # to the stored address as at start.
        self.assertEqual(self.launch(bus=self.bus).wait_exit(20), 0)
        self.wait_load_finished(DEV_ORIGIN + "/onward", 1)
        self.assertEqual(len(self.page_loads("/onward")), onward + 1)
        self.assertEqual(self.log_lines("without a page"), [RESTARTED])
        self.assertEqual(len(self.page_loads()), 2)
        self.assertTrue(self.client.running())

    def test_a_reload_that_fails_shows_the_offline_view_whose_retry_works_once_the_server_is_back(self):
        self.version_reports(1)
        self.server.stop()
        self.kill_web_processes()
        # Not the engine's own error page, which has no way back.
        self.wait_load_finished(BUILTIN + "#offline", 1)
        self.offline_on_screen()
        self.assertEqual(self.log_lines(), [RELOADED])
        failed = self.log_lines("could not be loaded again")
        self.assertEqual(len(failed), 1, failed)
        self.assertTrue(failed[0].startswith(RELOAD_FAILED[0]) and failed[0].endswith(RELOAD_FAILED[1]), failed)
        self.assertNotIn("localhost", failed[0])
        self.assertEqual(len(self.page_loads()), 1)

        self.server.start()
        self.click_retry()
        self.wait_load_finished(DEV_ORIGIN + "/onward", 1)
        self.assertEqual(len(self.page_loads("/onward")), 1)
        self.assertEqual(self.log_lines(), [RELOADED])
        self.assertTrue(self.client.running())

    def give_up(self):
        """Ends the page's process, its reload's and the offline view's; the pids killed."""
        self.version_reports(1)
        killed = self.kill_web_processes()
        wait_for(lambda: len(self.page_loads()) == 2, 30, "the reload to ask for the page")
        killed |= self.kill_web_processes(spared=killed)
        self.wait_load_finished(BUILTIN + "#offline", 1)
        self.offline_on_screen()
        killed |= self.kill_web_processes(spared=killed)
        wait_for(lambda: self.log_lines()[2:] or None, 30, "the log line of the offline view's ending")
        self.assertEqual(self.log_lines(), [RELOADED, OFFLINE, GAVE_UP])
        self.assertFalse(self.web_processes() - killed)
        return killed

    def test_after_giving_up_a_click_brings_the_built_in_page_back_whose_retry_works(self):
        killed = self.give_up()
        # The window still pictures the offline view; its button is what a user clicks. With
        # the server away the built-in page stays and ends in its offline view again.
        self.server.stop()
        self.click_retry()
        wait_for(lambda: self.web_processes() - killed, 30, "a new web process")
        test_bootstrap.BootstrapPageTest.wait_views(self, self.wid, "loading", "offline")
        self.assertEqual(self.log_lines("without a page"), [RESTARTED_BY_INPUT])

        # A live page now: its retry goes on to the stored address, and a click in it is the
        # page's own, not another restart.
        self.server.start()
        self.click_retry()
        self.wait_load_finished(DEV_ORIGIN + "/onward", 1)
        self.assertEqual(len(self.page_loads("/onward")), 1)
        self.assertEqual(self.log_lines("without a page"), [RESTARTED_BY_INPUT])
        self.assertEqual(len(self.page_loads()), 2)
        self.assertTrue(self.client.running())

    def test_after_giving_up_a_key_press_brings_the_built_in_page_back(self):
        killed = self.give_up()
        # The key goes to the window under the pointer, as there is no window manager.
        self.display.run("xdotool", "mousemove", "--window", str(self.wid), "1", "1", "key", "space")
        wait_for(lambda: self.web_processes() - killed, 30, "a new web process")
        self.wait_load_finished(DEV_ORIGIN + "/onward", 1)
        self.assertEqual(self.log_lines("without a page"), [RESTARTED_BY_INPUT])
        self.assertTrue(self.client.running())


if __name__ == "__main__":
    unittest.main()
