"""Leaving the web view: links the page's user clicks, addresses a frame tries to open,
the page's open_url and reveal_item_in_dir calls, as the desktop sees them. Desktop
launchers are recording scripts first on PATH; the file manager and the desktop portal are
python3-dbusmock services on the program's session bus."""

import json
import os
import signal
import stat
import subprocess
import sys
import unittest

from harness import DEV_ORIGIN, E2ETestCase, wait_for

LAUNCHERS = ["xdg-open", "gio", "gnome-open", "kde-open6", "kde-open5", "kde-open"]

# Records "name\x1farg\x1farg..." in one write, and its LD_PRELOAD, then exits with the
# status in its mode file (0 when there is none) or, for "run", keeps running until the test
# ends it.
LAUNCHER_SCRIPT = """#!/bin/sh
line=%(name)s
for a in "$@"; do line="$line$(printf '\\037')$a"; done
printf '%%s\\n' "$line" >> '%(dir)s/calls'
printf '%%s\\n' "${LD_PRELOAD-unset}" >> '%(dir)s/preloads'
mode=$(/bin/cat '%(dir)s/mode-%(name)s' 2>/dev/null || echo 0)
case "$mode" in run) exec /bin/sleep 600;; *) exit "$mode";; esac
"""

# The page runs what the test queues at /control: real clicks land on its links, and
# "invoke" steps call commands and report their outcomes.
START_PAGE = """<!DOCTYPE html><style>a { display: block; height: 60px; font-size: 30px; }</style>
<a id="public" href="/pricing?plan=team#faq">public</a>
<a id="outside" href="https://example.com/docs?a=1&amp;b=%20#part">outside</a>
<a id="mail" href="mailto:team@example.com?subject=Hello%20Tavro">mail</a>
<a id="blank" href="https://example.com/blank?x=1#y" target="_blank">blank</a>
<script>
const bridge = window.__BRIDGE_INTERNALS__;
const post = (name, value) => fetch("/report/" + name, {method: "POST", body: JSON.stringify(value)});
const rects = {};
for (const a of document.querySelectorAll("a")) {
  const r = a.getBoundingClientRect();
  rects[a.id] = [Math.round(r.left + 20), Math.round(r.top + r.height / 2)];
}
post("layout", rects);
let ticks = 0;
setInterval(async () => {
  ticks += 1;
  const step = await (await fetch("/control")).json();
  if (!step) return;
  if (step.frame) {
    const frame = document.createElement("iframe");
    frame.src = step.frame;
    document.body.appendChild(frame);
  }
  const out = {href: location.href, ticks};
  for (const [name, cmd, args] of step.invoke || [])
    out[name] = await bridge.invoke(cmd, args).then(v => ({ok: v}), e => ({error: e}));
  post(step.report, out);
}, 100);
</script>"""

# A frame of another origin tries addresses the desktop must never be handed, then one it
# may; hand-offs keep their order, so once that one arrives the others would have too.
FRAME_PAGE = """<!DOCTYPE html><script>
const tries = ["file:///etc/passwd", "data:text/html,<p>x</p>", "smb://server/share",
               "x-custom-handler:run", "about:blank#x", "https://example.com/after-frame"];
let at = 0;
function next() {
  if (at >= tries.length) return;
  const f = document.createElement("iframe");
  document.body.appendChild(f);
  f.src = tries[at++];
  setTimeout(next, 200);
}
window.onload = next;
</script><body></body>"""


class FakeLaunchers:
    def __init__(self, root):
        self.dir = os.path.join(root, "launchers")
        os.makedirs(self.dir)
        for name in LAUNCHERS:
            path = os.path.join(self.dir, name)
            with open(path, "w") as f:
                f.write(LAUNCHER_SCRIPT % {"name": name, "dir": self.dir})
            os.chmod(path, stat.S_IRWXU)

    def path(self):
        return self.dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")

    def modes(self, **modes):
        """Exit status or "run" per launcher (underscores for dashes); unnamed ones exit 0."""
        for name in LAUNCHERS:
            mode = modes.get(name.replace("-", "_"), 0)
            with open(os.path.join(self.dir, "mode-" + name), "w") as f:
                f.write(str(mode))

    def calls(self):
        try:
            with open(os.path.join(self.dir, "calls")) as f:
                return [line.rstrip("\n").split("\x1f") for line in f]
        except FileNotFoundError:
            return []

    def preloads(self):
        with open(os.path.join(self.dir, "preloads")) as f:
            return [line.rstrip("\n") for line in f]

    def wait_calls(self, count, timeout=15):
        return wait_for(lambda: self.calls() if len(self.calls()) >= count else None, timeout,
                        "%d launcher calls (have %s)" % (count, self.calls()))


def process_children(pid):
    """(pid, state, name) of each child of `pid`."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        if int(fields[1]) == pid:
            out.append((int(entry), fields[0], name))
    return out


def threads_named(pid, prefix):
    names = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return [n for n in names if n.startswith(prefix)]


class LinkRoutingAndOpenUrlTest(E2ETestCase):
    serve = True

    def setUp(self):
        super().setUp()
        self.launchers = FakeLaunchers(self.home.root)
        self.steps = []
        self.server.routes["/control"] = lambda request: (
            200, {"Content-Type": "application/json", "Cache-Control": "no-store"},
            json.dumps(self.steps.pop(0) if self.steps else None).encode())

    def step(self, report, invoke=(), frame=None):
        self.steps.append({"report": report, "invoke": list(invoke), "frame": frame})
        return self.server.wait_report(report, 30)

    def click(self, wid, at, *modifiers):
        args = ["xdotool", "mousemove", "--window", str(wid), str(at[0]), str(at[1])]
        for key in modifiers:
            args += ["keydown", key]
        args += ["click", "1"]
        for key in modifiers:
            args += ["keyup", key]
        self.display.run(*args)

    def test_links_frames_and_open_url_reach_the_desktop_as_they_should(self):
        frame = self.server.page("/frame", FRAME_PAGE).replace("localhost", "127.0.0.1")
        start = self.server.page("/start", START_PAGE)
        bus = self.session_bus()
        client, wid = self.launch_window("--url", start, env={"PATH": self.launchers.path()}, bus=bus)
        layout = self.server.wait_report("layout", 60)
        launchers = self.launchers

        # The first launcher fails, the second takes the address, whole.
        launchers.modes(xdg_open=4)
        expected = []
        for link, address in (("public", DEV_ORIGIN + "/pricing?plan=team#faq"),
                              ("outside", "https://example.com/docs?a=1&b=%20#part"),
                              ("mail", "mailto:team@example.com?subject=Hello%20Tavro"),
                              ("blank", "https://example.com/blank?x=1#y")):
            with self.subTest(link=link):
                self.click(wid, layout[link])
                expected += [["xdg-open", address], ["gio", "open", address]]
                self.assertEqual(launchers.wait_calls(len(expected)), expected)
        # Nothing the client or the web engine starts gets an LD_PRELOAD the user did not set.
        engine = [pid for pid, _, name in process_children(client.program_pid()) if name.startswith("WebKit")]
        self.assertTrue(engine)
        for pid in engine:
            with open("/proc/%d/environ" % pid, "rb") as f:
                variables = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
            self.assertNotIn(b"LD_PRELOAD", variables)
        self.assertEqual(set(launchers.preloads()), {"unset"})

        # A new-window click without target goes the same way when Ctrl is held.
        self.click(wid, layout["outside"], "ctrl")
        expected += [["xdg-open", "https://example.com/docs?a=1&b=%20#part"],
                     ["gio", "open", "https://example.com/docs?a=1&b=%20#part"]]
        self.assertEqual(launchers.wait_calls(len(expected)), expected)

        # The frame's file:, data:, share and custom-scheme addresses start nothing.
        self.step("frame", frame=frame)
        expected += [["xdg-open", "https://example.com/after-frame"],
                     ["gio", "open", "https://example.com/after-frame"]]
        self.assertEqual(launchers.wait_calls(len(expected)), expected)

        # The view never left the page.
        still = self.step("still-here")
        self.assertEqual(still["href"], start)
        self.assertFalse([r for r in self.server.requests if r.path.startswith("/pricing")])

        # open_url: the scope's texts, nothing launched for a refusal.
        answers = self.step("open-url", [
            ["allowed", "plugin:opener|open_url", {"url": "https://example.com/ok?q=1#f"}],
            ["capitals", "plugin:opener|open_url", {"url": "HTTPS://example.com/"}],
            ["file", "plugin:opener|open_url", {"url": "file:///etc/passwd"}],
            ["script", "plugin:opener|open_url", {"url": "javascript:alert(1)"}],
            ["program", "plugin:opener|open_url", {"url": "https://example.com/", "with": "firefox"}],
            ["inApp", "plugin:opener|open_url", {"url": "https://example.com/", "with": "inAppBrowser"}],
            ["nullWith", "plugin:opener|open_url", {"url": "tel:+15550100", "with": None}],
            ["nul", "plugin:opener|open_url", {"url": "https://example.com/a\u0000b"}],
            ["noUrl", "plugin:opener|open_url", {}],
        ])
        self.assertEqual(answers["allowed"], {"ok": None})
        self.assertEqual(answers["capitals"], {"error": "Not allowed to open url HTTPS://example.com/"})
        self.assertEqual(answers["file"], {"error": "Not allowed to open url file:///etc/passwd"})
        self.assertEqual(answers["script"], {"error": "Not allowed to open url javascript:alert(1)"})
        self.assertEqual(answers["program"],
                         {"error": "Not allowed to open url https://example.com/ with firefox"})
        self.assertEqual(answers["inApp"],
                         {"error": "Not allowed to open url https://example.com/ with inAppBrowser"})
        self.assertEqual(answers["nullWith"], {"ok": None})
        self.assertEqual(answers["nul"], {"error": "Invalid argument (os error 22)"})
        self.assertEqual(answers["noUrl"], {"error": "invalid args `url` for command `open_url`: "
                                                     "command open_url missing required key url"})
        expected += [["xdg-open", "https://example.com/ok?q=1#f"],
                     ["gio", "open", "https://example.com/ok?q=1#f"],
                     ["xdg-open", "tel:+15550100"], ["gio", "open", "tel:+15550100"]]
        self.assertEqual(launchers.wait_calls(len(expected)), expected)

        # Every launcher failing: the first failure, named.
        launchers.modes(xdg_open=4, gio=4, gnome_open=4, kde_open6=4, kde_open5=4, kde_open=4)
        failed = self.step("all-fail", [["fail", "plugin:opener|open_url", {"url": "https://example.com/f"}]])
        self.assertEqual(failed["fail"], {"error": 'Launcher "xdg-open" "https://example.com/f" failed with 1024'})
        self.assertEqual(len(launchers.calls()), len(expected) + 6)
        expected = launchers.calls()

        # A launcher that keeps running has taken the address: nothing else is tried, and
        # it is released when it ends, leaving neither zombie nor waiting thread.
        launchers.modes(xdg_open="run")
        running = self.step("running", [["run", "plugin:opener|open_url", {"url": "https://example.com/r"}]])
        self.assertEqual(running["run"], {"ok": None})
        self.assertEqual(launchers.calls(), expected + [["xdg-open", "https://example.com/r"]])
        pid = client.proc.pid
        # It runs until it is ended here, so the answer came while it ran.
        launcher = [c[0] for c in process_children(pid) if c[2] == "sleep"]
        self.assertEqual(len(launcher), 1, "answered after the launcher ended")
        os.kill(launcher[0], signal.SIGTERM)
        wait_for(lambda: not [c for c in process_children(pid) if c[2] == "sleep"], 10,
                 "the running launcher to end")
        wait_for(lambda: not threads_named(pid, "open-launcher"), 5, "the reaper threads to end")
        self.assertEqual([c for c in process_children(pid) if c[1] == "Z"], [])
        self.assertTrue(client.running())


MOCKS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mocks")


def mock_python():
    """An interpreter that has python3-dbusmock (Debian's, when tests run under another)."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if subprocess.run([candidate, "-c", "import dbusmock"], capture_output=True).returncode == 0:
            return candidate
    raise unittest.SkipTest("python3-dbusmock is not installed (scripts/install-deps installs it)")


def json_lines(path):
    try:
        with open(path) as f:
            return [json.loads(line) for line in f]
    except FileNotFoundError:
        return []


class RevealTest(E2ETestCase):
    serve = True

    def start_mock(self, bus, template, **parameters):
        proc = subprocess.Popen([mock_python(), "-m", "dbusmock", "--template", os.path.join(MOCKS, template),
                                 "-p", json.dumps(parameters)],
                                env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.address),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.terminate)

    def test_reveal_item_in_dir_against_the_file_manager_and_the_portal(self):
        bus = self.session_bus()
        shown_log = os.path.join(self.home.root, "shown")
        fail_flag = os.path.join(self.home.root, "file-manager-fails")
        opened_log = os.path.join(self.home.root, "opened")
        self.start_mock(bus, "file_manager.py", log=shown_log, fail=fail_flag)
        self.start_mock(bus, "portal.py", log=opened_log)

        files = os.path.join(self.home.root, "files")
        os.makedirs(os.path.join(files, "real dir"))
        named = os.path.join(files, "a b \u00e9#?.txt")
        open(named, "w").close()
        os.symlink(os.path.join(files, "real dir"), os.path.join(files, "link"))
        fifo = os.path.join(files, "pipe")
        os.mkfifo(fifo)

        page = self.server.page("/reveal", """<!DOCTYPE html><script>
const bridge = window.__BRIDGE_INTERNALS__;
const call = args => bridge.invoke("plugin:opener|reveal_item_in_dir", args).then(v => ({ok: v}), e => ({error: e}));
setInterval(async () => {
  const step = await (await fetch("/control")).json();
  if (step) fetch("/report/" + step.report, {method: "POST", body: JSON.stringify(await call(step.args))});
}, 100);
</script>""")
        steps = []
        self.server.routes["/control"] = lambda request: (
            200, {"Content-Type": "application/json", "Cache-Control": "no-store"},
            json.dumps(steps.pop(0) if steps else None).encode())

        def reveal(report, args):
            steps.append({"report": report, "args": args})
            return self.server.wait_report(report, 30)

        self.launch_window("--url", page, bus=bus)
        # Canonical paths as percent-encoded file URLs, symbolic links followed.
        self.assertEqual(reveal("two", {"paths": [named, os.path.join(files, "link", "..", "link")]}),
                         {"ok": None})
        real = os.path.realpath(files)
        self.assertEqual(json_lines(shown_log), [[["file://" + real + "/a%20b%20%C3%A9%23%3F.txt",
                                                   "file://" + real + "/real%20dir"], ""]])
        self.assertEqual(reveal("none", {"paths": []}), {"ok": None})
        self.assertEqual(json_lines(shown_log)[-1], [[], ""])
        # A path that is not there fails before any bus call.
        self.assertEqual(reveal("missing", {"paths": [named, os.path.join(files, "gone")]}),
                         {"error": "No such file or directory (os error 2)"})
        self.assertEqual(len(json_lines(shown_log)), 2)

        # No file manager to take them: the portal opens the first item's folder, from a
        # descriptor that only names the file (O_PATH), so a FIFO cannot block the open.
        open(fail_flag, "w").close()
        self.assertEqual(reveal("fallback", {"paths": [fifo, named]}), {"ok": None})
        [(parent, target, flags, options)] = json_lines(opened_log)
        self.assertEqual((parent, target, options), ("", os.path.realpath(fifo), 0))
        self.assertTrue(flags & os.O_PATH, "opened with O_PATH")
        # With nothing to show, the file manager's own error is the answer.
        self.assertEqual(reveal("empty-error", {"paths": []}),
                         {"error": "GDBus.Error:org.example.Failed: no file manager here"})
        self.assertEqual(len(json_lines(opened_log)), 1)


if __name__ == "__main__":
    unittest.main()
