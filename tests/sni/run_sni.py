#!/usr/bin/python3
"""Window tests of the tray on today's Linux desktops: the StatusNotifierItem
against a test host on the desktop's private bus and against a real
xfce4-panel, the fallback to the XEmbed tray, no tray at all, and Wayland
under a headless weston. One case per run, each on a desktop of its own
(displays :200 to :229):

    run_sni.py CASE --app build/talvane --fake .../fake_vorn_main
               --icon icons/icon.ico --artifacts DIR
"""

import argparse
import os
import subprocess
import sys

from desktop import Box, Failure, Image, tree_ends, wait_until
from facts import IDENTIFIER
from runner import check, desktop_in_own_session, run_on
from talvane_window import MENU_ITEMS, Page, Talvane, handled_by, register_recording_handlers

import sni_host
from sni_host import Item, Watcher

DISPLAYS = range(200, 230)
CONVERT = "/usr/bin/convert"


def host_wait(check_, limit, what):
    """wait_until, with the test host answering the bus meanwhile."""
    try:
        return sni_host.wait_for(check_, limit, what)
    except sni_host.Timeout as timeout:
        raise Failure(str(timeout))


def legacy_icon_shown(desktop):
    """The GtkStatusIcon docked in trayer: a small viewable window named Talvane
    at the top of the screen."""
    for window in desktop.windows_named("^Talvane$"):
        where = desktop.geometry(window)
        if where and where["viewable"] and where["width"] < 100 and where["y"] < 40:
            return True
    return False


def icon_argb(icon_file):
    """The 32 x 32 image of icon.ico as an item's pixmap carries it."""
    rgba = subprocess.run([CONVERT, f"{icon_file}[2]", "rgba:-"], check=True,
                          capture_output=True).stdout
    argb = bytearray(len(rgba))
    argb[0::4], argb[1::4], argb[2::4], argb[3::4] = rgba[3::4], rgba[0::4], rgba[1::4], rgba[2::4]
    return bytes(argb)


def menu_ids(item):
    return {props["label"]: menu_id for menu_id, props in item.menu()}


def registered_item(bus, watcher, app):
    """The item once it has registered and the watcher's answer has reached
    the application: the item counts as shown from that answer on, and a
    window closed before it would end the application. A call to the item
    is answered only after the answer that the watcher sent before it."""
    def registration():
        check(app.process.poll() is None, f"talvane ended with {app.process.returncode}")
        return watcher.items() and watcher.items()[0]
    name, path = host_wait(registration, 20, "an item to register")
    item = Item(bus, name, path)
    item.properties()
    return item


def hide_by_closing(app, window):
    app.desktop.run(["wmctrl", "-i", "-c", hex(window)])
    wait_until(lambda: not app.is_shown(window), 10, "the close request to hide the window")
    check(app.process.poll() is None, "closing the window ended talvane while a tray showed it")


# -- the cases ---------------------------------------------------------------

def case_test_host(desktop, options):
    """The item as a host sees it: properties, icon, menu; Activate and both
    forms of menu events; the legacy icon hidden while the item is shown,
    back when the watcher goes, hidden again when it returns."""
    bus = sni_host.session_bus()
    watcher = Watcher(bus).start()
    record = desktop.path("handled.record")
    register_recording_handlers(desktop, record)
    app = Talvane(desktop, options).start()
    window = app.main_window()
    item = registered_item(bus, watcher, app)

    properties = item.properties()
    expected = {"Id": IDENTIFIER, "Title": "Talvane", "ItemIsMenu": False, "Status": "Active",
                "ToolTip": ("", [], "Talvane", ""), "OverlayIconName": "",
                "OverlayIconPixmap": [], "AttentionIconName": "", "AttentionIconPixmap": []}
    for name, value in expected.items():
        check(properties.get(name) == value, f"{name}: {properties.get(name)!r}")
    pixmaps = properties["IconPixmap"]
    check(len(pixmaps) == 1 and pixmaps[0][:2] == (32, 32), f"pixmaps {[p[:2] for p in pixmaps]}")
    check(bytes(pixmaps[0][2]) == icon_argb(options.icon), "the icon's bytes are not icon.ico's 32 x 32 image")

    entries = item.menu()
    check([props.get("label") for _, props in entries] == MENU_ITEMS, f"menu {entries}")
    for _, props in entries:
        check(props.get("enabled", True) and props.get("visible", True)
              and "shortcut" not in props and props.get("type", "standard") == "standard",
              f"menu entry {props}")
    ids = menu_ids(item)
    host_wait(lambda: not legacy_icon_shown(desktop), 10, "the legacy icon to stay hidden")

    hide_by_closing(app, window)
    item.activate()
    wait_until(lambda: app.is_shown(window), 10, "Activate to show the window")
    item.activate()
    item.activate()
    check(app.is_shown(window) and app.process.poll() is None, "repeated Activates")

    hide_by_closing(app, window)
    item.secondary_activate()
    item.about_to_show(0)
    check(not app.is_shown(window), "a middle click showed the window")
    item.event(ids["Open Vorn"])
    wait_until(lambda: app.is_shown(window), 10, "Event on Open Vorn to show the window")
    hide_by_closing(app, window)
    item.about_to_show_group([0])
    item.event_group(ids["Open Vorn"])
    wait_until(lambda: app.is_shown(window), 10, "EventGroup on Open Vorn to show the window")
    item.event_group(ids["Open in the browser"])
    wait_until(lambda: handled_by(record), 10, "EventGroup to open the browser")

    watcher.stop()
    app.tray_icon()
    hide_by_closing(app, window)
    watcher = Watcher(bus).start()
    item = registered_item(bus, watcher, app)
    host_wait(lambda: not legacy_icon_shown(desktop), 10, "the legacy icon to hide again")
    item.event(ids["Quit"])
    check(app.process.wait(timeout=20) == 0, "exit code after Quit")


def case_host_comes_later(desktop, options):
    """A watcher without a host gets no item until a host registers; until
    then the legacy icon shows."""
    bus = sni_host.session_bus()
    watcher = Watcher(bus, has_host=False).start()
    app = Talvane(desktop, options).start()
    app.main_window()
    # The item asks the watcher for a host first: the host answers meanwhile.
    host_wait(lambda: legacy_icon_shown(desktop), 30, "the legacy icon")
    check(not watcher.items(), f"an item registered with a watcher without a host: {watcher.items()}")
    watcher.add_host()
    item = registered_item(bus, watcher, app)
    host_wait(lambda: not legacy_icon_shown(desktop), 10, "the legacy icon to hide")
    item.event(menu_ids(item)["Quit"])
    check(app.process.wait(timeout=20) == 0, "exit code after Quit")


def case_no_tray(desktop, options):
    """Neither a watcher nor an XEmbed tray: a close request ends the
    application as Quit does, with the Vorn Main it started and that one's
    child."""
    app = Talvane(desktop, options)
    grandchild_file = desktop.path("grandchild.pid")
    app.place_fake(FAKE_VORN_GRANDCHILD=grandchild_file)
    app.start()
    window = app.main_window()
    app.wait_for_request("GET / ")
    fake = app.vorn_main_children()
    check(len(fake) == 1, f"vorn-main processes: {fake}")
    wait_until(lambda: os.path.exists(grandchild_file) and open(grandchild_file).read(), 10,
               "the grandchild")
    grandchild = int(open(grandchild_file).read())
    desktop.run(["wmctrl", "-i", "-c", hex(window)])
    try:
        code = app.process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        raise Failure("a close request with no tray did not end talvane")
    check(code == 0, f"exit code {code}")
    check(tree_ends([fake[0], grandchild]), "the started tree survived")


def host_never(check_, seconds, what):
    """Fails if `check_` holds at any time in the next `seconds`, the test host
    answering the bus meanwhile."""
    try:
        sni_host.wait_for(check_, seconds, what)
    except sni_host.Timeout:
        return
    raise Failure(what)


def case_tray_goes_away(desktop, options):
    """The only tray, the item's host, goes while the window is hidden: back
    within a few seconds, as a restarted panel is, the window stays hidden;
    gone for longer, the window shows again on its own. Once a host shows the
    item again, closing hides as before."""
    bus = sni_host.session_bus()
    watcher = Watcher(bus).start()
    app = Talvane(desktop, options).start()
    window = app.main_window()
    registered_item(bus, watcher, app)
    hide_by_closing(app, window)

    watcher.stop()
    host_never(lambda: app.is_shown(window), 2, "the window showed at once when the host went")
    watcher = Watcher(bus).start()
    registered_item(bus, watcher, app)
    host_never(lambda: app.is_shown(window), 6,
               "the window showed although the host came back within 5 s")

    watcher.stop()
    host_never(lambda: app.is_shown(window), 3, "the window showed before 5 s without a host")
    host_wait(lambda: app.is_shown(window), 10, "the window to show again without a host")
    check(app.process.poll() is None, "talvane ended")

    watcher = Watcher(bus).start()
    item = registered_item(bus, watcher, app)
    hide_by_closing(app, window)
    item.event(menu_ids(item)["Quit"])
    check(app.process.wait(timeout=20) == 0, "exit code after Quit")


XFCE_PANEL = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


def icon_on_screen(desktop, label):
    """Where the icon's teal-to-violet square is drawn in the top 40 rows."""
    image = desktop.screenshot(label)
    box = Box()
    for x, y, r, g, b in image.region(0, 0, image.width, 40):
        if b > 150 and b > r + 50 and g > r and r < 150:
            box.add(x, y)
    return box if box.count >= 30 else None


def case_xfce_panel(desktop, options):
    """A real host: Xfce's panel with only its tray plugin. The icon is found
    by its colour; a left click shows the window, a right click opens the
    panel's menu, whose items keys pick."""
    config = os.path.join(desktop.config_home, "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "xfce4-panel.xml"), "w") as panel:
        panel.write(XFCE_PANEL)
    bus = sni_host.session_bus()
    desktop.start(["xfce4-panel", "--disable-wm-check"])
    host_wait(lambda: bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "NameHasOwner",
                                    sni_host.GLib.Variant("(s)", (sni_host.WATCHER_NAME,)),
                                    None, 0, 5000, None).unpack()[0],
              20, "xfce4-panel's watcher")
    app = Talvane(desktop, options).start()
    window = app.main_window()
    icon = wait_until(lambda: icon_on_screen(desktop, "panel"), 20, "the icon in the panel",
                      pause=0.2)
    check(not legacy_icon_shown(desktop), "the legacy icon shows beside the item")
    centre = (str((icon.left + icon.right) // 2), str((icon.top + icon.bottom) // 2))

    def click(button):
        desktop.run(["xdotool", "mousemove", "0", "999", "sleep", "0.05", "mousemove", *centre,
                     "sleep", "0.1", "click", str(button)])

    hide_by_closing(app, window)
    click(1)
    wait_until(lambda: app.is_shown(window), 10, "a left click to show the window")
    hide_by_closing(app, window)

    def pick(position):
        """Opens the menu and picks its item at `position` (0 is the first) by
        keys. A key pressed before the menu has grabbed the keyboard is lost,
        so Down is pressed until an item shows selected, and the rest of the
        way is counted from the row that is."""
        before = set(desktop.popups())
        click(3)
        new = wait_until(lambda: list(set(desktop.popups()) - before), 10, "the panel's menu")
        menu = max((desktop.geometry(w) for w in new), key=lambda g: g["width"] * g["height"])
        if position == 0:
            check(not app.is_shown(window), "a right click showed the window")

        def selected_row():
            image = desktop.screenshot("menu")
            rows = [y for _, y, r, g, b in image.region(menu["x"], menu["y"], menu["width"],
                                                        menu["height"])
                    if max(r, g, b) - min(r, g, b) > 60]
            if len(rows) > 200:
                # Counted from 1, so that the first row is a true value.
                return 1 + (sum(rows) // len(rows) - menu["y"]) * len(MENU_ITEMS) // menu["height"]
            desktop.keys("Down")
            return None
        row = wait_until(selected_row, 10, "an item of the menu to show selected", pause=0.2) - 1
        check(row <= position, f"row {row} is selected, past {position}")
        desktop.keys(*(["Down"] * (position - row)), "Return")

    pick(MENU_ITEMS.index("Open Vorn"))
    wait_until(lambda: app.is_shown(window), 10, "Open Vorn from the panel's menu")
    pick(MENU_ITEMS.index("Quit"))
    try:
        check(app.process.wait(timeout=20) == 0, "exit code after Quit")
    except subprocess.TimeoutExpired:
        desktop.screenshot("after-quit")
        raise Failure("Quit from the panel's menu did not end talvane")


def case_wayland(desktop, options):
    """A native Wayland client under headless weston: the loading page is
    drawn, the window carries the app id, the item registers and is driven
    over the bus."""
    socket = f"talvane-sni-{os.getpid()}"
    weston = desktop.start(["weston", "--backend=headless-backend.so", "--use-pixman", "--debug",
                            f"--socket={socket}", "--width=1600", "--height=1000",
                            "--idle-time=0"], name="weston")
    wait_until(lambda: os.path.exists(os.path.join(desktop.runtime, socket)) or weston.poll() is not None,
               20, "weston's socket")
    check(weston.poll() is None, f"weston ended: {desktop.log_of('weston')[-2000:]}")
    env = {name: value for name, value in desktop.env.items() if name not in ("DISPLAY", "GDK_BACKEND")}
    env.update(WAYLAND_DISPLAY=socket, WAYLAND_DEBUG="client")
    bus = sni_host.session_bus()
    watcher = Watcher(bus).start()
    app = Talvane(desktop, options).start(env=env)
    item = registered_item(bus, watcher, app)
    check(item.properties()["Id"] == IDENTIFIER, "the item's Id")

    def page_drawn():
        shots = desktop.path("shots")
        os.makedirs(shots, exist_ok=True)
        for old in os.listdir(shots):
            os.remove(os.path.join(shots, old))
        subprocess.run(["weston-screenshooter"], cwd=shots, env=dict(env, WAYLAND_DEBUG="0"),
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        taken = [os.path.join(shots, name) for name in os.listdir(shots)]
        if not taken:
            return None
        ppm = desktop.run([CONVERT, taken[0], "-depth", "8", "ppm:-"]).stdout
        os.replace(taken[0], os.path.join(desktop.artifacts, f"{desktop.name}-page.png"))
        image = Image(ppm)
        page = Page(image, {"x": 0, "y": 0, "width": image.width, "height": image.height})
        # The page fills most of the screen; the rest is weston's own.
        return page.background_share > 0.4 and (page.dot.count > 20 or page.orange.width > 250)
    wait_until(page_drawn, 40, "the loading page under weston", pause=0.5)
    check(f'set_app_id("{IDENTIFIER}")' in desktop.log_of("talvane"),
          "the window has not the identifier as app id")
    item.activate()
    item.event(menu_ids(item)["Quit"])
    check(app.process.wait(timeout=20) == 0, "exit code after Quit")


CASES = {
    "test_host": (case_test_host, {"with_tray": True}),
    "host_comes_later": (case_host_comes_later, {"with_tray": True}),
    "no_tray": (case_no_tray, {"with_tray": False}),
    "tray_goes_away": (case_tray_goes_away, {"with_tray": False}),
    "xfce_panel": (case_xfce_panel, {"with_tray": False}),
    "wayland": (case_wayland, None),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--app", required=True)
    parser.add_argument("--fake", required=True)
    parser.add_argument("--icon", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--inside", help="the desktop's folder, once in its own D-Bus session")
    options = parser.parse_args()
    case, x_options = CASES[options.case]
    desktop = desktop_in_own_session(options.case, options.artifacts, options.inside,
                                     name_inside=f"sni-{options.case}")

    def run():
        if x_options is not None:
            desktop.start_x(displays=DISPLAYS, **x_options)
        case(desktop, options)
    return run_on(desktop, run, f"{options.case}: passed",
                  ("talvane", "xfce4-panel", "weston", "openbox", "trayer"))


if __name__ == "__main__":
    sys.exit(main())
