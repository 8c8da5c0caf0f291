"""Checks the form of a Windows executable built here: 64-bit x86, the GUI
subsystem (no console window opens for it) and no DLLs beyond those of
Windows itself, so that it starts from any folder. WebView2Loader.dll is not
among them: the application loads it at run time, so that a missing loader
is an error it can report instead of a program that does not start.

Usage: check_executable.py EXECUTABLE
"""

import sys
import unittest

import pefile

# DLLs that every Windows has; the compiler's own runtime DLLs are not among
# them and must be linked in statically.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "normaliz.dll",
    "ole32.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "winhttp.dll", "ws2_32.dll",
}


class Executable(unittest.TestCase):
    def setUp(self):
        self.pe = pefile.PE(EXECUTABLE)

    def test_is_x86_64(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
        self.assertTrue(self.pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS)

    def test_is_for_the_gui_subsystem(self):
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem,
                         pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])

    def test_needs_only_system_dlls(self):
        imported = {entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        self.assertLessEqual(imported, SYSTEM_DLLS)


if __name__ == "__main__":
    EXECUTABLE = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
