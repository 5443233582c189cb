"""The system facts every page finds, the page's locale, and a restart asked for by the page."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

from harness import DEV_ORIGIN, ENGINE_FILE, E2ETestCase, binary, copy_program, wait_for

FACTS_PAGE = """<!DOCTYPE html><script>
const facts = window.__BRIDGE_OS_PLUGIN_INTERNALS__;
const d = Object.getOwnPropertyDescriptor(window, "__BRIDGE_OS_PLUGIN_INTERNALS__");
const call = cmd => window.__BRIDGE_INTERNALS__.invoke(cmd, {}).then(v => ({ok: v}), e => ({error: e}));
Promise.all([call("plugin:os|locale"), call("plugin:os|version"), call("plugin:os|arch")]).then(
  ([locale, version, arch]) => fetch("/report/facts", {method: "POST", body: JSON.stringify({
    facts, locked: [d.writable, d.enumerable, d.configurable], locale, version, arch})}));
</script>"""

# Asks for a restart once the test says so (the server answers "go" once).
RESTART_PAGE = """<!DOCTYPE html><script>
fetch("/report/loaded", {method: "POST", body: JSON.stringify(location.href)});
const poll = setInterval(() => fetch("/go").then(r => r.text()).then(t => {
  if (t !== "go") return;
  clearInterval(poll);
  window.__BRIDGE_INTERNALS__.invoke("plugin:process|restart", {}).then(
    v => fetch("/report/answer", {method: "POST", body: JSON.stringify({ok: v})}),
    e => fetch("/report/answer", {method: "POST", body: JSON.stringify({error: e})}));
}), 100);
</script>"""


def write_script(path, body):
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)


def release_files_version():
    """What /etc/os-release gives this machine (a distribution the client knows, here Debian)."""
    with open("/etc/os-release") as f:
        values = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
    parts = values["VERSION_ID"].strip('"').split(".")
    return ".".join((parts + ["0", "0"])[:3])


class OsFactsTest(E2ETestCase):
    serve = True

    def fake_tools(self, lsb_output, gate=None):
        """lsb_release, getconf and uname first on PATH, each noting its arguments; with
        `gate`, lsb_release answers only once that file exists."""
        bin_dir = os.path.join(self.home.root, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        self.runs = os.path.join(self.home.root, "runs")
        wait = 'while [ ! -e "%s" ]; do sleep 0.05; done\n' % gate if gate else ""
        write_script(os.path.join(bin_dir, "lsb_release"),
                     'echo "lsb_release $*" >> "%s"\n%sprintf "%%b" "%s"\n' % (self.runs, wait, lsb_output))
        write_script(os.path.join(bin_dir, "getconf"), 'echo "getconf $*" >> "%s"\necho 64\n' % self.runs)
        write_script(os.path.join(bin_dir, "uname"), 'echo "uname $*" >> "%s"\necho x86_64\n' % self.runs)
        return {"PATH": bin_dir + os.pathsep + os.environ["PATH"]}

    def ran(self):
        with open(self.runs) as f:
            return sorted(f.read().splitlines())

    def test_facts_locale_and_the_facts_that_are_not_commands(self):
        env = self.fake_tools("Distributor ID:\\tUbuntu\\nRelease:\\t22.04\\nCodename:\\tjammy\\n")
        env.update(LANGUAGE="de_DE:en_US", LANG="en_US.UTF-8", LC_ALL="", LC_MESSAGES="")
        self.launch_window("--url", self.server.page("/facts", FACTS_PAGE), env=env)
        report = self.server.wait_report("facts")
        self.assertEqual(report["facts"], {"eol": "\n", "os_type": "linux", "platform": "linux",
                                           "family": "unix", "version": "22.4.0", "arch": "x86_64",
                                           "exe_extension": ""})
        self.assertEqual(report["locked"], [False, False, False])
        self.assertEqual(report["locale"], {"ok": "de-DE"})
        self.assertEqual(report["version"], {"error": "Command version not found"})
        self.assertEqual(report["arch"], {"error": "Command arch not found"})
        # getconf and uname run once the version is handed over, so maybe after the page.
        wait_for(lambda: len(self.ran()) == 3, 30, "getconf and uname to run")
        self.assertEqual(self.ran(), ["getconf LONG_BIT", "lsb_release -a", "uname -m"])

    def test_without_any_locale_variable_the_locale_is_null(self):
        env = self.fake_tools("Distributor ID:\\tArch\\nRelease:\\trolling\\n")
        env.update(LANGUAGE="", LC_ALL="", LC_MESSAGES="", LANG="")
        self.launch_window("--url", self.server.page("/facts", FACTS_PAGE), env=env)
        report = self.server.wait_report("facts")
        self.assertEqual(report["locale"], {"ok": None})
        self.assertEqual(report["facts"]["version"], "Rolling Release")

    def test_a_hanging_lsb_release_holds_back_neither_the_page_nor_a_later_launch(self):
        gate = os.path.join(self.home.root, "gate")  # made only at the end: lsb_release hangs
        self.addCleanup(lambda: open(gate, "w").close())
        env = self.fake_tools("Distributor ID:\\tDebian\\nRelease:\\t12.4\\n", gate=gate)
        bus = self.session_bus()
        first = self.launch("--url", self.server.page("/facts", FACTS_PAGE), env=env, bus=bus)
        report = self.server.wait_report("facts")
        self.assertEqual(report["facts"]["version"], release_files_version())
        # Still waiting for lsb_release, and getconf and uname wait behind it.
        wait_for(lambda: os.path.exists(self.runs), 30, "lsb_release to start")
        self.assertEqual(self.ran(), ["lsb_release -a"])
        wait_for(lambda: self.name_owner(bus), 30, "the first launch to own its bus name")
        later = self.launch("--url", DEV_ORIGIN + "/other", env=env, bus=bus)
        self.assertEqual(later.wait_exit(30), 0)
        self.assertTrue(first.running())
        self.assertEqual(len(self.display.toplevel_windows()), 1)

    def name_owner(self, bus):
        done = subprocess.run(
            ["dbus-send", "--bus=" + bus.address, "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner",
             "string:app.tavro.desktop.SingleInstance"], capture_output=True, text=True)
        return done.returncode == 0


class RestartTest(E2ETestCase):
    serve = True

    def setUp(self):
        super().setUp()
        self.go = 0  # restarts the test allows
        self.url = self.server.page("/restart", RESTART_PAGE)
        self.server.routes["/go"] = self.answer_go
        self.bus = self.session_bus()

    def answer_go(self, request):
        word = b"no"
        if self.go > 0:
            self.go -= 1
            word = b"go"
        return 200, {"Content-Type": "text/plain"}, word

    def loads(self):
        return len([r for r in self.server.requests if r.path == "/restart"])

    def call_bus(self, method, arg):
        done = subprocess.run(
            ["dbus-send", "--bus=" + self.bus.address, "--print-reply=literal",
             "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus." + method,
             "string:" + arg], capture_output=True, text=True)
        return done.stdout.strip().split()[-1] if done.returncode == 0 else None

    def name_owner_pid(self):
        """The process that owns the single-instance name, or None."""
        owner = self.call_bus("GetNameOwner", "app.tavro.desktop.SingleInstance")
        return int(self.call_bus("GetConnectionUnixProcessID", owner)) if owner else None

    @staticmethod
    def command_line(pid):
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().split(b"\0")[:-1]

    def private_copy(self):
        """A copy of the program (with its engine) in a folder of its own, which the test may change."""
        folder = tempfile.mkdtemp(prefix="tavro-program-")
        self.addCleanup(shutil.rmtree, folder, True)
        return copy_program(folder)

    def restart(self, client):
        """Lets the page ask for a restart and waits for this client to end."""
        wait_for(lambda: self.name_owner_pid() == client.proc.pid, 60, "the client to own the bus name")
        loads = self.loads()
        self.go = 1
        self.assertEqual(client.wait_exit(60), 0)
        return loads

    def test_relaunch_with_the_same_arguments_owns_the_bus_name(self):
        first = self.launch("--url", self.url, bus=self.bus, env={"LD_PRELOAD": "libm.so.6"})
        loads = self.restart(first)
        wait_for(lambda: self.loads() > loads, 60, "the page to load in the relaunched client")
        pid = wait_for(self.name_owner_pid, 30, "a client owning the bus name")
        self.assertNotEqual(pid, first.proc.pid)
        self.assertEqual(self.command_line(pid), [binary().encode(), b"--url", self.url.encode()])
        # The environment it was started with, LD_PRELOAD as the user set it.
        with open("/proc/%d/environ" % pid, "rb") as f:
            self.assertIn(b"LD_PRELOAD=libm.so.6", f.read().split(b"\0"))

    def test_a_program_file_replaced_while_running_is_the_one_started(self):
        program = self.private_copy()
        first = self.launch("--url", self.url, bus=self.bus, program=program)
        wait_for(lambda: self.loads(), 60, "the first load")
        # What a package update does: a new file in place of the running one.
        shutil.copy2(program, program + ".new")
        os.replace(program + ".new", program)
        self.assertTrue(os.readlink("/proc/%d/exe" % first.proc.pid).endswith(" (deleted)"))
        loads = self.restart(first)
        wait_for(lambda: self.loads() > loads, 60, "the page to load in the relaunched client")
        pid = wait_for(self.name_owner_pid, 30, "a client owning the bus name")
        self.assertEqual(self.command_line(pid), [program.encode(), b"--url", self.url.encode()])
        self.assertEqual(os.readlink("/proc/%d/exe" % pid), program)

    def test_a_program_file_that_cannot_start_is_logged_and_the_client_ends(self):
        program = self.private_copy()
        first = self.launch("--url", self.url, bus=self.bus, program=program)
        wait_for(lambda: self.loads(), 60, "the first load")
        os.chmod(program, stat.S_IRUSR | stat.S_IWUSR)
        self.restart(first)
        line = "failed to restart app: Permission denied (os error 13)"
        self.assertIn(line, first.stdout)
        with open(self.home.app_data("logs", "app.log"), encoding="utf-8") as log:
            records = [l for l in log.read().splitlines() if line in l]
        self.assertEqual(len(records), 1, records)
        self.assertIn("[ERROR]", records[0])
        self.assertIsNone(self.name_owner_pid())

    def test_a_missing_engine_is_logged_and_nothing_is_started(self):
        program = self.private_copy()
        first = self.launch("--url", self.url, bus=self.bus, program=program)
        wait_for(lambda: self.loads(), 60, "the first load")
        engine = os.path.join(os.path.dirname(program), ENGINE_FILE)
        os.remove(engine)
        loads = self.loads()
        self.restart(first)
        line = "failed to restart app: failed to load %s: No such file or directory (os error 2)" % engine
        self.assertIn(line, first.stdout)
        self.assertIsNone(self.name_owner_pid())
        self.assertEqual(self.loads(), loads)


if __name__ == "__main__":
    unittest.main()
