"""What the window and its tray icon must do on every backend, written once
for the window tests of each (tests/e2e for GTK, tests/windows under Wine):
closing the window hides it and the application runs on, a left click on the
tray icon shows it again, and Quit from the tray menu stops the Vorn Main
tree that the application started, then ends it with 0.

Each harness hands in a driver of its backend, which acts as the user would
and observes what the desktop shows:

    close_window()          closes the main window
    left_click_tray()       clicks the tray icon with the left button, again
                            while a click could be lost on the way
    quit_from_tray_menu()   picks Quit from the tray icon's menu
    wait_for_window(shown)  waits until the main window is shown (or hidden);
                            raises Failure when it is not within the limit
    running()               whether the application still runs
    exit_code()             the application's exit code, once it has ended
    tree_running()          whether a process of the Vorn Main tree it
                            started still runs
"""

from desktop import ends_soon
from runner import check


def close_hides(app):
    app.close_window()
    app.wait_for_window(shown=False)
    check(app.running(), "closing the window ended the application")


def left_click_shows(app):
    app.left_click_tray()
    app.wait_for_window(shown=True)


def quit_stops_the_tree(app):
    check(app.tree_running(), "no Vorn Main runs before Quit")
    app.quit_from_tray_menu()
    check(app.exit_code() == 0, f"Quit ended the application with {app.exit_code()}")
    check(ends_soon(app.tree_running), "the Vorn Main tree outlived Quit")
