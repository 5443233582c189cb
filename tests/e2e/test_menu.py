"""Menus a page builds, seen from outside: a menu bar that takes room from the page, items
clicked with the pointer reporting their ids on the page's channel, a check item that
toggles, a pop-up shown at a point and dismissed, and the failure texts of the menu
commands."""

import json
import os
import re
import time
import unittest

from harness import E2ETestCase, PageDriver, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))

PAGE = """<!DOCTYPE html>
<style>html, body { margin: 0; background: #ff0000; height: 100%; }</style>
<script>
const bridge = window.__BRIDGE_INTERNALS__;
const call = (cmd, args) => bridge.invoke("plugin:menu|" + cmd, args).then(v => ({ok: v}), e => ({error: e}));
const report = (name, value) => fetch("/report/" + name, {method: "POST", body: JSON.stringify(value)});
const until = async name => { while ((await fetch("/go/" + name)).status !== 200) await new Promise(r => setTimeout(r, 100)); };
const heard = [];
let waiter = null;
const handler = "__CHANNEL__:" + bridge.transformCallback(m => {
  if (m.end) return;
  heard.push(m.message);
  if (waiter) waiter();
}, false);
const nextClick = () => new Promise(r => { waiter = () => { waiter = null; r(heard[heard.length - 1]); }; });

(async () => {
  const r = {};
  const open = await call("new", {kind: "MenuItem", options: {id: "open", text: "Open"}, handler});
  const wrap = await call("new", {kind: "Check", options: {id: "wrap", text: "Wrap", checked: false}, handler});
  const sub = await call("new", {kind: "Submenu", options: {text: "More", items: [
      {item: "Copy"}, {text: "Plain"}, {text: "Ticked", checked: true}, {id: "starred", text: "Star", icon: "Add"}]}});
  const menu = await call("new", {kind: "Menu", options: {items: [[open.ok[0], "MenuItem"], [sub.ok[0], "Submenu"]]}});
  r.open = open; r.menu = menu;
  r.generatedId = typeof sub.ok[1] === "string" && sub.ok[1].length > 0;
  r.items = await call("items", {rid: sub.ok[0], kind: "Submenu"});
  r.getStar = await call("get", {rid: sub.ok[0], kind: "Submenu", id: "starred"});
  r.getNone = await call("get", {rid: sub.ok[0], kind: "Submenu", id: "nope"});
  r.removeAtPastEnd = await call("remove_at", {rid: sub.ok[0], kind: "Submenu", position: 9});
  r.acceleratorOnSubmenu = await call("set_accelerator", {rid: sub.ok[0], kind: "Submenu", accelerator: "Ctrl+K"});
  r.badAccelerator = await call("set_accelerator", {rid: open.ok[0], kind: "MenuItem", accelerator: "Ctrl+Nope"});
  r.cycle = await call("append", {rid: sub.ok[0], kind: "Submenu", items: [[sub.ok[0], "Submenu"]]});
  r.bareNumber = await call("append", {rid: menu.ok[0], kind: "Menu", items: [7]});
  r.checkedOnPlain = await call("set_checked", {rid: open.ok[0], checked: true});
  r.unknownKind = await call("new", {kind: "Menus"});
  r.fileIcon = await call("new", {kind: "Icon", options: {text: "From a file", icon: %(png)s}});
  r.missingIcon = await call("new", {kind: "Icon", options: {text: "Missing", icon: "/nonexistent/x.png"}});
  r.itemsAfterFailures = (await call("items", {rid: sub.ok[0], kind: "Submenu"})).ok.map(i => i[2]);

  const before = window.innerHeight;
  r.setMenu = await call("set_as_window_menu", {rid: menu.ok[0]});
  for (let i = 0; i < 100 && window.innerHeight === before; i++) await new Promise(res => setTimeout(res, 50));
  report("ready", {r, before, after: window.innerHeight});

  const first = await nextClick();
  r.moved = await call("prepend", {rid: menu.ok[0], kind: "Menu", items: [[wrap.ok[0], "Check"]]});
  report("first", {first, moved: r.moved});
  const second = await nextClick();
  report("second", {second, checked: await call("is_checked", {rid: wrap.ok[0]})});

  const pick = await call("new", {kind: "MenuItem", options: {id: "pick", text: "Pick this one"}, handler});
  const pop = await call("new", {kind: "Menu", options: {items: [[pick.ok[0], "MenuItem"]]}});
  report("popup", await call("popup", {rid: pop.ok[0], kind: "Menu", at: {Logical: {x: 200, y: 150}}}));
  await until("again");
  const picked = nextClick();
  report("popupAgain", await call("popup", {rid: pop.ok[0], kind: "Menu", at: {Logical: {x: 200, y: 150}}}));
  report("picked", await picked);
})();
</script>"""


def is_red(pixel):
    return pixel[0] > 200 and pixel[1] < 60 and pixel[2] < 60


class MenuTest(E2ETestCase):
    serve = True

    def popups(self):
        """Mapped override-redirect windows larger than a few pixels: the pop-up menus."""
        found = {}
        for line in self.display.run("xwininfo", "-root", "-children").splitlines():
            match = re.match(r"\s+(0x[0-9a-f]+) .*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", line)
            if not match:
                continue
            wid, w, h, x, y = match.group(1), *map(int, match.groups()[1:])
            info = self.display.run("xwininfo", "-id", wid, check=False)
            if w > 20 and h > 10 and "IsViewable" in info and "Override Redirect State: yes" in info:
                found[wid] = (x, y, w, h)
        return found

    def xdotool(self, *args):
        self.display.run("xdotool", *args)

    def click(self, wid, x, y):
        self.xdotool("mousemove", "--window", str(wid), str(x), str(y))
        self.xdotool("mousedown", "1")
        # A quicker click only opens the bar for keyboard use; a held one chooses.
        time.sleep(0.7)
        self.xdotool("mouseup", "1")

    def test_menu_bar_clicks_check_item_and_popup(self):
        png = os.path.abspath(os.path.join(HERE, "..", "fixtures", "image", "rgba.png"))
        url = self.server.page("/menu", PAGE.replace("%(png)s", json.dumps(png)))
        client, wid = self.launch_window("--url", url)
        ready = self.server.wait_report("ready", 60)
        r = ready["r"]

        invalid = "The resource id %d is invalid." % r["open"]["ok"][0]
        self.assertEqual(r["open"]["ok"][1], "open")
        self.assertTrue(r["generatedId"])
        self.assertEqual([i[1:] for i in r["items"]["ok"][:2]], [[i[1], "Predefined"] for i in r["items"]["ok"][:1]]
                         + [[r["items"]["ok"][1][1], "MenuItem"]])
        self.assertEqual([i[2] for i in r["items"]["ok"]], ["Predefined", "MenuItem", "Check", "Icon"])
        self.assertEqual(r["getStar"]["ok"][1:], ["starred", "Icon"])
        expected = {
            "getNone": {"ok": None},
            "removeAtPastEnd": {"ok": None},
            "acceleratorOnSubmenu": {"error": "Unexpected menu kind"},
            "cycle": {"error": "menu error: Adding this submenu would create a cycle; a submenu cannot contain itself"},
            "bareNumber": {"error": "invalid args `items` for command `append`: "
                                    "data did not match any variant of untagged enum MenuItemPayload"},
            "checkedOnPlain": {"error": invalid},
            "unknownKind": {"error": "invalid args `kind` for command `new`: unknown variant `Menus`, expected one "
                                     "of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`"},
            "itemsAfterFailures": ["Predefined", "MenuItem", "Check", "Icon"],
            "setMenu": {"ok": None},
            "missingIcon": {"error": "No such file or directory (os error 2)"},
        }
        for name, answer in expected.items():
            self.assertEqual(r[name], answer, name)
        self.assertEqual(len(r["fileIcon"]["ok"]), 2, r["fileIcon"])
        self.assertTrue(r["badAccelerator"]["error"].startswith("menu error: "), r["badAccelerator"])

        # The bar sits above the page: the page's red starts lower by the bar's height, and
        # the page's own height shrank by the same amount. The web view's first frames after
        # the move can be drawn out of place, so only a frame where the page's red fills its
        # reported height down to the window's bottom edge counts.
        def bar_height():
            width, height, rgb = self.display.screenshot(wid)
            column = [rgb[(y * width + 5) * 3:(y * width + 5) * 3 + 3] for y in range(height)]
            first_red = next((y for y, p in enumerate(column) if is_red(p)), None)
            if not first_red or height - first_red != ready["after"]:
                return None
            return first_red if all(is_red(p) for p in column[first_red:]) else None
        bar = wait_for(bar_height, 10, "a menu bar above the whole page")
        self.assertEqual(ready["before"] - ready["after"], bar)
        self.assertGreater(bar, 10)

        before = self.popups()
        self.click(wid, 12, bar // 2)
        first = self.server.wait_report("first", 20)
        self.assertEqual(first, {"first": "open", "moved": {"ok": None}})
        # The check item now comes first in the bar.
        self.click(wid, 12, bar // 2)
        second = self.server.wait_report("second", 20)
        self.assertEqual(second, {"second": "wrap", "checked": {"ok": True}})

        self.assertEqual(self.server.wait_report("popup", 20), {"ok": None})
        shown = wait_for(lambda: {k: v for k, v in self.popups().items() if k not in before}, 10, "a pop-up menu")
        (x, y, _, _), = shown.values()
        geometry = self.display.run("xwininfo", "-id", hex(wid))
        left = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", geometry).group(1))
        top = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", geometry).group(1))
        # At the point asked for, in the page's coordinates: below the bar.
        self.assertLessEqual(abs(x - (left + 200)), 8, (x, left))
        self.assertLessEqual(abs(y - (top + bar + 150)), 8, (y, top, bar))
        self.xdotool("key", "Escape")
        wait_for(lambda: not any(k in self.popups() for k in shown), 10, "the pop-up to be dismissed")
        self.assertNotIn("picked", self.server.reports)

        self.server.routes["/go/again"] = (200, {}, b"")
        self.assertEqual(self.server.wait_report("popupAgain", 20), {"ok": None})
        shown = wait_for(lambda: {k: v for k, v in self.popups().items() if k not in before}, 10, "the pop-up again")
        (x, y, w, h), = shown.values()
        self.xdotool("mousemove", str(x + 20), str(y + h // 2))
        self.xdotool("mousedown", "1")
        time.sleep(0.7)
        self.xdotool("mouseup", "1")
        self.assertEqual(self.server.wait_report("picked", 20), "pick")
        self.assertTrue(client.running())


    def test_shared_submenus_build_and_large_menus_are_refused(self):
        driver = PageDriver(self.server)
        client, _ = self.launch_window("--url", driver.url)
        self.assertEqual(driver.value("plugin:app|version", timeout=60), "1.0.3")
        # Thirty levels, each holding the one below twice: 2^30 paths to the bottom.
        built = driver.run_js("""
          const call = (c, a) => bridge.invoke("plugin:menu|" + c, a);
          let below = [(await call("new", {kind: "MenuItem", options: {text: "leaf"}}))[0], "MenuItem"];
          const levels = [];
          for (let k = 0; k < 30; k++) {
            const sub = await call("new", {kind: "Submenu", options: {text: "L" + k, items: [below, below]}});
            below = [sub[0], "Submenu"];
            levels.push(sub[0]);
          }
          const menu = async level => (await call("new", {kind: "Menu", options: {items: [[level, "Submenu"]]}}))[0];
          const answer = p => p.then(v => ({ok: v}), e => ({error: e}));
          const wrap = async (rid, kind) => (await call("new", {kind, options: {items: [[rid, "Submenu"]]}}))[0];
          return {
            loop: await answer(call("append", {rid: levels[0], kind: "Submenu", items: [[levels[29], "Submenu"]]})),
            // Level k needs 2^(k+2) - 1 item widgets: level 9 is 2047, level 15 is 131071.
            shown: await answer(call("set_as_window_menu", {rid: await menu(levels[9])})),
            tooLarge: await answer(call("set_as_window_menu", {rid: await menu(levels[15])})),
            popup: await answer(call("popup", {rid: levels[15], kind: "Submenu"})),
            // The menu itself is one level: thirty-one submenus under it fit, thirty-two do not.
            deepest: await answer(call("new", {kind: "Menu", options: {items: [[await wrap(levels[29], "Submenu"), "Submenu"]]}})),
            tooDeep: await answer(call("new", {kind: "Menu", options: {items: [[await wrap(await wrap(levels[29], "Submenu"), "Submenu"), "Submenu"]]}})),
            items: (await call("items", {rid: levels[0], kind: "Submenu"})).length,
          };
        """, timeout=60)
        self.assertIn("ok", built, built)
        r = built["ok"]
        too_large = "menu error: This menu would need more than 4096 items on screen"
        self.assertEqual(r["loop"], {"error": "menu error: Adding this submenu would create a cycle; "
                                              "a submenu cannot contain itself"})
        self.assertEqual(r["shown"], {"ok": None})
        self.assertEqual(r["tooLarge"], {"error": too_large})
        self.assertEqual(r["popup"], {"error": too_large})
        self.assertEqual(len(r["deepest"]["ok"]), 2, r["deepest"])
        self.assertEqual(r["tooDeep"], {"error": "menu error: This menu would nest more than 32 levels deep"})
        self.assertEqual(r["items"], 2)
        self.assertTrue(client.running())


    def test_a_second_popup_replaces_the_first_and_close_takes_menus_down(self):
        driver = PageDriver(self.server)
        client, _ = self.launch_window("--url", driver.url)
        self.assertEqual(driver.value("plugin:app|version", timeout=60), "1.0.3")
        menu = driver.run_js("""
          const item = await bridge.invoke("plugin:menu|new", {kind: "MenuItem", options: {text: "Stay"}});
          return (await bridge.invoke("plugin:menu|new", {kind: "Menu", options: {items: [[item[0], "MenuItem"]]}}))[0];
        """)["ok"]
        before = self.popups()

        def shown():
            return set(self.popups()) - set(before)
        at = lambda x: {"rid": menu, "kind": "Menu", "at": {"Logical": {"x": x, "y": 100}}}
        self.assertEqual(driver.value("plugin:menu|popup", at(100)), None)
        first = wait_for(shown, 10, "the first pop-up")
        self.assertEqual(driver.value("plugin:menu|popup", at(300)), None)
        second = wait_for(lambda: shown() - first, 10, "the second pop-up")
        wait_for(lambda: shown() == second, 10, "the first pop-up to go, leaving the second")

        # The pop-up holds the pointer and keyboard; the close is carried out all the same,
        # and with the last window gone the program ends well.
        driver.send("plugin:window|close")
        self.assertEqual(client.wait_exit(20), 0)


if __name__ == "__main__":
    unittest.main()
