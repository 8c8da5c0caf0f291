"""Installs a build into a scratch DESTDIR and checks what a Linux desktop
needs from it: the program, its desktop entry and its theme icons, each the
same picture as the matching image of icon.ico.

Usage: check_install.py CMAKE BUILD_DIR ICON_ICO CONVERT APP_ID [--with-program]
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SIDES = (16, 24, 32, 48, 64, 128, 256)


def desktop_entry(path):
    lines = path.read_text(encoding="utf-8").splitlines()
    assert lines[0] == "[Desktop Entry]", lines[0]
    return dict(line.split("=", 1) for line in lines[1:] if line and not line.startswith("#"))


def rgba(convert, image):
    return subprocess.run([convert, image, "rgba:-"], check=True, capture_output=True).stdout


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        env = dict(os.environ, DESTDIR=cls.scratch.name)
        subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", "/usr"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        cls.prefix = Path(cls.scratch.name) / "usr"

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_program(self):
        program = self.prefix / "bin" / "talvane"
        self.assertEqual(program.is_file(), WITH_PROGRAM)
        if WITH_PROGRAM:
            self.assertTrue(os.access(program, os.X_OK))

    def test_desktop_entry_is_named_after_the_application_id(self):
        entry = desktop_entry(self.prefix / "share" / "applications" / f"{APP_ID}.desktop")
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "Talvane")
        self.assertEqual(entry["Exec"], "talvane")
        # What a menu tests before it lists the entry, or a copy of it.
        self.assertEqual(entry["TryExec"], "talvane")
        self.assertEqual(entry["Icon"], "talvane")
        # The X window class and the Wayland app id the program takes.
        self.assertEqual(entry["StartupWMClass"], APP_ID)
        self.assertTrue(entry["Categories"].endswith(";"), entry["Categories"])

    def test_theme_icons_are_the_icon_files_images(self):
        theme = self.prefix / "share" / "icons" / "hicolor"
        for index, side in enumerate(SIDES):
            with self.subTest(side=side):
                png = theme / f"{side}x{side}" / "apps" / "talvane.png"
                data = png.read_bytes()
                self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(struct.unpack(">4sIIBB", data[12:26]), (b"IHDR", side, side, 8, 6))
                self.assertEqual(rgba(CONVERT, str(png)), rgba(CONVERT, f"{ICON_ICO}[{index}]"))


if __name__ == "__main__":
    CMAKE, BUILD_DIR, ICON_ICO, CONVERT, APP_ID = sys.argv[1:6]
    WITH_PROGRAM = "--with-program" in sys.argv[6:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
