#!/usr/bin/env python3
"""Draws the application icon (a page with a replace arrow) and writes
resources/icon/zreplace.ico: seven 32-bit images of 16, 24, 32, 48, 64, 96
and 128 pixels, each a DIB with alpha and an AND mask.

Standard library only; shares the rasteriser of gen_pictures.py.
"""
import os
import struct

from gen_pictures import disc, outline, polygon, polyline, rect, render, ring

SIZES = (16, 24, 32, 48, 64, 96, 128)

PAGE = [(0.10, 0.04), (0.52, 0.04), (0.74, 0.26), (0.74, 0.96), (0.10, 0.96)]
FOLD = [(0.52, 0.04), (0.52, 0.26), (0.74, 0.26)]


def layers(size):
    line = max(0.035, 1.0 / size)
    shapes = [(polygon(PAGE), (255, 255, 255, 255)), (outline(PAGE, line), (0x55, 0x5F, 0x6B, 255)),
              (polygon(FOLD), (0xD8, 0xDE, 0xE6, 255)), (outline(FOLD, line), (0x55, 0x5F, 0x6B, 255))]
    if size >= 24:  # lines of text; at 16 px they would only blur
        for y in (0.34, 0.46, 0.58):
            shapes.append((rect(0.20, y, 0.60, y + 0.05), (0x9A, 0xA8, 0xB8, 255)))
    shapes += [(disc(0.70, 0.72, 0.28), (0x1E, 0x6F, 0xD9, 255)),
               (ring(0.70, 0.72, 0.28 - max(0.03, 1.0 / size), 0.28), (0x12, 0x47, 0x8F, 255)),
               (polyline([(0.56, 0.72), (0.80, 0.72)], max(0.07, 2.0 / size)), (255, 255, 255, 255)),
               (polygon([(0.74, 0.60), (0.87, 0.72), (0.74, 0.84)]), (255, 255, 255, 255))]
    return shapes


def dib(size):
    rows = render(size, layers(size))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + bytes(mask)


def main():
    images = [dib(size) for size in SIZES]
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for size, image in zip(SIZES, images):
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "icon")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "zreplace.ico"), "wb") as f:
        f.write(directory + b"".join(images))


if __name__ == "__main__":
    main()
