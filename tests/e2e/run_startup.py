#!/usr/bin/python3
"""Window tests of the start-up and what ends a run: the first start, a
server found running or not found, the small screen, signals, the end of
the desktop, and the demo. How a runner is called: window_test.py."""

import os
import re
import signal
import subprocess
import sys
import time
import urllib.parse
import urllib.request

import page_messages
import window_behaviours
from desktop import (Failure, descendants, environment_of, is_running, program_name, tree_ends,
                     wait_until)
from facts import IDENTIFIER
from runner import check
from talvane_window import (Page, Screen, Talvane, handled_by, handled_in,
                            register_recording_handlers)
import window_test
from window_test import GtkDriver, answers_health, keep_picture, start_fake_server, window_area


def case_first_start(desktop, options):
    """Nothing answers: the packaged fake is started, the page shows the start
    message, then the window moves on to the server; Quit stops the fake and
    the grandchild it started."""
    app = Talvane(desktop, options)
    grandchild_file = desktop.path("grandchild.pid")
    app.place_fake(FAKE_VORN_DELAY_MS="6000", FAKE_VORN_GRANDCHILD=grandchild_file)
    app.start()
    window = app.main_window()
    where = desktop.geometry(window)
    check((where["width"], where["height"]) == (1320, 860), f"inner size {where}")
    hints = desktop.run(["xprop", "-id", str(window), "WM_NORMAL_HINTS"]).stdout.decode()
    check("minimum size: 760 by 520" in hints, f"size hints: {hints}")
    app.wait_for_page(Page.progress)
    app.wait_for_request("GET / ")
    check(app.requests()[0].startswith("GET /api/health"), f"requests {app.requests()}")
    leaving = wait_until(lambda: not app.page("left").shown, 10, "the window to leave the loading page")
    check(leaving, "still on the loading page")
    fake = app.vorn_main_children()
    check(len(fake) == 1, f"vorn-main processes: {fake}")
    wait_until(lambda: os.path.exists(grandchild_file), 10, "the grandchild")
    grandchild = int(open(grandchild_file).read())
    check(is_running(grandchild), "the grandchild is not running")
    window_behaviours.quit_stops_the_tree(GtkDriver(app, tree=[fake[0], grandchild]))


ENGINE_VARIABLES = ("WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE")


def engine_variables(environment):
    return {name: environment[name] for name in ENGINE_VARIABLES if name in environment}


def recorded_environment(record):
    with open(record) as lines:
        return dict(line.rstrip("\n").split("\t", 1)[1].split("=", 1) for line in lines
                    if line.startswith("env\t"))


def case_engine_environment(desktop, options):
    """Where nothing composites (no render node here) and the user set none
    of the engine's variables, the engine runs without its DMA-BUF renderer;
    a user's own setting of either variable is left as it is, and where a
    render node opens the engine keeps its own renderer. Vorn Main and the
    browser get the user's environment each time, never Talvane's own."""
    devices = desktop.path("devices-with-a-render-node")
    os.makedirs(devices)
    open(os.path.join(devices, "renderD128"), "w").close()
    runs = [
        ({}, {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}),
        ({"WEBKIT_DISABLE_DMABUF_RENDERER": "0"}, {"WEBKIT_DISABLE_DMABUF_RENDERER": "0"}),
        ({"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}, {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}),
        ({"TALVANE_DRI_FOLDER": devices}, {}),
    ]
    browser_record = desktop.path("handled.record")
    register_recording_handlers(desktop, browser_record)
    for number, (users, engines) in enumerate(runs):
        app = Talvane(desktop, options)
        started = desktop.path(f"started-{number}.record")
        app.place_fake(FAKE_VORN_RECORD=started)
        app.start(env=dict(desktop.env, **users))
        app.wait_for_request("GET / ")
        web = wait_until(lambda: [pid for pid in descendants(app.process.pid)
                                  if program_name(pid) == "WebKitWebProces"], 20, "the web process")
        run = f"with {users or 'nothing of the engine'} set by the user"
        seen = engine_variables(environment_of(web[0]))
        check(seen == engines, f"{run}: the engine ran with {seen}")
        seen = engine_variables(recorded_environment(started))
        check(seen == engine_variables(users), f"{run}: Vorn Main was started with {seen}")
        app.tray_icon()
        app.choose("Open in the browser", lambda: len(handled_by(browser_record)) > number,
                   "the browser to start")
        seen = engine_variables(handled_in(browser_record)[number])
        check(seen == engine_variables(users), f"{run}: the browser was started with {seen}")
        check(app.quit() == 0, f"{run}: exit code after Quit")
        os.remove(app.request_log)


def root_work_area(desktop):
    text = desktop.run(["xprop", "-root", "_NET_WORKAREA"]).stdout.decode()
    return [int(n) for n in re.findall(r"-?\d+", text.split("=", 1)[1])[:4]]


def case_small_screen(desktop, options):
    """On a 1366 x 768 screen less the tray's panel, too small for 1320 x 860
    and a frame: the window opens inside the work area with its frame,
    centred in its width, its content as wide as asked and less tall."""
    app = Talvane(desktop, options)
    app.place_fake()
    app.start()
    window = app.main_window()
    x, y, width, height = root_work_area(desktop)
    check(height < 768, f"the panel keeps no strip of the screen: {x, y, width, height}")
    where = wait_until(lambda: desktop.geometry(window), 10, "the window's geometry")
    extents = desktop.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"]).stdout.decode()
    left, right, top, bottom = [int(n) for n in re.findall(r"\d+", extents.split("=", 1)[1])]
    frame = (where["x"] - left, where["y"] - top, where["width"] + left + right,
             where["height"] + top + bottom)
    inside = f"the window's frame {frame} in the work area {x, y, width, height}"
    check(where["width"] == 1320 and where["height"] < 860, f"{inside}: its content is {where}")
    check(x <= frame[0] and frame[0] + frame[2] <= x + width and y <= frame[1] and
          frame[1] + frame[3] <= y + height, f"{inside}: not inside")
    # Centred by the content's size: the frame is the window manager's, and
    # unknown before the window is shown.
    check(abs((frame[0] - x) - (x + width - frame[0] - frame[2])) <= left + right + 1,
          f"{inside}: not centred")
    check(app.quit() == 0, "exit code after Quit")


def case_already_answering(desktop, options):
    """A server that answers already is used and left alone; arguments
    (including ones GTK would take) change nothing."""
    own = start_fake_server(desktop, options)
    app = Talvane(desktop, options)
    started_record = desktop.path("started.record")
    app.place_fake(FAKE_VORN_RECORD=started_record)
    app.start("--display=:0", "--help", "--gtk-module=nothing")
    app.wait_for_request("GET / ")
    check(not app.vorn_main_children() and not os.path.exists(started_record),
          "a Vorn Main was started although one answered")
    check(app.quit() == 0, "exit code after Quit")
    check(own.poll() is None and answers_health(desktop.port), "the user's own server was stopped")


def case_not_found(desktop, options):
    """No Vorn Main anywhere: the error in orange, the dot hidden; "Open in
    the browser" still hands the address, unchanged, to the default browser."""
    address = f"http://127.0.0.1:{desktop.port}/a b?x=1&y=$(touch pwned);'z'#f"
    desktop.env["VORN_URL"] = address
    record = desktop.path("handled.record")
    register_recording_handlers(desktop, record)
    app = Talvane(desktop, options).start()
    app.wait_for_page(Page.error)
    keep_picture(desktop, options, "not-found", window_area(desktop, app.main_window()))
    app.tray_icon()
    app.choose("Open in the browser", lambda: handled_by(record), "the browser to start")
    check(handled_by(record) == [[address]], f"the browser was given {handled_by(record)}")
    check(not os.path.exists(os.path.join(desktop.home, "pwned")), "something ran the address")
    check(app.process.poll() is None, "talvane ended")


def case_stopped_while_starting(desktop, options):
    """The fake ends at once: the stop message replaces the start message, in
    orange, and Quit is not held up by the ended child. Without TMPDIR the log
    goes to the user's runtime folder, not to the /tmp every user shares, and
    what the fake printed before it ended is in the log the message names."""
    app = Talvane(desktop, options)
    record = desktop.path("started.record")
    app.place_fake(FAKE_VORN_MODE="exit", FAKE_VORN_EXIT_CODE="3", FAKE_VORN_RECORD=record,
                   FAKE_VORN_SAY="Traceback (most recent call last)")
    app.start(env={name: value for name, value in desktop.env.items() if name != "TMPDIR"})
    app.wait_for_page(Page.error)
    wait_until(lambda: os.path.exists(record), 10, "the fake's record")
    with open(record) as lines:
        argv = [line.rstrip("\n").split("\t", 1)[1] for line in lines if line.startswith("argv\t")]
    log = os.path.join(desktop.runtime, "vorn-desktop-main.log")
    check(argv[1:] == ["--log-file", log], f"the fake was started with {argv}")
    with open(log) as printed:
        check(printed.read() == "Traceback (most recent call last) on stdout\n"
              "Traceback (most recent call last) on stderr\n", f"the log {log} holds what was printed")
    keep_picture(desktop, options, "stopped-while-starting", window_area(desktop, app.main_window()))
    check(app.quit() == 0, "exit code after Quit")


def start_with_fake_tree(desktop, options, env=None, **settings):
    """talvane with the packaged fake, which has started a grandchild; the
    fake and the grandchild once both run."""
    app = Talvane(desktop, options)
    grandchild_file = desktop.path("grandchild.pid")
    if os.path.exists(grandchild_file):
        os.remove(grandchild_file)
    app.place_fake(FAKE_VORN_GRANDCHILD=grandchild_file, **settings)
    app.start(env=env)
    fake = wait_until(app.vorn_main_children, 20, "the fake Vorn Main")
    wait_until(lambda: os.path.exists(grandchild_file), 10, "the grandchild")
    grandchild = int(open(grandchild_file).read())
    check(is_running(grandchild), "the grandchild is not running")
    return app, fake[0], grandchild


def case_signals(desktop, options):
    """SIGTERM, SIGINT and SIGHUP end talvane the way Quit does: the tree it
    started is stopped first, then it ends with 128 + the signal's number.
    Sent once Vorn Main's page is shown, and while the fake is still starting."""
    runs = [(signal.SIGTERM, {}), (signal.SIGINT, {"FAKE_VORN_MODE": "idle"}),
            (signal.SIGHUP, {})]
    for number, settings in runs:
        app, fake, grandchild = start_with_fake_tree(desktop, options, **settings)
        if not settings:
            app.wait_for_request("GET / ")
        app.process.send_signal(number)
        try:
            code = app.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            raise Failure(f"talvane did not end after {number.name}")
        check(code == 128 + number, f"exit code {code} after {number.name}")
        check(tree_ends([fake, grandchild]),
              f"the fake's tree survived {number.name}")


def case_killed_outright(desktop, options):
    """talvane killed with SIGKILL, which it cannot see, once Vorn Main's
    page is shown and while the fake is still starting, and crashing: the
    tree it started ends with it, and the next start finds no server and
    owns the one it starts."""
    for number, settings in ((signal.SIGKILL, {}), (signal.SIGKILL, {"FAKE_VORN_MODE": "idle"}),
                             (signal.SIGSEGV, {})):
        app, fake, grandchild = start_with_fake_tree(desktop, options, **settings)
        if not settings:
            app.wait_for_request("GET / ")
        started = descendants(app.process.pid)
        app.process.send_signal(number)
        app.process.wait(timeout=20)
        check(tree_ends([fake, grandchild]), f"the fake's tree survived {number.name}")
        if not tree_ends(started):
            left = [(pid, program_name(pid)) for pid in started if is_running(pid)]
            raise Failure(f"still running after {number.name}: {left}")
        check(not answers_health(desktop.port), f"a server still answers after {number.name}")


def case_quiet_starts(desktop, options):
    """Starts with an XEmbed tray that docks the icon, as often as it takes a
    start-up race to show: GTK and GDK report no failed assertion."""
    for run in range(5):
        app = Talvane(desktop, options).start()
        app.wait_for_page(Page.error)
        app.tray_icon()
        time.sleep(0.5)
        app.process.terminate()
        app.process.wait(timeout=20)
        complaints = [line for line in desktop.log_of("talvane").splitlines()
                      if "-CRITICAL **" in line]
        check(not complaints, f"start {run + 1} printed {complaints}")


def case_x_server_ends(desktop, options):
    """The X server ends under a running talvane, as at logout: the tree it
    started is stopped before it ends."""
    app, fake, grandchild = start_with_fake_tree(desktop, options)
    app.wait_for_request("GET / ")
    desktop.x_server.terminate()
    desktop.x_server.wait(timeout=10)
    try:
        code = app.process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        raise Failure("talvane did not end with the X server")
    check(code == 1, f"exit code {code} after losing the display")
    check(tree_ends([fake, grandchild]), "the fake's tree survived the X server")


def case_wayland_compositor_ends(desktop, options):
    """The Wayland compositor (weston, headless) ends under a running talvane,
    as at logout: the tree it started is stopped before it ends."""
    socket_name = f"talvane-e2e-{os.getpid()}"
    compositor = desktop.start(["weston", "--backend=headless-backend.so", "--use-pixman",
                                f"--socket={socket_name}", "--idle-time=0"], name="weston")
    wait_until(lambda: os.path.exists(os.path.join(desktop.runtime, socket_name)), 20,
               "the compositor's socket")
    env = {name: value for name, value in desktop.env.items() if name != "DISPLAY"}
    env.update(GDK_BACKEND="wayland", WAYLAND_DISPLAY=socket_name)
    app, fake, grandchild = start_with_fake_tree(desktop, options, env=env)
    app.wait_for_request("GET / ")
    compositor.terminate()
    compositor.wait(timeout=10)
    try:
        code = app.process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        raise Failure("talvane did not end with the compositor")
    check(code == 1, f"exit code {code} after losing the display")
    check(tree_ends([fake, grandchild]),
          "the fake's tree survived the compositor")


def case_no_display(desktop, options):
    """Without a display the shell cannot be built: a message, with the
    program's name as every line on its standard error has it, and a failure
    status, and no Vorn Main is started."""
    app = Talvane(desktop, options)
    record = desktop.path("started.record")
    app.place_fake(FAKE_VORN_RECORD=record)
    env = {name: value for name, value in desktop.env.items() if name != "DISPLAY"}
    process = app.start(env=env).process
    code = process.wait(timeout=20)
    output = desktop.log_of("talvane")
    check(code != 0, "exit status 0 without a display")
    check(output.splitlines() == ["talvane: could not start the Vorn desktop app: cannot open the "
                                  "display"], f"output: {output!r}")
    check("VORN_URL" not in output, f"a usable VORN_URL was named: {output!r}")
    check(not os.path.exists(record), "a Vorn Main was started")
    # An address that can never pass the health check is named at start, once.
    env["VORN_URL"] = "https://127.0.0.1:1"
    app = Talvane(desktop, options)
    app.start(env=env).process.wait(timeout=20)
    lines = [line for line in desktop.log_of("talvane").splitlines() if "VORN_URL" in line]
    check(lines == ['talvane: VORN_URL is "https://127.0.0.1:1", with which no health check can '
                    'succeed: it does not begin with "http://" (the check speaks plain HTTP, in '
                    'lower case)'], f"lines naming VORN_URL: {lines!r}")


def case_misconfigured(desktop, options):
    """What a user who starts Talvane from the menu must mend is said in the
    window, in error style, as the page's one polite live status region,
    which assistive technology reads out: a VORN_URL that no check can pass
    at once, with nothing started, and a VORN_REPO with a "~" that no shell
    expanded, with the full path it meant."""
    port = desktop.port
    cases = [
        # (label, environment, whether the packaged fake lies beside the app, the page's text)
        ("https", {"VORN_URL": f"https://127.0.0.1:{port}"}, True,
         page_messages.unusable_address(f"https://127.0.0.1:{port}", page_messages.NOT_SCHEME)),
        ("user part", {"VORN_URL": f"http://me:secret@127.0.0.1:{port}"}, True,
         page_messages.unusable_address(f"http://me:secret@127.0.0.1:{port}",
                                        page_messages.USER_PART)),
        ("brackets", {"VORN_URL": f"http://[127.0.0.1]:{port}"}, True,
         page_messages.unusable_address(f"http://[127.0.0.1]:{port}", page_messages.BRACKETS)),
        ("unexpanded VORN_REPO", {"VORN_REPO": "~/src/vorn"}, False,
         page_messages.unusable_vorn_repo("~/src/vorn", f"{desktop.home}/src/vorn")),
    ]
    for index, (label, environment, packaged, text) in enumerate(cases):
        app = Talvane(desktop, options, app_folder=desktop.path(f"app-{index}"))
        record = desktop.path(f"started-{index}.record")
        if packaged:
            app.place_fake(FAKE_VORN_RECORD=record)
        app.start(env=dict(desktop.env, **environment))
        region = app.wait_for_status(text)
        check(region["role"] == "status bar" and region["attributes"].get("live") == "polite",
              f"{label}: the message is no polite live status: {region}")
        app.wait_for_page(Page.error)
        check(not os.path.exists(record), f"{label}: a Vorn Main was started")
        check(app.quit() == 0, f"{label}: the exit code after Quit")


def case_reduced_motion(desktop, options):
    """With animations off in the desktop's settings, which the engine reads
    as prefers-reduced-motion, the dot does not pulse: it stays at its full
    colour for longer than a pulse takes."""
    settings = os.path.join(desktop.config_home, "gtk-3.0", "settings.ini")
    os.makedirs(os.path.dirname(settings), exist_ok=True)
    with open(settings, "w") as out:
        out.write("[Settings]\ngtk-enable-animations=false\n")
    app = Talvane(desktop, options)
    app.place_fake(FAKE_VORN_MODE="idle")
    app.start()
    app.wait_for_page(Page.progress)
    where = desktop.geometry(app.main_window())

    def dot_colour():
        image = desktop.screenshot("dot")
        return max(((r, g, b) for x, y, r, g, b in image.region(where["x"], where["y"],
                                                                 where["width"], where["height"])
                    if g > r + 20 and g > b and g > 40), default=None, key=lambda rgb: rgb[1])
    seen = []
    started = time.monotonic()
    while time.monotonic() - started < 2.5:
        seen.append(dot_colour())
        time.sleep(0.2)
    check(len(seen) >= 3 and set(seen) == {(0x3F, 0xB9, 0x8F)}, f"the dot's colours: {seen}")
    check(app.quit() == 0, "exit code after Quit")


STAND_IN_BACKGROUND = (0xF4, 0xF1, 0xEA)


DEMO_LINE = re.compile(r"^Talvane runs from (\S+) with a stand-in Vorn Main at "
                       r"(http://127\.0\.0\.1:\d+); end it with Quit in its tray menu", re.M)


def case_demo(desktop, options):
    """scripts/demo as a newcomer runs it: one line names the scratch folder
    and the stand-in's address; the window goes from the loading page to the
    stand-in's own page; Quit ends the demo, and nothing it made is left."""
    env = {name: value for name, value in desktop.env.items() if name != "VORN_URL"}
    demo = desktop.start(["/bin/bash", options.demo, options.build], env=env, name="demo")
    line = wait_until(lambda: DEMO_LINE.search(desktop.log_of("demo")), 120,
                      f"the demo's line; it said {desktop.log_of('demo')!r}")
    scratch, address = line[1], line[2]
    check("demo: building" in desktop.log_of("demo")[:line.start()],
          f"the demo said nothing of its build first: {desktop.log_of('demo')!r}")
    # The stand-in answers a few seconds after it starts; on a loaded machine
    # that can pass before the first picture of the window is taken, so it
    # is held until the loading page has been seen.
    stand_in = wait_until(lambda: [pid for pid in descendants(demo.pid)
                                   if program_name(pid) == "vorn-main"],
                          20, "the stand-in to start", pause=0.01)[0]
    os.kill(stand_in, signal.SIGSTOP)
    try:
        screen = Screen(desktop)
        window = screen.main_window()
        screen.wait_for_page(Page.progress)
        keep_picture(desktop, options, "loading-page", window_area(desktop, window))
    finally:
        os.kill(stand_in, signal.SIGCONT)

    def stand_in_page():
        where = desktop.geometry(window)
        pixels = list(desktop.screenshot("stand-in").region(where["x"], where["y"], where["width"],
                                                            where["height"]))
        return sum(1 for _, _, *rgb in pixels if tuple(rgb) == STAND_IN_BACKGROUND) > len(pixels) // 2
    wait_until(stand_in_page, 30, "the stand-in's page in the window", pause=0.2)
    with urllib.request.urlopen(address + "/", timeout=5) as reply:
        page = reply.read().decode()
    check("<h1>" in page and '<a href="' in page and address in page, f"the stand-in's page: {page}")
    keep_picture(desktop, options, "vorn-main-page", window_area(desktop, window))

    menu = desktop.open_tray_menu(screen.current_tray_icon)
    # The menu opens below the tray in the screen's top right corner.
    screen_width = int(desktop.run(["xdotool", "getdisplaygeometry"]).stdout.split()[0])
    left = max(menu["x"] - 160, 0)
    keep_picture(desktop, options, "tray-menu", {"x": left, "y": 0, "width": screen_width - left,
                                                 "height": menu["y"] + menu["height"] + 40})
    check(screen.quit(demo) == 0, f"the demo's exit code; it said {desktop.log_of('demo')!r}")
    check(not os.path.exists(scratch), f"the scratch folder {scratch} is left")
    check(not os.listdir(desktop.tmp), f"left in the temporary folder: {os.listdir(desktop.tmp)}")
    left_running = [pid for pid in descendants(os.getpid())
                    if is_running(pid) and program_name(pid) in ("talvane", "vorn-main")]
    check(not left_running, f"still running after Quit: {left_running}")
    for base in (desktop.data_home, desktop.cache_home):
        check(not os.path.exists(os.path.join(base, IDENTIFIER)),
              f"the web engine's folder is left in {base}")
    check(not answers_health(int(address.rsplit(":", 1)[1])), "the stand-in still answers")


CASES = {
    "first_start": (case_first_start, {}),
    "small_screen": (case_small_screen, {"screen": "1366x768x24", "panel_strut": True}),
    "already_answering": (case_already_answering, {}),
    "not_found": (case_not_found, {}),
    "engine_environment": (case_engine_environment, {}),
    "stopped_while_starting": (case_stopped_while_starting, {}),
    "signals": (case_signals, {"with_tray": False}),
    "killed_outright": (case_killed_outright, {"with_tray": False}),
    "quiet_starts": (case_quiet_starts, {}),
    "x_server_ends": (case_x_server_ends, {"with_tray": False}),
    "wayland_compositor_ends": (case_wayland_compositor_ends, {"with_tray": False}),
    "no_display": (case_no_display, {"with_tray": False}),
    "misconfigured": (case_misconfigured, {}),
    "reduced_motion": (case_reduced_motion, {}),
    "demo": (case_demo, {}),
}

# Cases that read the tray menu need the accessibility bridge.
NEEDS_ACCESSIBILITY = {"already_answering", "engine_environment", "first_start", "misconfigured",
                       "not_found", "stopped_while_starting"}


if __name__ == "__main__":
    sys.exit(window_test.main(CASES, NEEDS_ACCESSIBILITY))
