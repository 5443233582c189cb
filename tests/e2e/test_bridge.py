"""The page bridge of the real program as a page on the development origin meets it: the app
service's answers, the gate's refusal texts, a page whose own security policy blocks the
command scheme, and a forged call with a made-up key."""

import json
import os
import re
import unittest

import test_keyless_message
from harness import E2ETestCase, wait_for

TRAPS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "bridge", "key_traps.js")

# Runs every call in order and reports {name: {ok: value} | {error: value}}.
CALLS_PAGE = """<!DOCTYPE html><script>
const bridge = window.__BRIDGE_INTERNALS__;
const call = (cmd, args) => bridge.invoke(cmd, args).then(v => ({ok: v}), e => ({error: e}));
(async () => {
  const out = {};
  for (const [name, cmd, args] of %(calls)s) out[name] = await call(cmd, args);
  %(extra)s
  fetch("/report/%(report)s", {method: "POST", body: JSON.stringify(out)});
})();
</script>"""

# What a page of the development origin gets for each call, whichever carrier brings it.
CALLS = [
    ["version", "plugin:app|version", {}, {"ok": "1.0.3"}],
    ["name", "plugin:app|name", {}, {"ok": "Tavro"}],
    ["identifier", "plugin:app|identifier", {}, {"ok": "app.tavro.desktop"}],
    # Known to the table but granted to nobody.
    ["refused", "plugin:window|destroy", {},
     {"error": "Command plugin:window|destroy not allowed by ACL"}],
    # Not in the table at all: the gate answers before any service lookup.
    ["unknownService", "plugin:nope|version", {},
     {"error": "Command plugin:nope|version not allowed by ACL"}],
    ["otherCase", "Plugin:app|version", {},
     {"error": "Command Plugin:app|version not allowed by ACL"}],
    ["trailingPart", "plugin:app|version|x", {},
     {"error": "Command plugin:app|version|x not allowed by ACL"}],
    # Granted, but the service does not handle it on this platform.
    ["unhandled", "plugin:app|register_listener", {},
     {"error": "Command register_listener not found"}],
    ["missingKey", "plugin:event|listen", {},
     {"error": "invalid args `event` for command `listen`: command listen missing required key event"}],
    ["structured", "plugin:image|size", None, None],  # filled in by the page (needs a rid)
]

# An image made first so that a structured (object) result crosses the carrier.
IMAGE_EXTRA = """
  const made = await call("plugin:image|new", {rgba: [1, 2, 3, 4, 5, 6, 7, 8], width: 2, height: 1});
  out.structured = await call("plugin:image|size", {rid: made.ok});
"""

Z85 = re.escape("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#")
Z85_RUN = re.compile("[%s]{20,}" % Z85)

FORGED_KEY = "f0rGed/kEy+Not.Real!"

# A call built by the page itself with a made-up key, then an ordinary call. The shell ends
# the forged request as failed without answering it; the page reports what settled once
# both are over.
FORGED_PAGE = """<!DOCTYPE html><script>
const bridge = window.__BRIDGE_INTERNALS__;
const settled = [];
const ok = bridge.transformCallback(v => settled.push({callback: v}), true);
const err = bridge.transformCallback(v => settled.push({errorCallback: v}), true);
(async () => {
  await fetch("ipc://localhost/" + encodeURIComponent("plugin:app|version"), {
    method: "POST", body: "{}",
    headers: {"Content-Type": "application/json", "Bridge-Callback": String(ok),
              "Bridge-Error": String(err), "Bridge-Invoke-Key": %(key)s}})
    .then(r => settled.push({response: r.status}), e => settled.push("fetch failed"));
  const genuine = await bridge.invoke("plugin:app|version");
  fetch("/report/forged", {method: "POST", body: JSON.stringify({genuine, settled})});
})();
</script>"""

# Traps planted before the first call, then calls with every payload kind; afterwards the
# page tries every 20-character run the traps saw as a key of its own, over the message
# handler, and reports each one the shell answers as "<report>-answered".
TRAPS_PAGE = """<!DOCTYPE html><script>%(traps)s</script><script>
(async () => {
  const bridge = window.__BRIDGE_INTERNALS__;
  new Headers().set("x-canary", "canary-one");
  "canary-two".slice(0);
  const call = (cmd, args, options) => bridge.invoke(cmd, args, options).then(v => ({ok: v}), e => ({error: e}));
  const answers = [
    await call("plugin:app|version", {}),
    await call("plugin:path|join", {paths: ["a", "b"]}, {headers: {"X-Extra": "1"}}),
    await call("plugin:path|join", new Map([["paths", ["c"]]])),
    await call("plugin:image|from_bytes", {bytes: new Uint8Array([4, 5]).buffer}),
  ];
  const seen = window.__trapped.slice();
  // A guess that is surely wrong, so there is always one refusal to count.
  const candidates = new Set(["decoy/key+not.real!!"]);
  for (const text of seen)
    for (const run of text.match(/[0-9a-zA-Z.\\-:+=^!\\/*?&<>()\\[\\]{}@%%$#]{20,}/g) || [])
      for (let i = 0; i + 20 <= run.length; i++) candidates.add(run.substring(i, i + 20));
  const answered = [];
  for (const candidate of candidates) {
    const heard = () => {
      answered.push(candidate);
      fetch("/report/%(report)s-answered", {method: "POST", body: JSON.stringify(candidate)});
    };
    const ok = bridge.transformCallback(heard, true);
    const err = bridge.transformCallback(heard, true);
    window.ipc.postMessage(JSON.stringify({__BRIDGE_INVOKE_KEY__: candidate, cmd: "plugin:app|name", callback: ok,
                                           error: err, payload: {}}));
  }
  const probe = await call("plugin:app|name", {});
  const report = {answers, probe, tried: candidates.size, answered,
                  canary: ["canary-one", "canary-two"].every(c => seen.some(t => t.includes(c)))};
  // Awaited: a navigation that follows would cancel the report still in flight.
  await fetch("/report/%(report)s", {method: "POST", body: JSON.stringify(report)});
  %(then)s
})();
</script>"""


# The globals every page of the real program gets, and the drag-region listener: a press on
# a region is taken (default prevented, later listeners of the press never run); a press on
# a child of a region that is not "deep" is left to the page.
GLOBALS_PAGE = """<!DOCTYPE html><body><script>
const bridge = window.__BRIDGE_INTERNALS__;
function press(element) {
  let later = false;
  const listener = () => { later = true; };
  document.addEventListener("mousedown", listener);
  const event = new MouseEvent("mousedown", {button: 0, detail: 1, bubbles: true, cancelable: true, composed: true});
  element.dispatchEvent(event);
  document.removeEventListener("mousedown", listener);
  return {prevented: event.defaultPrevented, laterListenerRan: later};
}
const region = document.createElement("div");
region.setAttribute("data-bridge-drag-region", "");
const child = document.createElement("span");
region.appendChild(child);
document.body.appendChild(region);
fetch("/report/globals", {method: "POST", body: JSON.stringify({
  isDesktopShell: window.isDesktopShell,
  metadata: bridge.metadata,
  path: bridge.plugins.path,
  pattern: bridge.__BRIDGE_PATTERN__,
  eventInternals: typeof window.__BRIDGE_EVENT_PLUGIN_INTERNALS__.unregisterListener,
  region: press(region),
  child: press(child),
})});
</script></body>"""


def expected_calls():
    answers = {name: answer for name, _, _, answer in CALLS if answer is not None}
    answers["structured"] = {"ok": {"width": 2, "height": 1}}
    return answers


def page_calls():
    return json.dumps([[name, cmd, args] for name, cmd, args, _ in CALLS if args is not None])


class BridgeTest(E2ETestCase):
    serve = True

    def assert_answers(self, report):
        for name, answer in expected_calls().items():
            self.assertEqual(report.get(name), answer, name)

    def test_development_origin_gets_answers_and_gate_texts(self):
        url = self.server.page("/calls", CALLS_PAGE % {
            "calls": page_calls(), "extra": IMAGE_EXTRA, "report": "calls"})
        self.launch_window("--url", url)
        self.assert_answers(self.server.wait_report("calls", 60))

    def test_page_whose_policy_blocks_the_scheme_is_answered_over_the_message_fallback(self):
        # A web application that limits its connections to its own origin cannot reach the
        # command scheme; its calls must still be answered, with the same texts.
        extra = IMAGE_EXTRA + """
  out.blocked = window.__blocked;
"""
        html = CALLS_PAGE % {"calls": page_calls(), "extra": extra, "report": "fallback"}
        html = html.replace("<script>", """<script>
window.__blocked = [];
document.addEventListener("securitypolicyviolation", e => window.__blocked.push(e.blockedURI));
""", 1)
        self.server.routes["/strict"] = (200, {
            "Content-Type": "text/html; charset=utf-8",
            "Content-Security-Policy": "connect-src 'self'"}, html.encode())
        self.launch_window("--url", "http://localhost:3000/strict")
        report = self.server.wait_report("fallback", 60)
        self.assertTrue(report.get("blocked") and
                        all(uri.startswith("ipc:") for uri in report["blocked"]),
                        "the policy blocked the command scheme and nothing else: %r"
                        % report.get("blocked"))
        self.assert_answers(report)

    def test_page_globals_and_drag_regions(self):
        url = self.server.page("/globals", GLOBALS_PAGE)
        self.launch_window("--url", url)
        self.assertEqual(self.server.wait_report("globals", 60), {
            "isDesktopShell": True,
            "metadata": {"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}},
            "path": {"sep": "/", "delimiter": ":"},
            "pattern": {"pattern": "brownfield"},
            "eventInternals": "function",
            "region": {"prevented": True, "laterListenerRan": False},
            "child": {"prevented": False, "laterListenerRan": True},
        })

    def test_forged_key_gets_no_answer_and_one_line_without_the_real_key(self):
        self.assertRegex(FORGED_KEY, "^[%s]{20}$" % Z85)
        url = self.server.page("/forged", FORGED_PAGE % {"key": json.dumps(FORGED_KEY)})
        client, _ = self.launch_window("--url", url)
        report = self.server.wait_report("forged", 60)
        self.assertEqual(report["genuine"], "1.0.3")
        self.assertEqual(report["settled"], ["fetch failed"],
                         "the forged request was answered, or a callback of the page ran")

        lines = wait_for(lambda: [l for l in client.stderr.splitlines() if FORGED_KEY in l],
                         10, "the standard-error line about the forged key")
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("key", lines[0])
        runs = Z85_RUN.findall(lines[0])
        self.assertEqual([r for r in runs if r != FORGED_KEY], [],
                         "a key other than the forged one was written: %s" % lines[0])
        self.assertTrue(client.running())

    def test_traps_planted_before_the_first_call_never_see_the_key(self):
        with open(TRAPS) as f:
            traps = f.read()
        url = self.server.page("/traps", TRAPS_PAGE % {
            "traps": traps, "report": "scheme", "then": 'location.href = "/traps-strict";'})
        # The same page, whose policy keeps it off the command scheme: the message fallback.
        self.server.routes["/traps-strict"] = (200, {
            "Content-Type": "text/html; charset=utf-8", "Content-Security-Policy": "connect-src 'self'"},
            (TRAPS_PAGE % {"traps": traps, "report": "fallback", "then": ""}).encode())
        client, _ = self.launch_window("--url", url)
        tried = 0
        for carrier in ("scheme", "fallback"):
            report = self.server.wait_report(carrier, 60)
            self.assertTrue(report["canary"], "%s: the traps missed a canary" % carrier)
            self.assertEqual(report["answers"], [
                {"ok": "1.0.3"}, {"ok": "a/b"}, {"ok": "c"},
                {"error": "failed to process image: The image format could not be determined"}], carrier)
            self.assertEqual(report["probe"], {"ok": "Tavro"}, carrier)
            self.assertEqual(report["answered"], [], "%s: a trap saw the key" % carrier)
            tried += report["tried"]

        # Every guess reaches the shell and is refused there (posted ones may be counted in a
        # summary line), unless the page hears an answer to one first. (An answer that comes
        # after the first page has moved on is lost; its refusal is then missing.)
        def settled():
            answered = {name: self.server.reports[name] for name in ("scheme-answered", "fallback-answered")
                        if name in self.server.reports}
            refusals = test_keyless_message.dropped(client.stderr)["wrong key"]
            return (answered, refusals) if answered or refusals >= tried else None
        answered, refusals = wait_for(settled, 60, "a refusal for every guessed key")
        self.assertEqual(answered, {}, "a trap saw the key")
        self.assertEqual(refusals, tried)


if __name__ == "__main__":
    unittest.main()
