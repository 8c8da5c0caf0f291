"""A StatusNotifierItem host for tests: owns org.kde.StatusNotifierWatcher on
the session bus (a private one: the tests run inside dbus-run-session), keeps
the items that register, and talks to an item and its dbusmenu the way a
panel does. Single-threaded: whatever waits calls pump(), which runs the
default main context, so that the watcher answers while the test waits."""

import time

from gi.repository import Gio, GLib

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"

WATCHER_XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>"""


class Timeout(Exception):
    pass


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(check, limit, what):
    deadline = time.monotonic() + limit
    while True:
        pump()
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout(f"timed out after {limit} s waiting for {what}")
        time.sleep(0.02)


class Watcher:
    """The watcher, and with has_host the host too, as one panel is."""

    def __init__(self, bus, has_host=True):
        self.bus = bus
        self.has_host = has_host
        self.registrations = []  # (sender, service) in the order they came
        self.owner_id = self.object_id = 0
        self.owned = False

    def start(self):
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.object_id = self.bus.register_object(WATCHER_PATH, info, self._call,
                                                  self._property, None)
        self.owner_id = Gio.bus_own_name_on_connection(
            self.bus, WATCHER_NAME, Gio.BusNameOwnerFlags.NONE,
            lambda *_: setattr(self, "owned", True), lambda *_: setattr(self, "owned", False))
        wait_for(lambda: self.owned, 10, "the watcher name")
        return self

    def stop(self):
        """Gives the name up, as a panel that ends does; its items are forgotten."""
        Gio.bus_unown_name(self.owner_id)
        self.bus.unregister_object(self.object_id)
        self.owned = False
        self.registrations = []
        pump()

    def add_host(self):
        self.has_host = True
        self.bus.emit_signal(None, WATCHER_PATH, WATCHER_NAME, "StatusNotifierHostRegistered", None)

    def items(self):
        """(bus name, object path) of each registered item."""
        found = []
        for sender, service in self.registrations:
            item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            if item not in found:
                found.append(item)
        return found

    def _call(self, bus, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            self.registrations.append((sender, service))
            bus.emit_signal(None, WATCHER_PATH, WATCHER_NAME, "StatusNotifierItemRegistered",
                            GLib.Variant("(s)", (service,)))
        invocation.return_value(None)

    def _property(self, bus, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [f"{n}{p}" for n, p in self.items()])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", self.has_host)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None


class Item:
    """One registered item, called as a host calls it."""

    def __init__(self, bus, name, path):
        self.bus, self.name, self.path = bus, name, path

    def _call(self, path, interface, method, arguments, reply_type=None):
        reply = self.bus.call_sync(self.name, path, interface, method, arguments,
                                   GLib.VariantType(reply_type) if reply_type else None,
                                   Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack() if reply else None

    def properties(self):
        return self._call(self.path, "org.freedesktop.DBus.Properties", "GetAll",
                          GLib.Variant("(s)", (ITEM_INTERFACE,)), "(a{sv})")[0]

    def activate(self, x=10, y=10):
        self._call(self.path, ITEM_INTERFACE, "Activate", GLib.Variant("(ii)", (x, y)))

    def secondary_activate(self, x=10, y=10):
        self._call(self.path, ITEM_INTERFACE, "SecondaryActivate", GLib.Variant("(ii)", (x, y)))

    def menu_path(self):
        return self.properties()["Menu"]

    def menu(self):
        """[(id, properties)] of the menu's top level, in order."""
        _, (_, _, children) = self._call(
            self.menu_path(), MENU_INTERFACE, "GetLayout",
            GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [(child[0], child[1]) for child in children]

    def about_to_show(self, item_id=0):
        return self._call(self.menu_path(), MENU_INTERFACE, "AboutToShow",
                          GLib.Variant("(i)", (item_id,)), "(b)")

    def about_to_show_group(self, item_ids):
        return self._call(self.menu_path(), MENU_INTERFACE, "AboutToShowGroup",
                          GLib.Variant("(ai)", (item_ids,)), "(aiai)")

    def event(self, item_id, name="clicked"):
        self._call(self.menu_path(), MENU_INTERFACE, "Event",
                   GLib.Variant("(isvu)", (item_id, name, GLib.Variant("s", ""), 0)))

    def event_group(self, item_id, name="clicked"):
        """What Xfce's panel sends: a group of one, and an answer of ids it did not know."""
        return self._call(self.menu_path(), MENU_INTERFACE, "EventGroup",
                          GLib.Variant("(a(isvu))", ([(item_id, name, GLib.Variant("i", 0), 0)],)),
                          "(ai)")


def session_bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)
