"""Calls that cost the client a lot never put their heavy work on its window's main thread:
a 17 KiB picture that decodes to 12,000 x 12,000 pixels given as a menu icon, a tray icon
and a window icon, and thirty levels of shared submenus built with sixteen shown as the
window menu, each get their answer or their refusal text while the page keeps calling, and
the client lives on. A test build stops at a decode on the main thread, and tells on
standard error of every parse, copy or release of a large value and the thread that did it:
a 512 x 512 picture given as a byte array (3.7 MB of JSON text) is parsed and freed elsewhere.
The same picture as a Uint8Array arrives intact.

How long the window took is no part of these tests: on a busy machine a wait says as much
about the load as about the client. The benchmarks print the times."""

import json
import struct
import unittest
import zlib

import heavy_work
import test_tray
from harness import E2ETestCase, PageDriver

PICTURE = "window.picture = Array.from({length: 512 * 512 * 4}, (_, i) => (i * 7) % 256);"

# Every 20 ms a ping goes out, whether or not the ones before have come back. `pinged`
# runs `work` between pings, then waits for ten more answers, so the page keeps calling
# while the work and what follows it (the toolkit drawing what it was given) go on.
PINGED = """
const pings = [];
let failed = 0, stop = false;
const waiters = [];
const heard = () => waiters.splice(0).forEach(w => w());
const pinger = (async () => {
  const pending = [];
  while (!stop) {
    const sent = performance.now();
    pending.push(bridge.invoke("plugin:app|version").then(() => {}, () => { failed++; })
      .then(() => { pings.push(performance.now() - sent); heard(); }));
    await new Promise(r => setTimeout(r, 20));
  }
  await Promise.all(pending);
})();
const answered = async n => { while (pings.length < n) await new Promise(r => waiters.push(r)); };
const answer = p => p.then(v => ({ok: v}), e => ({error: e}));
const pinged = async work => {
  await answered(5);
  const result = await work();
  await answered(pings.length + 10);
  stop = true;
  await pinger;
  return {result, slowest: Math.round(Math.max(...pings)), pings: pings.length, failed};
};
"""

IMAGE_ERROR = "failed to process image: "
# The picture's JSON text, at least.
PICTURE_TEXT = 3500000


def png_of_zero_rows(width, height):
    """A 1-bit grey PNG whose rows are all zero: about 17 KiB for 12,000 x 12,000 pixels,
    which a decoder turns into hundreds of MiB."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\0" * (1 + (width + 7) // 8)  # filter byte, then the bits
    deflate = zlib.compressobj(9)
    data = b"".join(deflate.compress(row) for _ in range(height)) + deflate.flush()
    header = struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


class MainThreadFreeTest(E2ETestCase):
    serve = True

    @classmethod
    def setUpClass(cls):
        png = png_of_zero_rows(12000, 12000)
        assert len(png) < 20 * 1024, len(png)
        cls.huge = json.dumps(list(png))

    def page(self, bus=None, prepare=""):
        """A fresh client showing a PageDriver's page, after the script `prepare` has run
        there: (driver, client)."""
        driver = PageDriver(self.server)
        client, _ = self.launch_window("--url", driver.url, bus=bus, env=heavy_work.ENV)
        self.addCleanup(self.assert_main_thread_free, client)
        self.assertEqual(driver.value("plugin:app|version", timeout=60), "1.0.3")
        if prepare:
            driver.run_js(prepare + "return null;", timeout=60)
        return driver, client

    def assert_main_thread_free(self, client):
        """No heavy work of the client ran on its main thread but the engine's hand-over of a
        body, and no thread check stopped it."""
        self.assertNotIn("thread check failed", client.stderr)
        self.assertEqual(heavy_work.on_main(client.stderr, allowed=("conversion",)), [])

    def pinged(self, work, bus=None):
        """Runs the script body `work` (an async function's body) between pings on a fresh
        client; its outcome."""
        driver, client = self.page(bus=bus)
        measured = self.run_pinged(driver, work)
        self.assertTrue(client.running())
        return measured["result"]

    def run_pinged(self, driver, work):
        """One run of `work` between pings on the page of `driver`: the page's figures. Every
        ping is answered."""
        outcome = driver.run_js(PINGED + "return pinged(async () => {" + work + "});", timeout=300)
        self.assertIn("ok", outcome, outcome)
        measured = outcome["ok"]
        print("%s: %d pings; answer %.160s" % (
            self.id().rsplit(".", 1)[-1], measured["pings"], json.dumps(measured["result"])))
        self.assertEqual(measured["failed"], 0, measured)
        return measured

    def assert_picture_answer(self, answer, made):
        """The call's own answer when it took the picture, else the image error text."""
        if "ok" in answer:
            self.assertTrue(made(answer["ok"]), answer)
        else:
            self.assertTrue(answer["error"].startswith(IMAGE_ERROR), answer)

    def test_huge_picture_as_a_menu_icon(self):
        answer = self.pinged("""
          return answer(bridge.invoke("plugin:menu|new", {kind: "Icon", options: {text: "Huge", icon: %s}}));
        """ % self.huge)
        self.assert_picture_answer(answer, lambda ref: len(ref) == 2 and isinstance(ref[0], int))

    def test_huge_picture_as_a_tray_icon(self):
        bus = self.session_bus()
        watcher = test_tray.Watcher(bus.address)
        self.addCleanup(watcher.close)
        answer = self.pinged("""
          return answer(bridge.invoke("plugin:tray|new", {options: {id: "huge", icon: %s}}));
        """ % self.huge, bus=bus)
        self.assert_picture_answer(answer, lambda ref: ref[1] == "huge")

    def test_huge_picture_as_the_window_icon(self):
        answer = self.pinged("""
          return answer(bridge.invoke("plugin:window|set_icon", {value: %s}));
        """ % self.huge)
        self.assert_picture_answer(answer, lambda value: value is None)

    def test_picture_as_a_byte_array(self):
        driver, client = self.page(prepare=PICTURE)
        measured = self.run_pinged(driver, """
          const made = await answer(bridge.invoke("plugin:image|new", {rgba: window.picture, width: 512, height: 512}));
          if (!("ok" in made)) return {made};
          const size = await answer(bridge.invoke("plugin:image|size", {rid: made.ok}));
          const pixels = await answer(bridge.invoke("plugin:image|rgba", {rid: made.ok}));
          const bytes = new Uint8Array(pixels.ok);
          return {made, size, length: bytes.length, same: bytes.every((b, i) => b === (i * 7) % 256)};
        """)
        answer = measured["result"]
        self.assertIsInstance(answer["made"]["ok"], int, answer)
        self.assertEqual(answer["size"], {"ok": {"width": 512, "height": 512}})
        self.assertEqual(answer["length"], 512 * 512 * 4)
        self.assertTrue(answer["same"], answer)

        # The picture's text was parsed, and the parsed picture freed, away from the main thread.
        work = heavy_work.wait_for_work(client, [("parse", PICTURE_TEXT), ("free", PICTURE_TEXT)])
        print("\n".join(map(repr, work)))
        self.assertTrue(client.running())

    def test_picture_as_a_uint8array(self):
        driver, _ = self.page(prepare=PICTURE + "window.bytes = new Uint8Array(window.picture);")
        answer = driver.run_js("""
          const made = await bridge.invoke("plugin:image|new", {rgba: window.bytes, width: 512, height: 512});
          const pixels = new Uint8Array(await bridge.invoke("plugin:image|rgba", {rid: made}));
          return {length: pixels.length, same: pixels.every((b, i) => b === window.bytes[i])};
        """, timeout=120)
        self.assertEqual(answer, {"ok": {"length": 512 * 512 * 4, "same": True}})

    def test_shared_submenus_built_and_shown_as_the_window_menu(self):
        # Each level holds the one below twice: level k is 2^(k+1) paths to the bottom.
        result = self.pinged("""
          const call = (c, a) => answer(bridge.invoke("plugin:menu|" + c, a));
          const leaf = await call("new", {kind: "MenuItem", options: {text: "leaf"}});
          let below = [leaf.ok[0], "MenuItem"];
          const levels = [];
          for (let k = 0; k < 30; k++) {
            const sub = await call("new", {kind: "Submenu", options: {text: "L" + k, items: [below, below]}});
            if (!sub.ok) return {built: k, refused: sub};
            below = [sub.ok[0], "Submenu"];
            levels.push(sub.ok[0]);
          }
          const menu = await call("new", {kind: "Menu", options: {items: [[levels[15], "Submenu"]]}});
          if (!menu.ok) return {built: 30, refused: menu};
          return {built: 30, shown: await call("set_as_window_menu", {rid: menu.ok[0]})};
        """)
        refusal = result.get("refused") or result["shown"]
        if "error" in refusal:
            self.assertTrue(refusal["error"].startswith("menu error: "), result)
        else:
            self.assertEqual(result["built"], 30, result)
            self.assertIsNone(refusal["ok"], result)  # no menu was shown before


if __name__ == "__main__":
    unittest.main()
