"""Small calls that cost the client a lot never hold its window: while the page pings
"plugin:app|version" every 20 ms, a 17 KiB picture that decodes to 12,000 x 12,000 pixels
given as a menu icon, a tray icon and a window icon, and thirty levels of shared submenus
built with sixteen shown as the window menu, leave every ping answered within 2 s, and each
call gets its answer or its refusal text.

The page measures each ping from sending to answer; the answer needs the window's main
thread, so the slowest ping bounds how long that thread was held.

A large call holds the main thread even less: a 512 x 512 picture given as a byte array
(4 MB of JSON text) is parsed elsewhere, which the main thread's share of the CPU time the
client spends on it shows. The same picture as a Uint8Array costs the page no more than as
a plain array, which its pings show."""

import contextlib
import json
import os
import statistics
import struct
import unittest
import zlib

import test_tray
from harness import E2ETestCase, PageDriver

PICTURE = "window.picture = Array.from({length: 512 * 512 * 4}, (_, i) => (i * 7) % 256);"

# Every 20 ms a ping goes out, whether or not the ones before have come back. `pinged`
# runs `work` between pings, then waits for ten more answers, so a hold that starts as
# `work` ends (the toolkit drawing what it was given) is measured too.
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

PING_LIMIT_MS = 2000
IMAGE_ERROR = "failed to process image: "


def cpu_seconds(pid):
    """CPU time so far of process `pid`: (its main thread's, all its threads'), in seconds, as
    the scheduler counts it. Unlike wall-clock time it does not grow while a thread waits
    for a core on a busy machine."""
    def ran(tid):
        with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as stat:
            return int(stat.read().split()[0]) / 1e9
    total = 0.0
    for tid in os.listdir("/proc/%d/task" % pid):
        with contextlib.suppress(OSError):  # a thread that has just ended
            total += ran(tid)
    return ran(pid), total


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
        client, _ = self.launch_window("--url", driver.url, bus=bus)
        self.assertEqual(driver.value("plugin:app|version", timeout=60), "1.0.3")
        if prepare:
            driver.run_js(prepare + "return null;", timeout=60)
        return driver, client

    def pinged(self, work, bus=None):
        """Runs the script body `work` (an async function's body) between pings on a fresh
        client; its outcome. Every ping must be answered within PING_LIMIT_MS."""
        driver, client = self.page(bus=bus)
        measured = self.run_pinged(driver, work)
        self.assertTrue(client.running())
        return measured["result"]

    def run_pinged(self, driver, work):
        """One run of `work` between pings on the page of `driver`: the page's figures."""
        outcome = driver.run_js(PINGED + "return pinged(async () => {" + work + "});", timeout=180)
        self.assertIn("ok", outcome, outcome)
        measured = outcome["ok"]
        print("%s: slowest ping %d ms of %d; answer %.160s" % (
            self.id().rsplit(".", 1)[-1], measured["slowest"], measured["pings"], json.dumps(measured["result"])))
        self.assertEqual(measured["failed"], 0, measured)
        self.assertLess(measured["slowest"], PING_LIMIT_MS, measured)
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

        # The test shares the cores with the page and with whatever else runs, so how long a
        # ping waits says as much about the load as about the client. The main thread is
        # judged by CPU time instead, which waiting for a core does not add to: its share of
        # what the client spends on the same call made alone, the parse of the text on a
        # worker being most of that.
        pid = client.program_pid()
        before = cpu_seconds(pid)
        made = driver.run_js("""
          const made = [];
          for (let i = 0; i < 3; i++)
            made.push(await bridge.invoke("plugin:image|new", {rgba: window.picture, width: 512, height: 512}));
          return made;
        """, timeout=60)
        after = cpu_seconds(pid)
        main_cpu, all_cpu = after[0] - before[0], after[1] - before[1]
        print("CPU time of the client for three pictures: main thread %.1f ms of %.1f ms" % (
            main_cpu * 1000, all_cpu * 1000))
        self.assertTrue(all(isinstance(rid, int) for rid in made.get("ok", [None])), made)
        self.assertLess(main_cpu, all_cpu / 4)

    def test_picture_as_a_uint8array(self):
        # Before the call leaves, the page's thread writes its argument as text (`handing`),
        # and a ping sent just before waits for that. Plain array and Uint8Array take turns
        # on one page, so that both see the same machine, and their medians are compared.
        driver, _ = self.page(prepare=PICTURE + "window.bytes = new Uint8Array(window.picture);")
        handing = {"picture": [], "bytes": []}
        slowest = {"picture": [], "bytes": []}
        for _ in range(5):
            for name in slowest:
                measured = self.run_pinged(driver, """
                  const handed = performance.now();
                  const inFlight = bridge.invoke("plugin:app|version")
                    .then(() => { pings.push(performance.now() - handed); });
                  const made = answer(bridge.invoke("plugin:image|new", {rgba: window.%s, width: 512, height: 512}));
                  const handing = performance.now() - handed;
                  await inFlight;
                  return {handing, made: await made};
                """ % name)
                self.assertIsInstance(measured["result"]["made"].get("ok"), int, measured)
                handing[name].append(round(measured["result"]["handing"]))
                slowest[name].append(measured["slowest"])
        print("handing over: plain array %s ms, Uint8Array %s ms" % (handing["picture"], handing["bytes"]))
        print("slowest pings: plain array %s ms, Uint8Array %s ms" % (slowest["picture"], slowest["bytes"]))
        # Written apart from the replacer, the bytes take about two thirds of the plain array's
        # time, and through it four times as long; the margins leave room for a noisy machine.
        self.assertLessEqual(statistics.median(handing["bytes"]), statistics.median(handing["picture"]) * 1.25)
        self.assertLessEqual(statistics.median(slowest["bytes"]), statistics.median(slowest["picture"]) * 1.5)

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
