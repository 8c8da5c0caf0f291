"""A throwaway X desktop for window tests: Xvfb on a display of its own, the
openbox window manager and the trayer XEmbed tray host, with isolated home and
XDG folders, inside a D-Bus session of its own (see in_own_session). Everything started here, and every process those start, is
ended when the desktop closes: the harness is a child subreaper, so orphans
come back to it and can be found through parent links."""

import ctypes
import fcntl
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from port_claims import free_port

DISPLAYS = range(100, 130)
CONVERT = "/usr/bin/convert"
# How long a tray interaction may take, retried, on a loaded two-core machine.
MENU_LIMIT = 60
PR_SET_CHILD_SUBREAPER = 36


class Failure(Exception):
    pass


def wait_until(check, limit, what, pause=0.05):
    deadline = time.monotonic() + limit
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {limit} s waiting for {what}")
        time.sleep(pause)


def retry(action, effect, limit, what, first_wait=2.0):
    """Repeats `action` until `effect()` holds, for interactions that a slow X
    server can lose (a click on a tray icon that is being embedded, a click on
    a menu that has just mapped). Each attempt waits longer for its effect
    than the one before, so that a slow effect is not mistaken for a lost
    one; the failure names the bound and the number of attempts."""
    deadline = time.monotonic() + limit
    attempts, wait = 0, first_wait
    while True:
        attempts += 1
        action(attempts)
        attempt_deadline = min(time.monotonic() + wait, deadline)
        while True:
            value = effect()
            if value:
                if attempts > 1:
                    print(f"{what}: seen after {attempts} attempts", flush=True)
                return value
            if time.monotonic() >= attempt_deadline:
                break
            time.sleep(0.05)
        if time.monotonic() >= deadline:
            raise Failure(f"timed out after {limit} s and {attempts} attempts waiting for {what}")
        wait *= 1.5


def claim_display(number):
    """Xvfb's own lock can be taken twice when two servers find the same
    stale lock at once, so the tests claim a number among themselves first:
    the open claim, held until it is closed, or None when another test holds
    that number."""
    claim = open(f"/tmp/talvane-e2e-display-{number}.lock", "w")
    try:
        fcntl.flock(claim, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        claim.close()
        return None
    return claim


def start_xvfb(number, log, screen=None):
    """Xvfb on :number, 1600 x 1000 unless `screen` ("WxHxDEPTH") says
    otherwise, writing to `log`: the server once it serves that number, or
    None when it could not (it has ended then)."""
    ready_read, ready_write = os.pipe()
    server = subprocess.Popen(
        # Without -noreset the server resets whenever its last client
        # leaves, and a client connecting meanwhile is refused.
        ["Xvfb", f":{number}", "-nolisten", "tcp", "-noreset", "-screen", "0",
         screen or "1600x1000x24", "-displayfd", str(ready_write)],
        pass_fds=(ready_write,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=log)
    os.close(ready_write)
    # Xvfb writes the number and the newline separately, and dies if the
    # pipe is gone before the newline.
    answer = b""
    while not answer.endswith(b"\n"):
        part = os.read(ready_read, 16)
        if not part:
            break
        answer += part
    os.close(ready_read)
    if answer.strip() == str(number).encode():
        return server
    server.wait()
    return None


def place_program(source, target):
    """Copies the program `source` to `target` by a rename, which replaces a
    copy that is still busy: on a loaded machine the executable of the last
    run of the same case could still refuse to be written (ETXTBSY) after
    that run had been waited for."""
    part = target + ".part"
    shutil.copy(source, part)
    os.replace(part, target)


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return int(stat.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


def is_running(pid):
    """Alive and not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def ends_soon(running, limit=10):
    """Whether `running()` turns false within `limit` s. A stop waits for the
    child it started; a descendant killed with it may take a moment longer
    to end on a busy machine."""
    try:
        wait_until(lambda: not running(), limit, "an end")
    except Failure:
        return False
    return True


def tree_ends(pids):
    return ends_soon(lambda: any(is_running(pid) for pid in pids))


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            parent = parent_of(int(entry))
            if parent is not None:
                children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def program_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return None


def environment_of(pid):
    """The environment the process was started with, from /proc: what its
    parent handed it, not what it set itself since."""
    with open(f"/proc/{pid}/environ", "rb") as data:
        entries = data.read().decode(errors="replace").split("\0")
    return dict(entry.split("=", 1) for entry in entries if "=" in entry)


class Image:
    """An RGB screenshot, read from ImageMagick's PPM output."""

    def __init__(self, ppm):
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        self.width, self.height = int(header[1]), int(header[2])
        self.pixels = ppm[header.end():]

    def region(self, left, top, width, height):
        for y in range(max(top, 0), min(top + height, self.height)):
            row = (y * self.width) * 3
            for x in range(max(left, 0), min(left + width, self.width)):
                at = row + x * 3
                yield x, y, self.pixels[at], self.pixels[at + 1], self.pixels[at + 2]


class Box:
    """The pixels of one kind: how many, and the box around them."""

    def __init__(self):
        self.count = 0
        self.left = self.top = 10**9
        self.right = self.bottom = -1

    def add(self, x, y):
        self.count += 1
        self.left, self.top = min(self.left, x), min(self.top, y)
        self.right, self.bottom = max(self.right, x), max(self.bottom, y)

    @property
    def width(self):
        return self.right - self.left + 1 if self.count else 0

    def __repr__(self):
        return f"{self.count} px, {self.width} wide"


def stop_x_server(server):
    # Xvfb removes its lock file only when it is allowed to end itself.
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def reap_children():
    """Collects every child that has ended, ours or an orphan handed to us
    as the subreaper."""
    while True:
        try:
            if os.waitpid(-1, os.WNOHANG) == (0, 0):
                return
        except ChildProcessError:
            return


class XScreen:
    """What an X desktop shows, read through `self.run` of the class that
    mixes this in."""

    def root_cardinals(self, name):
        """The numbers of a property of the root window, or [] without it."""
        shown = self.run(["xprop", "-root", name], check=False).stdout.decode()
        return [int(n) for n in re.findall(r"\d+", shown.partition("=")[2])]

    def work_area_is_less_than_screen(self):
        area, screen = self.root_cardinals("_NET_WORKAREA"), self.root_cardinals("_NET_DESKTOP_GEOMETRY")
        return len(area) >= 4 and len(screen) >= 2 and area[3] < screen[1]

    def windows_named(self, pattern):
        found = self.run(["xdotool", "search", "--name", pattern], check=False)
        return [int(line) for line in found.stdout.split()]

    def geometry(self, window):
        info = self.run(["xwininfo", "-id", str(window)], check=False).stdout.decode()
        if not info:
            return None
        field = lambda name: re.search(rf"{name}:\s+(-?\d+)", info)
        return {
            "x": int(field("Absolute upper-left X")[1]),
            "y": int(field("Absolute upper-left Y")[1]),
            "width": int(field("Width")[1]),
            "height": int(field("Height")[1]),
            "viewable": "IsViewable" in info,
        }

    def popups(self):
        """Override-redirect windows on screen, such as an open menu."""
        tree = self.run(["xwininfo", "-root", "-children"], check=False).stdout.decode()
        found = []
        for window in re.findall(r"^\s+(0x[0-9a-f]+)", tree, re.M):
            info = self.run(["xwininfo", "-id", window], check=False).stdout.decode()
            if "IsViewable" in info and "Override Redirect State: yes" in info:
                found.append(int(window, 16))
        return found


class Desktop(XScreen):
    def __init__(self, name, artifacts, root=None):
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        self.name = name
        self.artifacts = artifacts
        os.makedirs(artifacts, exist_ok=True)
        self.root = root or tempfile.mkdtemp(prefix=f"talvane-e2e-{name}-")
        self.processes = []
        self.display = None
        self.x_server = None
        self.display_claim = None
        folder = lambda *parts: self._folder(*parts)
        self.home = folder("home")
        self.data_home = folder("home", ".local", "share")
        self.config_home = folder("home", ".config")
        self.cache_home = folder("home", ".cache")
        self.runtime = folder("runtime")
        os.chmod(self.runtime, 0o700)
        self.tmp = folder("tmp")
        self.port = free_port()
        self.env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": self.home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": self.cache_home,
            "XDG_RUNTIME_DIR": self.runtime,
            "TMPDIR": self.tmp,
            "LANG": "C.UTF-8",
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            # The port of the case's own Vorn Main, claimed, and nothing serves
            # it until the case starts one: a Talvane started on this desktop
            # never reaches a Vorn Main of the machine's on the default port.
            "VORN_URL": f"http://127.0.0.1:{self.port}",
        }
        # PYTHONPATH: a harness run again in its own session imports these
        # helpers from there too.
        for inherited in ("DBUS_SESSION_BUS_ADDRESS", "PYTHONPATH"):
            if inherited in os.environ:
                self.env[inherited] = os.environ[inherited]

    def in_own_session(self, argv):
        """Runs argv again inside dbus-run-session, with this desktop's
        environment, so that the bus and the services it starts (the
        accessibility bus among them) see the same isolated folders."""
        os.execvpe("dbus-run-session", ["dbus-run-session", "--", *argv], self.env)

    def _folder(self, *parts):
        path = os.path.join(self.root, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    # -- processes -------------------------------------------------------

    def start(self, argv, env=None, name=None, **options):
        name = name or os.path.basename(argv[0])
        log = open(self.path(f"{name}.log"), "ab")
        process = subprocess.Popen(argv, env=env or self.env, stdin=subprocess.DEVNULL,
                                   stdout=log, stderr=subprocess.STDOUT, **options)
        log.close()
        self.processes.append(process)
        return process

    def log_of(self, name):
        try:
            with open(self.path(f"{name}.log"), errors="replace") as log:
                return log.read()
        except OSError:
            return ""

    def close(self):
        for process in reversed(self.processes):
            if process is not self.x_server and process.poll() is None:
                process.kill()
                process.wait()
        for pid in descendants(os.getpid()):
            if not self.x_server or pid != self.x_server.pid:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        if self.x_server:
            stop_x_server(self.x_server)
        reap_children()
        shutil.rmtree(self.root, ignore_errors=True)

    # -- the X desktop ---------------------------------------------------

    def claim_display(self, number):
        self.display_claim = claim_display(number)
        return self.display_claim is not None

    def start_x(self, with_tray=True, displays=DISPLAYS, screen=None, panel_strut=False):
        """`panel_strut`: the tray's panel keeps its strip of the screen, as a
        taskbar does, so that the work area is the screen less the panel."""
        for number in displays:
            if not self.claim_display(number):
                continue
            with open(self.path("xvfb.log"), "ab") as log:
                server = start_xvfb(number, log, screen)
            if server:
                self.processes.append(server)
                self.display = f":{number}"
                self.x_server = server
                break
            self.display_claim.close()
        else:
            raise Failure(f"no free display among :{displays.start} to :{displays.stop - 1}: {self.log_of('xvfb')[-3000:]}")
        self.env["DISPLAY"] = self.display
        self.start(["openbox", "--sm-disable"])
        wait_until(lambda: self.run(["wmctrl", "-m"], check=False).returncode == 0, 10,
                   "the window manager")
        if with_tray:
            self.start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                        "--width", "120", "--height", "32", "--expand", "false",
                        "--transparent", "false", "--SetDockType", "true",
                        "--SetPartialStrut", "true" if panel_strut else "false"])
            wait_until(lambda: self.windows_named("panel"), 10, "the tray host")
            if panel_strut:
                # The panel's window maps before the window manager has taken
                # its strip off the work area; a program started in between
                # would see the whole screen as its work area.
                wait_until(self.work_area_is_less_than_screen, 10, "the panel's strip of the screen")

    def run(self, argv, check=True, **options):
        return subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, check=check, **options)

    def open_menu(self):
        """The geometry of the menu on screen, or None. A tooltip is a popup
        too, but too small to be a menu of three items."""
        for window in self.popups():
            where = self.geometry(window)
            if where and where["viewable"] and where["width"] >= 80 and where["height"] >= 50:
                return where
        return None

    def click(self, window, button):
        """Moves in from elsewhere first: a window that appeared under a
        resting pointer may not take a click before the pointer has moved.
        False when the window went away before it could be clicked."""
        where = self.geometry(window)
        if not where:
            return False
        self.run(["xdotool", "mousemove", "0", "999", "sleep", "0.05", "mousemove",
                  str(where["x"] + where["width"] // 2), str(where["y"] + where["height"] // 2),
                  "sleep", "0.05", "click", str(button)], check=False)
        return True

    def click_at(self, x, y):
        """A left click at a point, after the pointer has moved within a few
        pixels of it: a menu selects the item under the pointer only once the
        pointer moves over it, and a release over no selected item closes
        the menu without choosing anything."""
        self.run(["xdotool", "mousemove", str(x - 3), str(y), "sleep", "0.05", "mousemove",
                  str(x), str(y), "sleep", "0.05", "click", "1"], check=False)

    def open_tray_menu(self, find_icon, limit=MENU_LIMIT):
        """Right-clicks the tray icon until its menu is on screen; the menu's
        geometry."""
        def right_click(_):
            if not self.open_menu():
                icon = find_icon()
                if icon:
                    self.click(icon, 3)
        return retry(right_click, self.open_menu, limit, "the tray menu to open")

    def choose_from_tray_menu(self, find_icon, items, item, effect, what, limit=MENU_LIMIT,
                              first_wait=2.0):
        """Clicks `item` of the tray menu (opened first where it is not open),
        again until `effect()` holds."""
        def click_item(_):
            menu = self.open_menu() or self.open_tray_menu(find_icon)
            row = menu["height"] * (2 * items.index(item) + 1) // (2 * len(items))
            self.click_at(menu["x"] + menu["width"] // 2, menu["y"] + row)
        return retry(click_item, effect, limit, f"{what} after choosing {item!r}", first_wait)

    def keys(self, *names):
        self.run(["xdotool", "key", "--delay", "60", *names])

    def screenshot(self, label):
        """The whole screen, kept as an artifact and returned for reading."""
        png = os.path.join(self.artifacts, f"{self.name}-{label}.png")
        self.run(["/usr/bin/import", "-window", "root", png])
        return Image(self.run([CONVERT, png, "-depth", "8", "ppm:-"]).stdout)
