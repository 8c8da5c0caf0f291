#!/usr/bin/env python3
"""Writes every 32-bit image of an .ico file as a PNG, for the desktop's
icon theme.

Usage: ico_to_png.py ICON.ico OUTPUT_DIR NAME
writes OUTPUT_DIR/<n>x<n>/apps/NAME.png for each image of n x n pixels.
"""

import os
import struct
import sys
import zlib


def images(data):
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        raise ValueError("not an icon file")
    for index in range(count):
        _, _, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
        yield data[offset:offset + size]


def rgba_rows(dib):
    header_size, width, height, _, bits, compression = struct.unpack_from("<IiiHHI", dib, 0)
    if bits != 32 or compression != 0 or height != 2 * width:
        raise ValueError("only uncompressed 32-bit images are supported")
    stride = 4 * width
    rows = []
    for y in range(width):
        start = header_size + stride * y
        bgra = dib[start:start + stride]
        rgba = bytearray(stride)
        rgba[0::4], rgba[1::4], rgba[2::4], rgba[3::4] = bgra[2::4], bgra[1::4], bgra[0::4], bgra[3::4]
        rows.append(bytes(rgba))
    rows.reverse()
    return width, rows


def png(width, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body)))

    header = struct.pack(">IIBBBBB", width, len(rows), 8, 6, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as source:
        data = source.read()
    for dib in images(data):
        width, rows = rgba_rows(dib)
        folder = os.path.join(argv[2], f"{width}x{width}", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, argv[3] + ".png"), "wb") as output:
            output.write(png(width, rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
