"""python3-dbusmock template: a file manager that logs each ShowItems call as a JSON line
to the "log" file, and fails while the "fail" file exists."""

import dbus  # noqa: F401 (the method code below uses it)

BUS_NAME = "org.freedesktop.FileManager1"
MAIN_OBJ = "/org/freedesktop/FileManager1"
MAIN_IFACE = "org.freedesktop.FileManager1"
SYSTEM_BUS = False


def load(mock, parameters):
    mock.log_path = parameters["log"]
    mock.fail_path = parameters["fail"]
    mock.AddMethod(MAIN_IFACE, "ShowItems", "ass", "", """
import json, os
if os.path.exists(self.fail_path):
    raise dbus.exceptions.DBusException("no file manager here", name="org.example.Failed")
with open(self.log_path, "a") as log:
    log.write(json.dumps([[str(uri) for uri in args[0]], str(args[1])]) + "\\n")
""")
