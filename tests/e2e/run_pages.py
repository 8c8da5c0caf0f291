#!/usr/bin/python3
"""Window tests of the pages: Vorn Main's page and what it leads to, a
crashed web process, Vorn Main restarted or gone, downloads, links, the
shell's own page and the proxy. How a runner is called: window_test.py."""

import fcntl
from html import escape as html_escape
import http.server
import json
import os
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request

from desktop import MENU_LIMIT, Failure, descendants, is_running, program_name, retry, wait_until
from facts import IDENTIFIER
from runner import check
from talvane_window import Page, Talvane, handled_by, register_recording_handlers
import window_test
from window_test import PageServer, html, start_fake_server


def web_processes(app):
    return [pid for pid in descendants(app.process.pid)
            if program_name(pid) == "WebKitWebProces" and is_running(pid)]


VORN_PAGE = (
    "HTTP/1.0 200 OK\\r\\nContent-Type: text/html\\r\\nConnection: close\\r\\n\\r\\n"
    "<!doctype html><title>Vorn page</title><body><script>"
    "function tell(what) { var i = new Image(); i.src = '/report/' + what; }"
    "tell('bridge-' + typeof window.webkit);"
    "tell('stored-' + (localStorage.getItem('kept') || 'none'));"
    "tell('cookie-' + (document.cookie.indexOf('kept=yes') >= 0 ? 'yes' : 'none'));"
    "localStorage.setItem('kept', 'yes');"
    "document.cookie = 'kept=yes; max-age=3600; path=/';"
    "tell('opened-' + (window.open('/opened') === null ? 'nothing' : 'a-window'));"
    "window.close();"
    "setTimeout(function () { tell('done'); }, 300);"
    "</script></body>")


def case_vorn_page(desktop, options):
    """A page of Vorn Main gets no bridge, cannot close the window or open
    another, and what it stores survives Quit and a restart."""
    def run_once(expect_stored):
        app = Talvane(desktop, options)
        app.place_fake(FAKE_VORN_MODE="reply", FAKE_VORN_REPLY=VORN_PAGE)
        app.start()
        window = app.main_window()
        app.wait_for_request("GET /report/done")
        reports = [r.split()[1] for r in app.requests() if r.startswith("GET /report/")]
        for expected in ("bridge-undefined", "opened-nothing", f"stored-{expect_stored}",
                         f"cookie-{expect_stored}"):
            check(f"/report/{expected}" in reports, f"{expected} not reported: {reports}")
        check(not any(r.startswith("GET /opened") for r in app.requests()), "window.open loaded a page")
        time.sleep(0.5)
        check(app.is_shown(window) and app.process.poll() is None, "window.close() closed the window")
        check(app.quit() == 0, "exit code after Quit")
        os.remove(app.request_log)
    run_once("none")
    for base in (desktop.data_home, desktop.cache_home):
        check(os.path.isdir(os.path.join(base, IDENTIFIER)),
              f"no web engine folder in {base}")
    run_once("yes")


def case_web_process_crash(desktop, options):
    """The web content process killed outright: the loading page comes back
    with its last status, Vorn Main's page at the address the user went on
    to. Three times in a minute; the fourth is left until the user shows the
    window again."""
    app = Talvane(desktop, options).start()
    app.wait_for_page(Page.error)
    killed = web_processes(app)
    check(len(killed) == 1, f"web processes: {killed}")
    os.kill(killed[0], signal.SIGKILL)
    wait_until(lambda: web_processes(app) and web_processes(app) != killed, 20,
               "a new web process")
    app.wait_for_page(Page.error)
    check(app.process.poll() is None, "talvane ended")
    app.quit()

    server = PageServer(desktop, {"/": html('<a href="/further" style="display:block;height:400px;background:#0f0">on</a>'),
                                  "/further": html("further")})
    app = Talvane(desktop, options).start()
    window = app.main_window()
    server.wait_for("/")
    # The user follows a link; that page is the one to come back.
    desktop.run(["xdotool", "mousemove", "0", "999"])
    wait_until(lambda: web_processes(app), 20, "the web process")
    time.sleep(0.5)
    where = desktop.geometry(window)
    retry(lambda _: desktop.click_at(where["x"] + 200, where["y"] + 200),
          lambda: server.seen("/further"), MENU_LIMIT, "the link to be followed")
    for recovery in range(1, 4):
        old = web_processes(app)
        for pid in old:
            os.kill(pid, signal.SIGKILL)
        server.wait_for("/further", 1 + recovery)
        check(len(server.seen("/")) == 1, f"the first page came back: {server.requests}")
        wait_until(lambda: web_processes(app) and not set(web_processes(app)) & set(old), 20,
                   "a new web process")
    for pid in web_processes(app):
        os.kill(pid, signal.SIGKILL)
    time.sleep(3)
    check(len(server.seen("/further")) == 4, f"a fourth recovery in a minute: {server.requests}")
    desktop.run(["wmctrl", "-i", "-c", hex(window)])
    wait_until(lambda: not app.is_shown(window), 10, "the window to hide")
    retry(lambda _: desktop.click(app.current_tray_icon() or app.tray_icon(), 1),
          lambda: app.is_shown(window), MENU_LIMIT, "a left click to show the window")
    server.wait_for("/further", 5)
    check(app.quit() == 0, "exit code after Quit")


def case_vorn_main_restarted(desktop, options):
    """The started Vorn Main killed after its page was shown: another is
    started at once, and its page comes back; Quit stops that one."""
    app = Talvane(desktop, options)
    app.place_fake()
    app.start()
    app.wait_for_request("GET / ")
    killed = wait_until(app.vorn_main_children, 20, "the fake Vorn Main")
    os.kill(killed[0], signal.SIGKILL)
    wait_until(lambda: len([r for r in app.requests() if r.startswith("GET / ")]) == 2, 30,
               f"the page to come back; requests {app.requests()}")
    again = app.vorn_main_children()
    check(len(again) == 1 and again != killed, f"vorn-main processes: {again}, killed {killed}")
    check(not is_running(killed[0]), "the killed Vorn Main was not reaped")
    check(app.quit() == 0, "exit code after Quit")
    check(not is_running(again[0]), "Quit left the new Vorn Main running")


def case_server_went_away(desktop, options):
    """A Vorn Main that was running before talvane goes away under its page:
    showing the window from the tray asks whether it still answers, and
    talvane starts its own, which Quit then stops."""
    server = start_fake_server(desktop, options)
    app = Talvane(desktop, options)
    app.place_fake()
    app.start()
    window = app.main_window()
    app.wait_for_request("GET / ")
    check(not app.vorn_main_children(), "talvane started a Vorn Main of its own")
    server.kill()
    server.wait()
    desktop.run(["wmctrl", "-i", "-c", hex(window)])
    wait_until(lambda: not app.is_shown(window), 10, "the window to hide")
    retry(lambda _: desktop.click(app.current_tray_icon() or app.tray_icon(), 1),
          lambda: app.is_shown(window), MENU_LIMIT, "a left click to show the window")
    own = wait_until(app.vorn_main_children, 30, "talvane's own Vorn Main")
    wait_until(lambda: len([r for r in app.requests() if r.startswith("GET / ")]) == 2, 30,
               f"the page from talvane's own; requests {app.requests()}")
    check(app.quit() == 0, "exit code after Quit")
    check(not is_running(own[0]), "Quit left talvane's own Vorn Main running")


class Notifications:
    """The tests' own desktop notification server on the desktop's session
    bus (notification_server.py), and what it was sent."""

    def __init__(self, desktop):
        self.record = desktop.path("notifications.jsonl")
        ready = desktop.path("notifications.ready")
        server = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notification_server.py")
        desktop.start([sys.executable, server, self.record, ready], name="notifications")
        wait_until(lambda: os.path.exists(ready), 20, "the notification server")

    def received(self):
        try:
            with open(self.record) as record:
                lines = record.read().split("\n")[:-1]
        except FileNotFoundError:
            return []
        return [json.loads(line) for line in lines]

    def wait_for(self, count, limit=30):
        try:
            wait_until(lambda: len(self.received()) >= count, limit, f"{count} notifications")
        except Failure as failure:
            raise Failure(f"{failure}; received {self.received()}")
        return self.received()


def attachment(name):
    quoted = urllib.parse.quote(name.encode())
    return {"Content-Type": "text/plain",
            "Content-Disposition": f"attachment; filename*=UTF-8''{quoted}"}


def case_downloads(desktop, options):
    """Downloads never touch what the user has: not a file of the same name,
    not a link, not a file named like the engine's own unfinished one. The
    engine writes in a folder of the application's own, whose leftovers go
    at the next start unless their copy still runs. A name too long is
    shortened, numbering goes on past 999, and a page gets one download per
    load and one per click; each download saved, refused or failed is
    announced, none dropped without a word."""
    downloads = os.path.join(desktop.home, "Downloads")
    os.makedirs(downloads)
    with open(os.path.join(desktop.config_home, "user-dirs.dirs"), "w") as dirs:
        dirs.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    mine = {"report.txt": b"the user's report", "report (1).txt": b"the user's other report",
            "notes.txt.wkdownload": b"the user's own notes"}
    mine.update({"many.txt" if n == 0 else f"many ({n}).txt": b"many" for n in range(1000)})
    for name, content in mine.items():
        with open(os.path.join(downloads, name), "wb") as file:
            file.write(content)
    elsewhere = desktop.path("elsewhere.txt")
    with open(elsewhere, "wb") as file:
        file.write(b"not in the download folder")
    links = {"report (2).txt": elsewhere, "linked.txt.wkdownload": elsewhere}
    for name, target in links.items():
        os.symlink(target, os.path.join(downloads, name))

    # Left by a copy that ended while downloading, and held by one that runs.
    unfinished = os.path.join(desktop.cache_home, "org.talvane.launcher", "downloads")
    stale, held = os.path.join(unfinished, "Stale1"), os.path.join(unfinished, "Held01")
    for folder in (stale, held):
        os.makedirs(folder)
        with open(os.path.join(folder, "1.wkdownload"), "wb") as file:
            file.write(b"half a download")
    held_lock = os.open(held, os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(held_lock, fcntl.LOCK_EX)

    notifications = Notifications(desktop)
    asked_for = []  # what the next click on the page gets

    def next_download(handler):
        if not asked_for:
            return b"nothing asked for"
        headers, body = asked_for.pop(0)
        if callable(body):
            return body(handler)
        handler.send_response(200)
        for name, value in headers.items():
            handler.send_header(name, value)
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)
        return None

    def begin_long_attachment(handler, name):
        """The headers of a download that promises more than it will send."""
        handler.protocol_version = "HTTP/1.1"
        handler.send_response(200)
        handler.send_header("Content-Type", "text/plain")
        handler.send_header("Content-Disposition", f'attachment; filename="{name}"')
        handler.send_header("Content-Length", "100000")
        handler.end_headers()

    def broken(handler):
        """A download cut off after some of its data."""
        begin_long_attachment(handler, "partial.txt")
        handler.wfile.write(b"only the start")
        handler.wfile.flush()
        time.sleep(0.5)
        # Reset rather than closed: the engine takes an orderly close for the end.
        handler.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        handler.close_connection = True

    unasked = "auto & co.txt"
    clicks = ("<div style='position:fixed;left:0;top:0;right:0;bottom:0;background:#0c0'></div>"
              "<script>var asked = 0; function ask() {"
              "var frame = document.createElement('iframe'); frame.src = '/next?' + (++asked);"
              "document.body.appendChild(frame); }"
              "document.addEventListener('mousedown', ask);"
              "document.addEventListener('keydown', ask);</script>")
    unasked_frames = "".join(f'<iframe src="/auto?{n}"></iframe>' for n in range(5))
    pages = {"/": html(clicks + unasked_frames),
             "/auto": (attachment(unasked), b"not asked for"),
             "/next": ({"Content-Type": "text/plain"}, next_download),
             "/twice": (attachment("twice.txt"), b"one of two")}
    server = PageServer(desktop, pages)
    app = Talvane(desktop, options).start()
    window = app.main_window()

    def saved(name):
        return ("Download saved", f"{html_escape(name, quote=False)} was saved in {downloads}.")

    def refused(name):
        return ("Download refused", f"{html_escape(name, quote=False)} was not saved in {downloads}: "
                                    "the page started it without a click or key press.")

    def notices(count):
        return [(n["summary"], n["body"]) for n in notifications.wait_for(count)]

    shown = notices(5)
    check(sorted(shown) == sorted([saved(unasked)] + [refused(unasked)] * 4),
          f"five downloads with no click: {shown}")
    check(all(n["app_name"] == "Talvane" and n["desktop_entry"] == "org.talvane.launcher"
              for n in notifications.received()), f"notifications: {notifications.received()}")
    check(not os.path.exists(stale), "a stale folder of unfinished downloads stayed")
    check(os.listdir(held) == ["1.wkdownload"], "a running copy's folder was touched")

    def click(_):
        where = desktop.geometry(window)
        desktop.click_at(where["x"] + 300, where["y"] + 300)

    def key(_):
        desktop.run(["wmctrl", "-i", "-a", hex(window)], check=False)
        desktop.run(["xdotool", "key", "space"], check=False)

    def click_for(headers, body, count=1, press=click):
        """One press on the page, which asks for one download; the notices it gave."""
        before = len(notifications.received())
        asked_for.append((headers, body))
        retry(press, lambda: not asked_for, MENU_LIMIT, "a press to ask for a download")
        return notifications.wait_for(before + count)[before:]

    long_name = "\u00e9" * 150 + ".txt"  # 304 bytes
    steps = [
        ((attachment("report.txt"), b"from the page"), [saved("report (3).txt")]),
        ((attachment("linked.txt"), b"through no link"), [saved("linked.txt")]),
        ((attachment("notes.txt"), b"the page's notes"), [saved("notes.txt")]),
        ((attachment(long_name), b"a long name"), [saved("\u00e9" * 122 + ".txt")]),
        ((attachment("many.txt"), b"the thousand and first"), [saved("many (1000).txt")]),
    ]
    for number, ((headers, body), expected) in enumerate(steps):
        pressed = key if number % 2 else click
        got = [(n["summary"], n["body"]) for n in click_for(headers, body, press=pressed)]
        check(got == expected, f"{headers['Content-Disposition']}: {got}")
    got = click_for({"Content-Type": "text/html"},
                    b"<iframe src='/twice?1'></iframe><iframe src='/twice?2'></iframe>", 2)
    got = sorted((n["summary"], n["body"]) for n in got)
    check(got == sorted([saved("twice.txt"), refused("twice.txt")]), f"two downloads from one click: {got}")
    got = click_for({}, broken)
    check(got[0]["summary"] == "Download failed" and
          got[0]["body"].startswith(f"partial.txt could not be saved in {downloads}: "),
          f"a download cut off: {got}")

    def contents():
        found = {}
        for name in os.listdir(downloads):
            path = os.path.join(downloads, name)
            found[name] = os.readlink(path) if os.path.islink(path) else open(path, "rb").read()
        return found
    expected = dict(mine, **links, **{unasked: b"not asked for", "report (3).txt": b"from the page",
                                      "linked.txt": b"through no link",
                                      "notes.txt": b"the page's notes",
                                      "\u00e9" * 122 + ".txt": b"a long name",
                                      "many (1000).txt": b"the thousand and first",
                                      "twice.txt": b"one of two"})
    found = contents()
    if found != expected:
        raise Failure(f"the download folder differs: {set(found.items()) ^ set(expected.items())}")
    check(open(elsewhere, "rb").read() == b"not in the download folder", "a link's target was written")
    check(app.process.poll() is None, "talvane ended")
    app.process.terminate()
    app.process.wait(timeout=20)

    # Ended while a download runs: the download folder never had a part of it.
    def slow(handler):
        begin_long_attachment(handler, "slow.txt")
        try:
            handler.wfile.write(b"x" * 4096)
            for _ in range(300):
                handler.wfile.write(b"x")
                handler.wfile.flush()
                time.sleep(0.1)
        except OSError:
            pass
    pages["/"] = html('<iframe src="/slow"></iframe>')
    pages["/slow"] = ({}, slow)
    earlier = set(os.listdir(unfinished))
    app = Talvane(desktop, options).start()
    server.wait_for("/slow")

    def being_written():
        return [name for folder in set(os.listdir(unfinished)) - earlier
                for name in os.listdir(os.path.join(unfinished, folder))]
    wait_until(being_written, 20, "the slow download's file in a new unfinished folder")
    check(contents() == expected, f"a download in progress in the download folder: {contents()}")
    app.process.terminate()
    app.process.wait(timeout=20)
    time.sleep(1)
    check(contents() == expected, f"left after ending during a download: {contents()}")
    os.close(held_lock)


LEADS = [
    # (id, what, left, top): blocks of the page that a click starts something from
    ("blank", '<a target="_blank" href="/blank">', 20, 20),
    ("open", '<a href="#" onclick="for (var i = 0; i < 20; i++) window.open(\'/opened\' + i);'
             ' return false">', 220, 20),
    ("mail", '<a href="mailto:someone@example.com?subject=hi">', 420, 20),
    ("other", '<a href="ssh://example.com/">', 620, 20),
    ("embedded", '<a href="talvane://localhost/index.html">', 820, 20),
    ("menu", '<a href="/from-menu">', 1020, 20),
]


def lead_block(name, tag, left, top):
    style = (f' id="{name}" style="position:absolute;left:{left}px;top:{top}px;'
             'width:160px;height:80px;background:#0c0">')
    return tag[:-1] + style + name + "</a>"


LEADS_PAGE = "".join(lead_block(*lead) for lead in LEADS) + (
    "<script>"
    "function tell(what) { var i = new Image(); i.src = '/report/' + what; }"
    "var beat = 0; setInterval(function () { tell('alive-' + (beat++)); }, 250);"
    "try { var x = new XMLHttpRequest(); x.open('GET', 'talvane://localhost/index.html', false);"
    "  x.send(); tell('xhr-read-' + x.status); } catch (e) { tell('xhr-refused'); }"
    "setTimeout(function () { window.open('/unasked'); location.href = 'mailto:unasked@example.com'; },"
    "  200);"
    "setTimeout(function () { location.href = 'talvane://localhost/index.html'; }, 400);"
    "</script>")


def case_page_leads(desktop, options):
    """What a page leads to: a new window's web address goes to the default
    browser, a mail address to the mail handler, each once and only from a
    click; another scheme, the embedded scheme and everything a page asks
    for by itself are refused; the window stays on its page throughout, and
    the page cannot read the embedded content."""
    record = desktop.path("handled.jsonl")
    register_recording_handlers(desktop, record)
    server = PageServer(desktop, {"/": html(LEADS_PAGE)})
    app = Talvane(desktop, options).start()
    window = app.main_window()
    server.wait_for("/report/alive-4")
    base = f"http://127.0.0.1:{desktop.port}"

    def handled():
        return handled_by(record)

    def still_on_page():
        beats = len([r for r in server.requests if r.startswith("/report/alive-")])
        wait_until(lambda: len([r for r in server.requests if r.startswith("/report/alive-")])
                   >= beats + 3, 10, "the page to go on beating")
        check(len(server.seen("/")) == 1, f"the page was left or loaded again: {server.requests}")

    def click(name, expected):
        _, _, left, top = next(lead for lead in LEADS if lead[0] == name)
        where = desktop.geometry(window)
        before = len(handled())
        x, y = where["x"] + left + 80, where["y"] + top + 40
        if expected is None:
            desktop.click_at(x, y)
            time.sleep(1.5)
        else:
            retry(lambda _: desktop.click_at(x, y), lambda: len(handled()) > before, MENU_LIMIT,
                  f"a click on {name} to be handled")
            time.sleep(1)
        check(handled()[before:] == ([] if expected is None else [[expected]]),
              f"a click on {name} handed over {handled()[before:]}")
        still_on_page()

    desktop.run(["xdotool", "mousemove", "0", "999"])
    time.sleep(1)
    check(handled() == [], f"handed over without a click: {handled()}")
    check("/report/xhr-refused" in server.requests, f"the embedded content was read: {server.requests}")
    click("blank", f"{base}/blank")
    click("open", f"{base}/opened0")
    click("mail", "mailto:someone@example.com?subject=hi")
    click("other", None)
    click("embedded", None)

    # The context menu's "Open Link in New Window", the second of a link's items.
    _, _, left, top = LEADS[-1]
    where = desktop.geometry(window)
    x, y = where["x"] + left + 80, where["y"] + top + 40

    def open_from_menu(_):
        desktop.run(["xdotool", "mousemove", str(x), str(y), "sleep", "0.1", "click", "3",
                     "sleep", "0.5", "key", "--delay", "100", "Down", "Down", "Return"], check=False)
    retry(open_from_menu, lambda: len(handled()) > 3, MENU_LIMIT, "the menu's new window")
    time.sleep(1)
    check(handled()[3:] == [[f"{base}/from-menu"]], f"the menu handed over {handled()[3:]}")
    still_on_page()
    check(not server.seen("/blank") and not server.seen("/opened0") and not server.seen("/unasked")
          and not server.seen("/from-menu"), f"a new window loaded a page: {server.requests}")
    check(app.process.poll() is None, "talvane ended")


def redirect_to(address):
    def answer(handler):
        handler.send_response(302)
        handler.send_header("Location", address)
        handler.send_header("Content-Length", "0")
        handler.end_headers()
    return ({}, answer)


def case_main_frame_stays(desktop, options):
    """The window's main frame stays on Vorn Main's origin: a script, a meta
    refresh and a redirect to another origin, none of them clicked, leave the
    window on its page and hand nothing over; a frame of another origin shows
    in the page; a click on a link to another origin, or on one that a
    redirect takes there, hands the address to the browser instead; a link of
    Vorn Main's own still loads in the window."""
    record = desktop.path("handled.jsonl")
    register_recording_handlers(desktop, record)
    # The same server under another name is another origin.
    foreign = f"http://localhost:{desktop.port}"
    leads = (("foreign", f'<a href="{foreign}/clicked">', 20, 20),
             ("bounced", '<a href="/bounce-clicked">', 220, 20),
             ("own", '<a href="/second">', 420, 20))
    links = "".join(lead_block(*lead) for lead in leads)
    page = html(
        f'<meta http-equiv="refresh" content="0;url={foreign}/refreshed">' + links +
        f'<iframe src="{foreign}/framed" style="position:absolute;top:200px"></iframe>'
        "<script>"
        "function tell(what) { var i = new Image(); i.src = '/report/' + what; }"
        "var beat = 0; setInterval(function () { tell('alive-' + (beat++)); }, 250);"
        # Each after the one before it is refused: a navigation cancels
        # the one that waits.
        f"setTimeout(function () {{ location.href = '{foreign}/scripted'; }}, 1000);"
        "setTimeout(function () { location.href = '/bounce'; }, 2000);"
        "</script>")
    framed = html("<script>new Image().src = '/report/framed-shown';</script>")
    server = PageServer(desktop, {
        "/": page, "/second": html("second"), "/framed": framed,
        "/scripted": html("taken"), "/refreshed": html("taken"), "/bounced": html("taken"),
        "/clicked": html("taken"),
        "/bounce": redirect_to(f"{foreign}/bounced"),
        "/bounce-clicked": redirect_to(f"{foreign}/clicked")})
    app = Talvane(desktop, options).start()
    window = app.main_window()
    server.wait_for("/report/framed-shown")
    server.wait_for("/bounced")
    server.wait_for("/refreshed")

    def handled():
        return handled_by(record)

    def beats():
        return len([r for r in server.requests if r.startswith("/report/alive-")])

    def still_on_page():
        seen = beats()
        wait_until(lambda: beats() >= seen + 4, 10, "the page to go on beating")
        check(len(server.seen("/")) == 1, f"the page was left or loaded again: {server.requests}")

    still_on_page()
    check(handled() == [], f"handed over without a click: {handled()}")
    desktop.run(["xdotool", "mousemove", "0", "999"])

    def click(name, expected):
        _, _, left, top = next(lead for lead in leads if lead[0] == name)
        where = desktop.geometry(window)
        before = len(handled())
        retry(lambda _: desktop.click_at(where["x"] + left + 80, where["y"] + top + 40),
              lambda: len(handled()) > before, MENU_LIMIT, f"a click on {name} to be handled")
        time.sleep(1)
        check(handled()[before:] == [[expected]], f"a click on {name} handed over {handled()[before:]}")
        still_on_page()

    click("foreign", f"{foreign}/clicked")
    click("bounced", f"{foreign}/clicked")
    where = desktop.geometry(window)
    retry(lambda _: desktop.click_at(where["x"] + 500, where["y"] + 60),
          lambda: server.seen("/second"), MENU_LIMIT, "the own link to load")
    time.sleep(1)
    check(len(handled()) == 2, f"the own link was handed over: {handled()}")
    check(app.process.poll() is None, "talvane ended")


def case_print(desktop, options):
    """A page's print() prints only after a press on the view, once per press:
    one called on load and again every 300 ms shows nothing, and after a
    click exactly one print dialog shows, while the page goes on. The dialog
    holds nothing up: SIGTERM ends the application, Vorn Main's stand-in
    aside, with every engine process gone."""
    page = html(
        lead_block("print", '<a href="#" onclick="window.print(); return false">', 20, 20) +
        "<script>"
        "function tell(what) { var i = new Image(); i.src = '/report/' + what; }"
        "window.print(); tell('printed-on-load');"
        "var beat = 0; setInterval(function () { window.print(); tell('asked-' + (beat++)); }, 300);"
        "</script>")
    server = PageServer(desktop, {"/": page})
    app = Talvane(desktop, options).start()
    window = app.main_window()
    server.wait_for("/report/printed-on-load")
    engine = wait_until(lambda: web_processes(app), 20, "the engine's web process")
    server.wait_for("/report/asked-6")
    check(desktop.windows_named("^Print$") == [], "a print dialog showed without a click")

    where = desktop.geometry(window)
    retry(lambda _: desktop.click_at(where["x"] + 100, where["y"] + 60),
          lambda: desktop.windows_named("^Print$"), MENU_LIMIT, "the print dialog")
    asked = len([r for r in server.requests if r.startswith("/report/asked-")])
    wait_until(lambda: len([r for r in server.requests if r.startswith("/report/asked-")])
               >= asked + 6, 20, "the page to go on asking")
    check(len(desktop.windows_named("^Print$")) == 1,
          f"print dialogs: {desktop.windows_named('^Print$')}")

    app.process.send_signal(signal.SIGTERM)
    try:
        code = app.process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        raise Failure("talvane did not end while its print dialog showed")
    check(code == 128 + signal.SIGTERM, f"exit code {code} after SIGTERM")
    check(not any(is_running(pid) for pid in engine), "the engine's web process outlived talvane")


def case_shell_page(desktop, options):
    """The shell itself: a style with a foreign nonce stays unapplied while the
    one with the issued nonce applies, and scripts handed over from another
    thread before the page loaded all run, in order."""
    desktop.start([options.shell_check], name="shell-check")
    window = wait_until(lambda: [w for w in desktop.windows_named("^shell check$")
                                 if desktop.geometry(w)["viewable"]], 30, "the check window")[0]

    def colours():
        where = desktop.geometry(window)
        image = desktop.screenshot("shell-check")
        seen = {"page": 0, "red": 0, "green": 0, "magenta": 0}
        for _, _, r, g, b in image.region(where["x"], where["y"], where["width"], where["height"]):
            rgb = (r, g, b)
            if rgb == (0x20, 0x40, 0x80):
                seen["page"] += 1
            elif rgb == (255, 0, 0):
                seen["red"] += 1
            elif rgb == (0, 255, 0):
                seen["green"] += 1
            elif rgb == (255, 0, 255):
                seen["magenta"] += 1
        return seen
    seen = wait_until(lambda: (c := colours())["green"] + c["magenta"] > 0 and c, 20,
                      "the scripts' verdict")
    check(seen["magenta"] == 0, f"scripts ran out of order: {seen}")
    check(seen["green"] >= 200 * 200 * 0.9, f"verdict box: {seen}")
    check(seen["page"] > 100000 and seen["red"] == 0, f"styles applied: {seen}")


class RecordingProxy:
    """An HTTP proxy that answers every request with 502 and keeps its
    request lines, CONNECT included."""

    def __init__(self):
        self.requests = []
        proxy = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def refuse(self):
                proxy.requests.append(self.requestline)
                self.send_response(502)
                self.send_header("Content-Length", "0")
                self.end_headers()

            do_GET = do_HEAD = do_POST = do_CONNECT = refuse

            def log_message(self, *_):
                pass

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.http.serve_forever, daemon=True).start()
        self.address = f"http://127.0.0.1:{self.http.server_address[1]}"


def case_proxy_in_environment(desktop, options):
    """Proxy variables as company desktops set them, with no no_proxy: Vorn
    Main's page comes directly, and only the page's request to another host
    goes to the proxy."""
    proxy = RecordingProxy()
    for name in ("no_proxy", "NO_PROXY"):
        desktop.env.pop(name, None)
    for name in ("http_proxy", "https_proxy", "all_proxy"):
        desktop.env[name] = proxy.address
    elsewhere = "http://proxy-check.invalid/pixel.png"
    server = PageServer(desktop, {"/": html(
        f'<img src="{elsewhere}" onload="done()" onerror="done()">'
        "<script>function done() { new Image().src = '/report/image-done'; }</script>")})
    app = Talvane(desktop, options).start()
    server.wait_for("/")
    server.wait_for("/report/image-done")
    check(proxy.requests == [f"GET {elsewhere} HTTP/1.1"], f"the proxy was asked {proxy.requests}")
    app.process.terminate()
    app.process.wait(timeout=20)


def case_ipv6_address(desktop, options):
    """Vorn Main on ::1, named by an IPv6 literal in brackets, as a web
    address writes it, and without, as the check has always read it: the
    check asks ::1 with the host as written, the window shows the page and
    keeps to its origin (the page's own next page loads in it), and "Open in
    the browser" hands over the address in its bracketed form."""
    record = desktop.path("handled.jsonl")
    register_recording_handlers(desktop, record)
    server = PageServer(desktop, {
        "/": html("<script>setTimeout(function () { location.href = '/second'; }, 100);</script>"),
        "/second": html("second")}, host="::1")
    bracketed = f"http://[::1]:{desktop.port}"
    for run, (written, health_host) in enumerate(((bracketed, "[::1]"),
                                                  (f"http://::1:{desktop.port}", "::1"))):
        desktop.env["VORN_URL"] = written
        app = Talvane(desktop, options).start()
        server.wait_for("/second", count=run + 1, limit=30)
        health = [host for path, host in server.hosts if path == "/api/health"]
        check(health and set(health) == {health_host}, f"{written}: the check's Host lines {health}")
        page = [host for path, host in server.hosts if path == "/second"]
        check(page[-1] == f"[::1]:{desktop.port}", f"{written}: the page's Host line {page}")
        app.tray_icon()
        app.choose("Open in the browser", lambda: len(handled_by(record)) > run, "the browser")
        check(handled_by(record)[run] == [bracketed], f"{written}: handed {handled_by(record)}")
        check(app.quit() == 0, f"{written}: the exit code after Quit")
        server.hosts.clear()


CASES = {
    "vorn_page": (case_vorn_page, {}),
    "web_process_crash": (case_web_process_crash, {}),
    "vorn_main_restarted": (case_vorn_main_restarted, {}),
    "server_went_away": (case_server_went_away, {}),
    "downloads": (case_downloads, {"with_tray": False}),
    "page_leads": (case_page_leads, {"with_tray": False}),
    "main_frame_stays": (case_main_frame_stays, {"with_tray": False}),
    "print": (case_print, {"with_tray": False}),
    "shell_page": (case_shell_page, {"with_tray": False}),
    "proxy_in_environment": (case_proxy_in_environment, {"with_tray": False}),
    "ipv6_address": (case_ipv6_address, {}),
}

# Cases that read the tray menu need the accessibility bridge.
NEEDS_ACCESSIBILITY = {"ipv6_address", "server_went_away", "vorn_page", "web_process_crash"}


if __name__ == "__main__":
    sys.exit(window_test.main(CASES, NEEDS_ACCESSIBILITY))
