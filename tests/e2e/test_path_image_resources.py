"""The path, image and resources commands as a page of the development origin calls them:
exact answers and failure texts, image pixels arriving as an ArrayBuffer, and paths that
name a pipe or a device refused instead of read."""

import json
import os
import unittest

from harness import E2ETestCase

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "image")

# Runs every call in order and reports [{ok: value} | {error: value}] for each. ArrayBuffers
# are reported as {arrayBuffer: [bytes]} so the test sees what type reached the page.
PAGE = """<!DOCTYPE html><script>
const bridge = window.__BRIDGE_INTERNALS__;
const plain = v => v instanceof ArrayBuffer ? {arrayBuffer: Array.from(new Uint8Array(v))} : v;
const call = (cmd, args) => bridge.invoke(cmd, args).then(v => ({ok: plain(v)}), e => ({error: e}));
(async () => {
  const out = {facts: bridge.plugins.path, results: {}};
  const r = out.results;
  // Files that never end or never open, fired together with a plain command.
  [r.fifo, r.zero, r.directory, r.meanwhile] = await Promise.all([
    call("plugin:image|from_path", {path: %(fifo)s}),
    call("plugin:image|from_path", {path: "/dev/zero"}),
    call("plugin:image|from_path", {path: "/"}),
    call("plugin:app|version", {})]);
  for (const [name, cmd, args] of %(path_calls)s) r[name] = await call(cmd, args);

  const made = await call("plugin:image|new", {rgba: [1, 2, 3, 4, 5, 6, 7, 8], width: 1, height: 2});
  r.new = made;
  r.size = await call("plugin:image|size", {rid: made.ok});
  r.rgba = await call("plugin:image|rgba", {rid: made.ok});
  r.close = await call("plugin:resources|close", {rid: made.ok});
  r.closeAgain = await call("plugin:resources|close", {rid: made.ok});
  r.sizeAfterClose = await call("plugin:image|size", {rid: made.ok});

  const decoded = await call("plugin:image|from_path", {path: %(png)s});
  r.decodedSize = await call("plugin:image|size", {rid: decoded.ok});
  r.decodedRgba = await call("plugin:image|rgba", {rid: decoded.ok});
  r.missingFile = await call("plugin:image|from_path", {path: "/nonexistent/x.png"});
  r.notAnImage = await call("plugin:image|from_bytes", {bytes: [1, 2, 3]});
  fetch("/report/results", {method: "POST", body: JSON.stringify(out)});
})();
</script>"""

PATH_CALLS = [
    ["join", "plugin:path|join", {"paths": ["..", "a"]}],
    ["joinAbsolute", "plugin:path|join", {"paths": ["/usr", "../etc"]}],
    ["normalizeRoot", "plugin:path|normalize", {"path": "/"}],
    ["normalizeGone", "plugin:path|normalize", {"path": "a/.."}],
    ["resolve", "plugin:path|resolve", {"paths": ["/tmp", "x", "..", "y"]}],
    ["dirnameRoot", "plugin:path|dirname", {"path": "/"}],
    ["extname", "plugin:path|extname", {"path": "a.tar.gz"}],
    ["basename", "plugin:path|basename", {"path": "a/b.txt", "ext": ".txt"}],
    ["isAbsolute", "plugin:path|is_absolute", {"path": "/x"}],
    ["appData", "plugin:path|resolve_directory", {"directory": 14, "path": "x/y.json"}],
    ["runtime", "plugin:path|resolve_directory", {"directory": 22}],
    ["badCode", "plugin:path|resolve_directory", {"directory": 24}],
    ["missingKey", "plugin:path|normalize", {}],
]


class PathImageResourcesTest(E2ETestCase):
    serve = True

    def test_answers_and_texts_reach_the_page(self):
        with open(os.path.join(FIXTURES, "pixels.rgba"), "rb") as f:
            pixels = list(f.read())
        fifo = os.path.join(self.home.root, "pipe.png")
        os.mkfifo(fifo)
        url = self.server.page("/core", PAGE % {
            "path_calls": json.dumps(PATH_CALLS),
            "fifo": json.dumps(fifo),
            "png": json.dumps(os.path.abspath(os.path.join(FIXTURES, "rgba.png")))})
        self.launch_window("--url", url)
        report = self.server.wait_report("results", 60)
        r = report["results"]

        self.assertEqual(report["facts"], {"sep": "/", "delimiter": ":"})
        expected = {
            "join": {"ok": "../a"},
            "joinAbsolute": {"ok": "/etc"},
            "normalizeRoot": {"ok": "/"},
            "normalizeGone": {"ok": "."},
            "resolve": {"ok": "/tmp/y"},
            "dirnameRoot": {"error": "path does not have a parent"},
            "extname": {"ok": "gz"},
            "basename": {"ok": "b"},
            "isAbsolute": {"ok": True},
            "appData": {"ok": self.home.app_data("x", "y.json")},
            "runtime": {"ok": self.home.runtime},
            "badCode": {"error": "invalid args `directory` for command `resolve_directory`: invalid value: 24, "
                                 "expected one of: " + ", ".join(str(c) for c in range(1, 24))},
            "missingKey": {"error": "invalid args `path` for command `normalize`: "
                                    "command normalize missing required key path"},
            "size": {"ok": {"width": 1, "height": 2}},
            "rgba": {"ok": {"arrayBuffer": [1, 2, 3, 4, 5, 6, 7, 8]}},
            "close": {"ok": None},
            "decodedSize": {"ok": {"width": 3, "height": 2}},
            "decodedRgba": {"ok": {"arrayBuffer": pixels}},
            "missingFile": {"error": "No such file or directory (os error 2)"},
            "notAnImage": {"error": "failed to process image: The image format could not be determined"},
            "fifo": {"error": "Invalid argument (os error 22)"},
            "zero": {"error": "Invalid argument (os error 22)"},
            "directory": {"error": "Is a directory (os error 21)"},
            "meanwhile": {"ok": "1.0.3"},
        }
        for name, answer in expected.items():
            self.assertEqual(r.get(name), answer, name)
        rid = r["new"]["ok"]
        self.assertIsInstance(rid, int)
        invalid = "The resource id %d is invalid." % rid
        self.assertEqual(r["closeAgain"], {"error": invalid})
        self.assertEqual(r["sizeAfterClose"], {"error": invalid})


if __name__ == "__main__":
    unittest.main()
