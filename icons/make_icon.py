#!/usr/bin/env python3
"""Draws Talvane's application icon and writes it as a multi-size .ico file.

Usage: make_icon.py OUTPUT.ico

Every size is drawn from the same shapes rather than scaled from the largest
image, so that small sizes stay sharp. Only +, -, *, / and sqrt are used on
floats: those are exactly rounded everywhere, so every machine writes the same
bytes and the committed icon.ico can be checked against a fresh run.
"""

import math
import struct
import sys

SIZES = (16, 24, 32, 48, 64, 128, 256)

TEAL = (0x43, 0xD5, 0xC5)
BLUE_VIOLET = (0x68, 0x77, 0xF0)
INK = (0x0B, 0x10, 0x16)
LIGHT = (0xE9, 0xFF, 0xFA)

# The monogram, in units of the tile's side with (0, 0) at its top-left
# corner: a T whose three strokes end in nodes.
STROKE_HALF_WIDTH = 0.064
END_NODE_RADIUS = 0.086
JUNCTION_NODE_RADIUS = 0.040
JUNCTION = (0.5, 0.32)
STROKE_ENDS = ((0.26, 0.32), (0.74, 0.32), (0.5, 0.725))
CORNER_RADIUS = 0.25


def tile_margin(size):
    # 8 px at 256, kept on whole pixels so that the tile's edges stay crisp.
    return max(1, (8 * size + 128) // 256)


def rounded_square_distance(ux, uy):
    qx = abs(ux - 0.5) - (0.5 - CORNER_RADIUS)
    qy = abs(uy - 0.5) - (0.5 - CORNER_RADIUS)
    outside = math.sqrt(max(qx, 0.0) ** 2 + max(qy, 0.0) ** 2)
    return outside + min(max(qx, qy), 0.0) - CORNER_RADIUS


def segment_distance(ux, uy, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    t = ((ux - a[0]) * dx + (uy - a[1]) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.sqrt((ux - a[0] - t * dx) ** 2 + (uy - a[1] - t * dy) ** 2)


def circle_distance(ux, uy, centre, radius):
    return math.sqrt((ux - centre[0]) ** 2 + (uy - centre[1]) ** 2) - radius


def monogram_distance(ux, uy):
    distance = min(segment_distance(ux, uy, JUNCTION, end) for end in STROKE_ENDS)
    distance -= STROKE_HALF_WIDTH
    for end in STROKE_ENDS:
        distance = min(distance, circle_distance(ux, uy, end, END_NODE_RADIUS))
    return distance


def coverage(distance, pixel):
    # A box filter one pixel wide across the shape's edge.
    return min(max(0.5 - distance / pixel, 0.0), 1.0)


def over(colour, alpha, below):
    """Composites a straight colour over a premultiplied (r, g, b, a)."""
    keep = 1.0 - alpha
    return tuple(c * alpha + b * keep for c, b in zip(colour + (1.0,), below))


def gradient(ux, uy):
    t = min(max((ux + uy) / 2.0, 0.0), 1.0)
    return tuple((a + (b - a) * t) / 255.0 for a, b in zip(TEAL, BLUE_VIOLET))


def to_byte(value):
    return min(max(int(value * 255.0 + 0.5), 0), 255)


def render(size):
    """Rows top to bottom of straight-alpha (r, g, b, a) byte tuples."""
    margin = tile_margin(size)
    side = size - 2 * margin
    pixel = 1.0 / side
    ink = tuple(c / 255.0 for c in INK)
    light = tuple(c / 255.0 for c in LIGHT)
    rows = []
    for y in range(size):
        row = []
        uy = (y + 0.5 - margin) / side
        for x in range(size):
            ux = (x + 0.5 - margin) / side
            tile = coverage(rounded_square_distance(ux, uy), pixel)
            if tile == 0.0:
                row.append((0, 0, 0, 0))
                continue
            colour = over(gradient(ux, uy), tile, (0.0, 0.0, 0.0, 0.0))
            colour = over(ink, coverage(monogram_distance(ux, uy), pixel), colour)
            node = circle_distance(ux, uy, JUNCTION, JUNCTION_NODE_RADIUS)
            colour = over(light, coverage(node, pixel), colour)
            alpha = colour[3]
            row.append(tuple(to_byte(c / alpha) for c in colour[:3]) + (to_byte(alpha),))
        rows.append(row)
    return rows


def mask_row_bytes(size):
    return (size + 31) // 32 * 4


def dib(size, rows):
    """A 32-bit BGRA device-independent bitmap with its AND mask, bottom-up."""
    colour = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row_bytes(size))
        for x, (r, g, b, a) in enumerate(row):
            colour += bytes((b, g, r, a))
            # Set mask bits mean transparent to readers that ignore alpha.
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    return header + colour + mask


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, data in images:
        side = size if size < 256 else 0
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, data in images)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    images = [(size, dib(size, render(size))) for size in SIZES]
    with open(argv[1], "wb") as output:
        output.write(ico(images))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
