#!/usr/bin/python3
"""Cycles of the real application on a throwaway desktop: start with the
fake Vorn Main beside it (it waits a while, then serves, and starts a
grandchild), wait for the window's request for the page, choose Quit in the
tray menu. After every cycle nothing of that run may remain: no process, no
unreaped child, no X window; while the application waits its descriptor
count must not climb; after all cycles no process of ours, zombie or
temporary file but Vorn Main's log is left.

    soak.py --cycles N --app build/talvane --fake .../fake_vorn_main --artifacts DIR
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

import desktop as desktop_module
from desktop import Failure, descendants, free_port, is_running, reap_children, wait_until
from runner import check, desktop_in_own_session, run_on
from talvane_window import MENU_ITEMS

desktop_module.DISPLAYS = range(130, 160)

# Long enough for several probes to fail first, each on a socket of its own,
# after the window has settled: while the web view starts up the count rises
# for reasons of its own, and on a loaded machine that takes over a second.
SERVER_DELAY_MS = 3500
SETTLE_SECONDS = 1.5
WEBKIT_GRACE_SECONDS = 5


def state_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
            return fields[0], int(fields[1])
    except (OSError, IndexError):
        return None, None


def descriptor_count(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return None


def is_listening(port):
    wanted = f"0100007F:{port:04X}"
    with open("/proc/net/tcp") as table:
        return any(line.split()[1:2] == [wanted] and line.split()[3] == "0A" for line in table
                   if len(line.split()) > 3)


class Soak:
    def __init__(self, desktop, options):
        self.desktop = desktop
        self.options = options
        self.folder = desktop._folder("app")
        shutil.copy(options.app, os.path.join(self.folder, "talvane"))
        shutil.copy(options.fake, os.path.join(self.folder, "vorn-main"))
        self.requests = desktop.path("requests.log")
        self.desktop_pids = set(descendants(os.getpid()))

    def configure_fake(self, port, grandchild):
        with open(os.path.join(self.folder, "fake_vorn_main.conf"), "w") as conf:
            conf.write(f"FAKE_VORN_PORT={port}\nFAKE_VORN_DELAY_MS={SERVER_DELAY_MS}\n"
                       f"FAKE_VORN_REQUEST_LOG={self.requests}\nFAKE_VORN_GRANDCHILD={grandchild}\n")

    def page_requested(self, since):
        return any(" GET / " in f" {line} " for line in self.requests_since(since))

    def requests_since(self, since):
        """The request lines the fake logged from `since` (µs) on."""
        try:
            with open(self.requests) as log:
                lines = [line.rstrip("\n").split(" ", 1) for line in log]
        except OSError:
            return []
        # A line still being written may lack its request.
        return [line[1] for line in lines if len(line) == 2 and int(line[0]) >= since]

    def vorn_main(self, talvane):
        children = [pid for pid in descendants(talvane) if state_of(pid)[1] == talvane]
        return next((pid for pid in children if open(f"/proc/{pid}/comm").read().strip() == "vorn-main"),
                    None)

    def tray_icon(self):
        for window in self.desktop.windows_named("^Talvane$"):
            where = self.desktop.geometry(window)
            if where and where["viewable"] and where["width"] < 100 and where["y"] < 40:
                return window
        return None

    def descriptors_while_waiting(self, talvane, port):
        """Talvane's descriptor count, sampled from the moment its child runs
        until the child starts serving."""
        wait_until(lambda: self.vorn_main(talvane), 20, "talvane to start vorn-main", pause=0.01)
        time.sleep(SETTLE_SECONDS)
        counts = []
        while not is_listening(port):
            counts.append(descriptor_count(talvane))
            time.sleep(0.05)
        return [count for count in counts if count is not None]

    def cycle(self, number):
        port = free_port()
        grandchild_file = self.desktop.path(f"grandchild-{number}.pid")
        self.configure_fake(port, grandchild_file)
        env = dict(self.desktop.env, VORN_URL=f"http://127.0.0.1:{port}")
        started = time.monotonic_ns() // 1000
        process = self.desktop.start([os.path.join(self.folder, "talvane")], env=env, name="talvane")
        counts = self.descriptors_while_waiting(process.pid, port)
        quarter = max(len(counts) // 4, 1)
        check(len(counts) >= 12, f"cycle {number}: too few samples while waiting: {counts}")
        check(min(counts[-quarter:]) <= max(counts[:quarter]),
              f"cycle {number}: descriptors grew while waiting: {counts}")
        # A wait on a real condition, generous for a loaded machine: beside
        # the rest of a loaded run, 20 s ran out twice here.
        try:
            wait_until(lambda: self.page_requested(started), 60, "the window's request for the page")
        except Failure as failure:
            self.describe_stuck(process.pid, number)
            raise Failure(f"cycle {number}: {failure}; requests since its start: "
                          f"{self.requests_since(started)}") from None
        wait_until(lambda: os.path.exists(grandchild_file), 10, "the grandchild")
        fake = self.vorn_main(process.pid)
        grandchild = int(open(grandchild_file).read())
        tree = [process.pid, *descendants(process.pid)]
        check(grandchild in tree, f"cycle {number}: the grandchild is not in talvane's tree")
        try:
            self.quit(process)
        except Failure as failure:
            self.describe_stuck(process.pid, number)
            raise Failure(f"cycle {number}: {failure}")
        code = process.returncode
        check(code == 0, f"cycle {number}: exit code after Quit")
        self.desktop.processes.remove(process)
        # Vorn Main's tree is stopped before Talvane exits; WebKit's own
        # helper processes end on their own once their connection closes.
        vorn_tree = [fake, grandchild]
        left = [pid for pid in vorn_tree if is_running(pid)]
        check(not left, f"cycle {number}: Vorn Main's tree still running after Quit: {left}")
        try:
            wait_until(lambda: not [pid for pid in tree if is_running(pid)], WEBKIT_GRACE_SECONDS,
                       "talvane's helper processes to end")
        except Failure:
            left = [pid for pid in tree if is_running(pid)]
            check(False, f"cycle {number}: still running {WEBKIT_GRACE_SECONDS} s after Quit: {left}")
        check(state_of(fake)[0] is None, f"cycle {number}: talvane left vorn-main {fake} unreaped")
        reap_children()
        windows = self.desktop.run(["xdotool", "search", "--pid", str(process.pid)], check=False)
        check(not windows.stdout.split() and not self.desktop.windows_named("Talvane"),
              f"cycle {number}: X windows left after Quit")
        return counts

    def describe_stuck(self, pid, number):
        """What a cycle that stopped on its way left on screen and where
        Talvane waits."""
        self.desktop.screenshot(f"stuck-{number}")
        threads = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 12"],
                                 capture_output=True, text=True, timeout=60).stdout
        print(f"cycle {number}: popups {self.desktop.popups()}\n{threads}", flush=True)

    def quit(self, process):
        wait_until(self.tray_icon, 20, "the tray icon")
        self.desktop.choose_from_tray_menu(self.tray_icon, MENU_ITEMS, "Quit",
                                           lambda: process.poll() is not None,
                                           "talvane to end", first_wait=5.0)

    def check_nothing_left(self):
        def ours_running():
            return [pid for pid in descendants(os.getpid())
                    if pid not in self.desktop_pids and is_running(pid)]
        try:
            wait_until(lambda: not ours_running(), WEBKIT_GRACE_SECONDS, "every process of ours to end")
        except Failure:
            pass
        reap_children()
        ours = [pid for pid in descendants(os.getpid()) if pid not in self.desktop_pids]
        check(not ours, f"processes left: {ours}")
        zombies = [pid for pid in descendants(os.getpid()) if state_of(pid)[0] == "Z"]
        check(not zombies, f"zombies left: {zombies}")
        # Vorn Main's log stays for the user to read; nothing else may.
        temporary = [name for name in os.listdir(self.desktop.tmp) if name != "vorn-desktop-main.log"]
        check(not temporary, f"temporary files left: {temporary}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cycles", type=int, required=True)
    parser.add_argument("--app", required=True)
    parser.add_argument("--fake", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--inside")
    options = parser.parse_args()
    desktop = desktop_in_own_session("soak", options.artifacts, options.inside)

    def run():
        desktop.start_x()
        soak = Soak(desktop, options)
        for number in range(1, options.cycles + 1):
            counts = soak.cycle(number)
            print(f"cycle {number}: descriptors while waiting {min(counts)}–{max(counts)}", flush=True)
        soak.check_nothing_left()
    return run_on(desktop, run, f"soak: {options.cycles} cycles passed", ("talvane",))


if __name__ == "__main__":
    sys.exit(main())
