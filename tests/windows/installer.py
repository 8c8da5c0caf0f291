"""The Windows packages under Wine: the installer that `cpack -G NSIS` made
and the zip of `cpack -G ZIP`, each case in a fresh Wine prefix on a desktop
of its own (as wine_gui.py's cases), with the real talvane.exe they carry.

Usage: installer.py CASE --installer EXE --zip ZIP --sdk-loader DLL --sdk-license TXT
                    --runtime-page URL --app EXE --fake-engine DLL --fake-vorn EXE --driver EXE --artifacts DIR
"""

import argparse
import difflib
import filecmp
import glob
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

import pefile

from facts import IDENTIFIER, PUBLISHER, VERSION

# wine_gui.py sits beside this script, where Python looks first.
from runner import check
from wine_gui import (BOX_END_LIMIT_S, WINE, Failure, WineDesktop, check_main_window, driver, driver_lines,
                      free_port, vorn_main_count, wait_for_tray_icon, wait_until, run_case,
                      windows_path)

INSTALLED = {"talvane.exe", "WebView2Loader.dll", "NOTICES.txt", "Uninstall.exe"}
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Talvane"
RUNTIME_CLIENT = r"Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
SETUP_TITLE = "Talvane Setup"


class Prefix:
    """The user's folders and registry in the case's Wine prefix."""

    def __init__(self, desktop):
        self.desktop = desktop
        users = [u for u in glob.glob(desktop.path("prefix", "drive_c", "users", "*"))
                 if os.path.basename(u) != "Public"]
        check(len(users) == 1, f"the prefix's users: {users}")
        self.home = users[0]
        self.local = os.path.join(self.home, "AppData", "Local")
        self.install_folder = os.path.join(self.local, "Programs", "Talvane")
        self.shortcut = os.path.join(self.home, "AppData", "Roaming", "Microsoft", "Windows",
                                     "Start Menu", "Programs", "Talvane.lnk")
        self.profile = os.path.join(self.local, IDENTIFIER)

    def reg(self, *arguments, check=True):
        result = self.desktop.run([WINE, "reg", *arguments], check=False)
        if check and result.returncode != 0:
            raise Failure(f"reg {' '.join(arguments)}: {result.stdout.decode()} {result.stderr.decode()}")
        return result

    def values(self, key):
        """The values of `key` as {name: data}, or None when it is missing."""
        result = self.reg("query", key, check=False)
        if result.returncode != 0:
            return None
        found = {}
        for line in result.stdout.decode(errors="replace").replace("\r", "").splitlines():
            fields = line.strip().split(None, 2)
            if len(fields) == 3 and fields[1].startswith("REG_"):
                found[fields[0]] = fields[2]
        return found

    def machine_software(self):
        """HKLM\\Software, a key with its values to a block, without the
        network adapters that Wine lists there once a program first uses the
        network (talvane.exe does)."""
        text = self.reg("query", r"HKLM\Software", "/s").stdout.decode(errors="replace")
        blocks = text.replace("\r", "").split("\n\n")
        return [block for block in blocks if "\\CurrentVersion\\NetworkCards" not in block.split("\n", 1)[0]]


def windows_folder(path):
    """A folder of the prefix's drive C: as Windows names it."""
    return "C:" + path.split("drive_c", 1)[1].replace("/", "\\")


def install(desktop, options, *arguments, check=True):
    """Its output goes to a file: a Talvane that it starts again keeps what
    it inherits open, and a pipe would never end."""
    with desktop.log("installer") as log:
        result = subprocess.run([WINE, options.installer, *arguments], env=desktop.env,
                                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                timeout=120)
    if check and result.returncode != 0:
        raise Failure(f"the installer ended with {result.returncode}")
    return result.returncode


def uninstall(desktop, prefix, left=(), meanwhile=lambda: None):
    """The uninstaller copies itself away and returns at once, and
    `meanwhile` runs; it is done when its uninstall entry is gone and its
    folder holds only `left`, the files that it did not install (or the
    folder is gone with none)."""
    result = desktop.run([WINE, os.path.join(prefix.install_folder, "Uninstall.exe"), "/S"],
                         check=False, timeout=120)
    check(result.returncode == 0, f"the uninstaller ended with {result.returncode}")
    meanwhile()
    remaining = lambda: set(os.listdir(prefix.install_folder)) if os.path.exists(prefix.install_folder) else set()
    wait_until(lambda: prefix.values(UNINSTALL_KEY) is None and remaining() == set(left),
               60, f"the uninstaller to finish (the folder holds {sorted(remaining())})")


def check_program_files(folder, options, expected):
    names = set(os.listdir(folder))
    check(names == expected, f"{folder} holds {sorted(names)}")
    check(filecmp.cmp(os.path.join(folder, "WebView2Loader.dll"), options.sdk_loader, shallow=False),
           "WebView2Loader.dll is not the SDK's")
    program = pefile.PE(os.path.join(folder, "talvane.exe"), fast_load=True)
    sections = [s.Name.rstrip(b"\0").decode() for s in program.sections]
    check(not [s for s in sections if s.startswith(".debug")], f"talvane.exe is not stripped: {sections}")
    check(os.path.getsize(os.path.join(folder, "talvane.exe")) < os.path.getsize(options.app) / 2,
           "talvane.exe is not much smaller than the unstripped build")
    with open(os.path.join(folder, "NOTICES.txt"), encoding="utf-8", newline="") as file:
        notices = file.read()
    check("\n" not in notices.replace("\r\n", ""), "NOTICES.txt has lines without Windows line ends")
    notices = notices.replace("\r\n", "\n")
    with open(options.sdk_license, encoding="utf-8") as file:
        sdk_license = file.read().strip()
    check(sdk_license in notices, "NOTICES.txt lacks the WebView2 SDK's licence")
    # Debian's copyright files point into its common-licenses folder: the
    # licences they name come along whole, and no Debian path is left.
    check("/usr/share/" not in notices, "NOTICES.txt names a path of Debian's")
    named = set(re.findall(r'"([A-Za-z0-9.+-]+)" at the end of this file', notices))
    check({"GPL-2", "GPL-3", "LGPL-2.1"} <= named, f"NOTICES.txt refers to {sorted(named)}")
    for name in named:
        with open(os.path.join("/usr/share/common-licenses", name), encoding="utf-8") as file:
            check(file.read().strip() in notices, f"NOTICES.txt lacks the licence {name}")
    for text in ("Files: mingw-w64-libraries/winpthreads/*", "GCC RUNTIME LIBRARY EXCEPTION",
                 "UNICODE, INC. LICENSE AGREEMENT - DATA FILES AND SOFTWARE",
                 "Permission is hereby granted, free of charge, to any person obtaining\na copy of the Unicode data files"):
        check(text in notices, f"NOTICES.txt lacks {text!r}")


MISSING_RUNTIME = "Talvane needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer."


def answer_missing_runtime(desktop):
    """A talvane.exe that found no WebView2 Runtime, as under Wine: its
    message box titled "Talvane" names it and where to get it, and is
    answered No."""
    shown = "\n".join(driver_lines(desktop, "dialog", "Talvane", 30000))
    check(MISSING_RUNTIME in shown and desktop.options.runtime_page in shown,
           f"talvane.exe's message box says {shown!r}")
    driver(desktop, "answer", "Talvane", 7)  # IDNO


def start_without_runtime(desktop, folder):
    """The installed or unpacked talvane.exe, where Wine has no WebView2
    Runtime: once its message box is answered the process ends with 1."""
    process = desktop.start([WINE, os.path.join(folder, "talvane.exe")], "talvane")
    answer_missing_runtime(desktop)
    code = process.wait(30)
    check(code == 1, f"talvane.exe ended with {code}")


# -- the cases ---------------------------------------------------------------

def case_silent(desktop):
    """/S installs for the current user alone, as nothing but the user's own
    folder, shortcut and uninstall entry, without waiting for a click though
    the runtime is missing; the uninstaller removes exactly that and leaves
    the web view's profile. HKLM\\Software is the same before and after."""
    options = desktop.options
    prefix = Prefix(desktop)
    machine_before = prefix.machine_software()

    install(desktop, options, "/S")
    check_program_files(prefix.install_folder, options, INSTALLED)
    with open(prefix.shortcut, "rb") as file:
        link = file.read()
    target = "Programs\\Talvane\\talvane.exe"
    check(target.encode() in link or target.encode("utf-16-le") in link,
           "the Start-menu shortcut does not point at the installed talvane.exe")
    folder = windows_folder(prefix.install_folder)
    entry = prefix.values(UNINSTALL_KEY)
    check(entry is not None, "no uninstall entry under HKCU")
    expected = {"DisplayName": "Talvane", "DisplayVersion": VERSION, "Publisher": PUBLISHER, "InstallLocation": folder,
                "UninstallString": f'"{folder}\\Uninstall.exe"',
                "QuietUninstallString": f'"{folder}\\Uninstall.exe" /S',
                "DisplayIcon": f"{folder}\\talvane.exe,0"}
    for name, value in expected.items():
        check(entry.get(name) == value, f"uninstall entry {name}: {entry.get(name)!r}")

    # Started, it makes the web view's profile, which is the user's and
    # outlives the program.
    start_without_runtime(desktop, prefix.install_folder)
    check(os.path.isdir(prefix.profile), "talvane.exe made no web profile")
    with open(os.path.join(prefix.profile, "Local State"), "w") as state:
        state.write("{}")
    uninstall(desktop, prefix)
    check(not os.path.exists(prefix.shortcut), "the Start-menu shortcut stayed")
    check(os.path.exists(os.path.join(prefix.profile, "Local State")), "the web profile was removed")
    machine_after = prefix.machine_software()
    changed = list(difflib.unified_diff(machine_before, machine_after, lineterm="", n=0))
    check(not changed, "HKLM\\Software changed:\n" + "\n".join(changed[:40]))


def case_runtime_check(desktop):
    """The installer looks for the runtime's `pv` for the machine (the
    32-bit view) and for the user: without one (or with 0.0.0.0) it names
    Microsoft's download page first and then installs all the same, under
    /S without a word."""
    options = desktop.options
    prefix = Prefix(desktop)
    machine_key = rf"HKLM\Software\WOW6432Node\{RUNTIME_CLIENT}"
    user_key = rf"HKCU\Software\{RUNTIME_CLIENT}"
    cases = [
        ("no runtime", None, None, True),
        ("for the machine", machine_key, "131.0.2903.70", False),
        ("for the user", user_key, "131.0.2903.70", False),
        ("version 0.0.0.0", user_key, "0.0.0.0", True),
    ]
    for label, key, version, missing in cases:
        for stale in (machine_key, user_key):
            prefix.reg("delete", stale, "/f", check=False)
        if key:
            prefix.reg("add", key, "/v", "pv", "/t", "REG_SZ", "/d", version, "/f")
        setup = desktop.start([WINE, options.installer], "installer")
        first = "\n".join(driver_lines(desktop, "dialog", SETUP_TITLE, 30000))
        check((desktop.options.runtime_page in first) == missing, f"{label}: the first window says {first!r}")
        if missing:
            check("WebView2 Runtime" in first and "will be installed" in first, f"{label}: {first!r}")
            driver(desktop, "answer", SETUP_TITLE, 1)
            # The installation goes on: its own window, on the folder page.
            wait_until(lambda: "Choose Install Location" in
                       driver(desktop, "dialog", SETUP_TITLE, 1000, check=False).stdout.decode(),
                       30, f"{label}: the installer's window")
        driver(desktop, "answer", SETUP_TITLE, 2)
        setup.wait(30)

    # Silent, with no runtime: nothing waits, and it installs, here into a
    # folder of the user's choice (without a space: Wine would quote the
    # argument, and NSIS reads /D= unquoted).
    prefix.reg("delete", user_key, "/f")
    install(desktop, options, "/S", r"/D=C:\Tools\Talvane")
    chosen = desktop.path("prefix", "drive_c", "Tools", "Talvane")
    check(os.path.exists(os.path.join(chosen, "talvane.exe")), "/S /D= installed nothing there")
    check(prefix.values(UNINSTALL_KEY).get("InstallLocation") == r"C:\Tools\Talvane",
           f"the uninstall entry: {prefix.values(UNINSTALL_KEY)}")


def case_zip(desktop):
    """The zip holds the installer's files, the uninstaller aside, in one
    folder, and its talvane.exe runs from wherever it was unpacked."""
    options = desktop.options
    unpacked = desktop.path("unpacked")
    with zipfile.ZipFile(options.zip) as archive:
        tops = {name.split("/")[0] for name in archive.namelist()}
        check(len(tops) == 1, f"the zip's top level: {tops}")
        archive.extractall(unpacked)
    folder = os.path.join(unpacked, tops.pop())
    check_program_files(folder, options, INSTALLED - {"Uninstall.exe"})
    start_without_runtime(desktop, folder)


def launch_talvane(desktop, folder, engine_delay_ms=0):
    """talvane.exe in `folder` with the stand-in engine in place of the
    installed loader and the fake Vorn Main beside it, just started."""
    options = desktop.options
    shutil.copy(options.fake_engine, os.path.join(folder, "WebView2Loader.dll"))
    shutil.copy(options.fake_vorn, os.path.join(folder, "vorn-main.exe"))
    port = free_port()
    with open(os.path.join(folder, "fake_vorn_main.conf"), "w") as conf:
        conf.write(f"FAKE_VORN_PORT={port}\n")
    with open(os.path.join(folder, "fake_webview2.conf"), "w") as conf:
        conf.write(f"environment_delay_ms={engine_delay_ms}\n")
    env = dict(desktop.env, VORN_URL=f"http://127.0.0.1:{port}")
    with desktop.log("talvane") as log:
        process = subprocess.Popen([WINE, os.path.join(folder, "talvane.exe")], env=env,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    desktop.processes.append(process)
    return process


def start_installed_talvane(desktop, prefix):
    """The installed talvane.exe, running: its window, its tray icon and the
    Vorn Main it started."""
    process = launch_talvane(desktop, prefix.install_folder)
    check_main_window(desktop)
    wait_for_tray_icon(desktop)
    wait_until(lambda: vorn_main_count(desktop) == 1, 30, "Vorn Main to run")
    return process


def case_running(desktop):
    """Installing over a running Talvane, or removing it, asks it to end
    (WM_CLOSE to its tray's window): it ends with 0 and stops its Vorn Main,
    and the files are replaced. When the program cannot be replaced after a
    few seconds, the installer stops with a message and replaces nothing."""
    options = desktop.options
    prefix = Prefix(desktop)
    install(desktop, options, "/S")
    loader = os.path.join(prefix.install_folder, "WebView2Loader.dll")
    # Put there by the test and the stand-in engine, not by the installer.
    user_files = {"vorn-main.exe", "fake_vorn_main.conf", "fake_webview2.conf", "webview2-record.txt"}

    talvane = start_installed_talvane(desktop, prefix)
    install(desktop, options, "/S")
    check(talvane.wait(30) == 0, f"the running Talvane ended with {talvane.returncode}")
    check(vorn_main_count(desktop) == 0, "its Vorn Main outlived it")
    check(filecmp.cmp(loader, options.sdk_loader, shallow=False), "the loader was not replaced")
    # Started again by the installer, with the SDK's loader: no runtime here.
    answer_missing_runtime(desktop)
    wait_until(lambda: int(driver_lines(desktop, "processes", "talvane.exe")[0]) == 0, 30,
               "the Talvane started again to end")

    # talvane.exe stays open elsewhere: a click (or /S) answers the message,
    # and nothing is replaced.
    talvane = start_installed_talvane(desktop, prefix)
    holder = desktop.start([WINE, options.driver, "hold", windows_path(os.path.join(prefix.install_folder, "talvane.exe")),
                            "120000"], "holder")
    wait_until(lambda: b"held" in open(desktop.path("holder.log"), "rb").read(), 30, "the file to be held")
    # With a runtime recorded, the installer's first window is its own.
    prefix.reg("add", rf"HKCU\Software\{RUNTIME_CLIENT}", "/v", "pv", "/t", "REG_SZ", "/d", "131.0.2903.70", "/f")
    setup = desktop.start([WINE, options.installer], "installer")
    driver_lines(desktop, "dialog", SETUP_TITLE, 30000)

    def still_running():
        texts = driver(desktop, "dialog", SETUP_TITLE, 1000, check=False).stdout.decode().splitlines()
        if "Choose Install Location" in texts:
            # A click that comes while the page is still being set up is lost.
            driver(desktop, "answer", SETUP_TITLE, 1)  # Install
        return "\n".join(texts) if any("still running" in text for text in texts) else None
    still = wait_until(still_running, 60, "the message that Talvane still runs", pause=1)
    check("cannot be replaced" in still and "Quit Talvane from its tray icon, then run Setup again." in still,
           f"the message: {still!r}")
    driver(desktop, "answer", SETUP_TITLE, 1)
    check(talvane.wait(30) == 0, f"the running Talvane ended with {talvane.returncode}")
    check(filecmp.cmp(loader, options.fake_engine, shallow=False), "the loader was replaced")
    # Cancel, the one button left on the page that says it stopped.
    wait_until(lambda: setup.poll() is not None or driver(desktop, "answer", SETUP_TITLE, 2, check=False) and False,
               30, "the installer to close", pause=1)
    code = install(desktop, options, "/S", check=False)
    check(code == 2, f"/S over a program in use ended with {code}")
    check(filecmp.cmp(loader, options.fake_engine, shallow=False), "/S replaced the loader")
    holder.kill()
    holder.wait()

    talvane = start_installed_talvane(desktop, prefix)
    uninstall(desktop, prefix, left=user_files)
    check(talvane.wait(30) == 0, f"the running Talvane ended with {talvane.returncode} on removal")
    check(vorn_main_count(desktop) == 0, "its Vorn Main outlived the removal")


def case_upgrade(desktop):
    """/S over an installed Talvane whose engine takes 20 s to start, while a
    copy unpacked elsewhere runs with its Vorn Main: the installed one is
    asked to end though its engine has not started yet and ends with 0, and
    the files are replaced; the copy elsewhere runs on, its Vorn Main too.
    The copy that was ended runs again afterwards: here, with the SDK's
    loader and no runtime under Wine, it says so in its box. EstimatedSize
    counts what the installer put there. An installation with its window
    ends on a finish page whose "Run Talvane" is checked."""
    options = desktop.options
    prefix = Prefix(desktop)
    install(desktop, options, "/S")
    size = int(prefix.values(UNINSTALL_KEY)["EstimatedSize"], 0)
    check(size > 0, "no EstimatedSize")
    user_files = {"vorn-main.exe", "fake_vorn_main.conf", "fake_webview2.conf", "webview2-record.txt"}

    elsewhere = desktop.path("unpacked", "Talvane")
    os.makedirs(elsewhere)
    shutil.copy(os.path.join(prefix.install_folder, "talvane.exe"), elsewhere)
    other = launch_talvane(desktop, elsewhere)
    check_main_window(desktop)
    wait_until(lambda: vorn_main_count(desktop) == 1, 30, "the other copy's Vorn Main to run")

    installed = launch_talvane(desktop, prefix.install_folder, engine_delay_ms=20000)
    records = os.path.join(prefix.install_folder, "webview2-record.txt")
    wait_until(lambda: os.path.exists(records) and "environment" in open(records).read(), 30,
               "the installed copy to ask for its engine")
    code = install(desktop, options, "/S", check=False)
    check(code == 0, f"/S during the engine's start ended with {code}")
    check(installed.wait(30) == 0, f"the installed Talvane ended with {installed.returncode}")
    check(filecmp.cmp(os.path.join(prefix.install_folder, "WebView2Loader.dll"), options.sdk_loader,
                       shallow=False), "the loader was not replaced")
    check(other.poll() is None, "the copy elsewhere was ended")
    check(vorn_main_count(desktop) == 1, "the other copy's Vorn Main was ended")

    answer_missing_runtime(desktop)
    wait_until(lambda: int(driver_lines(desktop, "processes", "talvane.exe")[0]) == 1, 30,
               "the copy started again to end")
    check(other.poll() is None, "the copy elsewhere was ended")
    # What the installer put there, not the Vorn Main and the rest beside it.
    resized = int(prefix.values(UNINSTALL_KEY)["EstimatedSize"], 0)
    check(resized == size, f"EstimatedSize {size} KiB became {resized} KiB with the user's files")

    # With its window, the finish page offers "Run Talvane", checked: Finish
    # starts it.
    prefix.reg("add", rf"HKCU\Software\{RUNTIME_CLIENT}", "/v", "pv", "/t", "REG_SZ", "/d", "131.0.2903.70", "/f")
    setup = desktop.start([WINE, options.installer], "installer")

    def finish_page():
        texts = driver(desktop, "dialog", SETUP_TITLE, 1000, check=False).stdout.decode()
        if "Choose Install Location" in texts:
            driver(desktop, "answer", SETUP_TITLE, 1)  # Install
        return texts if "Run Talvane" in texts else None
    wait_until(finish_page, 60, "the finish page", pause=1)
    driver(desktop, "answer", SETUP_TITLE, 1)  # Finish
    setup.wait(30)
    answer_missing_runtime(desktop)
    wait_until(lambda: int(driver_lines(desktop, "processes", "talvane.exe")[0]) == 1, 30,
               "the Talvane that the finish page started to end")

    uninstall(desktop, prefix, left=user_files)
    check(other.poll() is None, "the removal ended the copy elsewhere")


def talvane_count(desktop):
    return int(driver_lines(desktop, "processes", "talvane.exe")[0])


def case_fatal_box(desktop):
    """An installed Talvane whose start failed shows its box (the SDK's
    loader finds no runtime under Wine) and waits there: /S asks it to end,
    it ends at once with the failed start's code 1, and its files are
    replaced; the copy /S starts again shows its box too, and the
    uninstaller ends that one and removes the files."""
    options = desktop.options
    prefix = Prefix(desktop)
    install(desktop, options, "/S")
    talvane = desktop.start([WINE, os.path.join(prefix.install_folder, "talvane.exe")], "talvane")
    driver_lines(desktop, "dialog", "Talvane", 30000)
    notices = os.path.join(prefix.install_folder, "NOTICES.txt")
    with open(notices, "w") as file:
        file.write("not the installer's\n")

    # Timed from the request program's start, as in wine_gui's case of the
    # box (0.2 s here).
    started = time.monotonic()
    setup = desktop.start([WINE, options.installer, "/S"], "installer")
    code = talvane.wait(30)
    ended = time.monotonic() - started
    check(setup.wait(120) == 0, f"/S ended with {setup.returncode}")
    check(code == 1, f"the box's Talvane ended with {code}")
    check(ended < BOX_END_LIMIT_S, f"the box's Talvane ended {ended:.1f} s after /S started")
    with open(notices, encoding="utf-8") as file:
        check(file.read() != "not the installer's\n", "NOTICES.txt was not replaced")

    # Started again by the installer, as the copy it ended.
    driver_lines(desktop, "dialog", "Talvane", 30000)
    check(talvane_count(desktop) == 1, "the installer did not start Talvane again")
    started = time.monotonic()

    def box_ends():
        wait_until(lambda: talvane_count(desktop) == 0, 30, "the box's Talvane to end on removal")
        took = time.monotonic() - started
        check(took < BOX_END_LIMIT_S, f"the box's Talvane ended {took:.1f} s after the uninstaller started")
    uninstall(desktop, prefix, meanwhile=box_ends)


def case_second_folder(desktop):
    """Installing again into another folder removes the installation in the
    first: its running copy is asked to end and ends with 0, its Vorn Main
    with it, and its uninstaller leaves only the user's files there; the
    uninstall entry and the shortcut name the new folder alone, and the
    ended copy runs again from there. Removing that one leaves the first
    folder's files of the user's alone."""
    options = desktop.options
    prefix = Prefix(desktop)
    install(desktop, options, "/S")
    first = prefix.install_folder
    second = desktop.path("prefix", "drive_c", "Tools", "Talvane")

    # An uninstaller that fails (here the GUI driver, which answers its
    # arguments with 2): nothing is installed in the second folder.
    uninstaller = os.path.join(first, "Uninstall.exe")
    shutil.copy(uninstaller, desktop.path("Uninstall.exe"))
    shutil.copy(options.driver, uninstaller)
    code = install(desktop, options, "/S", r"/D=C:\Tools\Talvane", check=False)
    check(code == 2, f"/S over an installation that cannot be removed ended with {code}")
    check(not os.path.exists(second), "the second folder was made all the same")
    check(prefix.values(UNINSTALL_KEY).get("InstallLocation") == windows_folder(first),
          f"the uninstall entry: {prefix.values(UNINSTALL_KEY)}")
    shutil.copy(desktop.path("Uninstall.exe"), uninstaller)

    user_files = {"vorn-main.exe", "fake_vorn_main.conf", "fake_webview2.conf", "webview2-record.txt"}
    talvane = start_installed_talvane(desktop, prefix)

    install(desktop, options, "/S", r"/D=C:\Tools\Talvane")
    check(talvane.wait(30) == 0, f"the copy in the first folder ended with {talvane.returncode}")
    check(vorn_main_count(desktop) == 0, "its Vorn Main outlived it")
    check(set(os.listdir(first)) == user_files, f"the first folder holds {sorted(os.listdir(first))}")
    check_program_files(second, options, INSTALLED)
    entry = prefix.values(UNINSTALL_KEY)
    check(entry and entry.get("InstallLocation") == r"C:\Tools\Talvane"
          and entry.get("UninstallString") == r'"C:\Tools\Talvane\Uninstall.exe"', f"the uninstall entry: {entry}")
    with open(prefix.shortcut, "rb") as file:
        link = file.read()
    target = "Tools\\Talvane\\talvane.exe"
    check(target.encode() in link or target.encode("utf-16-le") in link,
          "the Start-menu shortcut does not point at the new folder")
    # Started again from the new folder, with the SDK's loader: no runtime here.
    answer_missing_runtime(desktop)
    wait_until(lambda: int(driver_lines(desktop, "processes", "talvane.exe")[0]) == 0, 30,
               "the Talvane started again to end")

    prefix.install_folder = second
    uninstall(desktop, prefix)
    check(set(os.listdir(first)) == user_files, f"the removal took the first folder's files: {os.listdir(first)}")


CASES = {"silent": case_silent, "runtime_check": case_runtime_check, "zip": case_zip,
         "running": case_running, "upgrade": case_upgrade}
CASES.update({"fatal_box": case_fatal_box, "second_folder": case_second_folder})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=CASES)
    for option in ("--installer", "--zip", "--sdk-loader", "--sdk-license", "--runtime-page", "--app",
                   "--fake-engine", "--fake-vorn", "--driver", "--artifacts"):
        parser.add_argument(option, required=True)
    options = parser.parse_args()
    return run_case(WineDesktop(options, f"installer-{options.case}"), "1600x1000x24",
                    CASES[options.case], ("talvane.err", "installer.log", "wine.log"))

if __name__ == "__main__":
    sys.exit(main())
