#!/usr/bin/python3
"""Builds the Debian package with cpack, reads its control fields and
contents with dpkg-deb, runs lintian on it, and starts the packaged program
once from an extracted tree on a desktop of its own (displays :200 to :229).

    check_package.py BUILD_DIR ARTIFACTS [--inside ROOT]
"""

import email.utils
import glob
import os
import re
import subprocess
import sys
import tempfile

from desktop import wait_until
from facts import IDENTIFIER, VERSION
from runner import check, desktop_in_own_session, run_on

DISPLAYS = range(200, 230)
SIDES = (16, 24, 32, 48, 64, 128, 256)
LIBRARIES = ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libdbusmenu-glib4", "libglib2.0-0")


def run(argv, **options):
    return subprocess.run(argv, capture_output=True, text=True, **options)


def build_package(build_dir, out):
    made = run(["cpack", "-G", "DEB", "--config", os.path.join(build_dir, "CPackConfig.cmake"),
                "-B", out], cwd=build_dir)
    check(made.returncode == 0, f"cpack failed: {made.stdout[-3000:]}{made.stderr[-3000:]}")
    debs = glob.glob(os.path.join(out, "*.deb"))
    check([os.path.basename(d) for d in debs] == [f"talvane_{VERSION}_amd64.deb"],
          f"packages {debs}")
    return debs[0]


def check_control(deb):
    field = lambda name: run(["dpkg-deb", "-f", deb, name]).stdout.strip()
    check(field("Package") == "talvane" and field("Version") == VERSION
          and field("Architecture") == "amd64", "package name, version or architecture")
    depends = [part.strip().split(" ")[0] for part in field("Depends").split(",")]
    for library in LIBRARIES:
        check(library in depends, f"{library} missing from Depends: {depends}")
    check(not [d for d in depends if d.endswith("-dev")], f"a -dev package in Depends: {depends}")


def check_contents(deb):
    listing = run(["dpkg-deb", "-c", deb]).stdout.splitlines()
    files = {line.split()[-1].lstrip(".") for line in listing if not line.startswith("d")}
    expected = {"/usr/bin/talvane", f"/usr/share/applications/{IDENTIFIER}.desktop",
                f"/usr/share/metainfo/{IDENTIFIER}.metainfo.xml",
                "/usr/share/doc/talvane/copyright", "/usr/share/doc/talvane/changelog.gz",
                "/usr/share/man/man1/talvane.1.gz"}
    expected |= {f"/usr/share/icons/hicolor/{s}x{s}/apps/talvane.png" for s in SIDES}
    check(files == expected, f"contents differ: missing {expected - files}, extra {files - expected}")
    binary = [line for line in listing if line.endswith("/usr/bin/talvane")][0]
    check(binary.startswith("-rwxr-xr-x root/root"), f"the program: {binary}")


def check_lintian(deb):
    """Not a tag at any level, down to the informational and pedantic ones
    (the hardening flags, the manual page, the desktop entry's keywords)."""
    found = run(["lintian", "--fail-on", "error", "--display-info", "--pedantic", deb])
    tags = [line for line in found.stdout.splitlines() if line[:2] in ("E:", "W:", "I:", "P:")]
    check(found.returncode == 0 and not tags, f"lintian: {found.stdout}{found.stderr}")


def check_desktop_entry(deb, out):
    """desktop-file-validate has nothing to say, not even a hint; the menu
    lists the entry under one main category, and passes over it once the
    program is gone. The AppStream metadata that software centres read
    passes appstreamcli's checks, the pedantic ones too, with the entry it
    names beside it, and lists the changelog's releases."""
    tree = os.path.join(out, "entry")
    subprocess.run(["dpkg-deb", "-x", deb, tree], check=True)
    path = os.path.join(tree, "usr/share/applications", f"{IDENTIFIER}.desktop")
    validated = run(["desktop-file-validate", path])
    check(validated.returncode == 0 and not validated.stdout + validated.stderr,
          f"desktop-file-validate: {validated.stdout}{validated.stderr}")
    metainfo = os.path.join(tree, "usr/share/metainfo", f"{IDENTIFIER}.metainfo.xml")
    for command in (["validate", metainfo], ["validate-tree", tree]):
        validated = run(["appstreamcli", *command[:1], "--pedantic", "--no-net", *command[1:]],
                        env=dict(os.environ, LC_ALL="C.UTF-8"))
        check(validated.returncode == 0 and validated.stdout.strip() == "✔ Validation was successful."
              and not validated.stderr, f"appstreamcli {command[0]}: {validated.stdout}{validated.stderr}")
    with open(metainfo, encoding="utf-8") as text:
        releases = re.findall(r'<release version="([^"]+)" date="([^"]+)"/>', text.read())
    check(releases == [(VERSION, changelog_date())], f"the metadata's releases: {releases}")
    entry = desktop_entry(path)
    check(entry.get("TryExec") == "talvane", f"TryExec: {entry.get('TryExec')!r}")
    main_categories = {"AudioVideo", "Audio", "Video", "Development", "Education", "Game",
                       "Graphics", "Network", "Office", "Science", "Settings", "System", "Utility"}
    listed = [c for c in entry["Categories"].split(";") if c in main_categories]
    check(len(listed) == 1, f"main categories {listed}")
    check(entry.get("Keywords", "").strip(";"), "no keywords for a menu search")


def changelog_date():
    """The date of the changelog's newest entry, as YYYY-MM-DD."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                          "changelog")
    with open(source) as changelog:
        stamp = re.search(r"^ -- .*?  (.+)$", changelog.read(), re.M)[1]
    return email.utils.parsedate_to_datetime(stamp).strftime("%Y-%m-%d")


def desktop_entry(path):
    with open(path, encoding="utf-8") as entry:
        return dict(line.split("=", 1) for line in entry.read().splitlines()[1:] if "=" in line)


def start_packaged(desktop, deb):
    """The extracted program opens its window with the entry's window class;
    with no tray on this desktop a close request ends it with status 0."""
    tree = desktop.path("tree")
    subprocess.run(["dpkg-deb", "-x", deb, tree], check=True)
    entry = desktop_entry(os.path.join(tree, "usr/share/applications", f"{IDENTIFIER}.desktop"))
    desktop.start_x(with_tray=False, displays=DISPLAYS)
    process = desktop.start([os.path.join(tree, "usr/bin", entry["Exec"])], name="talvane")

    def main_window():
        for window in desktop.windows_named("^Talvane$"):
            where = desktop.geometry(window)
            if where and where["viewable"] and where["width"] >= 700:
                return window
        return None
    window = wait_until(main_window, 30, "the packaged program's window")
    wm_class = desktop.run(["xprop", "-id", str(window), "WM_CLASS"]).stdout.decode()
    check(f'"{entry["StartupWMClass"]}", "{entry["StartupWMClass"]}"' in wm_class,
          f"{wm_class.strip()} against StartupWMClass {entry['StartupWMClass']}")
    desktop.run(["wmctrl", "-i", "-c", hex(window)])
    check(process.wait(timeout=20) == 0, "exit status after the close request")


def main():
    build_dir, artifacts = sys.argv[1:3]
    inside = sys.argv[4] if sys.argv[3:4] == ["--inside"] else None
    desktop = desktop_in_own_session("package", artifacts, inside)

    def run():
        with tempfile.TemporaryDirectory(prefix="talvane-package-") as out:
            deb = build_package(build_dir, out)
            check_control(deb)
            check_contents(deb)
            check_lintian(deb)
            check_desktop_entry(deb, out)
            start_packaged(desktop, deb)
    return run_on(desktop, run, "package: passed", ("talvane",))


if __name__ == "__main__":
    sys.exit(main())
