"""What a web server sees of the client when it is started with --url."""

import unittest

from harness import DEV_ORIGIN, E2ETestCase

USER_AGENT = ("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) "
              "Version/18.0 Safari/605.1.15 TavroDesktop/1.0.3")


class UserAgentTest(E2ETestCase):
    serve = True

    def test_start_address_is_loaded_with_the_client_user_agent(self):
        self.assertEqual(len(USER_AGENT.encode()), 120)
        self.server.page("/start", "<!DOCTYPE html><title>start</title><p>start page</p>")
        self.launch_window("--url", DEV_ORIGIN + "/start?from=e2e")
        request = self.server.wait_request(lambda r: r.path.startswith("/start"), 30,
                                           "the start address to be requested")
        self.assertEqual(request.path, "/start?from=e2e")
        self.assertEqual(request.headers.get("User-Agent"), USER_AGENT)

    def test_page_script_sees_the_same_user_agent(self):
        self.server.page("/ua", """<!DOCTYPE html><script>
            fetch("/report/ua", {method: "POST", body: JSON.stringify(navigator.userAgent)});
            </script>""")
        self.launch_window("--url", DEV_ORIGIN + "/ua")
        self.assertEqual(self.server.wait_report("ua"), USER_AGENT)


if __name__ == "__main__":
    unittest.main()
