"""Signed self-update through a page: check, download, verify, install.

The client is a test build whose update endpoint is a loopback HTTPS server with a
certificate from a CA made here with openssl (trusted through TAVRO_UPDATER_TEST_CA_FILE,
which only test builds read), and whose key is a minisign key made here with the minisign
tool. Package tools are recording scripts first on PATH."""

import base64
import gzip
import http.server
import io
import json
import os
import shutil
import signal
import socket
import ssl
import stat
import subprocess
import tarfile
import tempfile
import threading
import time
import unittest

from harness import DEV_ORIGIN, ENGINE_FILE, E2ETestCase, binary, copy_program, wait_for

UPDATE_PORT = 3443
UPDATE_ORIGIN = "https://127.0.0.1:%d" % UPDATE_PORT
CA_VARIABLE = "TAVRO_UPDATER_TEST_CA_FILE"
# "<moment> <file>": the installation creates the file at that moment and waits there until
# the client is on its way out (test builds only).
HOLD_VARIABLE = "TAVRO_UPDATER_TEST_HOLD"
MARKER = b"TAVRO_BUNDLE_KIND=appimage"

# The page runs what the test queues at /control, one step at a time, and reports each
# step's value to /report/<name>. Steps are bodies of async functions using the helpers.
PAGE = """<!DOCTYPE html><script>
const bridge = window.__BRIDGE_INTERNALS__;
const sleep = ms => new Promise(r => setTimeout(r, ms));
const outcome = p => p.then(v => ({ok: v}), e => ({error: e}));
const invoke = (cmd, args) => outcome(bridge.invoke(cmd, args));
const check = args => invoke("plugin:updater|check", args);
// A command with a progress channel: its outcome and the messages, once the channel ended.
async function withChannel(cmd, args) {
  const events = [];
  let ended;
  const done = new Promise(r => ended = r);
  const id = bridge.transformCallback(m => { if (m.end) ended(); else events.push(m.message); });
  const r = await invoke(cmd, Object.assign({onEvent: "__CHANNEL__:" + id}, args));
  await Promise.race([done, sleep(5000)]);
  r.events = events;
  return r;
}
const download = args => withChannel("plugin:updater|download", args);
const downloadAndInstall = args => withChannel("plugin:updater|download_and_install", args);
const install = args => invoke("plugin:updater|install", args);
(async () => {
  for (;;) {
    const step = await fetch("/control").then(r => r.json()).catch(() => null);
    if (!step) { await sleep(50); continue; }
    let out;
    try { out = await (new Function("return (async () => {" + step.js + "})()"))(); }
    catch (e) { out = {thrown: String(e)}; }
    await fetch("/report/" + step.report, {method: "POST", body: JSON.stringify(out === undefined ? null : out)});
  }
})();
</script>"""


def run_tool(*argv, cwd=None, data=None):
    done = subprocess.run(argv, cwd=cwd, input=data, capture_output=True, timeout=600)
    if done.returncode != 0:
        raise RuntimeError("%s failed: %s" % (argv[0], (done.stderr or done.stdout).decode(errors="replace")))
    return done.stdout


class Keys:
    """A CA and a server certificate for 127.0.0.1, and two minisign keys."""

    def __init__(self, root):
        self.root = root
        ext = os.path.join(root, "server.ext")
        with open(ext, "w") as f:
            f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                    "extendedKeyUsage=serverAuth\n")
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        run_tool("openssl", "req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                 "-subj", "/CN=Tavro Test CA", cwd=root)
        run_tool("openssl", "req", *ec, "-keyout", "server.key", "-out", "server.csr",
                 "-subj", "/CN=127.0.0.1", cwd=root)
        run_tool("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", ext, cwd=root)
        self.ca = os.path.join(root, "ca.pem")
        self.cert = os.path.join(root, "server.pem")
        self.cert_key = os.path.join(root, "server.key")
        for name in ("trusted", "other"):
            run_tool("minisign", "-G", "-W", "-f", "-p", name + ".pub", "-s", name + ".sec", cwd=root)
        with open(os.path.join(root, "trusted.pub"), "rb") as f:
            self.pubkey = base64.b64encode(f.read()).decode()

    def sign(self, data, comment="timestamp:1765800000", key="trusted", legacy=False):
        """The Base64 text of the minisign signature file of `data`."""
        path = os.path.join(self.root, "artifact")
        with open(path, "wb") as f:
            f.write(data)
        run_tool("minisign", "-S", *(["-l"] if legacy else []), "-s", key + ".sec", "-m", path,
                 "-x", path + ".sig", "-t", comment, cwd=self.root)
        with open(path + ".sig", "rb") as f:
            return base64.b64encode(f.read()).decode()


def build_client(keys, work):
    """The test build of the client, and copies of it marked as deb and rpm builds."""
    build_dir = os.environ.get("TAVRO_BUILD_DIR") or os.path.dirname(binary())
    settings = os.path.join(build_dir, "update-e2e", "update_settings.cpp")
    text = ('#include "build_config.h"\nnamespace tavro::build {\n'
            'const char* const kUpdateEndpoint = "%s/latest.json";\n'
            'const char* const kUpdatePubkey = "%s";\n'
            'const char* const kUpdateTestCaVariable = "%s";\n'
            'const char* const kUpdateTestHoldVariable = "%s";\n}\n'
            % (UPDATE_ORIGIN, keys.pubkey, CA_VARIABLE, HOLD_VARIABLE))
    os.makedirs(os.path.dirname(settings), exist_ok=True)
    old = None
    if os.path.exists(settings):
        with open(settings) as f:
            old = f.read()
    if old != text:
        with open(settings, "w") as f:
            f.write(text)
    run_tool("cmake", "--build", build_dir, "--target", "tavro_update_e2e", "-j4")
    built = os.path.join(build_dir, "update-e2e", "tavro_update_e2e")
    programs = {"appimage": built}
    # The marker is in the engine library: each kind is a copy of the program beside its own.
    with open(os.path.join(os.path.dirname(built), ENGINE_FILE), "rb") as f:
        image = f.read()
    if image.count(MARKER) != 1:
        raise RuntimeError("the bundle kind marker is not in the engine library exactly once")
    for kind in ("deb", "rpm"):
        path = copy_program(os.path.join(work, kind), built, "tavro-" + kind)
        marker = b"TAVRO_BUNDLE_KIND=" + kind.encode()
        with open(os.path.join(work, kind, ENGINE_FILE), "wb") as f:
            f.write(image.replace(MARKER, marker + b"\0" * (len(MARKER) - len(marker))))
        programs[kind] = path
    return programs


class UpdateServer:
    """The update endpoint: /latest.json answers what the X-Case header names; every other
    path is looked up in `routes`. An answer is (status, headers, body) and options:
    length (send Content-Length), drop (close after that many body bytes), delay (seconds
    before the head), hold (an Event awaited before the head), body_delay (seconds between
    head and body)."""

    def __init__(self, keys):
        self.cases = {}
        self.routes = {}
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                outer.requests.append((self.path, self.headers))
                if self.path == "/latest.json":
                    answer = outer.cases.get(self.headers.get("X-Case"), (404, {}, b"no case"))
                else:
                    answer = outer.routes.get(self.path, (404, {}, b"not found"))
                status, headers, body = answer[:3]
                opts = answer[3] if len(answer) > 3 else {}
                time.sleep(opts.get("delay", 0))
                if "hold" in opts:  # an endpoint that never answers while the test runs
                    opts["hold"].wait()
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                if opts.get("length", True):
                    self.send_header("Content-Length", str(len(body)))
                else:
                    self.send_header("Connection", "close")
                    self.close_connection = True
                self.end_headers()
                self.wfile.flush()
                time.sleep(opts.get("body_delay", 0))
                if "drop" in opts:
                    self.wfile.write(body[:opts["drop"]])
                    self.wfile.flush()
                    self.connection.shutdown(socket.SHUT_RDWR)
                    self.close_connection = True
                    return
                self.wfile.write(body)

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(keys.cert, keys.cert_key)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", UPDATE_PORT), Handler)
        self.server.daemon_threads = True
        self.server.handle_error = lambda *args: None  # the client hanging up on purpose
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def requests_to(self, path):
        return [headers for p, headers in self.requests if p == path]


def manifest(version="1.0.4", url=None, signature=None, key="linux-x86_64-appimage", **extra):
    value = {"version": version, "platforms": {key: {"url": url, "signature": signature}}}
    value.update(extra)
    return (200, {"Content-Type": "application/json"}, json.dumps(value).encode())


def tar_gz(entries):
    """entries: (name, bytes, mode)."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        for name, data, mode in entries:
            info = tarfile.TarInfo(name)
            info.size, info.mode, info.mtime = len(data), mode, 1700000000
            tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


KEYS = PROGRAMS = WORK = None


def setUpModule():
    global KEYS, PROGRAMS, WORK
    WORK = tempfile.mkdtemp(prefix="tavro-update-e2e-")
    KEYS = Keys(WORK)
    PROGRAMS = build_client(KEYS, WORK)


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class UpdaterTestCase(E2ETestCase):
    serve = True

    def setUp(self):
        super().setUp()
        self.updates = UpdateServer(KEYS)
        self.addCleanup(self.updates.close)
        self.steps = []
        self.count = 0
        self.server.routes["/control"] = lambda request: (
            200, {"Content-Type": "application/json"},
            json.dumps(self.steps.pop(0) if self.steps else None).encode())
        self.server.page("/updater", PAGE)
        self.bin = os.path.join(self.home.root, "bin")
        os.makedirs(self.bin)

    def start(self, kind="appimage", env=None, program=None, bus=None):
        full = {CA_VARIABLE: KEYS.ca, "PATH": self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin")}
        full.update(env or {})
        self.client, self.wid = self.launch_window("--url", DEV_ORIGIN + "/updater", env=full,
                                                   program=program or PROGRAMS[kind], bus=bus)

    def run_js(self, js, timeout=60):
        self.count += 1
        name = "step%d" % self.count
        self.steps.append({"js": js, "report": name})
        return self.server.wait_report(name, timeout)

    def mapped_files(self):
        with open("/proc/%d/maps" % self.client.program_pid()) as maps:
            return maps.read()

    def app_log(self):
        path = self.home.app_data("logs", "app.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8") as log:
            return log.read()

    def signed_update(self, case, data, comment="timestamp:1\tversion:1.0.4", **sign):
        """Serves `data` at /artifact/<case> and a manifest naming it, for every build, under
        X-Case <case>."""
        self.updates.routes["/artifact/" + case] = (200, {}, data)
        self.updates.cases[case] = manifest(url=UPDATE_ORIGIN + "/artifact/" + case, key="linux-x86_64",
                                            signature=KEYS.sign(data, comment, **sign))


class CheckDownloadVerifyTest(UpdaterTestCase):

    def test_check_outcomes(self):
        sig = KEYS.sign(b"x")
        art = UPDATE_ORIGIN + "/artifact/x"
        flat = {"url": art, "signature": sig}
        self.updates.cases.update({
            "found": manifest(version="v1.0.4", url=art, signature=sig, notes="Fixes",
                              pub_date="2026-12-01T10:00:00.500+03:00", zeta=1, alpha={"b": 1, "a": 2}),
            "same": manifest(version="1.0.3", url=art, signature=sig),
            "nocontent": (204, {}, b""),
            "missing": (404, {}, b"gone"),
            "notjson": (200, {}, b"<html>"),
            "byname": (200, {}, json.dumps(dict(name="1.0.4", **flat)).encode()),
            "bothkeys": (200, {}, json.dumps(dict(version="1.0.4", name="1.0.4", **flat)).encode()),
            "noplatform": manifest(version="1.0.3", url=art, signature=sig, key="darwin-aarch64"),
            "slow": manifest(url=art, signature=sig) + ({"delay": 3},),
            "downgrade": (302, {"Location": DEV_ORIGIN.replace("localhost", "127.0.0.1") + "/latest.json"}, b""),
        })
        self.start()
        # The HTTP library and the TLS libraries under it load with the first request.
        self.assertNotIn("/libcurl.so", self.mapped_files())
        out = self.run_js("""
          const r = {};
          for (const c of ["found", "same", "nocontent", "missing", "notjson", "byname", "bothkeys",
                           "noplatform", "downgrade"])
            r[c] = await check({headers: [["X-Case", c]]});
          r.slow = await check({headers: [["X-Case", "slow"]], timeout: 500});
          r.target = await check({headers: [["X-Case", "found"]], target: "windows-x86_64"});
          r.twice = (await check({headers: [["X-Case", "found"]]})).ok.rid;
          return r;""")
        found = out["found"]["ok"]
        self.assertEqual(list(found), ["rid", "currentVersion", "version", "date", "body", "rawJson"])
        self.assertIsInstance(found["rid"], int)
        self.assertNotEqual(found["rid"], out["twice"])  # each check keeps a new entry
        self.assertEqual((found["currentVersion"], found["version"], found["date"], found["body"]),
                         ("1.0.3", "1.0.4", "2026-12-01T10:00:00.5+03:00", "Fixes"))
        self.assertEqual(list(found["rawJson"]), ["alpha", "notes", "platforms", "pub_date", "version", "zeta"])
        self.assertEqual(list(found["rawJson"]["alpha"]), ["a", "b"])
        self.assertEqual(out["byname"]["ok"]["version"], "1.0.4")
        self.assertEqual(out["same"], {"ok": None})
        self.assertEqual(out["nocontent"], {"ok": None})
        self.assertEqual(out["missing"], {"error": "Could not fetch a valid release JSON from the remote"})
        self.assertTrue(out["notjson"]["error"].startswith("error decoding response body"), out["notjson"])
        self.assertEqual(out["bothkeys"], {"error": "duplicate field `version`"})
        self.assertEqual(out["noplatform"], {"error": 'None of the fallback platforms `["linux-x86_64-appimage", '
                                                     '"linux-x86_64"]` were found in the response `platforms` object'})
        self.assertTrue(out["slow"]["error"].startswith("error sending request for url (%s/latest.json)"
                                                        % UPDATE_ORIGIN), out["slow"])
        self.assertIn("refused: it leaves https", out["downgrade"]["error"])
        self.assertEqual(out["target"], {"error": "the platform `windows-x86_64` was not found in the response "
                                                  "`platforms` object"})
        # What the endpoint saw: the default Accept header and the updater's user agent.
        headers = self.updates.requests_to("/latest.json")[0]
        self.assertEqual(headers["Accept"], "application/json")
        self.assertEqual(headers["User-Agent"], "tavro-updater/1.0.3")
        self.assertIn("/libcurl.so", self.mapped_files())
        log = wait_for(lambda: "failed to check for updates: " in self.app_log() and self.app_log(), 10,
                       "the transport failure in app.log")
        self.assertIn("[ERROR][updater] failed to check for updates: error sending request", log)
        self.assertIn("[ERROR][updater] update endpoint did not respond with a successful status code", log)

    def test_download_progress_and_every_verification_refusal(self):
        artifact = os.urandom(3 * 1024 * 1024 + 17)
        self.signed_update("ok", artifact)
        self.signed_update("legacy", artifact, comment="timestamp:1", legacy=True)
        self.updates.routes["/artifact/legacy"] += ({"length": False},)
        self.signed_update("empty", artifact)
        self.updates.routes["/artifact/empty"] = (200, {}, b"")
        self.signed_update("tampered", artifact)
        self.updates.routes["/artifact/tampered"] = (200, {}, artifact[:-1] + bytes([artifact[-1] ^ 1]))
        self.signed_update("otherkey", artifact, key="other")
        self.signed_update("wrongversion", artifact, comment="timestamp:1\tversion:1.0.5")
        self.signed_update("missing", artifact)
        del self.updates.routes["/artifact/missing"]
        self.signed_update("dropped", artifact)
        self.updates.routes["/artifact/dropped"] += ({"drop": 1024 * 1024},)
        self.updates.cases["garbled"] = manifest(url=UPDATE_ORIGIN + "/artifact/ok", signature="not base64!")
        not_text = base64.b64encode(b"\xff\xfe not UTF-8").decode()
        self.updates.cases["nottext"] = manifest(url=UPDATE_ORIGIN + "/artifact/ok", signature=not_text)
        self.updates.cases["malformed"] = manifest(url=UPDATE_ORIGIN + "/artifact/ok",
                                                   signature=base64.b64encode(b"one line").decode())
        self.start()
        cases = ["ok", "legacy", "empty", "tampered", "otherkey", "wrongversion", "missing", "dropped",
                 "garbled", "nottext", "malformed"]
        out = self.run_js("""
          const r = {};
          for (const c of %s) {
            const found = await check({headers: [["X-Case", c], ["X-Check", "yes"]]});
            r[c] = await download({rid: found.ok.rid});
          }
          const again = await check({headers: [["X-Case", "ok"], ["X-Check", "yes"]]});
          r.headers = await download({rid: again.ok.rid, headers: [["X-Extra", "1"], ["x-extra", "2"]], timeout: 30000});
          r.unknown = await download({rid: 7});
          r.wrongKind = await download({rid: r.ok.ok});
          return r;""" % json.dumps(cases), timeout=120)

        def events_ok(events, length):
            self.assertEqual(events[0], {"event": "Started", "data": {"contentLength": length}})
            self.assertEqual(events[-1], {"event": "Finished"})
            chunks = events[1:-1]
            self.assertGreater(len(chunks), 1)
            self.assertTrue(all(e["event"] == "Progress" and list(e) == ["event", "data"] for e in chunks))
            self.assertEqual(sum(e["data"]["chunkLength"] for e in chunks), len(artifact))

        self.assertIsInstance(out["ok"]["ok"], int)
        events_ok(out["ok"]["events"], len(artifact))
        self.assertIsInstance(out["legacy"]["ok"], int)
        events_ok(out["legacy"]["events"], None)
        failed = "The signature verification failed"
        self.assertEqual(out["empty"], {"error": failed, "events": [{"event": "Finished"}]})
        self.assertEqual(out["tampered"]["error"], failed)
        events_ok(out["tampered"]["events"], len(artifact))
        self.assertEqual(out["otherkey"]["error"],
                         "The signature was created with a different key than the one provided")
        self.assertEqual(out["wrongversion"]["error"],
                         "The update was signed for version 1.0.5 but the update endpoint announced version "
                         "1.0.4. The endpoint response may have been tampered with to force installing a "
                         "different release.")
        self.assertEqual(out["missing"], {"error": "`Download request failed with status: 404 Not Found`",
                                          "events": []})
        self.assertTrue(out["dropped"]["error"].startswith("error reading response body"), out["dropped"])
        self.assertEqual(out["dropped"]["events"][0]["event"], "Started")
        self.assertNotIn({"event": "Finished"}, out["dropped"]["events"])
        self.assertEqual(out["garbled"]["error"], "Invalid symbol or padding in the Base64 text")
        self.assertEqual(out["nottext"]["error"],
                         "The signature %s could not be decoded, please check if it is a valid base64 string. The "
                         "signature should be the contents of the `.sig` file generated by the release packaging "
                         "tool, as a string." % not_text)
        self.assertEqual(out["malformed"]["error"], "Invalid encoding in minisign data")
        self.assertIsInstance(out["headers"]["ok"], int)
        self.assertEqual(out["unknown"]["error"], "The resource id 7 is invalid.")
        self.assertEqual(out["wrongKind"]["error"], "The resource id %d is invalid." % out["ok"]["ok"])
        # The download's own headers replace the check's: both values sent, the check's not at all.
        first, last = self.updates.requests_to("/artifact/ok")[0], self.updates.requests_to("/artifact/ok")[-1]
        self.assertEqual(first["X-Check"], "yes")
        self.assertEqual(first["Accept"], "application/octet-stream")
        self.assertEqual(last.get_all("X-Extra"), ["1", "2"])
        self.assertIsNone(last["X-Check"])

    def test_checks_waiting_on_the_network_leave_other_commands_answered(self):
        # More checks than the application has workers, each held by an endpoint that does
        # not answer while the test runs.
        held = threading.Event()
        self.addCleanup(held.set)
        self.updates.cases["held"] = manifest() + ({"hold": held},)
        self.start()
        checks = max(8, os.cpu_count() or 8)
        self.run_js("""
          window.settled = 0;
          for (let i = 0; i < %d; i++) check({headers: [["X-Case", "held"]]}).then(() => window.settled++);
          return null;""" % checks)
        wait_for(lambda: len(self.updates.requests_to("/latest.json")) == checks, 30, "every check at the endpoint")
        out = self.run_js("""
          const start = performance.now();
          const windows = await invoke("plugin:window|get_all_windows");
          return {windows, ms: performance.now() - start, settled: window.settled};""")
        self.assertEqual(out["windows"], {"ok": ["main"]})
        self.assertEqual(out["settled"], 0)  # every check still waits
        print("\nget_all_windows answered in %.1f ms beside %d waiting checks" % (out["ms"], checks))

    def test_release_build_names_no_test_authority(self):
        # Only the test build reads a CA file or a hold from the environment.
        def engine(program):
            with open(os.path.join(os.path.dirname(program), ENGINE_FILE), "rb") as f:
                return f.read()
        for variable in (CA_VARIABLE, HOLD_VARIABLE):
            # Found in the test build, so the search would see it in the release build too.
            self.assertTrue(variable.encode() in engine(PROGRAMS["appimage"]), "the test build names no " + variable)
            self.assertFalse(variable.encode() in engine(os.path.realpath(binary())),
                             "the release build names %s" % variable)


# Runs <name>.hold first when there is one (a slow or waiting tool), then records
# "name\x1farg..." (and, for sudo -S, the line it reads), then prints <name>.out and exits
# with <name>.status (1 when there is none).
TOOL_SCRIPT = """#!/bin/sh
dir='%(dir)s'
line='%(name)s'
last=
for a in "$@"; do line="$line$(printf '\\037')$a"; last="$a"; done
[ -f "$dir/%(name)s.hold" ] && . "$dir/%(name)s.hold"
[ -f "$last" ] && line="$line$(printf '\\037')(package present)"
if [ "$1" = -S ]; then IFS= read -r pw; line="$line$(printf '\\037')stdin=$pw"; fi
printf '%%s\\n' "$line" >> "$dir/calls"
cat "$dir/%(name)s.out" 2>/dev/null
exit "$(cat "$dir/%(name)s.status" 2>/dev/null || echo 1)"
"""


# Shell lines for a tool's hold: it says it started, then waits for `go` (at most a minute).
def hold_until(started, go):
    return (': > "%s"\nn=0\nwhile [ ! -e "%s" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done\n'
            % (started, go))


def process_gone(pid):
    """True when `pid` has ended (a zombie has ended too)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


class InstallTest(UpdaterTestCase):

    def start_from_mount(self, appimage, env=None, kind="appimage"):
        """Runs the client as if from an AppImage mount, with APPIMAGE naming `appimage`."""
        tmp = os.path.join(self.home.root, "tmp")
        mount = os.path.join(tmp, ".mount_TavroE2")
        program = copy_program(mount, PROGRAMS[kind])
        full = {"TMPDIR": tmp, "APPIMAGE": appimage}
        full.update(env or {})
        self.start(env=full, program=program)
        return tmp

    def old_program(self, directory, text=b"#!/bin/sh\necho old\n"):
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, "Tavro.AppImage")
        with open(path, "wb") as f:
            f.write(text)
        os.chmod(path, 0o755)
        return path

    def runs(self, path):
        return subprocess.run([path], capture_output=True, timeout=10).stdout.decode().strip()

    def test_appimage_replaced_by_plain_and_archived_artifacts(self):
        appimage = self.old_program(os.path.join(self.home.root, "apps"))
        plain = b"#!/bin/sh\necho new-plain\n"
        self.signed_update("plain", plain)
        archive = tar_gz([("README", b"read me", 0o644), ("Tavro_1.0.4.AppImage", b"#!/bin/sh\necho new-tar\n", 0o750)])
        self.signed_update("tar", archive)
        self.signed_update("lower", tar_gz([("tavro.appimage", b"#!/bin/sh\necho lower\n", 0o755)]))
        tmp = self.start_from_mount(appimage)

        out = self.run_js("""
          const found = await check({headers: [["X-Case", "plain"]]});
          const got = await download({rid: found.ok.rid});
          const first = await install({updateRid: found.ok.rid, bytesRid: got.ok, restartAfterInstall: true});
          const again = await install({updateRid: found.ok.rid, bytesRid: got.ok});
          const redownload = await download({rid: found.ok.rid});
          return {first, again, bytesRid: got.ok, redownload: redownload.ok};""")
        self.assertEqual(out["first"], {"ok": None})
        self.assertEqual(out["again"], {"error": "The resource id %d is invalid." % out["bytesRid"]})
        self.assertIsInstance(out["redownload"], int)
        self.assertEqual(self.runs(appimage), "new-plain")
        self.assertEqual(stat.S_IMODE(os.stat(appimage).st_mode), 0o755)
        self.assertTrue(self.client.running())  # no restart
        self.assertEqual(sorted(os.listdir(os.path.dirname(appimage))), ["Tavro.AppImage"])

        out = self.run_js("""
          const tar = await check({headers: [["X-Case", "tar"]]});
          const lower = await check({headers: [["X-Case", "lower"]]});
          return {tar: await downloadAndInstall({rid: tar.ok.rid}),
                  lower: await downloadAndInstall({rid: lower.ok.rid, restartAfterInstall: false})};""")
        self.assertEqual(out["tar"]["ok"], None)
        self.assertEqual(out["tar"]["events"][-1], {"event": "Finished"})
        self.assertEqual(out["lower"]["error"], "binary for the current target not found in the archive")
        self.assertEqual(self.runs(appimage), "new-tar")  # the failed unpack put it back
        self.assertEqual(stat.S_IMODE(os.stat(appimage).st_mode), 0o750)
        self.assertEqual(os.stat(appimage).st_mtime, 1700000000)
        self.assertEqual(sorted(os.listdir(os.path.dirname(appimage))), ["Tavro.AppImage"])
        self.assertEqual([n for n in os.listdir(tmp) if not n.startswith(".mount_")], [])

    def test_full_file_system_leaves_the_old_program_runnable(self):
        disk = os.path.join(self.home.root, "small")
        os.makedirs(disk)
        if os.geteuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", disk],
                                               capture_output=True).returncode != 0:
            self.skipTest("a small tmpfs needs root")
        self.addCleanup(subprocess.run, ["umount", "-l", disk])
        appimage = self.old_program(disk)
        self.signed_update("big", b"\x7fELF" + os.urandom(2 * 1024 * 1024))
        self.start_from_mount(appimage)
        out = self.run_js("""
          const found = await check({headers: [["X-Case", "big"]]});
          return await downloadAndInstall({rid: found.ok.rid});""")
        self.assertEqual(out["error"], "No space left on device (os error 28)")
        self.assertEqual(self.runs(appimage), "old")
        self.assertEqual(sorted(os.listdir(disk)), ["Tavro.AppImage"])

    def test_window_closed_while_a_large_appimage_installs(self):
        old = b"#!/bin/sh\necho old\n"
        appimage = self.old_program(os.path.join(self.home.root, "apps"), old)
        new = b"#!/bin/sh\necho new\nexit 0\n" + os.urandom(100 * 1024 * 1024)
        self.signed_update("large", new)
        tmp = self.start_from_mount(appimage)
        out = self.run_js("""
          const found = await check({headers: [["X-Case", "large"]]});
          const got = await download({rid: found.ok.rid});
          if (got.error) return got;
          window.installing = install({updateRid: found.ok.rid, bytesRid: got.ok});
          return null;""", timeout=300)
        self.assertIsNone(out)
        self.display.close_window(self.wid)
        self.assertEqual(self.client.wait_exit(60), 0)
        with open(appimage, "rb") as f:
            now = f.read()
        self.assertTrue(now in (old, new), "the program file holds %d bytes of neither program" % len(now))
        self.assertEqual(stat.S_IMODE(os.stat(appimage).st_mode), 0o755)
        self.assertEqual(self.runs(appimage), "old" if now == old else "new")
        self.assertEqual(sorted(os.listdir(os.path.dirname(appimage))), ["Tavro.AppImage"])
        self.assertEqual([n for n in os.listdir(tmp) if not n.startswith(".mount_")], [])
        print("\nafter the exit the program file is the %s one" % ("old" if now == old else "new"))

    def start_held_installation(self, case, moment, folder, old=b"#!/bin/sh\necho old\n"):
        """Starts a client whose installation of `case` stops at `moment`; returns once it
        is there: (program file, its temporary directory)."""
        appimage = self.old_program(os.path.join(self.home.root, folder), old)
        marker = os.path.join(self.home.root, folder + ".held")
        tmp = self.start_from_mount(appimage, env={HOLD_VARIABLE: "%s %s" % (moment, marker)})
        out = self.run_js("""
          const found = await check({headers: [["X-Case", "%s"]]});
          const got = await download({rid: found.ok.rid});
          if (got.error) return got;
          window.installing = install({updateRid: found.ok.rid, bytesRid: got.ok});
          return null;""" % case, timeout=300)
        self.assertIsNone(out)
        wait_for(lambda: os.path.exists(marker), 120, "the installation to reach " + moment)
        return appimage, tmp

    def assert_whole_program(self, appimage, expected, tmp):
        with open(appimage, "rb") as f:
            now = f.read()
        self.assertTrue(now == expected, "the program file holds %d bytes, not the %d expected" % (len(now), len(expected)))
        self.assertEqual(stat.S_IMODE(os.stat(appimage).st_mode), 0o755)
        self.assertEqual(sorted(os.listdir(os.path.dirname(appimage))), ["Tavro.AppImage"])
        self.assertEqual([n for n in os.listdir(tmp) if not n.startswith(".mount_")], [])

    def test_signal_at_each_moment_of_a_large_appimage_installation(self):
        old = b"#!/bin/sh\necho old\n"
        new = b"#!/bin/sh\necho new\nexit 0\n" + os.urandom(100 * 1024 * 1024)
        self.signed_update("large", new)
        # Before the swap the old program stays; a swap under way is finished first.
        cases = [("before-write", signal.SIGTERM, old), ("mid-write", signal.SIGTERM, old),
                 ("written", signal.SIGTERM, old), ("between-renames", signal.SIGTERM, new),
                 ("swapped", signal.SIGTERM, new), ("written", signal.SIGINT, old),
                 ("between-renames", signal.SIGHUP, new)]
        for n, (moment, sig, expected) in enumerate(cases):
            with self.subTest(moment=moment, signal=sig.name):
                appimage, tmp = self.start_held_installation("large", moment, "apps%d" % n, old)
                os.kill(self.client.program_pid(), sig)
                self.assertEqual(self.client.wait_exit(60), 0)
                self.assert_whole_program(appimage, expected, tmp)
                self.assertEqual(self.runs(appimage), "old" if expected == old else "new")

    def test_next_installation_clears_what_a_killed_one_left(self):
        old = b"#!/bin/sh\necho old\n"
        self.signed_update("small", b"#!/bin/sh\necho new\n")
        appimage, tmp = self.start_held_installation("small", "written", "apps", old)
        os.kill(self.client.program_pid(), signal.SIGKILL)
        self.client.wait_exit(30)
        [left] = [n for n in os.listdir(tmp) if not n.startswith(".mount_")]
        self.assertTrue(left.startswith("tavro-update-backup-"), left)
        self.assertEqual(os.listdir(os.path.join(tmp, left)), ["new_app.AppImage"])
        # Not ours to remove: a look-alike holding something else, and a file of that name.
        stranger = os.path.join(tmp, "tavro-update-backup-abc123")
        os.makedirs(stranger)
        with open(os.path.join(stranger, "notes"), "w") as f:
            f.write("someone else's")
        with open(os.path.join(tmp, "tavro-update-backup-xyz789"), "w") as f:
            f.write("a file")

        self.start_from_mount(appimage)
        self.assertEqual(self.install_step("small"), {"ok": None})
        self.assertEqual(self.runs(appimage), "new")
        self.assertEqual(sorted(n for n in os.listdir(tmp) if not n.startswith(".mount_")),
                         ["tavro-update-backup-abc123", "tavro-update-backup-xyz789"])
        self.assertEqual(os.listdir(stranger), ["notes"])

    def test_kill_between_the_renames_never_costs_the_old_program(self):
        old = b"#!/bin/sh\necho old\n"
        self.signed_update("small", b"#!/bin/sh\necho new\n")
        self.signed_update("lower", tar_gz([("tavro.appimage", b"#!/bin/sh\necho lower\n", 0o755)]))
        appimage, tmp = self.start_held_installation("small", "between-renames", "apps", old)
        os.kill(self.client.program_pid(), signal.SIGKILL)
        self.client.wait_exit(30)
        self.assertFalse(os.path.exists(appimage))
        [left] = [n for n in os.listdir(tmp) if not n.startswith(".mount_")]
        with open(os.path.join(tmp, left, "current_app.AppImage"), "rb") as f:
            self.assertEqual(f.read(), old)

        # The next client's installation puts the old program back before its own fails.
        self.start_from_mount(appimage)
        self.assertEqual(self.install_step("lower"), {"error": "binary for the current target not found in the archive"})
        self.assertEqual(self.runs(appimage), "old")
        self.assertEqual(stat.S_IMODE(os.stat(appimage).st_mode), 0o755)
        self.assertEqual([n for n in os.listdir(tmp) if not n.startswith(".mount_")], [])

    def tools(self, **statuses):
        """Puts the named tools on PATH with their exit statuses (None: absent); output
        of a tool is given as <name>_out, shell lines it runs before anything else as
        <name>_hold."""
        for name in ("pkexec", "zenity", "kdialog", "sudo"):
            path = os.path.join(self.bin, name)
            for old in (path, path + ".hold"):
                if os.path.exists(old):
                    os.remove(old)
            if statuses.get(name + "_hold"):
                with open(path + ".hold", "w") as f:
                    f.write(statuses[name + "_hold"])
            if statuses.get(name) is not None:
                with open(path, "w") as f:
                    f.write(TOOL_SCRIPT % {"dir": self.bin, "name": name})
                os.chmod(path, 0o755)
                with open(path + ".status", "w") as f:
                    f.write(str(statuses[name]))
                with open(path + ".out", "w") as f:
                    f.write(statuses.get(name + "_out", ""))
        if os.path.exists(os.path.join(self.bin, "calls")):
            os.remove(os.path.join(self.bin, "calls"))

    def calls(self):
        path = os.path.join(self.bin, "calls")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [line.split("\x1f") for line in f.read().splitlines()]

    def install_step(self, case):
        return self.run_js("""
          const found = await check({headers: [["X-Case", "%s"]]});
          const got = await download({rid: found.ok.rid});
          return await install({updateRid: found.ok.rid, bytesRid: got.ok});""" % case)

    def test_deb_and_rpm_builds_install_through_privileged_tools(self):
        deb = b"!<arch>\ndebian-binary   " + os.urandom(200)
        self.signed_update("deb", deb)
        self.signed_update("elf", b"\x7fELF" + os.urandom(200))
        tmp = os.path.join(self.home.root, "tmp")
        os.makedirs(tmp)
        self.start("deb", env={"TMPDIR": tmp})

        self.tools(pkexec=0)
        self.assertEqual(self.install_step("elf"), {"error": "invalid updater binary format"})
        self.assertEqual(self.calls(), [])
        self.assertIn("[WARN][updater] update is not a valid deb package", self.app_log())

        self.assertEqual(self.install_step("deb"), {"ok": None})
        [call] = self.calls()
        self.assertEqual(call[:3], ["pkexec", "dpkg", "-i"])
        self.assertTrue(call[3].startswith(tmp + "/") and call[3].endswith("/package.deb"), call)
        self.assertEqual(call[4], "(package present)")

        self.tools(pkexec=126, zenity=0, zenity_out="  hunter2 \n", sudo=0)
        self.assertEqual(self.install_step("deb"), {"ok": None})
        pkexec, zenity, sudo = self.calls()
        self.assertEqual(zenity, ["zenity", "--password", "--title=Authentication Required",
                                  "--text=Enter your password to install the update:"])
        self.assertEqual(sudo[:4], ["sudo", "-S", "dpkg", "-i"])
        self.assertEqual(sudo[5:], ["(package present)", "stdin=hunter2"])

        self.tools(pkexec=1, zenity=1, kdialog=0, sudo=0)  # an empty password is still fed
        self.assertEqual(self.install_step("deb"), {"ok": None})
        calls = self.calls()
        self.assertEqual([c[0] for c in calls], ["pkexec", "zenity", "kdialog", "sudo"])
        self.assertEqual(calls[2], ["kdialog", "--password", "Enter your password to install the update:"])
        self.assertEqual(calls[3][-1], "stdin=")

        self.tools(pkexec=1, zenity=1, sudo=1)
        self.assertEqual(self.install_step("deb"), {"error": "Failed to install package"})
        calls = self.calls()
        self.assertEqual([c[0] for c in calls], ["pkexec", "zenity", "sudo"])
        self.assertEqual(calls[2][1:3], ["dpkg", "-i"])  # plain sudo, no -S
        self.assertNotIn("hunter2", json.dumps(calls))
        self.assertEqual(os.listdir(tmp), [])  # every working directory removed

        self.stop(self.client)
        self.signed_update("rpm", b"\xed\xab\xee\xdb" + os.urandom(200))
        self.start("rpm", env={"TMPDIR": tmp})
        self.tools(pkexec=0)
        self.assertEqual(self.install_step("rpm"), {"ok": None})
        [call] = self.calls()
        self.assertEqual(call[:3], ["pkexec", "rpm", "-U"])
        self.assertTrue(call[3].endswith("/package.rpm"), call)

    # What ending the client does to a package installation under way (a deb build).

    def start_deb_install(self, bus=None, **tools):
        """A deb build whose installation runs with `tools`; returns its temporary directory
        once the installation is under way."""
        self.signed_update("deb", b"!<arch>\ndebian-binary   " + os.urandom(200))
        tmp = os.path.join(self.home.root, "tmp")
        os.makedirs(tmp, exist_ok=True)
        self.tools(**tools)
        self.start("deb", env={"TMPDIR": tmp}, bus=bus)
        self.assertIsNone(self.run_js("""
          const found = await check({headers: [["X-Case", "deb"]]});
          const got = await download({rid: found.ok.rid});
          if (got.error) return got;
          window.installing = install({updateRid: found.ok.rid, bytesRid: got.ok});
          return null;"""))
        return tmp

    def assert_installer_found_its_package(self, tmp):
        calls = self.calls()
        self.assertEqual(len(calls), 1, "the package tool had not done when the client exited: %r" % calls)
        call = calls[0]
        self.assertEqual(call[:3], ["pkexec", "dpkg", "-i"])
        self.assertEqual(call[4:], ["(package present)"])
        self.assertEqual(os.listdir(tmp), [])  # removed once the tool had done

    def test_exit_while_the_package_tool_starts_waits_for_it(self):
        started = os.path.join(self.bin, "started")
        # A slow pkexec: it reads its package a while after it started.
        for end in ("SIGTERM", "window closed"):
            with self.subTest(end=end):
                if os.path.exists(started):
                    os.remove(started)
                tmp = self.start_deb_install(pkexec=0, pkexec_hold=': > "%s"\nsleep 2\n' % started)
                wait_for(lambda: os.path.exists(started), 60, "pkexec to start")
                if end == "SIGTERM":
                    os.kill(self.client.program_pid(), signal.SIGTERM)
                else:
                    self.display.close_window(self.wid)
                self.assertEqual(self.client.wait_exit(60), 0)
                # Read as the client exits: the tool had done before it.
                self.assert_installer_found_its_package(tmp)

    def test_signals_during_the_exits_wait_change_nothing(self):
        bus = self.session_bus()
        started, go = os.path.join(self.bin, "started"), os.path.join(self.bin, "go")
        tmp = self.start_deb_install(bus=bus, pkexec=0, pkexec_hold=hold_until(started, go))
        wait_for(lambda: os.path.exists(started), 60, "pkexec to start")
        pid = self.client.program_pid()
        os.kill(pid, signal.SIGTERM)
        # The client gives up its bus name on its way out, before the updater's wait.
        wait_for(lambda: not self.owns_instance_name(bus), 30, "the client to give up its bus name")
        os.kill(pid, signal.SIGTERM)
        os.kill(pid, signal.SIGINT)
        with open(go, "w"):
            pass
        self.assertEqual(self.client.wait_exit(60), 0)
        self.assert_installer_found_its_package(tmp)

    def viewable(self, wid):
        """Whether the X server shows the window now; a destroyed window is not shown."""
        return "IsViewable" in self.display.run("xwininfo", "-id", hex(wid), check=False)

    def test_exit_waiting_for_the_package_tool_hides_the_window_at_once(self):
        started, go = os.path.join(self.bin, "started"), os.path.join(self.bin, "go")
        # Last under a window manager, which frames the window and would offer to kill it.
        for end, window_manager in (("window closed", False), ("SIGTERM", False), ("window closed", True)):
            with self.subTest(end=end, window_manager=window_manager):
                if window_manager:
                    self.display.start_window_manager()
                for name in (started, go):
                    if os.path.exists(name):
                        os.remove(name)
                tmp = self.start_deb_install(pkexec=0, pkexec_hold=hold_until(started, go))
                wait_for(lambda: os.path.exists(started), 60, "pkexec to start")
                self.assertTrue(self.viewable(self.wid))
                pid = self.client.program_pid()  # the client itself, not its bus wrapper
                if end == "SIGTERM":
                    os.kill(pid, signal.SIGTERM)
                else:
                    self.display.close_window(self.wid)
                # The client waits for the tool, which waits for the test: the window must
                # leave the screen while that wait lasts, not when the client has given up.
                try:
                    wait_for(lambda: not self.viewable(self.wid) or process_gone(pid), 60,
                             "the window to leave the screen")
                    self.assertFalse(process_gone(pid), "the window stayed on screen until the client ended")
                    self.assertEqual(self.calls(), [])  # the tool had not done yet
                finally:
                    open(go, "w").close()
                self.assertEqual(self.client.wait_exit(60), 0)
                self.assert_installer_found_its_package(tmp)

    def test_exit_closes_the_password_dialog(self):
        shown = os.path.join(self.bin, "dialog")
        tmp = self.start_deb_install(
            pkexec=126, zenity=0, kdialog=0, kdialog_out="pw", sudo=0,
            zenity_hold='echo $$ > "%s.new" && mv "%s.new" "%s"\nexec sleep 300\n' % (shown, shown, shown))
        wait_for(lambda: os.path.exists(shown), 60, "the password dialog")
        with open(shown) as f:
            dialog = int(f.read())
        self.addCleanup(lambda: process_gone(dialog) or os.kill(dialog, signal.SIGKILL))
        os.kill(self.client.program_pid(), signal.SIGTERM)
        self.assertEqual(self.client.wait_exit(60), 0)
        self.assertTrue(process_gone(dialog), "the password dialog outlived the client")
        self.assertEqual([c[0] for c in self.calls()], ["pkexec"])  # no other dialog, no sudo
        self.assertEqual(os.listdir(tmp), [])

    def owns_instance_name(self, bus):
        return subprocess.run(
            ["dbus-send", "--bus=" + bus.address, "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner",
             "string:app.tavro.desktop.SingleInstance"], capture_output=True).returncode == 0


if __name__ == "__main__":
    unittest.main()
