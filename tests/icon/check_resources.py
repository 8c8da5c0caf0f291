"""Reads the resources of a Windows executable and checks them against what
Talvane's executable must carry: icon group 32512 with its seven 32-bit
images, the version resource and the common-controls manifest, all in
language 1033.

Usage: check_resources.py EXECUTABLE ICON_ICO
"""

import struct
import sys
import unittest
from xml.etree import ElementTree

import pefile

from facts import PUBLISHER, VERSION

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ENGLISH_US = 1033
SIDES = (16, 24, 32, 48, 64, 128, 256)
BYTES = (1128, 2440, 4264, 9640, 16936, 67624, 270376)
STRINGS = {
    b"CompanyName": PUBLISHER.encode(),
    b"FileDescription": b"Talvane",
    b"FileVersion": VERSION.encode(),
    b"ProductName": b"Talvane",
    b"ProductVersion": VERSION.encode(),
}


def resources(pe):
    """{(type, id): [(language, bytes)]} of every resource in the file."""
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                entry = language.data.struct
                data = pe.get_data(entry.OffsetToData, entry.Size)
                found.setdefault((kind.id, name.id), []).append((language.id, data))
    return found


class Resources(unittest.TestCase):
    def setUp(self):
        self.pe = pefile.PE(EXECUTABLE)
        self.found = resources(self.pe)

    def only(self, kind, ident):
        versions = self.found.get((kind, ident))
        self.assertIsNotNone(versions, f"resource {kind}/{ident}")
        self.assertEqual([language for language, _ in versions], [ENGLISH_US])
        return versions[0][1]

    def test_every_resource_is_english_us(self):
        for key, versions in self.found.items():
            self.assertEqual([language for language, _ in versions], [ENGLISH_US], key)

    def test_icon_group_32512_lists_the_seven_images_in_order(self):
        groups = [ident for kind, ident in self.found if kind == RT_GROUP_ICON]
        self.assertEqual(groups, [32512])
        group = self.only(RT_GROUP_ICON, 32512)
        self.assertEqual(struct.unpack_from("<HHH", group), (0, 1, 7))
        self.assertEqual(len(group), 6 + 14 * 7)
        for index, (side, size) in enumerate(zip(SIDES, BYTES)):
            width, height, colours, reserved, planes, bits, length, ident = struct.unpack_from(
                "<BBBBHHIH", group, 6 + 14 * index)
            self.assertEqual((width, height), (side % 256, side % 256))
            self.assertEqual((colours, reserved, planes, bits), (0, 0, 1, 32))
            self.assertEqual((length, ident), (size, index + 1))

    def test_icon_images_are_the_icon_files_bitmaps(self):
        with open(ICON_ICO, "rb") as source:
            ico = source.read()
        for index, (side, size) in enumerate(zip(SIDES, BYTES)):
            image = self.only(RT_ICON, index + 1)
            self.assertEqual(len(image), size)
            self.assertNotEqual(image[:4], b"\x89PNG")
            self.assertEqual(struct.unpack_from("<IiiHHI", image), (40, side, 2 * side, 1, 32, 0))
            offset = struct.unpack_from("<I", ico, 6 + 16 * index + 12)[0]
            self.assertEqual(image, ico[offset:offset + size])

    def test_version_resource(self):
        self.only(RT_VERSION, 1)
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        major, minor, patch = (int(part) for part in VERSION.split("."))
        version = ((major << 16) | minor, patch << 16)
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), version)
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), version)
        self.assertEqual((fixed.FileFlagsMask, fixed.FileFlags), (0x3F, 0))
        self.assertEqual((fixed.FileOS, fixed.FileType, fixed.FileSubtype), (0x40004, 1, 0))
        self.assertEqual((fixed.FileDateMS, fixed.FileDateLS), (0, 0))
        tables = {}
        translations = []
        for info in self.pe.FileInfo[0]:
            for table in getattr(info, "StringTable", []):
                tables[table.LangID] = table.entries
            for var in getattr(info, "Var", []):
                translations.append(var.entry)
        self.assertEqual(tables, {b"000004b0": STRINGS})
        self.assertEqual(translations, [{b"Translation": "0x0000 0x04b0"}])

    def test_manifest_asks_for_common_controls_6_and_per_monitor_scaling_only(self):
        manifest = self.only(RT_MANIFEST, 1).decode("utf-8")
        for text in ('manifestVersion="1.0"', 'name="Microsoft.Windows.Common-Controls"',
                     'version="6.0.0.0"', 'type="win32"', 'processorArchitecture="*"',
                     'language="*"', 'publicKeyToken="6595b64144ccf1df"'):
            self.assertIn(text, manifest)
        self.assertEqual(manifest.count("<assemblyIdentity"), 1)
        for absent in ("requestedExecutionLevel", "supportedOS", "trustInfo"):
            self.assertNotIn(absent, manifest)
        root = ElementTree.fromstring(manifest.encode("utf-8"))
        settings = root.findall("{urn:schemas-microsoft-com:asm.v3}application/"
                                "{urn:schemas-microsoft-com:asm.v3}windowsSettings/*")
        self.assertEqual({element.tag: element.text for element in settings}, {
            "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware": "true/pm",
            "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness": "PerMonitorV2, PerMonitor",
        })


if __name__ == "__main__":
    EXECUTABLE, ICON_ICO = sys.argv[1:3]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
