"""Stores a value in the local storage of the built-in page's origin, the way the client's
own web engine keeps it, so a later start of the client reads it.

Usage: page_storage.py <web data directory> <key> <value>
Run with a Python that has the GObject bindings of WebKitGTK (python3-gi,
gir1.2-webkit2-4.1), on a display. Exits non-zero when the value did not stick.
"""

import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gio, GLib, Gtk, WebKit2  # noqa: E402

directory, key, value = sys.argv[1:4]
# Writes the value, reads it back and shows what it read as the title.
PAGE = """<!DOCTYPE html><script>
localStorage.setItem(%(key)s, %(value)s);
document.title = "stored:" + localStorage.getItem(%(key)s);
</script>""" % {"key": json.dumps(key), "value": json.dumps(value)}

data = WebKit2.WebsiteDataManager(base_data_directory=directory, base_cache_directory=directory)
context = WebKit2.WebContext.new_with_website_data_manager(data)
context.get_security_manager().register_uri_scheme_as_secure("appasset")


def serve(request):
    body = PAGE.encode()
    request.finish(Gio.MemoryInputStream.new_from_data(body), len(body), "text/html")


context.register_uri_scheme("appasset", serve)
view = WebKit2.WebView.new_with_context(context)
window = Gtk.Window()
window.add(view)
window.show_all()
result = {"title": None}


def titled(*_):
    result["title"] = view.get_title()
    # Give the engine a moment to write the storage out before it is torn down.
    GLib.timeout_add(300, Gtk.main_quit)


view.connect("notify::title", titled)
view.load_uri("appasset://localhost/index.html")
GLib.timeout_add_seconds(30, Gtk.main_quit)
Gtk.main()
if result["title"] != "stored:" + value:
    sys.exit("the page storage did not take the value: %r" % (result["title"],))
