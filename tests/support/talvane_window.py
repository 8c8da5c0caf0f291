"""Talvane's GTK window and tray icon as a window test sees them on its
desktop (tests/support/desktop.py): the loading page read from a
screenshot, the window and the icon found by their titles, and one run of
the application from a folder of its own with the fake Vorn Main beside it."""

import json
import os

from desktop import (Box, Failure, descendants, parent_of, place_program, program_name,
                     wait_until)
from facts import LOADING_BACKGROUND
from runner import check

TITLE = "^Talvane$"
BACKGROUND = LOADING_BACKGROUND
MENU_ITEMS = ["Open Vorn", "Open in the browser", "Quit"]


# -- reading the loading page from a screenshot ------------------------------

class Page:
    """The loading page's parts, told apart by their colours: the green dot
    (at any point of its pulse), grey progress text and orange error text."""

    def __init__(self, image, area):
        self.dot, self.grey, self.orange = Box(), Box(), Box()
        background = total = 0
        for x, y, r, g, b in image.region(area["x"], area["y"], area["width"], area["height"]):
            total += 1
            if max(abs(r - BACKGROUND[0]), abs(g - BACKGROUND[1]), abs(b - BACKGROUND[2])) <= 3:
                background += 1
            elif g > r + 20 and g > b and g > 40:
                self.dot.add(x, y)
            elif r > 100 and r - b > 40 and r > g:
                self.orange.add(x, y)
            elif min(r, g, b) > 90 and max(r, g, b) - min(r, g, b) < 30 and b >= r:
                self.grey.add(x, y)
        self.background_share = background / max(total, 1)

    @property
    def shown(self):
        return self.background_share > 0.9

    def progress(self):
        """The start message with its note about the first start: wide grey text."""
        return self.shown and self.dot.count > 20 and self.grey.width > 250 and self.orange.count == 0

    def error(self):
        return self.shown and self.dot.count == 0 and self.orange.width > 250 and self.grey.count < 20

    def __repr__(self):
        return (f"page(background {self.background_share:.2f}, dot {self.dot}, "
                f"grey {self.grey}, orange {self.orange})")


# -- one run of the application ----------------------------------------------

class Screen:
    """Talvane's window and tray icon as the desktop shows them."""

    def __init__(self, desktop):
        self.desktop = desktop

    def main_window(self):
        def viewable_main():
            for window in self.desktop.windows_named(TITLE):
                where = self.desktop.geometry(window)
                if where and where["viewable"] and where["width"] >= 700:
                    return window
            return None
        return wait_until(viewable_main, 30, "the main window")

    def tray_icon(self):
        """The icon's window once the tray host has stopped moving it."""
        last = {}

        def settled_icon():
            for window in self.desktop.windows_named(TITLE):
                where = self.desktop.geometry(window)
                if where and where["viewable"] and where["width"] < 100 and where["y"] < 40:
                    settled = last.get(window) == where
                    last[window] = where
                    return window if settled else None
            return None
        return wait_until(settled_icon, 30, "the tray icon", pause=0.15)

    def page(self, label):
        where = self.desktop.geometry(self.main_window())
        return Page(self.desktop.screenshot(label), where)

    def wait_for_page(self, state, limit=20):
        seen = []

        def reached():
            page = self.page(state.__name__)
            seen.append(page)
            return state(page)
        try:
            wait_until(reached, limit, f"the loading page's {state.__name__} state", pause=0.1)
        except Failure as failure:
            raise Failure(f"{failure}; last seen {seen[-1] if seen else None}")

    def current_tray_icon(self):
        for window in self.desktop.windows_named(TITLE):
            where = self.desktop.geometry(window)
            if where and where["viewable"] and where["width"] < 100 and where["y"] < 40:
                return window
        return None

    def choose(self, item, effect, what, **options):
        try:
            return self.desktop.choose_from_tray_menu(self.current_tray_icon, MENU_ITEMS, item,
                                                      effect, what, **options)
        except Failure:
            self.desktop.screenshot(f"no-{what.replace(' ', '-')}")
            raise

    def is_shown(self, window):
        where = self.desktop.geometry(window)
        return bool(where and where["viewable"])

    def quit(self, process):
        """Quit from the tray menu, again until `process` has ended; its exit code."""
        self.tray_icon()
        self.choose("Quit", lambda: process.poll() is not None, "talvane to end", first_wait=5.0)
        return process.returncode


class Talvane(Screen):
    """One run of the application from a folder of its own."""

    def __init__(self, desktop, options, app_folder=None):
        super().__init__(desktop)
        self.options = options
        self.folder = app_folder or desktop.path("app")
        os.makedirs(self.folder, exist_ok=True)
        place_program(options.app, os.path.join(self.folder, "talvane"))
        self.request_log = desktop.path("requests.log")
        self.process = None

    def place_fake(self, **settings):
        """The fake as the packaged vorn-main, its knobs in the file beside it."""
        target = os.path.join(self.folder, "vorn-main")
        place_program(self.options.fake, target)
        settings.setdefault("FAKE_VORN_PORT", str(self.desktop.port))
        settings.setdefault("FAKE_VORN_REQUEST_LOG", self.request_log)
        with open(os.path.join(self.folder, "fake_vorn_main.conf"), "w") as conf:
            for name, value in settings.items():
                conf.write(f"{name}={value}\n")

    def start(self, *arguments, env=None):
        self.process = self.desktop.start([os.path.join(self.folder, "talvane"), *arguments],
                                          env=env, name="talvane")
        return self

    def requests(self):
        try:
            with open(self.request_log) as log:
                return [line.split(" ", 1)[1].strip() for line in log if " " in line]
        except OSError:
            return []

    def wait_for_request(self, prefix, limit=20):
        return wait_until(lambda: [r for r in self.requests() if r.startswith(prefix)], limit,
                          f"a request {prefix!r}; seen {self.requests()}")

    def vorn_main_children(self):
        return [pid for pid in descendants(self.process.pid)
                if program_name(pid) == "vorn-main" and parent_of(pid) == self.process.pid]

    def menu(self):
        """Right-clicks the tray icon; the names of the menu's items, in order."""
        try:
            self.desktop.open_tray_menu(self.current_tray_icon)
        except Failure:
            self.desktop.screenshot("no-menu")
            raise
        return menu_item_names(self.desktop, self.process.pid)

    def quit(self):
        return super().quit(self.process)

    def status_regions(self):
        """The loading page's live status regions as the accessibility bus
        reports them (page_status.py): text, role and attributes of each."""
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page_status.py")
        found = self.desktop.run(["/usr/bin/python3", script, str(self.process.pid)], check=False,
                                 timeout=30)
        check(found.returncode == 0, f"reading the page failed: {found.stderr.decode()}")
        return json.loads(found.stdout)

    def wait_for_status(self, text, limit=20):
        """Waits until the page's one live status region reads `text`; the region."""
        seen = []

        def reads_text():
            seen[:] = self.status_regions()
            return len(seen) == 1 and seen[0]["text"] == text and seen[0]
        try:
            return wait_until(reads_text, limit, f"the status {text!r}")
        except Failure as failure:
            raise Failure(f"{failure}; the page reads {seen}")


def menu_item_names(desktop, pid):
    """The showing menu items of process `pid`, read through the accessibility bus."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "menu_items.py")
    found = desktop.run(["/usr/bin/python3", script, str(pid)], check=False, timeout=30)
    check(found.returncode == 0, f"reading the menu failed: {found.stderr.decode()}")
    return json.loads(found.stdout)


def register_recording_handlers(desktop, record, schemes=("http", "https", "mailto")):
    """Default handlers of `schemes` that append the arguments each was
    started with to `record`, as one JSON line per start (handled_by), and
    the environment it was started with to a file beside it (handled_in)."""
    recorder = desktop.path("handler.py")
    with open(recorder, "w") as script:
        script.write("import json, os, sys\n"
                     f"with open({record + '.environment'!r}, 'a') as out: "
                     "out.write(json.dumps(dict(os.environ)) + '\\n')\n"
                     f"with open({record!r}, 'a') as out: out.write(json.dumps(sys.argv[1:]) + '\\n')\n")
    mime_types = "".join(f"x-scheme-handler/{scheme};" for scheme in schemes)
    applications = os.path.join(desktop.data_home, "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "talvane-test-handler.desktop"), "w") as entry:
        entry.write("[Desktop Entry]\nType=Application\nName=Test handler\n"
                    f"Exec=/usr/bin/python3 {recorder} %u\nMimeType={mime_types}\n")
    with open(os.path.join(desktop.config_home, "mimeapps.list"), "w") as defaults:
        defaults.write("[Default Applications]\n" + "".join(
            f"x-scheme-handler/{scheme}=talvane-test-handler.desktop\n" for scheme in schemes))


def handled_by(record):
    """What the handlers of register_recording_handlers were given so far; a
    line still being written is left for the next look."""
    return json_lines(record)


def handled_in(record):
    """The environments the handlers were started with, one a start, each
    written before the start's line in `record`."""
    return json_lines(record + ".environment")


def json_lines(path):
    try:
        with open(path) as lines:
            return [json.loads(line) for line in lines if line.endswith("\n")]
    except OSError:
        return []
