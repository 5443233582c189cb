"""One client per session bus: a later launch hands its command line to the running client
and ends before it opens anything; URLs of the tavro scheme reach the page; the bus name
answers only what it should and is free again after exit."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from harness import ENGINE_FILE, E2ETestCase, binary, wait_for

NAME = "app.tavro.desktop.SingleInstance"
PATH = "/app/tavro/desktop/SingleInstance"
INTERFACE = "org.SingleInstance.DBus"

# Reports "ready" with what get_current answers at first, then "heard-<n>" for each
# deep-link event, with what get_current answers right after it.
PAGE = """<!DOCTYPE html><script>
const bridge = window.__BRIDGE_INTERNALS__;
const report = (name, value) => fetch("/report/" + name, {method: "POST", body: JSON.stringify(value)});
const current = () => bridge.invoke("plugin:deep-link|get_current");
let heard = 0;
(async () => {
  const handler = bridge.transformCallback(async e => {
    const n = heard++;
    report("heard-" + n, {payload: e.payload, current: await current()});
  });
  await bridge.invoke("plugin:event|listen", {event: "deep-link://new-url", target: {kind: "Any"}, handler});
  report("ready", {current: await current()});
})().catch(e => report("ready", {failed: String(e)}));
</script>"""


def bus_env(bus):
    env = {k: v for k, v in os.environ.items() if not k.startswith("DBUS_")}
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    return env


def bus_tool(bus, *argv):
    return subprocess.run(argv, env=bus_env(bus), capture_output=True, text=True, timeout=30)


def name_has_owner(bus):
    return bus_tool(bus, "gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", NAME).stdout.strip()


class Monitor:
    """dbus-monitor on the test's bus: what later launches actually sent."""

    def __init__(self, bus):
        self._bus = bus
        self._proc = subprocess.Popen(["dbus-monitor", "--session", "interface='%s'" % INTERFACE],
                                      env=bus_env(bus), stdout=subprocess.PIPE, text=True)
        # Listening once it has printed the bus's greeting to it.
        self._first = self._proc.stdout.readline()

    def text(self):
        """All it saw until a call the test sends now: the bus delivers in order, so what
        was sent before shows up before that call."""
        bus_tool(self._bus, "dbus-send", "--session", "--dest=" + NAME, PATH, INTERFACE + ".EndOfWatch")
        lines = [self._first]
        for line in self._proc.stdout:
            if "member=EndOfWatch" in line:
                break
            lines.append(line)
        self._proc.terminate()
        self._proc.communicate(timeout=5)
        return "".join(lines)


class SingleInstanceTest(E2ETestCase):
    serve = True

    def start_first(self, bus, *args):
        url = self.server.page("/deep", PAGE)
        client, wid = self.launch_window("--url", url, *args, bus=bus)
        ready = self.server.wait_report("ready", 60)
        self.assertEqual(ready, {"current": None})
        return client, wid

    def test_later_launches_hand_over_and_end(self):
        bus = self.session_bus()
        first, wid = self.start_first(bus)
        self.assertEqual(name_has_owner(bus), "(true,)")

        # The later launch gets a data and cache home of its own: anything it wrote (a log,
        # a handler entry, web data) would appear there.
        other = tempfile.mkdtemp(prefix="tavro-second-")
        self.addCleanup(shutil.rmtree, other, True)
        second = self.launch(env={"XDG_DATA_HOME": other, "XDG_CACHE_HOME": other}, bus=bus)
        self.assertEqual(second.wait_exit(20), 0, second.stderr)
        self.assertEqual(os.listdir(other), [])
        self.assertEqual(second.stdout, "")
        self.assertEqual(self.display.toplevel_windows(), [wid])

        # With a deep link the page hears it and get_current answers it.
        self.assertEqual(self.launch("tavro://open/x", bus=bus).wait_exit(20), 0)
        self.assertEqual(self.server.wait_report("heard-0"),
                         {"payload": ["tavro://open/x"], "current": ["tavro://open/x"]})

        # Not deep links: two arguments, another scheme, bytes that are not text.
        for args in (("tavro://open/y", "more"), ("https://example.com/",), (b"tavro://open/\xff",)):
            self.assertEqual(self.launch(*args, bus=bus).wait_exit(20), 0, args)
        self.assertEqual(self.launch("tavro://open/z", bus=bus).wait_exit(20), 0)
        self.assertEqual(self.server.wait_report("heard-1"),
                         {"payload": ["tavro://open/z"], "current": ["tavro://open/z"]})
        # Heard once: the next deep link is the next event.
        self.assertEqual(self.launch("tavro://open/w", bus=bus).wait_exit(20), 0)
        self.assertEqual(self.server.wait_report("heard-2")["payload"], ["tavro://open/w"])
        self.assertTrue(first.running())

        # Closing the window ends the client and frees the name.
        self.display.close_window(wid)
        self.assertEqual(first.wait_exit(20), 0)
        self.assertEqual(name_has_owner(bus), "(false,)")

    def test_what_a_later_launch_sends(self):
        bus = self.session_bus()
        self.start_first(bus)
        monitor = Monitor(bus)
        gone = tempfile.mkdtemp(prefix="tavro-cwd-")
        # The working directory is removed after the launch has moved into it.
        second = self.launch("caf\u00e9", b"\xff-x", bus=bus, cwd=gone, preexec_fn=lambda: os.rmdir(gone))
        self.assertEqual(second.wait_exit(20), 0, second.stderr)
        text = monitor.text()
        self.assertIn("member=ExecuteCallback", text)
        call = text[text.index("member=ExecuteCallback"):]
        self.assertRegex(call, r'array \[\s*string "[^"]*/tavro"\s*string "caf\u00e9"\s*string "\ufffd-x"\s*\]'
                               r'\s*string ""')

    def test_bus_answers_and_refusals(self):
        bus = self.session_bus()
        first, _ = self.start_first(bus)
        xml = bus_tool(bus, "gdbus", "introspect", "--session", "--dest", NAME, "--object-path", PATH,
                       "--xml").stdout
        self.assertIn('  <interface name="org.SingleInstance.DBus">\n'
                      '    <method name="ExecuteCallback">\n'
                      '      <arg name="argv" type="as" direction="in"/>\n'
                      '      <arg name="cwd" type="s" direction="in"/>\n'
                      '    </method>\n'
                      '  </interface>\n', xml)
        send = ["dbus-send", "--session", "--print-reply", "--dest=" + NAME, PATH]
        for body in (["int32:42"], ["array:string:tavro,tavro://open/bad"],
                     ["string:/", "array:string:tavro,tavro://open/bad"]):
            done = bus_tool(bus, *send, INTERFACE + ".ExecuteCallback", *body)
            self.assertNotEqual(done.returncode, 0, body)
            self.assertIn("Error org.freedesktop.DBus.Error.InvalidArgs", done.stderr, body)
        done = bus_tool(bus, *send, INTERFACE + ".Other", "string:x")
        self.assertIn("Error org.freedesktop.DBus.Error.UnknownMethod", done.stderr)
        self.assertEqual(bus_tool(bus, *send, "org.freedesktop.DBus.Peer.Ping").returncode, 0)

        # Still serving: a well-formed call goes through to the page, as its first event.
        done = bus_tool(bus, *send, INTERFACE + ".ExecuteCallback", "array:string:tavro,tavro://open/ok",
                        "string:/")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.server.wait_report("heard-0")["payload"], ["tavro://open/ok"])
        self.assertTrue(first.running())

    def test_a_later_launch_to_a_stopped_client_says_only_what_it_knows(self):
        bus = self.session_bus()
        first, _ = self.start_first(bus)
        os.kill(first.proc.pid, signal.SIGSTOP)
        try:
            # The name is still held, so the call is queued for a client that does not answer
            # within the bus library's default time limit (25 s).
            second = self.launch("tavro://open/late", env={"LC_ALL": "C.UTF-8"}, bus=bus)
            status = second.wait_exit(25 + 20)
        finally:
            os.kill(first.proc.pid, signal.SIGCONT)
        self.assertNotEqual(status, 0)
        # The call was delivered; only its answer is missing, so nothing says it failed.
        self.assertNotIn("failed to forward", second.stderr)
        self.assertEqual(second.stderr, "error while running Tavro desktop application: "
                                        "the running instance did not answer in time; it may still act on this launch\n")
        self.assertEqual(second.stdout, "")
        # Running again, the client acts on that link once: the next launch's link is the next
        # event, and the client still holds the name.
        self.assertEqual(self.server.wait_report("heard-0")["payload"], ["tavro://open/late"])
        self.assertEqual(self.launch("tavro://open/after", bus=bus).wait_exit(20), 0)
        self.assertEqual(self.server.wait_report("heard-1")["payload"], ["tavro://open/after"])
        self.assertTrue(first.running())

    def test_a_later_launch_never_loads_the_engine(self):
        # A copy of the program without the engine library beside it: any launch that
        # tried to load the engine would fail.
        folder = tempfile.mkdtemp(prefix="tavro-front-")
        self.addCleanup(shutil.rmtree, folder, True)
        program = os.path.join(folder, "tavro")
        shutil.copy2(binary(), program)
        bus = self.session_bus()
        self.start_first(bus)
        second = self.launch("tavro://open/front", bus=bus, program=program)
        self.assertEqual(second.wait_exit(20), 0, second.stderr)
        self.assertEqual(self.server.wait_report("heard-0")["payload"], ["tavro://open/front"])

        # Where no client runs, on a bus of its own and without any bus, the copy must run
        # the client itself, and says why it cannot.
        engine = os.path.join(folder, ENGINE_FILE)
        for options in ({"bus": self.session_bus()}, {"no_bus": True}):
            alone = self.launch(program=program, env={"LC_ALL": "C.UTF-8"}, **options)
            self.assertEqual(alone.wait_exit(20), 101, options)
            self.assertEqual(alone.stderr, "error while running Tavro desktop application: failed to load %s: "
                                           "cannot open shared object file: No such file or directory\n" % engine)

    def test_two_launches_at_once_keep_one_client(self):
        # Both pass the front before either owns the name; the bus decides between the two.
        bus = self.session_bus()
        launches = [self.launch(bus=bus) for _ in range(2)]
        ended = wait_for(lambda: [c for c in launches if not c.running()], 60, "one launch to hand over")
        self.assertEqual(len(ended), 1)
        self.assertEqual(ended[0].wait_exit(), 0, ended[0].stderr)
        wait_for(lambda: len(self.display.toplevel_windows()) == 1, 30, "the client's window")
        # A third launch is answered after the client has dealt with the second one.
        self.assertEqual(self.launch(bus=bus).wait_exit(20), 0)
        self.assertEqual(len(self.display.toplevel_windows()), 1)
        self.assertEqual(name_has_owner(bus), "(true,)")

    def test_without_a_session_bus_each_launch_keeps_its_window(self):
        first, _ = self.launch_window(no_bus=True)
        second = self.launch(no_bus=True)
        wait_for(lambda: len(self.display.toplevel_windows()) == 2, 30, "a second window")
        self.assertTrue(first.running() and second.running())


if __name__ == "__main__":
    unittest.main()
