#!/usr/bin/python3
"""A desktop notification server for window tests: owns
org.freedesktop.Notifications on the session bus (the test's own), says it
reads body markup, and appends each notification it is sent to a file as one
JSON line (app_name, summary, body, desktop_entry). Once it owns the name it
writes "ready" to the file given second.

    notification_server.py RECORD READY
"""

import json
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
XML = """<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>"""


def main():
    record, ready = sys.argv[1], sys.argv[2]
    sent = [0]

    def on_call(_bus, _sender, _path, _interface, method, parameters, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body", "body-markup"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("recorder", "tests", "0", "1.2")))
        elif method == "CloseNotification":
            invocation.return_value(None)
        else:
            app_name, _, _, summary, body, _, hints, _ = parameters.unpack()
            with open(record, "a") as out:
                out.write(json.dumps({"app_name": app_name, "summary": summary, "body": body,
                                      "desktop_entry": hints.get("desktop-entry")}) + "\n")
            sent[0] += 1
            invocation.return_value(GLib.Variant("(u)", (sent[0],)))

    def on_bus(bus, _name):
        interface = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
        bus.register_object(PATH, interface, on_call, None, None)

    def on_name(_bus, _name):
        with open(ready, "w") as out:
            out.write("ready\n")

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                     lambda *_: sys.exit(1))
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
