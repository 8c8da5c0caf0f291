#!/usr/bin/python3
"""Runs a copy of scripts/install-deps with stand-ins for apt-get, sudo and
dotnet first on PATH, and checks what it asks each of them for: the
application alone installs only its own list and needs no dotnet; the whole
set-up says at once, in one line, that dotnet is missing, before it installs
anything; with dotnet it installs every list and restores the pinned NuGet
packages.

    check_install_deps.py SOURCE_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile

from runner import check

RECORDER = """#!/bin/sh
echo "$0 $*" >>"{log}"
"""
DOTNET = """#!/bin/sh
echo "$0 $*" >>"{log}"
case $1 in
  --version) echo 8.0.100 ;;
  restore) cp "$2" "{log}.csproj" ;;
esac
"""
SUDO = """#!/bin/sh
exec "$@"
"""
TOOLS = ("bash", "sh", "grep", "cut", "tr", "cat", "dirname", "mkdir", "id", "cp")


def packages(scripts, name):
    with open(os.path.join(scripts, name), encoding="utf-8") as listing:
        return {line.strip() for line in listing if line.strip() and not line.startswith("#")}


def write_script(path, text):
    with open(path, "w", encoding="utf-8") as script:
        script.write(text)
    os.chmod(path, 0o755)


class Setup:
    """A copy of the scripts folder in a scratch root, and a PATH of the
    stand-ins plus the few system tools the script uses."""

    def __init__(self, source, scratch, with_dotnet):
        self.scripts = os.path.join(scratch, "scripts")
        shutil.copytree(os.path.join(source, "scripts"), self.scripts)
        self.log = os.path.join(scratch, "calls.log")
        bin_dir = os.path.join(scratch, "bin")
        os.mkdir(bin_dir)
        for tool in TOOLS:
            os.symlink(shutil.which(tool), os.path.join(bin_dir, tool))
        write_script(os.path.join(bin_dir, "apt-get"), RECORDER.format(log=self.log))
        write_script(os.path.join(bin_dir, "sudo"), SUDO)
        if with_dotnet:
            write_script(os.path.join(bin_dir, "dotnet"), DOTNET.format(log=self.log))
        self.path = bin_dir

    def run(self, *arguments):
        return subprocess.run([os.path.join(self.scripts, "install-deps"), *arguments],
                              env={"PATH": self.path, "HOME": "/nonexistent"},
                              capture_output=True, text=True, timeout=30)

    def calls(self, program):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as log:
            return [line.split()[1:] for line in log if os.path.basename(line.split()[0]) == program]

    def installed(self):
        installs = [call for call in self.calls("apt-get") if "install" in call]
        assert len(installs) == 1, f"apt-get install calls: {installs}"
        return {word for word in installs[0][installs[0].index("install") + 1:]
                if not word.startswith("-")}


def main():
    source = sys.argv[1]
    scripts = os.path.join(source, "scripts")
    app = packages(scripts, "packages.txt")
    rest = packages(scripts, "packages-tests.txt") | packages(scripts, "packages-windows.txt")
    check(not app & rest, f"in two lists: {app & rest}")
    with open(os.path.join(scripts, "nuget-packages.txt"), encoding="utf-8") as listing:
        nuget = [line.split() for line in listing if line.strip() and not line.startswith("#")]

    with tempfile.TemporaryDirectory(prefix="talvane-setup-") as scratch:
        setup = Setup(source, os.path.join(scratch, "app"), with_dotnet=False)
        done = setup.run("app")
        check(done.returncode == 0, f"app set-up without dotnet: {done.returncode} {done.stderr}")
        check(setup.installed() == app, f"app set-up installed {setup.installed() ^ app} too many/few")

        setup = Setup(source, os.path.join(scratch, "bare"), with_dotnet=False)
        done = setup.run()
        lines = done.stderr.splitlines()
        check(done.returncode != 0, "the whole set-up without dotnet succeeded")
        check(len(lines) == 1 and "dotnet" in lines[0], f"not one line naming dotnet: {lines}")
        check(setup.calls("apt-get") == [], f"apt-get ran first: {setup.calls('apt-get')}")

        setup = Setup(source, os.path.join(scratch, "full"), with_dotnet=True)
        done = setup.run()
        check(done.returncode == 0, f"the whole set-up: {done.returncode} {done.stderr}")
        check(setup.installed() == app | rest, f"missing {(app | rest) - setup.installed()}")
        check(any(call[:1] == ["restore"] for call in setup.calls("dotnet")), "no dotnet restore")
        with open(setup.log + ".csproj", encoding="utf-8") as project:
            restored = project.read()
        for name, version in nuget:
            check(f'Include="{name}" Version="[{version}]"' in restored, f"{name} {version} not restored")

        check(Setup(source, os.path.join(scratch, "bad"), False).run("windows").returncode == 2,
              "an unknown word was accepted")
    print("install-deps: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
