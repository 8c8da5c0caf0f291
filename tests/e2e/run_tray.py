#!/usr/bin/python3
"""Window tests of the tray: the window and its tray icon. How a runner is
called: window_test.py."""

import sys

import window_behaviours
from desktop import MENU_LIMIT, retry, wait_until
from runner import check
from talvane_window import MENU_ITEMS, Talvane
import window_test
from window_test import GtkDriver, start_fake_server


def case_window_and_tray(desktop, options):
    """Close hides; a left click shows the same page again without reloading
    it and opens no menu; a double click restores a minimized window; the
    right click opens the three-item menu, whose first item shows the
    window."""
    start_fake_server(desktop, options)
    app = Talvane(desktop, options).start()
    app.wait_for_request("GET / ")
    driver = GtkDriver(app)
    window, tray = driver.window, driver.tray
    # Showing the window asks a server Talvane did not start whether it still
    # answers; only the page's own requests count.
    page_requests = lambda: [r for r in app.requests() if not r.startswith("GET /api/health")]
    pages_loaded = len(page_requests())
    window_behaviours.close_hides(driver)

    popups = set(desktop.popups())
    window_behaviours.left_click_shows(driver)
    # The menu would have been mapped in the same handler as the window, and
    # mapping an override-redirect menu takes no detour through the window
    # manager: by now it would be on screen.
    check(set(desktop.popups()) <= popups, "a left click opened a menu")
    check(len(page_requests()) == pages_loaded, f"the page was loaded again: {app.requests()}")

    desktop.run(["xdotool", "windowminimize", str(window)])
    wait_until(lambda: not app.is_shown(window), 10, "the window to minimize")

    def double_click(_):
        icon = app.current_tray_icon() or tray
        desktop.run(["xdotool", "mousemove", "--window", str(icon), "8", "8", "click", "--repeat",
                     "2", "--delay", "80", "1"], check=False)
    retry(double_click, lambda: app.is_shown(window), MENU_LIMIT,
          "a double click to restore the window")

    desktop.run(["wmctrl", "-i", "-c", hex(window)])
    wait_until(lambda: not app.is_shown(window), 10, "the window to hide again")
    names = app.menu()
    check(names == MENU_ITEMS, f"menu items {names}")
    check(not app.is_shown(window), "a right click showed the window")
    app.choose("Open Vorn", lambda: app.is_shown(window), "the window to show")
    check(len(page_requests()) == pages_loaded, f"the page was loaded again: {app.requests()}")


CASES = {
    "window_and_tray": (case_window_and_tray, {}),
}

# Cases that read the tray menu need the accessibility bridge.
NEEDS_ACCESSIBILITY = {"window_and_tray"}


if __name__ == "__main__":
    sys.exit(window_test.main(CASES, NEEDS_ACCESSIBILITY))
