"""What the window test runners share (run_startup.py, run_pages.py,
run_tray.py): the real talvane, with the fake Vorn Main beside it as
vorn-main, on a desktop of its own (see tests/support/desktop.py), one case
per run:

    run_AREA.py CASE --app build/talvane --fake .../fake_vorn_main
                --shell-check .../e2e_shell_check --artifacts DIR
    run_AREA.py --list
"""

import argparse
import http.server
import os
import socket
import sys
import threading
import urllib.parse
import urllib.request

from desktop import CONVERT, MENU_LIMIT, Failure, is_running, place_program, retry, wait_until
from runner import desktop_in_own_session, run_on


class GtkDriver:
    """The driver of tests/support/window_behaviours.py for this backend;
    `tree` the processes of the Vorn Main tree that the application started."""

    def __init__(self, app, tree=()):
        self.app = app
        self.window, self.tray = app.main_window(), app.tray_icon()
        self.tree = list(tree)

    def close_window(self):
        self.app.desktop.run(["wmctrl", "-i", "-c", hex(self.window)])

    def left_click_tray(self):
        retry(lambda _: self.app.desktop.click(self.app.current_tray_icon() or self.tray, 1),
              lambda: self.app.is_shown(self.window), MENU_LIMIT, "a left click to show the window")

    def quit_from_tray_menu(self):
        self.app.quit()

    def wait_for_window(self, shown):
        wait_until(lambda: self.app.is_shown(self.window) == shown, 10,
                   f"the window to {'show' if shown else 'hide'}")

    def running(self):
        return self.app.process.poll() is None

    def exit_code(self):
        return self.app.process.wait(timeout=20)

    def tree_running(self):
        return any(is_running(pid) for pid in self.tree)


def keep_picture(desktop, options, name, area):
    """With --pictures, the part `area` of the screen as it is now, kept small,
    as a picture for the README."""
    if not options.pictures:
        return
    os.makedirs(options.pictures, exist_ok=True)
    shot = desktop.path(f"picture-{name}.png")
    desktop.run(["/usr/bin/import", "-window", "root", shot])
    crop = f"{area['width']}x{area['height']}+{area['x']}+{area['y']}"
    desktop.run([CONVERT, shot, "-crop", crop, "+repage", "-strip", "-colors", "64",
                 f"PNG8:{os.path.join(options.pictures, name + '.png')}"])


def window_area(desktop, window):
    where = desktop.geometry(window)
    return {name: where[name] for name in ("x", "y", "width", "height")}


def answers_health(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/health", timeout=2) as reply:
            return reply.status == 200
    except OSError:
        return False


def start_fake_server(desktop, options, **settings):
    """A Vorn Main that answers before talvane starts, as the user's own."""
    env = dict(desktop.env, FAKE_VORN_PORT=str(desktop.port),
               FAKE_VORN_REQUEST_LOG=desktop.path("requests.log"), **settings)
    folder = desktop.path("own-vorn")
    os.makedirs(folder, exist_ok=True)
    program = os.path.join(folder, os.path.basename(options.fake))
    place_program(options.fake, program)
    server = desktop.start([program], env=env, name="own-vorn")
    wait_until(lambda: answers_health(desktop.port), 10, "the fake Vorn Main to answer")
    return server


class PageServer:
    """A Vorn Main of the tests' own, answering before talvane starts on
    `host` (an IPv4 or IPv6 literal): the health endpoint, and each path of
    `pages` with its (headers, body), where a body may be bytes or a function
    of the request handler that gives them, or answers by itself and gives
    None; every request is kept, and so is the Host line of each."""

    def __init__(self, desktop, pages, host="127.0.0.1"):
        self.requests = []
        self.hosts = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append(self.path)
                server.hosts.append((self.path, self.headers.get("Host")))
                path = self.path.split("?", 1)[0]
                if path == "/api/health":
                    return self.answer(200, {"Content-Type": "application/json"}, b'{"ok":true}')
                if path not in pages:
                    return self.answer(404, {"Content-Type": "text/plain"}, b"not here")
                headers, body = pages[path]
                if callable(body):
                    body = body(self)
                if body is not None:
                    self.answer(200, headers, body)

            def answer(self, status, headers, body):
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *_):
                pass

        class Server(http.server.ThreadingHTTPServer):
            address_family = socket.AF_INET6 if ":" in host else socket.AF_INET

            def handle_error(self, *_):
                pass  # a page that goes away mid-answer

        self.http = Server((host, desktop.port), Handler)
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def seen(self, path):
        return [r for r in self.requests if r.split("?", 1)[0] == path]

    def wait_for(self, path, count=1, limit=20):
        try:
            return wait_until(lambda: len(self.seen(path)) >= count, limit,
                              f"{count} request(s) of {path}")
        except Failure as failure:
            raise Failure(f"{failure}; seen {self.requests}")


def html(body):
    return ({"Content-Type": "text/html; charset=utf-8"},
            f"<!doctype html><title>page</title><body>{body}</body>".encode())


def main(cases, needs_accessibility=frozenset()):
    """Runs the case of `cases` (its name to the case and the settings of its
    desktop) that the command line names; with `--list` alone, prints the
    names of the cases, one a line, for CMake's list of tests."""
    if sys.argv[1:] == ["--list"]:
        print("\n".join(cases))
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(cases))
    parser.add_argument("--app", required=True)
    parser.add_argument("--fake", required=True)
    parser.add_argument("--shell-check", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--demo", required=True, help="scripts/demo")
    parser.add_argument("--build", required=True, help="the build folder the demo uses")
    parser.add_argument("--pictures", default=os.environ.get("TALVANE_PICTURES"),
                        help="where the README's pictures go (default: $TALVANE_PICTURES, else none)")
    parser.add_argument("--inside", help="the desktop's folder, once in its own D-Bus session")
    options = parser.parse_args()
    case, desktop_options = cases[options.case]
    pictures = ["--pictures", os.path.abspath(options.pictures)] if options.pictures else []
    desktop = desktop_in_own_session(options.case, options.artifacts, options.inside, pictures)

    def run():
        if options.case in needs_accessibility:
            del desktop.env["NO_AT_BRIDGE"]
        desktop.start_x(**desktop_options)
        case(desktop, options)
    return run_on(desktop, run, f"{options.case}: passed",
                  ("talvane", "demo", "own-vorn", "shell-check", "openbox", "trayer", "weston"))
