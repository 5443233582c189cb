"""Under the test scripts a test that cannot run fails, wherever the skip is raised: in the
test, in setUpClass or setUpModule, or by a decorator. Each case is a small test
module run by the same command the suite uses."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))

# name: module text; every one skips its only test with the reason "no-way".
CASES = {
    "in_the_test": """
        class T(E2ETestCase):
            def test_it(self):
                self.skipTest("no-way")
    """,
    "in_set_up_class": """
        class T(E2ETestCase):
            @classmethod
            def setUpClass(cls):
                raise unittest.SkipTest("no-way")

            def test_it(self):
                pass
    """,
    "in_set_up_module": """
        def setUpModule():
            raise unittest.SkipTest("no-way")

        class T(E2ETestCase):
            def test_it(self):
                pass
    """,
    "by_a_decorator": """
        @unittest.skip("no-way")
        class T(E2ETestCase):
            def test_it(self):
                pass
    """,
    "in_a_plain_test_case": """
        class T(unittest.TestCase):
            def test_it(self):
                self.skipTest("no-way")
    """,
}


class SkipRuleTest(unittest.TestCase):
    def run_module(self, name, text, must_run):
        folder = tempfile.mkdtemp(prefix="tavro-skip-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        with open(os.path.join(folder, "skip_%s.py" % name), "w") as f:
            f.write("import unittest\nfrom harness import E2ETestCase\n" + textwrap.dedent(text))
        env = dict(os.environ, PYTHONPATH=HERE, TAVRO_TESTS_NEED_DISPLAY="1" if must_run else "0")
        return subprocess.run([sys.executable, "-B", "-m", "unittest", "-v", "skip_" + name], cwd=folder, env=env,
                              capture_output=True, text=True, timeout=60)

    def test_a_skip_fails_under_the_scripts_wherever_it_is_raised(self):
        for must_run in (True, False):
            for name, text in CASES.items():
                with self.subTest(name, must_run=must_run):
                    done = self.run_module(name, text, must_run)
                    if must_run:
                        self.assertNotEqual(done.returncode, 0, done.stderr)
                        self.assertIn("cannot run: no-way", done.stderr)
                        self.assertNotIn("skipped", done.stderr)
                    else:  # by hand, a skip is a skip
                        self.assertEqual(done.returncode, 0, done.stderr)
                        self.assertIn("OK (skipped=1)", done.stderr)

if __name__ == "__main__":
    unittest.main()
