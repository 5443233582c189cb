"""What the programs around the client inherit: LD_PRELOAD exactly as the user set it, in
the programs the client starts itself (version detection, the desktop's tools), in the web
engine's processes and in what a library starts for it (with no session bus, GIO's
dbus-launch and the bus daemon it leaves behind)."""

import os
import signal
import uuid
import unittest

from harness import E2ETestCase, wait_for

# Records its name and LD_PRELOAD, then answers as the real tool would.
RECORDER = """#!/bin/sh
printf '%%s %%s\\n' "$(basename "$0")" "${LD_PRELOAD-unset}" >> '%(log)s'
%(answer)s
"""
TOOLS = {
    "lsb_release": "printf 'Distributor ID:\\tDebian\\nRelease:\\t12\\n'",
    "getconf": "echo 64",
    "uname": "echo x86_64",
    "update-desktop-database": "",
    "xdg-mime": "",
}
USER_PRELOAD = "libm.so.6"


def environ_of(pid):
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            return dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
    except OSError:
        return None


def name_of(pid):
    with open("/proc/%d/comm" % pid) as f:
        return f.read().strip()


class ChildEnvironmentTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.tools = os.path.join(self.home.root, "tools")
        os.makedirs(self.tools)
        self.log = os.path.join(self.home.root, "tools.log")
        for name, answer in TOOLS.items():
            path = os.path.join(self.tools, name)
            with open(path, "w") as f:
                f.write(RECORDER % {"log": self.log, "answer": answer})
            os.chmod(path, 0o755)
        # Tells this test's processes apart from everything else on the machine.
        self.mark = uuid.uuid4().hex.encode()
        self.addCleanup(self.kill_marked)

    def marked(self):
        """(pid, name, environment) of every process started under this test's mark."""
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit() and int(entry) != os.getpid():
                env = environ_of(int(entry))
                if env and env.get(b"TAVRO_E2E_MARK") == self.mark:
                    try:
                        found.append((int(entry), name_of(int(entry)), env))
                    except OSError:
                        pass
        return found

    def kill_marked(self):
        # The bus daemon that dbus-launch leaves behind outlives the client.
        for pid, _, _ in self.marked():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def recorded(self):
        if not os.path.exists(self.log):
            return {}
        with open(self.log) as f:
            return dict(line.rstrip("\n").split(" ", 1) for line in f)

    def test_every_child_sees_ld_preload_as_the_user_set_it(self):
        env = {"PATH": self.tools + os.pathsep + os.environ["PATH"], "LD_PRELOAD": USER_PRELOAD,
               "TAVRO_E2E_MARK": self.mark.decode()}
        self.launch_window(env=env, no_bus=True)
        wait_for(lambda: set(self.recorded()) == set(TOOLS), 30, "every tool to run")
        self.assertEqual(self.recorded(), {name: USER_PRELOAD for name in TOOLS})

        names = lambda: {name for _, name, _ in self.marked()}
        wait_for(lambda: {"dbus-daemon", "WebKitWebProces", "WebKitNetworkPr"} <= names(), 30,
                 "the bus daemon and the web engine's processes")
        seen = {name: env.get(b"LD_PRELOAD") for _, name, env in self.marked()}
        self.assertEqual(set(seen.values()), {USER_PRELOAD.encode()}, seen)


if __name__ == "__main__":
    unittest.main()
