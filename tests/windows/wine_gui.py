"""talvane.exe under Wine on a desktop of its own: Xvfb 1600 x 1000 on one of
:190 to :199, openbox (without a window manager every hide stalls), and
trayer as the tray host, at a fixed width (a trayer that grows loses the
icon's clicks). Each case has a fresh Wine prefix whose server starts with
that display, since the tray belongs to the explorer of that server.

The application is a copy of the real talvane.exe in a folder of its own,
with the fake Vorn Main beside it as vorn-main.exe and, except where the
real loader is meant, the fake WebView2 engine as WebView2Loader.dll. A
small driver program (gui_driver.exe) under the same Wine server finds the
windows, posts what Windows would send and reads what it can see.

Usage: wine_gui.py CASE --app EXE --fake-engine DLL --fake-vorn EXE
                   --driver EXE --runtime-page URL --artifacts DIR
       wine_gui.py --list
"""

import argparse
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

DISPLAYS = range(190, 200)
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
ORIGIN = "https://talvane.localhost"

from desktop import Failure, XScreen, claim_display, free_port, start_xvfb, stop_x_server, wait_until
from facts import IDENTIFIER
from runner import check
import page_messages
import window_behaviours


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read_text(path):
    try:
        with open(path, encoding="utf-8") as file:
            return file.read()
    except FileNotFoundError:
        return None


class WineDesktop(XScreen):
    def __init__(self, options, name, panel_strut=False):
        self.options = options
        self.name = name
        # Whether the tray's panel keeps its strip of the screen to itself,
        # as a taskbar does: the work area is then the screen less the panel.
        self.panel_strut = panel_strut
        self.root = tempfile.mkdtemp(prefix=f"talvane-wine-{name}-")
        self.processes = []
        self.claim = None
        self.x_server = None
        self.env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": self.path("home"),
            "LANG": "C.UTF-8",
            "WINEPREFIX": self.path("prefix"),
            "WINEARCH": "win64",
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d",
            # As the native window tests' desktop has it: a claimed port that
            # nothing serves, never the default one.
            "VORN_URL": f"http://127.0.0.1:{free_port()}",
        }
        os.makedirs(self.env["HOME"])

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def log(self, name):
        return open(self.path(f"{name}.log"), "ab")

    def start(self, argv, name, **options):
        with self.log(name) as log:
            process = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=subprocess.STDOUT, **options)
        self.processes.append(process)
        return process

    def run(self, argv, check=True, timeout=60):
        return subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              check=check, timeout=timeout)

    # -- the X desktop and the Wine server ---------------------------------

    def claim_display(self, number):
        self.claim = claim_display(number)
        return self.claim is not None

    def start_x(self, screen=None):
        for number in DISPLAYS:
            if not self.claim_display(number):
                continue
            with self.log("xvfb") as log:
                server = start_xvfb(number, log, screen)
            if server:
                self.x_server = server
                self.env["DISPLAY"] = f":{number}"
                break
            self.claim.close()
        else:
            raise Failure(f"no free display among :{DISPLAYS.start} to :{DISPLAYS.stop - 1}")
        self.start(["openbox", "--sm-disable"], "openbox")
        wait_until(lambda: self.run(["wmctrl", "-m"], check=False).returncode == 0, 30,
                   "the window manager")
        self.start(["trayer", "--widthtype", "pixel", "--width", "64", "--align", "left",
                    "--SetPartialStrut", "true" if self.panel_strut else "false"], "trayer")
        wait_until(self.panel, 30, "the tray host")
        if self.panel_strut:
            # As on the native desktops: Wine must not start before the
            # window manager has taken the panel's strip off the work area.
            wait_until(self.work_area_is_less_than_screen, 30, "the panel's strip of the screen")

    def start_wine(self):
        """Wine's server and services keep what they inherit open: their
        output goes to a file, never to a pipe that is waited on."""
        # On a loaded machine wineboot has been seen to fail once while
        # making a prefix; a second, fresh prefix is tried before the case
        # counts as failed, since that is Wine's set-up, not what is tested.
        for attempt in (1, 2):
            os.makedirs(self.env["WINEPREFIX"])
            try:
                for argv in ([WINESERVER, "-p"], [WINE, "wineboot", "-i"]):
                    self.run_logged(argv, "wine", timeout=120)
                return
            except subprocess.CalledProcessError:
                if attempt == 2:
                    raise
                self.run_logged([WINESERVER, "-k"], "wine", check=False, timeout=60)
                shutil.rmtree(self.env["WINEPREFIX"], ignore_errors=True)

    def run_logged(self, argv, name, check=True, timeout=60):
        with self.log(name) as log:
            subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                           stderr=subprocess.STDOUT, check=check, timeout=timeout)

    def close(self):
        if os.path.isdir(self.env["WINEPREFIX"]):
            self.run_logged([WINESERVER, "-k"], "wine", check=False, timeout=60)
        for process in reversed(self.processes):
            if process.poll() is None:
                process.kill()
                process.wait()
        if self.x_server:
            stop_x_server(self.x_server)
        if self.claim:
            self.claim.close()
        shutil.rmtree(self.root, ignore_errors=True)

    # -- what the screen shows ---------------------------------------------

    def panel(self):
        found = self.windows_named("^panel$")
        return found[0] if found else None

    def tray_icons(self):
        """Wine's icons docked in trayer: windows of class explorer.exe
        below its panel window (Shell_NotifyIconGetRect is a stub in Wine)."""
        panel = self.panel()
        if not panel:
            return []
        tree = self.run(["xwininfo", "-id", str(panel), "-tree"], check=False).stdout.decode()
        icons = []
        for line in tree.splitlines():
            match = re.match(r'\s+(0x[0-9a-f]+) .*\("explorer\.exe" "explorer\.exe"\)\s+(\d+)x(\d+)\+', line)
            if match and int(match[2]) > 1:
                icons.append(int(match[1], 16))
        return icons

    def click(self, x, y, button):
        """Moves in from elsewhere first: a window that appeared under a
        resting pointer may not take a click before the pointer has moved."""
        self.run(["xdotool", "mousemove", "800", "500", "sleep", "0.05", "mousemove", str(x),
                  str(y), "sleep", "0.1", "click", str(button)])

    def pixel(self, x, y):
        """The colour on screen at x, y, as "#rrggbb"."""
        text = self.run(["/usr/bin/import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8",
                         "txt:-"]).stdout.decode()
        return "#" + re.search(r"#([0-9A-Fa-f]{6})", text)[1].lower()

    def main_window_on_screen(self):
        """The X window of the shown main window, titled "Talvane"."""
        found = self.run(["xdotool", "search", "--onlyvisible", "--name", "^Talvane$"],
                         check=False).stdout.split()
        return int(found[0]) if found else None

    def screenshot(self, label):
        os.makedirs(self.options.artifacts, exist_ok=True)
        png = os.path.join(self.options.artifacts, f"{self.name}-{label}.png")
        self.run(["/usr/bin/import", "-window", "root", png], check=False)


class Application:
    """A folder with talvane.exe, an engine and the fake Vorn Main."""

    def __init__(self, desktop, engine, vorn_settings):
        self.desktop = desktop
        self.folder = desktop.path("app")
        os.makedirs(self.folder)
        shutil.copy(desktop.options.app, self.folder)
        if engine:
            shutil.copy(engine, os.path.join(self.folder, "WebView2Loader.dll"))
        shutil.copy(desktop.options.fake_vorn, os.path.join(self.folder, "vorn-main.exe"))
        with open(os.path.join(self.folder, "fake_vorn_main.conf"), "w") as conf:
            for name, value in vorn_settings.items():
                conf.write(f"{name}={value}\n")
        self.process = None
        # Wine hands web addresses to the first xdg-open on the Unix PATH of
        # the program: this one writes down what it was given.
        self.browser_record = desktop.path("browser-record.txt")
        recorder = desktop.path("browser", "xdg-open")
        os.makedirs(os.path.dirname(recorder), exist_ok=True)
        with open(recorder, "w") as script:
            # One short write per start, appended: a reader sees each whole.
            script.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >>'{self.browser_record}'\n")
        os.chmod(recorder, 0o755)

    def start(self, environment):
        env = dict(self.desktop.env, **environment)
        env["PATH"] = os.path.dirname(self.browser_record) + "/browser:" + env["PATH"]
        self.stdout = open(self.desktop.path("talvane.out"), "wb")
        self.stderr = open(self.desktop.path("talvane.err"), "wb")
        self.process = subprocess.Popen([WINE, os.path.join(self.folder, "talvane.exe")], env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.stdout,
                                        stderr=self.stderr)
        self.desktop.processes.append(self.process)

    def wait(self, limit):
        try:
            return self.process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            raise Failure(f"talvane.exe did not end within {limit} s")

    def error_output(self):
        with open(self.desktop.path("talvane.err"), errors="replace") as err:
            return err.read()

    def configure_engine(self, **settings):
        with open(os.path.join(self.folder, "fake_webview2.conf"), "w") as conf:
            for name, value in settings.items():
                conf.write(f"{name}={value}\n")

    def wait_for_loading_page(self, label="the loading page"):
        wait_until(lambda: ["loaded", f"{ORIGIN}/index.html"] in self.engine_records(), 30, label)

    def wait_for_vorn_main(self, address):
        wait_until(lambda: ["loaded", address] in self.engine_records(), 60,
                   "the navigation to Vorn Main")

    def engine_records(self):
        try:
            with open(os.path.join(self.folder, "webview2-record.txt"), encoding="utf-8") as record:
                lines = record.read().splitlines()
        except FileNotFoundError:
            return []
        unescape = lambda field: re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "r": "\r"}.get(m[1], m[1]), field)
        return [[unescape(field) for field in line.split("\t")] for line in lines]


def driver(desktop, *arguments, check=True):
    result = desktop.run([WINE, desktop.options.driver, *map(str, arguments)], check=False,
                         timeout=120)
    if check and result.returncode != 0:
        raise Failure(f"gui_driver {' '.join(map(str, arguments))} failed ({result.returncode}): "
                      f"{result.stdout.decode()} {result.stderr.decode()}")
    return result


def driver_lines(desktop, *arguments):
    return driver(desktop, *arguments).stdout.decode().replace("\r", "").splitlines()


def check_main_window(desktop):
    driver(desktop, "wait-visible", 1, 30000)
    line = driver_lines(desktop, "window", 0)[0]
    check(line == "1 1320 860 Talvane", f"the main window: {line!r}")


def wait_for_tray_icon(desktop):
    return wait_until(desktop.tray_icons, 20, "the tray icon in trayer")[0]


def open_tray_menu(desktop):
    driver(desktop, "tray", "rbuttondown", "rbuttonup", "contextmenu")


def vorn_main_count(desktop):
    return int(driver_lines(desktop, "processes", "vorn-main.exe")[0])


class WineDriver:
    """The driver of tests/support/window_behaviours.py for this backend,
    through Windows messages. Wine's taskkill has no /T, so the tree is the
    started vorn-main.exe alone."""

    def __init__(self, desktop, app):
        self.desktop, self.app = desktop, app

    def close_window(self):
        driver(self.desktop, "close")

    def left_click_tray(self):
        driver(self.desktop, "tray", "lbuttondown", "lbuttonup", "select")

    def quit_from_tray_menu(self):
        open_tray_menu(self.desktop)
        driver(self.desktop, "pick", 3, 10000)  # the last of three items

    def wait_for_window(self, shown):
        driver(self.desktop, "wait-visible", int(shown), 10000)

    def running(self):
        return self.app.process.poll() is None

    def exit_code(self):
        return self.app.wait(60)

    def tree_running(self):
        return vorn_main_count(self.desktop) > 0


# -- the cases ---------------------------------------------------------------

def check_engine_records(records, address, desktop):
    kinds = [record[0] for record in records]
    check("not-implemented" not in kinds,
           f"the engine was asked for what it does not offer: {[r for r in records if r[0] == 'not-implemented']}")
    environment = records[0]
    check(environment[0] == "environment" and environment[1] == "-" and environment[3] == "0",
           f"the environment: {environment}")
    check(re.fullmatch(r"C:\\users\\[^\\]+\\AppData\\Local\\" + re.escape(IDENTIFIER), environment[2]),
           f"the user data folder: {environment[2]}")
    data_folders = glob.glob(desktop.path("prefix", "drive_c", "users", "*", "AppData", "Local",
                                          IDENTIFIER))
    check(data_folders, "the user data folder was not created")
    check(["setting", "IsWebMessageEnabled", "0"] in records, "web messages stay on")
    check(["setting", "AreHostObjectsAllowed", "0"] in records, "host objects stay allowed")
    check(["filter", f"{ORIGIN}/*", "0"] in records, f"the resource filter: {records}")
    check(["bounds", "0", "0", "1320", "860"] in records, "the web view does not fill the window")

    page = f"{ORIGIN}/index.html"
    responses = [r for r in records if r[0] == "response"]
    check(len(responses) == 1 and responses[0][1] == page and responses[0][2] == "200",
           f"the loading page's response: {responses}")
    headers, body = responses[0][4], responses[0][5]
    check("Content-Type: text/html; charset=utf-8" in headers.split("\r\n"), f"headers: {headers!r}")
    policy = re.search(r"Content-Security-Policy: default-src 'self'; style-src 'self' "
                       r"'unsafe-inline' 'nonce-([A-Za-z0-9+/=]{24})'", headers)
    check(policy, f"the policy header: {headers!r}")
    check(f'<style nonce="{policy[1]}">' in body, "the page's nonce differs from the policy's")

    loaded = kinds.index("loaded")
    scripts = [(i, r) for i, r in enumerate(records) if r[0] == "script"]
    check(scripts, "no status script reached the page")
    check(all(i > loaded and r[1] == page for i, r in scripts),
           f"a script ran before the page had loaded or elsewhere: {scripts}")
    check("Starting Vorn" in scripts[0][1][2], f"the first status: {scripts[0][1][2]!r}")
    navigations = [(i, r[1]) for i, r in enumerate(records) if r[0] == "navigate"]
    check([n for _, n in navigations] == [page, address], f"the navigations: {navigations}")
    check(navigations[1][0] > scripts[-1][0], "a status script came after the navigation")

    # The loading page's colour behind the embedded page, the engine's white
    # from the navigation to Vorn Main on.
    dark = ["background", "255", *map(str, page_background())]
    white = ["background", "255", "255", "255", "255"]
    backgrounds = [(i, r) for i, r in enumerate(records) if r[0] == "background"]
    check(backgrounds and backgrounds[0][1] == dark and backgrounds[0][0] < navigations[0][0],
           f"the background behind the loading page: {backgrounds}")
    away = records.index(["loaded", address])
    before = [(i, r) for i, r in backgrounds if i < navigations[1][0]]
    after = [(i, r) for i, r in backgrounds if i > navigations[1][0]]
    check(all(r == dark for _, r in before), f"the background before Vorn Main: {before}")
    check(after and after[0][0] < away and all(r == white for _, r in after),
           f"the background from the navigation to Vorn Main: {after}")


def page_background():
    """The loading page's background colour, as (red, green, blue)."""
    page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "loading",
                        "index.html")
    colour = re.search(r"html, body \{[^}]*background: #([0-9a-fA-F]{6})", read_text(page))[1]
    return tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))


def case_fake_engine(desktop):
    """The whole run against the fake engine, driven through Windows
    messages: the window and tray, the page with its policy, the status
    scripts in order, the navigation once Vorn Main answers, close hides, a
    left click shows, the menu, Quit."""
    port = free_port()
    # With its path: Wine's browser hand-off adds the "/" that a bare
    # origin lacks.
    address = f"http://127.0.0.1:{port}/"
    app = Application(desktop, desktop.options.fake_engine,
                      {"FAKE_VORN_PORT": port, "FAKE_VORN_DELAY_MS": 1500})
    app.start({"VORN_URL": address})
    check_main_window(desktop)
    wait_for_tray_icon(desktop)
    app.wait_for_vorn_main(address)
    check_engine_records(app.engine_records(), address, desktop)
    check(vorn_main_count(desktop) == 1, "Vorn Main is not running")
    shrunk = driver_lines(desktop, "shrink")[0]
    check(shrunk == "760 520", f"the window shrank to {shrunk}")
    check(app.engine_records()[-1] == ["bounds", "0", "0", "760", "520"],
           "the web view does not follow the window's size")

    moved = app.engine_records().count(["moved"])
    driver(desktop, "moving")
    check(app.engine_records().count(["moved"]) > moved, "WM_MOVING did not reach the web view")

    user = WineDriver(desktop, app)
    window_behaviours.close_hides(user)
    driver(desktop, "resize", 1200, 800)
    records = app.engine_records()
    hidden = max(i for i, record in enumerate(records) if record == ["visible", "0"])
    check(["visible", "1"] not in records[hidden:] and records[-1][0] == "bounds",
           f"a resize of the hidden window: {records[hidden:]}")
    window_behaviours.left_click_shows(user)
    driver(desktop, "no-menu", 1000)
    driver(desktop, "minimize")
    driver(desktop, "tray", "lbuttondown", "lbuttonup", "select")
    driver(desktop, "wait-restored", 10000)

    driver(desktop, "drop-icon")
    wait_until(lambda: not desktop.tray_icons(), 10, "the dropped icon to go")
    driver(desktop, "taskbar-created")
    wait_until(desktop.tray_icons, 20, "the icon to come back after TaskbarCreated")

    # The menu's items in order: "Open Vorn", "Open in the browser", "Quit"
    # (their texts are checked in the tray menu's own test).
    driver(desktop, "close")
    driver(desktop, "wait-visible", 0, 10000)
    open_tray_menu(desktop)
    driver(desktop, "pick", 1, 10000)
    driver(desktop, "wait-visible", 1, 10000)
    driver(desktop, "no-menu", 1000)  # a right click opens the menu once

    # The keyboard on the focused icon: Enter or Space shows the window,
    # Shift+F10 or the menu key opens the menu. The right button's release
    # alone opens none: WM_CONTEXTMENU follows it.
    driver(desktop, "close")
    driver(desktop, "wait-visible", 0, 10000)
    driver(desktop, "tray", "keyselect")
    driver(desktop, "wait-visible", 1, 10000)
    driver(desktop, "close")
    driver(desktop, "wait-visible", 0, 10000)
    driver(desktop, "tray", "rbuttondown", "rbuttonup")
    driver(desktop, "no-menu", 1000)
    driver(desktop, "tray", "contextmenu")
    driver(desktop, "pick", 1, 10000)
    driver(desktop, "wait-visible", 1, 10000)
    driver(desktop, "no-menu", 1000)
    open_tray_menu(desktop)
    driver(desktop, "pick", 2, 10000)
    opened = wait_until(lambda: read_text(app.browser_record), 20, "the browser")
    check(opened == f"{address}\n", f"the browser was handed {opened!r}")
    window_behaviours.quit_stops_the_tree(user)
    check(app.engine_records()[-1] == ["close"], "the web view was not closed at exit")
    wait_until(lambda: not desktop.tray_icons(), 10, "the tray icon to go")


def case_real_input(desktop):
    """Real X input once: the window manager's close, a left click on the
    docked icon, a right click and Quit picked from the menu. The engine
    completes everything at once here, before the call that asked returns."""
    port = free_port()
    app = Application(desktop, desktop.options.fake_engine, {"FAKE_VORN_PORT": port})
    app.configure_engine(completion="sync")
    app.start({"VORN_URL": f"http://127.0.0.1:{port}"})
    check_main_window(desktop)
    app.wait_for_loading_page()
    icon = wait_for_tray_icon(desktop)
    where = desktop.geometry(icon)
    x, y, width, height = where["x"], where["y"], where["width"], where["height"]
    desktop.run(["wmctrl", "-c", "Talvane"])
    driver(desktop, "wait-visible", 0, 10000)
    desktop.click(x + width // 2, y + height // 2, 1)
    driver(desktop, "wait-visible", 1, 10000)
    desktop.click(x + width // 2, y + height // 2, 3)
    menu = wait_until(desktop.popups, 10, "the tray menu")[0]
    desktop.screenshot("menu")
    menu_at = desktop.geometry(menu)
    mx, my, mwidth, mheight = menu_at["x"], menu_at["y"], menu_at["width"], menu_at["height"]
    desktop.click(mx + mwidth // 2, my + mheight * 5 // 6, 1)  # the last of three items: Quit
    check(app.wait(60) == 0, "Quit did not end with 0")


def answer_fatal_error_box(desktop, label, button):
    """The box that a fatal start shows, titled "Talvane": its text and its
    icon, once it has been answered with `button` (IDOK 1, IDYES 6)."""
    lines = driver_lines(desktop, "dialog", "Talvane", 30000)
    icon = driver_lines(desktop, "dialog-icon", "Talvane")[0]
    check(not desktop.tray_icons(), f"{label}: a tray icon shows beside the message box")
    driver(desktop, "answer", "Talvane", button)
    return "\n".join(lines), icon


def dismiss_fatal_error_box(desktop, label):
    return answer_fatal_error_box(desktop, label, 1)[0]


def case_missing_engine(desktop):
    """The real loader with no runtime (as under Wine), and no loader at all:
    the setup fails at once; a message box titled "Talvane" says so in plain
    words first and gives the cause in its last paragraph, the standard
    error stream the cause alone. Without a runtime it names the download
    page and asks, with the warning icon, whether to open it: Yes hands the
    page to the browser, and the cause is the loader's answer in plain words.
    Once it is closed the process ends with 1, no window or tray icon stays,
    and Vorn Main is never started."""
    real_loader = os.path.join(os.path.dirname(desktop.options.app), "WebView2Loader.dll")
    runtime_page = desktop.options.runtime_page
    cases = [
        # (label, loader, the box's first paragraph, what it goes on with, its last paragraph
        # or how that begins and what it holds, its icon, button)
        ("real loader, no runtime", real_loader,
         "Talvane needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.",
         [runtime_page, "Open the download page now?"],
         ("The WebView2 loader answered that no WebView2 Runtime is installed "
          "(HRESULT 0x80070002).", []), "warning", 6),
        ("no loader", None, "Talvane could not start.", [],
         ("the setup hook failed: ", ["WebView2Loader.dll", "Install Talvane again"]), "error", 1),
    ]
    for label, engine, summary, offer, (last, causes), icon, button in cases:
        folder = desktop.path("app")
        shutil.rmtree(folder, ignore_errors=True)
        if os.path.exists(desktop.path("browser-record.txt")):
            os.remove(desktop.path("browser-record.txt"))
        record = os.path.join(folder, "vorn-record.txt")
        app = Application(desktop, engine, {"FAKE_VORN_RECORD": windows_path(record)})
        started = time.monotonic()
        app.start({"VORN_URL": f"http://127.0.0.1:{free_port()}"})
        shown, icon_shown = answer_fatal_error_box(desktop, label, button)
        check(time.monotonic() - started < 20, f"{label}: the box took {time.monotonic() - started:.1f} s")
        code = app.wait(30)
        errors = app.error_output()
        check(code == 1, f"{label}: ended with {code}")
        # The driver's lines: the title, the text's lines, the buttons.
        paragraphs = [p.strip() for p in shown.split("\n\n")]
        text = [p for p in paragraphs if p and p not in ("Talvane", "OK", "&Yes", "&No")]
        check(text[0].splitlines()[-1] == summary, f"{label}: the box begins {text[0]!r}")
        check([p.splitlines()[0] for p in text[1:-1]] == offer, f"{label}: the box offers {text[1:-1]!r}")
        detail = text[-1].splitlines()[0]
        for cause in causes:
            check(cause in detail, f"{label}: the last paragraph lacks {cause!r}: {shown!r}")
        check(detail.startswith(last), f"{label}: the box ends {detail!r}")
        check(icon_shown == icon, f"{label}: the box shows the {icon_shown} icon")
        check(errors.strip() == "talvane: " + detail,
              f"{label}: the standard error stream says {errors!r}")
        if offer:
            opened = wait_until(lambda: read_text(app.browser_record), 20, f"{label}: the browser")
            check(opened == f"{runtime_page}\n", f"{label}: the browser was handed {opened!r}")
        else:
            check(read_text(app.browser_record) is None, f"{label}: a browser was opened")
        check(not os.path.exists(record), f"{label}: Vorn Main was started")
        check(not desktop.tray_icons(), f"{label}: a tray icon stayed")
        check(driver(desktop, "window", 0, check=False).returncode == 1, f"{label}: a window stayed")


def status_literal(text):
    """The script string literal that the status display writes for `text`."""
    escaped = {'"': '\\"', "\\": "\\\\", "\n": "\\n", "\r": "", "<": "\\u003c"}
    return '"' + "".join(escaped.get(c, c) for c in text) + '"'


def case_misconfigured(desktop):
    """What a user must mend is said in the window, since a windowed
    program's standard error reaches no one: a VORN_URL that no check can
    pass at once, with nothing started, and a VORN_REPO that names no folder
    by its name after the not-found message's first sentence."""
    port = free_port()
    address = f"http://127.0.0.1:{port}"
    cases = [
        # (label, environment, whether the packaged fake lies beside the app, the page's text)
        ("https", {"VORN_URL": f"https://127.0.0.1:{port}"}, True,
         page_messages.unusable_address(f"https://127.0.0.1:{port}", page_messages.NOT_SCHEME)),
        ("user part", {"VORN_URL": f"http://me:pw@127.0.0.1:{port}"}, True,
         page_messages.unusable_address(f"http://me:pw@127.0.0.1:{port}", page_messages.USER_PART)),
        ("no such VORN_REPO", {"VORN_URL": address, "VORN_REPO": "C:\\nowhere"}, False,
         page_messages.unusable_vorn_repo("C:\\nowhere")),
    ]
    for label, environment, packaged, text in cases:
        folder = desktop.path("app")
        shutil.rmtree(folder, ignore_errors=True)
        record = os.path.join(folder, "vorn-record.txt")
        app = Application(desktop, desktop.options.fake_engine,
                          {"FAKE_VORN_PORT": port, "FAKE_VORN_RECORD": windows_path(record)})
        if not packaged:
            os.remove(os.path.join(folder, "vorn-main.exe"))
        app.start(environment)
        expected = (f"document.getElementById('msg').textContent = {status_literal(text)};"
                    "document.getElementById('msg').className = 'err';")
        wait_until(lambda: [r for r in app.engine_records()
                            if r[0] == "script" and r[2].startswith(expected)], 30,
                   f"{label}: the message; the page was given "
                   f"{[r[2] for r in app.engine_records() if r[0] == 'script']}")
        driver(desktop, "command", 3)
        check(app.wait(60) == 0, f"{label}: Quit did not end with 0")
        check(not os.path.exists(record), f"{label}: Vorn Main was started")


def start_with_vorn_main(desktop):
    """talvane.exe with the fake engine, once it shows the started fake Vorn
    Main. Wine's taskkill has no /T, so the fake starts no grandchild."""
    port = free_port()
    address = f"http://127.0.0.1:{port}/"
    app = Application(desktop, desktop.options.fake_engine, {"FAKE_VORN_PORT": port})
    app.start({"VORN_URL": address})
    check_main_window(desktop)
    wait_for_tray_icon(desktop)
    app.wait_for_vorn_main(address)
    check(vorn_main_count(desktop) == 1, "Vorn Main is not running")
    return app


def case_session_end(desktop):
    """The session ends under a running talvane.exe (wineboot --end-session
    sends what a logoff sends): Vorn Main is stopped as at Quit, and the
    process ends with 0. A WM_CLOSE before it, as taskkill sends to every
    top-level window, leaves the window that hears of the session's end."""
    app = start_with_vorn_main(desktop)
    driver(desktop, "close", "session")
    check(driver_lines(desktop, "exists", "session") == ["1"],
           "WM_CLOSE destroyed the session-end window")
    check(app.process.poll() is None, "WM_CLOSE to the session-end window ended talvane.exe")
    with desktop.log("wine") as log:
        subprocess.run([WINE, "wineboot", "--end-session"], env=desktop.env,
                       stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                       timeout=60)
    check(app.wait(60) == 0, "the end of the session did not end talvane.exe with 0")
    check(vorn_main_count(desktop) == 0, "Vorn Main outlived the session")


def case_close_requests(desktop):
    """taskkill without /F sends WM_CLOSE to each top-level window of the
    process, as an installer does to ask it to end: the main window only
    hides, the tray's window asks for the exit of Quit, so Vorn Main is
    stopped and the process ends with 0 and its icon gone."""
    app = start_with_vorn_main(desktop)
    driver(desktop, "close", "main")
    driver(desktop, "wait-visible", 0, 10000)
    check(app.process.poll() is None, "WM_CLOSE to the main window ended talvane.exe")
    taskkill = desktop.run([WINE, "taskkill", "/IM", "talvane.exe"], check=False)
    check(taskkill.returncode == 0, f"taskkill: {taskkill.returncode} {taskkill.stdout!r}")
    check(app.wait(60) == 0, "taskkill did not end talvane.exe with 0")
    check(vorn_main_count(desktop) == 0, "Vorn Main outlived taskkill")
    check(app.engine_records()[-1] == ["close"], "the web view was not closed at exit")
    wait_until(lambda: not desktop.tray_icons(), 10, "the tray icon to go")


def case_killed(desktop):
    """talvane.exe ended outright (taskkill /F, as Task Manager does, or a
    crash): no exit handling runs, yet the Vorn Main it started and the
    process that one started end with it, since the system closes the job
    that holds them."""
    port = free_port()
    address = f"http://127.0.0.1:{port}/"
    grandchild = desktop.path("app", "grandchild.pid")
    app = Application(desktop, desktop.options.fake_engine,
                      {"FAKE_VORN_PORT": port, "FAKE_VORN_GRANDCHILD": windows_path(grandchild)})
    app.start({"VORN_URL": address})
    app.wait_for_vorn_main(address)
    wait_until(lambda: vorn_main_count(desktop) == 2, 20, "Vorn Main and its own child")
    taskkill = desktop.run([WINE, "taskkill", "/F", "/IM", "talvane.exe"], check=False)
    check(taskkill.returncode == 0, f"taskkill /F: {taskkill.returncode} {taskkill.stdout!r}")
    app.wait(30)  # Wine's taskkill /F ends it with 0
    wait_until(lambda: vorn_main_count(desktop) == 0, 20,
               "Vorn Main and its child to end with talvane.exe")


def case_vorn_main_killed(desktop):
    """The started vorn-main.exe ended from outside after its page was shown:
    the window goes back to the loading page, which says that it is started
    again, a new one is started, and its page comes back. Quit then stops it."""
    app = start_with_vorn_main(desktop)
    address = next(record[1] for record in app.engine_records() if record[0] == "loaded"
                   and record[1].startswith("http://127.0.0.1:"))
    driver(desktop, "terminate", "vorn-main.exe", 3)
    wait_until(lambda: app.engine_records().count(["loaded", address]) == 2, 60,
               "Vorn Main's page to come back")
    records = app.engine_records()
    first = records.index(["loaded", address])
    restarting = [record for record in records[first:] if record[0] == "script"
                  and "is being started again" in record[2]]
    check(restarting and restarting[0][1] != address,
           f"no restart status on the loading page: {records[first:]}")
    check(vorn_main_count(desktop) == 1, "no new Vorn Main is running")
    driver(desktop, "command", 3)
    check(app.wait(60) == 0, "Quit did not end with 0")
    check(vorn_main_count(desktop) == 0, "Vorn Main outlived Quit")


def case_engine_failures(desktop):
    """The engine's processes fail. When its browser process exits, a new
    environment and web view show again what was shown: the loading page
    with its last status, later Vorn Main's address. When a render process
    exits, the address loads again. Other failures change nothing. At most
    three recoveries within 60 s; after that the loading page says so, with
    no new engine, until the user shows the window, which brings the page
    back."""
    port = free_port()
    address = f"http://127.0.0.1:{port}/"
    page = f"{ORIGIN}/index.html"
    app = Application(desktop, desktop.options.fake_engine,
                      {"FAKE_VORN_PORT": port, "FAKE_VORN_DELAY_MS": 20000})
    app.start({"VORN_URL": address})
    records = app.engine_records
    scripts = lambda: [r for r in records() if r[0] == "script"]
    wait_until(scripts, 30, "a status on the loading page")
    status = scripts()[-1]

    def raise_failure(kind, settle=True):
        before = len(records())
        driver(desktop, "engine-fail", kind)
        wait_until(lambda: len(records()) > before, 10, f"the {kind} failure")
        if settle:
            time.sleep(1.5)
        return before

    for kind in ("unresponsive", "frame", "gpu"):
        before = raise_failure(kind)
        check([r[0] for r in records()[before:]] == ["process-failed"],
               f"{kind}: {records()[before:]}")

    before = raise_failure("browser", settle=False)
    wait_until(lambda: ["loaded", page] in records()[before:], 15, "the loading page again")
    wait_until(lambda: status in records()[before:], 10, "the last status again")
    again = records()[before:]
    kinds = [r[0] for r in again]
    check(kinds.count("environment") == 1 and kinds.count("controller") == 1,
           f"no new environment and web view: {again}")
    check(again.index(["navigate", page]) < again.index(["loaded", page]) < again.index(status),
           f"the loading page came back out of order: {again}")

    app.wait_for_vorn_main(address)
    for recovery in (2, 3):
        before = raise_failure("render", settle=False)
        wait_until(lambda: ["loaded", address] in records()[before:], 15,
                   f"recovery {recovery}: the address again")
        check("environment" not in [r[0] for r in records()[before:]],
               f"recovery {recovery}: a render failure made a new engine")
    before = raise_failure("render", settle=False)
    wait_until(lambda: [r for r in records()[before:] if r[0] == "script"
                        and "stopped unexpectedly too often" in r[2]], 15,
               "the loading page to say the page stopped too often")
    check(["navigate", page] in records()[before:] and
           "environment" not in [r[0] for r in records()[before:]],
           f"a render failure past the limit: {records()[before:]}")
    before = raise_failure("browser")
    check(not [r for r in records()[before:] if r[0] in ("navigate", "environment")],
           f"a browser failure past the limit was recovered: {records()[before:]}")

    before = len(records())
    driver(desktop, "tray", "lbuttondown", "lbuttonup", "select")
    wait_until(lambda: ["loaded", address] in records()[before:], 15,
               "the page back once the window is shown")
    check([r[0] for r in records()[before:]].count("environment") == 1,
           f"showing the window made no new engine: {records()[before:]}")
    check("not-implemented" not in [r[0] for r in records()],
           f"the engine was asked for what it does not offer (a reload?): {records()}")
    driver(desktop, "command", 3)
    check(app.wait(60) == 0, "Quit did not end with 0")


ENGINE_DELAY_MS = 20000


def case_first_paint(desktop):
    """A cold first start, where the engine takes seconds to start: the
    window is on screen at once, in the loading page's colour, before the
    web view is asked for."""
    app = Application(desktop, desktop.options.fake_engine, {"FAKE_VORN_PORT": free_port()})
    # The engine's delay leaves a loaded machine's Wine room to show the
    # window first.
    app.configure_engine(environment_delay_ms=ENGINE_DELAY_MS)
    started = time.monotonic()
    app.start({"VORN_URL": f"http://127.0.0.1:{free_port()}"})
    driver(desktop, "wait-visible", 1, ENGINE_DELAY_MS - 2000)
    window = wait_until(desktop.main_window_on_screen, 5, "the main window on screen")
    where = desktop.geometry(window)
    x, y, width, height = where["x"], where["y"], where["width"], where["height"]
    colour = desktop.pixel(x + width // 2, y + height // 2)
    check(time.monotonic() - started < ENGINE_DELAY_MS / 1000, "the window showed only with the engine")
    check("controller" not in [r[0] for r in app.engine_records()], "the web view came first")
    expected = "#" + "".join(f"{c:02x}" for c in page_background())
    check(colour == expected, f"the window before the engine shows {colour}, not {expected}")
    app.wait_for_loading_page()
    driver(desktop, "command", 3)
    check(app.wait(60) == 0, "Quit did not end with 0")


def case_scaled(desktop):
    """At 150 % (LogPixels 144) the window sizes itself in device pixels:
    1320 x 860 logical pixels are 1980 x 1290, the web view fills them, and
    the minimum is 1140 x 780."""
    desktop.run([WINE, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                 "REG_DWORD", "/d", "144", "/f"])
    app = Application(desktop, desktop.options.fake_engine, {"FAKE_VORN_PORT": free_port()})
    app.start({"VORN_URL": f"http://127.0.0.1:{free_port()}"})
    driver(desktop, "wait-visible", 1, 30000)
    line = driver_lines(desktop, "window", 0)[0]
    check(line == "1 1980 1290 Talvane", f"the main window at 144 DPI: {line!r}")
    app.wait_for_loading_page()
    check(["bounds", "0", "0", "1980", "1290"] in app.engine_records(),
           "the web view does not fill the scaled window")
    shrunk = driver_lines(desktop, "shrink")[0]
    check(shrunk == "1140 780", f"the scaled window shrank to {shrunk}")
    driver(desktop, "command", 3)
    check(app.wait(60) == 0, "Quit did not end with 0")


def check_fitted(desktop, dpi):
    """On a screen too small for 1320 x 860 logical pixels and a frame, the
    main window opens inside its monitor's work area, centred there, as tall
    as the work area and no wider than it. Wine draws the frame itself here,
    as Windows does: the window manager's own frame, of another height,
    would move the window by its difference."""
    desktop.run([WINE, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                 "REG_DWORD", "/d", str(dpi), "/f"])
    desktop.run([WINE, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated", "/t",
                 "REG_SZ", "/d", "N", "/f"])
    app = Application(desktop, desktop.options.fake_engine, {"FAKE_VORN_PORT": free_port()})
    app.start({"VORN_URL": f"http://127.0.0.1:{free_port()}"})
    driver(desktop, "wait-visible", 1, 30000)
    app.wait_for_loading_page()
    frame, work = [list(map(int, line.split())) for line in driver_lines(desktop, "placement")]
    left, top, right, bottom = frame
    work_left, work_top, work_right, work_bottom = work
    where = f"the window {frame} in the work area {work} at {dpi} DPI"
    screen = desktop.run(["xdpyinfo"]).stdout.decode()
    width, height = map(int, re.search(r"dimensions:\s+(\d+)x(\d+)", screen).groups())
    check(work_right - work_left == width and work_bottom - work_top < height,
           f"{where}: the panel takes no strip of the {width} x {height} screen")
    check(work_left <= left and work_top <= top and right <= work_right and bottom <= work_bottom,
           f"{where}: it does not fit")
    check(bottom - top == work_bottom - work_top, f"{where}: not as tall as the work area")
    check(abs((left - work_left) - (work_right - right)) <= 1, f"{where}: not centred")
    wanted = round(1320 * dpi / 96)
    check(right - left >= min(wanted, work_right - work_left),
           f"{where}: narrower than it needs to be")
    driver(desktop, "command", 3)
    check(app.wait(60) == 0, "Quit did not end with 0")


def case_exit_while_engine_starts(desktop):
    """A cold first start whose engine takes 20 s: taskkill without /F, and
    the WM_CLOSE to the tray's window that the installer sends, end
    talvane.exe at once, with 0, without a message box and before Vorn Main
    is started. The tray's window is there before the engine is asked for.
    An exit while the engine is made anew, once its browser process ended,
    is not held either, and stops the Vorn Main that was started."""
    requests = [
        ("taskkill", lambda: desktop.run([WINE, "taskkill", "/IM", "talvane.exe"], check=False)),
        ("WM_CLOSE to the tray's window", lambda: driver(desktop, "close", "tray")),
    ]
    for label, request in requests:
        folder = desktop.path("app")
        shutil.rmtree(folder, ignore_errors=True)
        record = os.path.join(folder, "vorn-record.txt")
        app = Application(desktop, desktop.options.fake_engine,
                          {"FAKE_VORN_RECORD": windows_path(record)})
        app.configure_engine(environment_delay_ms=20000)
        app.start({"VORN_URL": f"http://127.0.0.1:{free_port()}"})
        kinds = lambda: [r[0] for r in app.engine_records()]
        wait_until(lambda: "environment" in kinds(), 30, f"{label}: the engine to be asked for")
        check(driver_lines(desktop, "exists", "tray") == ["1"],
               f"{label}: no tray window while the engine starts")
        asked = time.monotonic()
        request()
        code = app.wait(60)
        took = time.monotonic() - asked
        check(code == 0, f"{label}: ended with {code}")
        check(took < 10, f"{label}: the exit waited {took:.1f} s for the engine")
        check("controller" not in kinds(), f"{label}: the web view was made: {kinds()}")
        check("setup hook failed" not in app.error_output(),
               f"{label}: a fatal error: {app.error_output()!r}")
        check(not os.path.exists(record), f"{label}: Vorn Main was started")

    # The engine made anew after its browser process ended, as slowly.
    shutil.rmtree(desktop.path("app"))
    app = start_with_vorn_main(desktop)
    app.configure_engine(environment_delay_ms=20000)
    before = len(app.engine_records())
    driver(desktop, "engine-fail", "browser")
    wait_until(lambda: "environment" in [r[0] for r in app.engine_records()[before:]], 30,
               "the engine to be made anew")
    asked = time.monotonic()
    taskkill = desktop.run([WINE, "taskkill", "/IM", "talvane.exe"], check=False)
    check(taskkill.returncode == 0, f"taskkill: {taskkill.returncode} {taskkill.stdout!r}")
    code = app.wait(60)
    took = time.monotonic() - asked
    check(code == 0, f"during the revival: ended with {code}")
    check(took < 10, f"during the revival: the exit waited {took:.1f} s for the engine")
    check(vorn_main_count(desktop) == 0, "during the revival: Vorn Main outlived the exit")


def case_tray_refused(desktop):
    """Explorer does not take the icon, as when it is busy or not up yet at
    login (here another icon holds its place, so the add fails): no message
    box and no exit, the window stays shown, and the icon is tried again
    until the application holds it, so that a real right click on it opens
    the application's menu and closing the window hides it."""
    app = Application(desktop, desktop.options.fake_engine, {"FAKE_VORN_PORT": free_port()})
    app.configure_engine(environment_delay_ms=6000)
    app.start({"VORN_URL": f"http://127.0.0.1:{free_port()}"})
    driver(desktop, "block-icon", 30000)
    check("controller" not in [r[0] for r in app.engine_records()],
           "the icon was held only after the application had added its own")
    check(driver(desktop, "block-icon", 1000, check=False).returncode == 1,
           "Wine took a second icon of the same window and id")
    app.wait_for_loading_page()
    check(app.process.poll() is None, f"talvane.exe ended: {app.error_output()!r}")
    driver(desktop, "wait-visible", 1, 10000)
    icon = wait_for_tray_icon(desktop)
    where = desktop.geometry(icon)
    x, y = where["x"] + where["width"] // 2, where["y"] + where["height"] // 2

    def menu_opens():
        desktop.click(x, y, 3)
        return driver(desktop, "pick", 1, 2000, check=False).returncode == 0

    wait_until(menu_opens, 30, "the application's menu from the icon it took over")
    check(app.process.poll() is None, "talvane.exe ended")
    driver(desktop, "close")
    driver(desktop, "wait-visible", 0, 10000)
    check(app.process.poll() is None, "closing the window ended talvane.exe")
    driver(desktop, "command", 3)
    check(app.wait(60) == 0, "Quit did not end with 0")


def case_controller_failures(desktop):
    """The web view's creation is tried again after a failure, as the
    runtime refuses for seconds at login: 200 ms later, then after twice
    the pause before each time, for 12 s of pauses (7 attempts in all), but
    not when the profile is in use with other options (ERROR_INVALID_STATE);
    a start that fails for good is the setup's failure: its message box,
    then exit code 1, with no window left and no Vorn Main started. An exit
    asked for between the attempts ends the pause at once."""
    cases = [
        # (failing code, failures, attempts expected, whether the start succeeds)
        ("0x80070490", 5, 6, True),
        ("0x80004005", 99, 7, False),
        ("0x8007139F", 9, 1, False),
    ]
    for code, failures, attempts, succeeds in cases:
        label = f"{code} x {failures}"
        folder = desktop.path("app")
        shutil.rmtree(folder, ignore_errors=True)
        record = os.path.join(folder, "vorn-record.txt")
        app = Application(desktop, desktop.options.fake_engine,
                          {"FAKE_VORN_PORT": free_port(), "FAKE_VORN_RECORD": windows_path(record)})
        app.configure_engine(controller_result=code, controller_failures=failures)
        started = time.monotonic()
        app.start({"VORN_URL": f"http://127.0.0.1:{free_port()}"})
        if succeeds:
            app.wait_for_loading_page(f"{label}: the loading page")
            driver(desktop, "command", 3)
            check(app.wait(60) == 0, f"{label}: Quit did not end with 0")
        else:
            shown = dismiss_fatal_error_box(desktop, label)
            code_seen = app.wait(30)
            errors = app.error_output()
            check(code_seen == 1 and "the setup hook failed" in errors and
                   code[2:].upper() in errors.upper(), f"{label}: {code_seen} {errors!r}")
            check(code[2:].upper() in shown.upper(), f"{label}: the message box says {shown!r}")
            check(not os.path.exists(record), f"{label}: Vorn Main was started")
            check(driver(desktop, "window", 0, check=False).returncode == 1,
                   f"{label}: a window stayed")
            if attempts > 1:
                took = time.monotonic() - started
                check(took >= 12, f"{label}: gave up after {took:.1f} s")
        tried = [r for r in app.engine_records() if r[0] == "controller"]
        check(len(tried) == attempts, f"{label}: {len(tried)} attempts")

    shutil.rmtree(desktop.path("app"))
    app = Application(desktop, desktop.options.fake_engine, {"FAKE_VORN_PORT": free_port()})
    app.configure_engine(controller_result="0x80070490")
    app.start({"VORN_URL": f"http://127.0.0.1:{free_port()}"})
    tried = lambda: [r for r in app.engine_records() if r[0] == "controller"]
    wait_until(lambda: len(tried()) >= 3, 30, "the third attempt")
    asked = time.monotonic()
    desktop.run([WINE, "taskkill", "/IM", "talvane.exe"], check=False)
    code = app.wait(30)
    took = time.monotonic() - asked
    check(code == 0 and took < 2, f"an exit between the attempts: {code} after {took:.1f} s")
    check("setup hook failed" not in app.error_output(), f"a fatal error: {app.error_output()!r}")
    check(len(tried()) < 7, f"the attempts went on: {len(tried())}")


def case_embedded_origin(desktop):
    """A link on Vorn Main's page to the embedded origin, followed as a click:
    the window stays on Vorn Main's page."""
    port = free_port()
    address = f"http://127.0.0.1:{port}/"
    page = f"{ORIGIN}/index.html"
    app = Application(desktop, desktop.options.fake_engine, {"FAKE_VORN_PORT": port})
    app.start({"VORN_URL": address})
    records = app.engine_records
    app.wait_for_vorn_main(address)
    before = len(records())
    driver(desktop, "follow-link")
    wait_until(lambda: len(records()) > before, 10, "the link to be followed")
    time.sleep(1)
    check(records()[before:] == [["cancelled", page]],
           f"the link to the embedded origin: {records()[before:]}")
    driver(desktop, "command", 3)
    check(app.wait(60) == 0, "Quit did not end with 0")


def case_page_requests(desktop):
    """What a page of Vorn Main asks of the desktop, through the engine's
    events: another origin in the window, a new window and a mail address go
    to the browser only from a gesture, and are cancelled either way; another
    scheme goes nowhere; every permission is denied, the denial not kept; the
    developer tools are off. An engine without the scheme event still works."""
    port = free_port()
    address = f"http://127.0.0.1:{port}/"
    foreign = f"http://localhost:{port}/elsewhere"
    app = Application(desktop, desktop.options.fake_engine, {"FAKE_VORN_PORT": port})
    app.start({"VORN_URL": address})
    records = app.engine_records
    app.wait_for_vorn_main(address)
    check(["setting", "AreDevToolsEnabled", "0"] in records(), "the developer tools stay on")

    def ask(what, gesture, target, *kind):
        before = len(records())
        driver(desktop, "page-request", what, int(gesture), target, *kind)
        return lambda: records()[before:]

    cases = [  # what, gesture, address, the engine's record, handed to the browser
        ("lead", False, foreign, ["cancelled", foreign], False),
        ("lead", True, foreign, ["cancelled", foreign], True),
        ("lead", True, f"{ORIGIN}/index.html", ["cancelled", f"{ORIGIN}/index.html"], False),
        ("new-window", False, f"{address}popup", ["new-window", f"{address}popup", "1"], False),
        ("new-window", True, f"{address}popup", ["new-window", f"{address}popup", "1"], True),
        ("scheme", True, "ssh://example.com/", ["scheme", "ssh://example.com/", "1"], False),
        ("scheme", False, "mailto:unasked@example.com",
         ["scheme", "mailto:unasked@example.com", "1"], False),
        # Handed to the mail handler, which this Wine prefix lacks: only the
        # cancel shows here.
        ("scheme", True, "mailto:someone@example.com",
         ["scheme", "mailto:someone@example.com", "1"], False),
    ]
    handed = []
    for what, gesture, target, expected, to_browser in cases:
        since = ask(what, gesture, target)
        wait_until(lambda: expected in since(), 20, f"{what} {target}: {expected}")
        if to_browser:
            handed.append(target)
            wait_until(lambda: (read_text(app.browser_record) or "").splitlines() == handed, 20,
                       f"{what} {target} in the browser")
    for kind in (1, 3, 7):  # microphone, geolocation, several automatic downloads
        since = ask("permission", True, address, kind)
        wait_until(lambda: ["permission", str(kind), "2", "0"] in since(), 20, f"permission {kind}")
    since = ask("lead", False, f"{address}second")
    wait_until(lambda: ["loaded", f"{address}second"] in since(), 20, "Vorn Main's own page")
    check((read_text(app.browser_record) or "").splitlines() == handed,
          f"handed to the browser: {read_text(app.browser_record)!r}")
    driver(desktop, "command", 3)
    check(app.wait(60) == 0, "Quit did not end with 0")

    app.configure_engine(runtime="old")
    app.start({"VORN_URL": address})
    wait_until(lambda: records().count(["loaded", address]) == 2, 60, "Vorn Main on an older engine")
    since = ask("scheme", True, "ssh://example.com/")
    wait_until(lambda: ["scheme", "ssh://example.com/", "0"] in since(), 20, "the engine's own prompt")
    driver(desktop, "command", 3)
    check(app.wait(60) == 0, "Quit did not end with 0 on an older engine")


WM_ACTIVATE = 0x0006


def case_window_state(desktop):
    """Activated again (Alt+Tab, the taskbar, a click), the window hands the
    keyboard to the web view, but not when made inactive. Hidden, it tells the engine to use less memory, and more
    again before it shows; an engine without ICoreWebView2_19 is left as it
    is."""
    app = Application(desktop, desktop.options.fake_engine, {"FAKE_VORN_PORT": free_port()})
    app.start({"VORN_URL": f"http://127.0.0.1:{free_port()}"})
    app.wait_for_loading_page()
    records = app.engine_records
    for label, state, focused in [("made inactive", 0, False), ("activated", 1, True),
                                  ("activated by a click", 2, True)]:
        before = records().count(["focus"])
        driver(desktop, "send", "main", WM_ACTIVATE, state)
        check((records().count(["focus"]) > before) == focused, f"{label}: {records()[-3:]}")

    memory = lambda: [r for r in records() if r[0] == "memory"]
    check(memory() == [], f"a memory target before any hide: {memory()}")
    user = WineDriver(desktop, app)
    window_behaviours.close_hides(user)
    wait_until(lambda: memory() == [["memory", "1"]], 10, "the low memory target once hidden")
    hidden = records().index(["visible", "0"])
    check(hidden < records().index(["memory", "1"]), "the memory target came before the hide")
    window_behaviours.left_click_shows(user)
    wait_until(lambda: memory() == [["memory", "1"], ["memory", "0"]], 10, "the normal target once shown")
    since_hidden = records()[records().index(["memory", "1"]):]
    check(since_hidden.index(["memory", "0"]) < since_hidden.index(["visible", "1"]),
          f"the normal target came only after the window showed: {since_hidden}")
    driver(desktop, "command", 3)
    check(app.wait(60) == 0, "Quit did not end with 0")

    app.configure_engine(runtime="old")
    app.start({"VORN_URL": f"http://127.0.0.1:{free_port()}"})
    wait_until(lambda: records().count(["loaded", f"{ORIGIN}/index.html"]) == 2, 30, "the page on an older engine")
    start = len(records())
    window_behaviours.close_hides(user)
    window_behaviours.left_click_shows(user)
    check(not [r for r in records()[start:] if r[0] in ("memory", "not-implemented")],
          f"an older engine: {records()[start:]}")
    driver(desktop, "command", 3)
    check(app.wait(60) == 0, "Quit did not end with 0 on an older engine")


WM_DPICHANGED = 0x02E0


def tray_icon_picture(desktop, icon, unlike=None):
    """The pixels the tray host shows of `icon`, as RGB bytes, once it shows
    an image (not one colour), other than `unlike`, and the same twice."""
    where = desktop.geometry(icon)
    crop = f"{where['width']}x{where['height']}+{where['x']}+{where['y']}"
    seen = [None]

    def settled():
        now = desktop.run(["/usr/bin/import", "-window", "root", "-crop", crop, "-depth", "8",
                           "rgb:-"]).stdout
        drawn = len({now[i:i + 3] for i in range(0, len(now), 3)}) > 1
        same, seen[0] = now == seen[0], now
        return now if same and drawn and now != unlike else None
    return wait_until(settled, 10, "the tray icon's picture", pause=0.3)


def case_tray_icon_rescaled(desktop):
    """The primary monitor's scale changes (WM_DPICHANGED to the tray's
    window): the tray icon is made anew at the new small-icon size and
    shown at once, and again at the old one when the scale comes back; the
    icon stays in place and its menu works."""
    app = Application(desktop, desktop.options.fake_engine, {"FAKE_VORN_PORT": free_port()})
    app.start({"VORN_URL": f"http://127.0.0.1:{free_port()}"})
    app.wait_for_loading_page()
    icon = wait_for_tray_icon(desktop)
    at_96 = tray_icon_picture(desktop, icon)
    driver(desktop, "send", "tray", WM_DPICHANGED, (144 << 16) | 144)
    at_144 = tray_icon_picture(desktop, icon, unlike=at_96)
    driver(desktop, "send", "tray", WM_DPICHANGED, (96 << 16) | 96)
    check(tray_icon_picture(desktop, icon, unlike=at_144) == at_96, "at 96 DPI again, another picture")
    open_tray_menu(desktop)
    driver(desktop, "pick", 3, 10000)
    check(app.wait(60) == 0, "Quit did not end with 0")


INTERNET_SETTINGS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"


def set_system_proxy(desktop, flags, proxy="", bypass="", script=""):
    """The user's proxy setting as Windows keeps it, in the blob that
    WinHTTP reads: a header (0x46, a counter, the flags: 2 a fixed proxy, 4
    a setup script, 8 automatic detection), then each text after its length."""
    blob = struct.pack("<III", 0x46, 1, 1 | flags)
    for text in (proxy, bypass, script):
        blob += struct.pack("<I", len(text)) + text.encode("ascii")
    blob += bytes(32)
    desktop.run([WINE, "reg", "add", INTERNET_SETTINGS + r"\Connections", "/v", "DefaultConnectionSettings",
                 "/t", "REG_BINARY", "/d", blob.hex(), "/f"])


def case_system_proxy(desktop):
    """With a fixed proxy in the user's setting, a Vorn Main elsewhere on the
    network is reached directly: the engine gets the proxy again with its
    bypass list and Vorn Main's host, and the SDK's version as the least one
    it needs. A loopback Vorn Main, a setup script or automatic detection
    leave the engine to the system's setting, without options."""
    cases = [
        # (label, flags, proxy, bypass, script, host, the engine's options)
        ("a fixed proxy", 2, "proxy.example:3128", "*.corp.example;<local>", "", "vorn.test",
         "--proxy-server=proxy.example:3128 --proxy-bypass-list=*.corp.example;<local>;vorn.test"),
        ("loopback", 2, "proxy.example:3128", "<local>", "", "127.0.0.1", None),
        ("a setup script", 2 | 4, "proxy.example:3128", "", "http://wpad.example/proxy.pac", "vorn.test", None),
        ("automatic detection", 2 | 8, "proxy.example:3128", "", "", "vorn.test", None),
    ]
    for label, flags, proxy, bypass, script, host, expected in cases:
        set_system_proxy(desktop, flags, proxy, bypass, script)
        folder = desktop.path("app")
        shutil.rmtree(folder, ignore_errors=True)
        app = Application(desktop, desktop.options.fake_engine, {"FAKE_VORN_PORT": free_port()})
        app.start({"VORN_URL": f"http://{host}:{free_port()}/"})
        app.wait_for_loading_page(f"{label}: the loading page")
        records = app.engine_records()
        options = [r for r in records if r[0] == "options"]
        environment = next(r for r in records if r[0] == "environment")
        if expected is None:
            check(not options and environment[3] == "0", f"{label}: {environment} {options}")
        else:
            check(environment[3] == "1" and len(options) == 1 and options[0][1] == expected,
                  f"{label}: {environment} {options}")
            check(re.fullmatch(r"\d+\.0\.\d+\.\d+", options[0][2]), f"{label}: the version {options[0][2]!r}")
        driver(desktop, "command", 3)
        check(app.wait(60) == 0, f"{label}: Quit did not end with 0")


def case_runtime_update(desktop):
    """A newer runtime is announced (NewBrowserVersionAvailable). A shown
    window goes on as it is; once hidden, or at once when it is hidden
    already, the web view is closed, the old browser process awaited, and a
    new environment and web view show the page again: the loading page with
    its last status, or Vorn Main's page where the window has not been
    active since it loaded. A Vorn Main page the window was active on is
    left for the next start, and so is everything on a runtime that cannot
    tell when its browser process has gone."""
    page = f"{ORIGIN}/index.html"
    user = None

    def start(vorn_settings, **engine):
        nonlocal user
        folder = desktop.path("app")
        shutil.rmtree(folder, ignore_errors=True)
        app = Application(desktop, desktop.options.fake_engine, vorn_settings)
        app.configure_engine(**engine)
        port = vorn_settings["FAKE_VORN_PORT"]
        app.start({"VORN_URL": f"http://127.0.0.1:{port}/"})
        user = WineDriver(desktop, app)
        return app, f"http://127.0.0.1:{port}/"

    def since(app, marker):
        records = app.engine_records()
        return records[len(records) - records[::-1].index(marker):]

    def left_for_the_next_start(app, why):
        driver(desktop, "new-runtime")
        wait_until(lambda: ["new-version"] in app.engine_records(), 10, "the announcement")
        window_behaviours.close_hides(user)
        check(not [r for r in since(app, ["new-version"]) if r[0] in ("close", "environment")],
              f"{why}: renewed: {since(app, ['new-version'])}")
        driver(desktop, "command", 3)
        check(app.wait(60) == 0, f"{why}: Quit did not end with 0")

    def renewed(app, address, last_status=None):
        wait_until(lambda: ["loaded", address] in since(app, ["new-version"]), 20, "the page in a new web view")
        after = since(app, ["new-version"])
        kinds = [r[0] for r in after]
        check(kinds.index("close") < kinds.index("browser-exited") < kinds.index("environment")
              < kinds.index("controller") < after.index(["navigate", address]), f"the renewal: {after}")
        check(["memory", "1"] in after, f"the new web view of a hidden window uses its usual share: {after}")
        if last_status:
            check(last_status in after[after.index(["loaded", address]):], f"the status did not come back: {after}")

    # The loading page, the window active on it: renewed at the hide.
    app, _ = start({"FAKE_VORN_PORT": free_port(), "FAKE_VORN_DELAY_MS": 60000})
    wait_until(lambda: [r for r in app.engine_records() if r[0] == "script"], 30, "a status on the loading page")
    status = [r for r in app.engine_records() if r[0] == "script"][-1]
    driver(desktop, "send", "main", WM_ACTIVATE, 1)
    driver(desktop, "new-runtime")
    wait_until(lambda: ["new-version"] in app.engine_records(), 10, "the announcement")
    check("close" not in [r[0] for r in since(app, ["new-version"])], "a shown window was renewed")
    window_behaviours.close_hides(user)
    renewed(app, page, status)
    window_behaviours.left_click_shows(user)
    wait_until(lambda: ["memory", "0"] in since(app, ["new-version"]), 10, "the usual share once shown")
    driver(desktop, "command", 3)
    check(app.wait(60) == 0, "Quit did not end with 0")
    check("not-implemented" not in [r[0] for r in app.engine_records()], f"{app.engine_records()}")

    # Vorn Main's page, the window active on it: left for the next start.
    app, address = start({"FAKE_VORN_PORT": free_port()})
    app.wait_for_vorn_main(address)
    driver(desktop, "send", "main", WM_ACTIVATE, 1)
    left_for_the_next_start(app, "a page the window was active on")

    # Vorn Main's page loaded while the window was hidden: renewed at once.
    app, address = start({"FAKE_VORN_PORT": free_port(), "FAKE_VORN_DELAY_MS": 4000})
    app.wait_for_loading_page()
    window_behaviours.close_hides(user)
    app.wait_for_vorn_main(address)
    driver(desktop, "new-runtime")
    renewed(app, address)
    window_behaviours.left_click_shows(user)
    driver(desktop, "command", 3)
    check(app.wait(60) == 0, "Quit did not end with 0")

    # A runtime without BrowserProcessExited: left for the next start.
    app, _ = start({"FAKE_VORN_PORT": free_port(), "FAKE_VORN_DELAY_MS": 60000}, runtime="old")
    app.wait_for_loading_page()
    left_for_the_next_start(app, "a runtime without BrowserProcessExited")


def case_requests_during_fatal_box(desktop):
    """While the box of a failed start is up (the real loader, no runtime),
    the end of the session, taskkill without /F and the installer's WM_CLOSE
    to the tray's window each end talvane.exe at once, the box with it, with
    the failed start's code 1 and Vorn Main never started."""
    real_loader = os.path.join(os.path.dirname(desktop.options.app), "WebView2Loader.dll")

    def end_session():
        with desktop.log("wine") as log:
            subprocess.run([WINE, "wineboot", "--end-session"], env=desktop.env,
                           stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, timeout=60)

    requests = [
        ("the end of the session", end_session),
        ("taskkill", lambda: desktop.run([WINE, "taskkill", "/IM", "talvane.exe"], check=False)),
        # The window goes with the process while it answers: no answer comes.
        ("WM_CLOSE to the tray's window", lambda: driver(desktop, "close", "tray", check=False)),
    ]
    for label, request in requests:
        folder = desktop.path("app")
        shutil.rmtree(folder, ignore_errors=True)
        record = os.path.join(folder, "vorn-record.txt")
        app = Application(desktop, real_loader, {"FAKE_VORN_RECORD": windows_path(record)})
        app.start({"VORN_URL": f"http://127.0.0.1:{free_port()}"})
        shown = "\n".join(driver_lines(desktop, "dialog", "Talvane", 30000))
        check("WebView2 Runtime" in shown, f"{label}: the box says {shown!r}")
        asked = time.monotonic()
        request()
        code = app.wait(30)
        took = time.monotonic() - asked
        print(f"{label}: ended {took:.1f} s after the request")
        check(code == 1, f"{label}: ended with {code}")
        check(took < BOX_END_LIMIT_S, f"{label}: took {took:.1f} s")
        check(driver(desktop, "dialog", "Talvane", 1000, check=False).returncode != 0,
              f"{label}: the box stayed")
        check(not os.path.exists(record), f"{label}: Vorn Main was started")


# "At once", as measured from before the request program starts (0.2 s
# here); before, the box held the process until it was answered.
BOX_END_LIMIT_S = 2


CASES = {"fake_engine": case_fake_engine, "real_input": case_real_input,
         "missing_engine": case_missing_engine, "misconfigured": case_misconfigured,
         "session_end": case_session_end,
         "close_requests": case_close_requests, "first_paint": case_first_paint,
         "scaled": case_scaled, "controller_failures": case_controller_failures,
         "killed": case_killed, "engine_failures": case_engine_failures,
         "embedded_origin": case_embedded_origin,
         "page_requests": case_page_requests,
         "fitted_scaled": lambda desktop: check_fitted(desktop, 144),
         "fitted_small": lambda desktop: check_fitted(desktop, 96),
         "exit_while_engine_starts": case_exit_while_engine_starts,
         "tray_refused": case_tray_refused,
         "vorn_main_killed": case_vorn_main_killed}
SCREENS = {
    "scaled": "2400x1600x24",  # room for a window of 1980 x 1290 with its frame
    "fitted_scaled": "1920x1080x24",  # the most common laptop screen, at 150 %
    "fitted_small": "1366x768x24",
}
FITTED = {"fitted_scaled", "fitted_small"}
CASES.update({"requests_during_fatal_box": case_requests_during_fatal_box,
              "window_state": case_window_state,
              "tray_icon_rescaled": case_tray_icon_rescaled,
              "system_proxy": case_system_proxy,
              "runtime_update": case_runtime_update})


def main():
    if sys.argv[1:] == ["--list"]:  # the names of the cases, for CMake's list of tests
        print("\n".join(CASES))
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=CASES)
    for option in ("--app", "--fake-engine", "--fake-vorn", "--driver", "--runtime-page", "--artifacts"):
        parser.add_argument(option, required=True)
    options = parser.parse_args()
    desktop = WineDesktop(options, options.case, panel_strut=options.case in FITTED)
    return run_case(desktop, SCREENS.get(options.case),
                    CASES[options.case],
                    ("talvane.err", "app/webview2-record.txt", "trayer.log", "xvfb.log", "wine.log"))


def run_case(desktop, screen, case, logs):
    """Runs `case` on a fresh desktop; on failure prints a screenshot's path and
    the end of each of `logs` (paths in the desktop's folder). The exit status."""
    try:
        desktop.start_x(screen)
        desktop.start_wine()
        case(desktop)
    except (Failure, subprocess.SubprocessError, OSError) as failure:
        desktop.screenshot("failure")
        for name in logs:
            try:
                with open(desktop.path(name), errors="replace") as log:
                    print(f"--- {name}\n{log.read()[-3000:]}")
            except OSError:
                pass
        print(f"FAILED: {failure}")
        return 1
    finally:
        desktop.close()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
