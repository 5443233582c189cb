"""python3-dbusmock template: the desktop portal's OpenURI, logging each OpenDirectory call
as a JSON line (parent window, what the descriptor names, its open flags, option count)
to the "log" file."""

import dbus  # noqa: F401 (the method code below uses it)

BUS_NAME = "org.freedesktop.portal.Desktop"
MAIN_OBJ = "/org/freedesktop/portal/desktop"
MAIN_IFACE = "org.freedesktop.portal.OpenURI"
SYSTEM_BUS = False


def load(mock, parameters):
    mock.log_path = parameters["log"]
    mock.AddMethod(MAIN_IFACE, "OpenDirectory", "sha{sv}", "o", """
import fcntl, json, os
fd = args[1].take()
entry = [str(args[0]), os.readlink("/proc/self/fd/%d" % fd), fcntl.fcntl(fd, fcntl.F_GETFL), len(args[2])]
os.close(fd)
with open(self.log_path, "a") as log:
    log.write(json.dumps(entry) + "\\n")
ret = dbus.ObjectPath("/org/freedesktop/portal/desktop/request/1_0/t")
""")
