"""Tray icons a page makes, as the desktop's tray sees them on the session bus: the item
registers with its picture, title and tooltip, hides, and goes away by id; without any
AppIndicator library the page gets a clear text and keeps working."""

import ast
import json
import os
import re
import subprocess
import threading

from harness import E2ETestCase, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
ITEM = "org.kde.StatusNotifierItem"
PIXELS = [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128]

PAGE = """<!DOCTYPE html><script>
const bridge = window.__BRIDGE_INTERNALS__;
const call = (cmd, args) => bridge.invoke(cmd, args).then(v => ({ok: v}), e => ({error: e}));
const report = (name, value) => fetch("/report/" + name, {method: "POST", body: JSON.stringify(value)});
const until = async name => { while ((await fetch("/go/" + name)).status !== 200) await new Promise(r => setTimeout(r, 100)); };
const handler = "__CHANNEL__:" + bridge.transformCallback(() => {}, false);
(async () => {
  const r = {};
  const item = await call("plugin:menu|new", {kind: "MenuItem", options: {id: "show", text: "Show"}});
  const menu = await call("plugin:menu|new", {kind: "Menu", options: {items: [[item.ok[0], "MenuItem"]]}});
  r.badSize = await call("plugin:tray|new", {options: {icon: {rgba: [1, 2, 3], width: 2, height: 2}}});
  const image = await call("plugin:image|new", {rgba: %(pixels)s, width: 2, height: 2});
  r.byImageId = await call("plugin:tray|new", {options: {id: "from_image", icon: image.ok}});
  r.setByImageId = await call("plugin:tray|set_icon", {rid: r.byImageId.ok && r.byImageId.ok[0], icon: image.ok});
  r.removeByImageId = await call("plugin:tray|remove_by_id", {id: "from_image"});
  r.made = await call("plugin:tray|new", {handler, options: {id: "tavro_tray", tooltip: "Tavro tip",
      title: "Unread 3", icon: {rgba: %(pixels)s, width: 2, height: 2}, menu: [menu.ok[0], "Menu"],
      tempDirPath: %(folder)s, showMenuOnLeftClick: false}});
  r.byId = await call("plugin:tray|get_by_id", {id: "tavro_tray"});
  r.unknownId = await call("plugin:tray|get_by_id", {id: "nope"});
  r.leftClick = await call("plugin:tray|set_show_menu_on_left_click", {rid: r.made.ok[0], onLeft: true});
  r.template = await call("plugin:tray|set_icon_as_template", {rid: r.made.ok[0], asTemplate: true});
  r.wrongRid = await call("plugin:tray|set_visible", {rid: menu.ok[0], visible: false});
  report("made", r);
  await until("hide");
  report("hidden", await call("plugin:tray|set_visible", {rid: r.made.ok[0], visible: false}));
  await until("remove");
  const removed = await call("plugin:tray|remove_by_id", {id: "tavro_tray"});
  const again = await call("plugin:tray|remove_by_id", {id: "tavro_tray"});
  report("removed", {removed, again, byId: await call("plugin:tray|get_by_id", {id: "tavro_tray"})});
})();
</script>"""

NO_LIBRARY_PAGE = """<!DOCTYPE html><script>
const bridge = window.__BRIDGE_INTERNALS__;
const call = (cmd, args) => bridge.invoke(cmd, args).then(v => ({ok: v}), e => ({error: e}));
(async () => {
  const first = await call("plugin:tray|new", {options: {id: "t"}});
  const second = await call("plugin:tray|new", {});
  const after = await call("plugin:path|join", {paths: ["a", "b"]});
  fetch("/report/done", {method: "POST", body: JSON.stringify({first, second, after})});
})();
</script>"""


def item_properties(address, destination, path):
    """The item's string properties, read with gdbus: {name: text}."""
    out = subprocess.run(["gdbus", "call", "--session", "--dest", destination, "--object-path", path, "--method",
                          "org.freedesktop.DBus.Properties.GetAll", ITEM],
                         env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address), capture_output=True, text=True,
                         check=True, timeout=10).stdout
    return {name: ast.literal_eval(value) for name, value in re.findall(r"'(\w+)': <(?:objectpath )?('[^']*')>", out)}


class Watcher:
    """The stand-in watcher on `bus`; `registered` holds (sender, argument) pairs."""

    def __init__(self, bus_address):
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus_address)
        program = os.environ.get("SNI_WATCHER") or os.path.join(HERE, "..", "..", "build", "tests", "e2e",
                                                                 "sni_watcher")
        self.proc = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "READY":
            raise RuntimeError("the watcher stand-in did not start")
        self.registered = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            parts = line.split()
            if parts[:1] == ["REGISTERED"]:
                self.registered.append((parts[1], parts[2]))

    def close(self):
        self.proc.terminate()
        self.proc.wait(5)
        self.proc.stdout.close()


class TrayTest(E2ETestCase):
    serve = True

    def test_item_on_the_bus_hidden_and_removed(self):
        bus = self.session_bus()
        watcher = Watcher(bus.address)
        self.addCleanup(watcher.close)
        folder = os.path.join(self.home.root, "tray pictures")
        url = self.server.page("/tray", PAGE % {"pixels": json.dumps(PIXELS), "folder": json.dumps(folder)})
        client, _ = self.launch_window("--url", url, bus=bus)
        made = self.server.wait_report("made", 60)

        self.assertEqual(made["badSize"], {"error": "failed to process image: 3 bytes of RGBA data for an image of "
                                                    "2x2, which needs 16"})
        # An image the page holds by id serves as the picture.
        self.assertIn("ok", made["byImageId"], made["byImageId"])
        self.assertEqual(made["byImageId"]["ok"][1], "from_image")
        self.assertEqual((made["setByImageId"], made["removeByImageId"]), ({"ok": None}, {"ok": None}))
        rid = made["made"]["ok"][0]
        self.assertEqual(made["made"]["ok"][1], "tavro_tray")
        self.assertEqual(made["byId"], {"ok": rid})
        self.assertEqual(made["unknownId"], {"ok": None})
        self.assertEqual(made["leftClick"], {"ok": None})
        self.assertEqual(made["template"], {"ok": None})
        self.assertEqual(made["wrongRid"]["error"][:16], "The resource id ")

        sender, argument = wait_for(lambda: watcher.registered and watcher.registered[-1], 20, "an item registration")
        path = argument if argument.startswith("/") else "/StatusNotifierItem"
        destination = sender if argument.startswith("/") else argument

        def props():
            return item_properties(bus.address, destination, path)
        shown = props()
        self.assertEqual((shown["Id"]), "tavro_tray")
        self.assertEqual((shown["Title"]), "Tavro tip")
        self.assertEqual((shown["XAyatanaLabel"]), "Unread 3")
        self.assertEqual((shown["Status"]), "Active")
        self.assertNotEqual((shown["Menu"]), "/")
        # The picture: a new PNG in the folder the page named, readable by its owner only.
        self.assertEqual((shown["IconThemePath"]), folder)
        picture = os.path.join(folder, (shown["IconName"]) + ".png")
        self.assertEqual(os.stat(picture).st_mode & 0o777, 0o600)
        rgba = subprocess.run(["convert", picture, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
        self.assertEqual(list(rgba), PIXELS)

        self.server.routes["/go/hide"] = (200, {}, b"")
        self.assertEqual(self.server.wait_report("hidden", 20), {"ok": None})
        wait_for(lambda: props()["Status"] == "Passive", 10, "the item to be passive")

        self.server.routes["/go/remove"] = (200, {}, b"")
        removed = self.server.wait_report("removed", 20)
        self.assertEqual(removed, {"removed": {"ok": None},
                                   "again": {"error": "Can't find a tray associated with this id: tavro_tray"},
                                   "byId": {"ok": None}})
        wait_for(lambda: not os.path.exists(picture), 10, "the picture file to go with the icon")
        self.assertTrue(client.running())

    def test_without_the_library_new_fails_and_the_page_goes_on(self):
        # Files that are not libraries, first on the search path under the four names: none loads.
        hidden = os.path.join(self.home.root, "no-indicator")
        os.makedirs(hidden)
        for name in ("libayatana-appindicator3.so.1", "libappindicator3.so.1", "libayatana-appindicator3.so",
                     "libappindicator3.so"):
            open(os.path.join(hidden, name), "wb").close()
        url = self.server.page("/none", NO_LIBRARY_PAGE)
        client, _ = self.launch_window("--url", url, env={"LD_LIBRARY_PATH": hidden})
        done = self.server.wait_report("done", 60)
        text = ("tray icon error: no AppIndicator library could be loaded (tried libayatana-appindicator3.so.1, "
                "libappindicator3.so.1, libayatana-appindicator3.so, libappindicator3.so)")
        self.assertEqual(done, {"first": {"error": text}, "second": {"error": text}, "after": {"ok": "a/b"}})
        self.assertTrue(client.running())


if __name__ == "__main__":
    import unittest
    unittest.main()
