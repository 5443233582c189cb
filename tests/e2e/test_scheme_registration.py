"""The tavro URL scheme registered with the desktop at every start: the handler entry in the
user's applications directory, written or repaired byte for byte, then the desktop's
database and default-handler tools, run from recording fakes first on PATH."""

import os
import subprocess
import unittest

from harness import E2ETestCase, binary, copy_program, wait_for

ENTRY = "tavro-handler.desktop"
MIME = "x-scheme-handler/tavro"

FAKE = """#!/bin/sh
# Waits while the gate file exists, so a test can hold the tool in the middle of its run.
while [ -e "%(gate)s" ]; do sleep 0.05; done
printf '%%s\\0' "$(basename "$0")" "$@" >> "%(log)s"
printf '\\n' >> "%(log)s"
"""


def fresh_entry(program):
    return ("[Desktop Entry]\nType=Application\nName=Tavro\nExec=\"%s\" %%u\nTerminal=false\n"
            "MimeType=x-scheme-handler/tavro\nNoDisplay=true\n" % program)


class SchemeRegistrationTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.tools = os.path.join(self.home.root, "tools")
        os.makedirs(self.tools)
        self.log = os.path.join(self.home.root, "tools.log")
        self.gate = os.path.join(self.home.root, "gate")
        for tool in ("update-desktop-database", "xdg-mime"):
            path = os.path.join(self.tools, tool)
            with open(path, "w") as f:
                f.write(FAKE % {"gate": self.gate, "log": self.log})
            os.chmod(path, 0o755)
        self.apps = os.path.join(self.home.data, "applications")
        self.entry = os.path.join(self.apps, ENTRY)

    def env(self):
        return {"PATH": self.tools + os.pathsep + os.environ["PATH"]}

    def runs(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, "rb") as f:
            return [line.rstrip(b"\0").decode().split("\0") for line in f.read().split(b"\0\n") if line]

    def start(self, program=None, count=2):
        """Runs the program until both tools have run `count` runs in all, then stops it."""
        client, _ = self.launch_window(env=self.env(), program=program)
        wait_for(lambda: len(self.runs()) >= count, 30, "%d desktop tool runs" % count)
        self.stop(client)

    def read_entry(self):
        with open(self.entry, encoding="utf-8") as f:
            return f.read()

    def tool_runs(self, times):
        return [["update-desktop-database", self.apps], ["xdg-mime", "default", ENTRY, MIME]] * times

    def test_fresh_entry_then_unchanged_start(self):
        self.start()
        self.assertEqual(self.read_entry(), fresh_entry(binary()))
        self.assertEqual(self.runs(), self.tool_runs(1))
        # Unchanged: not written again, yet both tools run again.
        os.utime(self.entry, (1000000000, 1000000000))
        self.start(count=4)
        self.assertEqual(os.stat(self.entry).st_mtime, 1000000000)
        self.assertEqual(self.read_entry(), fresh_entry(binary()))
        self.assertEqual(self.runs(), self.tool_runs(2))

    def test_repairs(self):
        os.makedirs(self.apps)
        cases = [
            ("MimeType without the scheme",
             "[Desktop Entry]\nType=Application\nName=Tavro\nExec=\"%s\" %%u\nMimeType=text/html;\n" % binary(),
             "[Desktop Entry]\nType=Application\nName=Tavro\nExec=\"%s\" %%u\n"
             "MimeType=x-scheme-handler/tavro;text/html;\n" % binary()),
            ("Exec of an old location, comments",
             "# mine\n[Desktop Entry]\nName = Tavro\nExec=\"/old/tavro\" %u\n;x\nMimeType=x-scheme-handler/tavro\n"
             "X-Extra=1\n\n[Desktop Action a]\nExec=a\n",
             "[Desktop Entry]\nName=Tavro\nExec=\"%s\" %%u\nMimeType=x-scheme-handler/tavro\nX-Extra=1\n\n"
             "[Desktop Action a]\nExec=a\n" % binary()),
            ("not INI", "garbage without structure\n", fresh_entry(binary())),
            ("no [Desktop Entry]", "[Something]\nExec=x\n", "[Something]\nExec=x\n"),
        ]
        for n, (name, before, after) in enumerate(cases, 1):
            with self.subTest(name):
                with open(self.entry, "w", encoding="utf-8") as f:
                    f.write(before)
                self.start(count=2 * n)
                self.assertEqual(self.read_entry(), after)
                self.assertEqual(self.runs(), self.tool_runs(n))

    def test_program_path_with_a_quote_and_a_dollar_sign(self):
        folder = os.path.join(self.home.root, 'odd "dir" $HOME %u')
        program = copy_program(folder)
        self.start(program=program)
        escaped = program.replace('"', '\\\\"').replace("$", "\\\\$").replace("%", "%%")
        self.assertEqual(self.read_entry(), fresh_entry(escaped))
        done = subprocess.run(["desktop-file-validate", self.entry], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_window_does_not_wait_for_the_desktop_tools(self):
        open(self.gate, "w").close()
        client, wid = self.launch_window(env=self.env())
        # The window is up while the database tool is still held at the gate.
        self.assertEqual(self.runs(), [])
        self.assertTrue(os.path.exists(self.entry))
        os.remove(self.gate)
        wait_for(lambda: self.runs() == self.tool_runs(1), 30, "both tools, in order")
        self.assertTrue(client.running())


if __name__ == "__main__":
    unittest.main()
