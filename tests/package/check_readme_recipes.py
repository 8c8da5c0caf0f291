#!/usr/bin/python3
"""Runs the README's recipes as a user would paste them, in a home folder of
their own whose path holds a space, against the menu entry that an install
of the build puts in place:

- "Point it at your Vorn Main" writes the user's own entry: it passes
  desktop-file-validate, the desktop's own reading of it (GIO) prefers it to
  the system's and starts `env VORN_REPO=<home>/src/vorn talvane` with the
  folder as one argument, and, like the system's, it is passed over once no
  talvane is on PATH;
- "Start at login" copies the system's entry while the user has none, and the
  user's own once there is one;
- "Uninstall" removes what it names, and nothing else.

The system's folder of menu entries, /usr/share/applications/, stands for
the install's; nothing else of a recipe is changed.

    check_readme_recipes.py CMAKE BUILD_DIR README
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile

from facts import IDENTIFIER
from runner import check

SYSTEM_ENTRIES = "/usr/share/applications/"
ENTRY = f"{IDENTIFIER}.desktop"


def code_blocks(readme):
    """Each section's indented code blocks, by the section's heading."""
    sections, heading, block = {}, None, None
    for line in readme.splitlines() + [""]:
        if line.startswith("## "):
            heading = line[3:].strip()
            sections[heading] = []
        if line.startswith("    ") and heading:
            if block is None:
                block = []
                sections[heading].append(block)
            block.append(line[4:])
        elif line.strip() or block is None:
            block = None
    return {name: ["\n".join(lines) for lines in blocks] for name, blocks in sections.items()}


class Home:
    """A user's home folder with a space in its path, the install's menu
    entries standing for the system's."""

    def __init__(self, root, system_share):
        self.path = os.path.join(root, "home of a user")
        os.makedirs(self.path)
        self.system_share = system_share
        self.env = {"PATH": "/usr/bin:/bin", "HOME": self.path, "LC_ALL": "C.UTF-8",
                    "TMPDIR": os.path.join(root, "tmp"), "XDG_DATA_DIRS": system_share}
        os.makedirs(self.env["TMPDIR"])

    def paste(self, recipe, what):
        script = recipe.replace(SYSTEM_ENTRIES, os.path.join(self.system_share, "applications") + "/")
        ran = subprocess.run(["/bin/bash", "-e", "-c", script], env=self.env, cwd=self.path,
                             capture_output=True, text=True)
        check(ran.returncode == 0 and not ran.stderr, f"{what}: {ran.returncode} {ran.stderr}")

    def file(self, *parts):
        return os.path.join(self.path, *parts)


def read(path):
    with open(path, encoding="utf-8") as text:
        return text.read()


def commandline_of_menu_entry(home, path_dirs):
    """What the desktop would start for the entry of IDENTIFIER, as GIO finds
    it with `path_dirs` on PATH; None when GIO passes over it."""
    program = (
        "import sys, gi\n"
        "gi.require_version('Gio', '2.0')\n"
        "from gi.repository import Gio\n"
        "try:\n"
        f"    print(Gio.DesktopAppInfo.new({ENTRY!r}).get_commandline())\n"
        "except TypeError:\n"  # no entry of that name that GIO would list
        "    print('')\n")
    env = dict(home.env, PATH=":".join(path_dirs + ["/usr/bin", "/bin"]),
               XDG_DATA_HOME=home.file(".local", "share"))
    found = subprocess.run(["/usr/bin/python3", "-c", program], env=env, capture_output=True,
                           text=True)
    check(found.returncode == 0, f"GIO's reading of the entry failed: {found.stderr}")
    return shlex.split(found.stdout.strip()) if found.stdout.strip() else None


def main():
    cmake, build_dir, readme_path = sys.argv[1:4]
    blocks = code_blocks(read(readme_path))
    with tempfile.TemporaryDirectory(prefix="talvane-readme-") as root:
        staging = os.path.join(root, "install")
        subprocess.run([cmake, "--install", build_dir, "--prefix", "/usr"], check=True,
                       env=dict(os.environ, DESTDIR=staging), stdout=subprocess.DEVNULL)
        home = Home(root, os.path.join(staging, "usr", "share"))
        on_path = os.path.join(root, "bin")
        os.makedirs(on_path)
        os.symlink("/bin/true", os.path.join(on_path, "talvane"))

        start_at_login = blocks["Start at login"][0]
        autostart = home.file(".config", "autostart", ENTRY)
        home.paste(start_at_login, "start at login without an entry of the user's")
        system_entry = read(os.path.join(home.system_share, "applications", ENTRY))
        check(read(autostart) == system_entry, "the autostart entry is not the system's")

        home.paste(blocks["Point it at your Vorn Main"][0], "the user's own menu entry")
        own = home.file(".local", "share", "applications", ENTRY)
        validated = subprocess.run(["desktop-file-validate", own], capture_output=True, text=True)
        check(validated.returncode == 0 and not validated.stdout + validated.stderr,
              f"desktop-file-validate: {validated.stdout}{validated.stderr}")
        check(re.search(r"^TryExec=talvane$", read(own), re.M), "the user's entry lost TryExec")
        folder = home.file("src", "vorn")
        started = commandline_of_menu_entry(home, [on_path])
        check(started == ["env", f"VORN_REPO={folder}", "talvane"],
              f"the menu starts {started} for the user's entry")
        check(commandline_of_menu_entry(home, []) is None,
              "the menu lists the user's entry with no talvane on PATH")

        home.paste(start_at_login, "start at login with an entry of the user's")
        check(read(autostart) == read(own), "the autostart entry is not the user's own")

        kept = home.file(".local", "share", "applications", "another.desktop")
        with open(kept, "w") as other:
            other.write("[Desktop Entry]\n")
        made = [home.file(".local", "share", IDENTIFIER, "profile"),
                home.file(".cache", IDENTIFIER, "cache"),
                os.path.join(home.env["TMPDIR"], "vorn-desktop-main.log")]
        for path in made:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()
        home.paste(blocks["Uninstall"][1], "the removal of what Talvane left")
        left = [path for path in made + [own, autostart] if os.path.exists(path)]
        check(not left, f"left after the removal: {left}")
        check(os.path.exists(kept), "the removal took another entry")
    print("readme recipes: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
