#!/usr/bin/env python3
"""Draws the message boxes' pictures and writes them as PNG files.

Standard library only: shapes are rasterised with 4x4 supersampling and the
PNG bytes are written with zlib and struct. Run from anywhere; the output
goes to resources/pictures/ and is committed with this script.
"""
import math
import os
import struct
import zlib

SAMPLES = 4


# --- shapes: functions from a point (unit square, y down) to inside or not --

def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def polyline(points, width):
    def inside(x, y):
        return any(segment_distance(x, y, *points[i], *points[i + 1]) <= width / 2
                   for i in range(len(points) - 1))
    return inside


def outline(points, width):
    closed = list(points) + [points[0]]
    fill = polygon(points)
    line = polyline(closed, width * 2)
    return lambda x, y: fill(x, y) and line(x, y)


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_inner, r_outer, keep=lambda angle: True):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        return r_inner <= d <= r_outer and keep(math.degrees(math.atan2(cy - y, x - cx)))
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def regular_polygon(cx, cy, r, sides, rotation):
    return [(cx + r * math.cos(rotation + 2 * math.pi * k / sides),
             cy + r * math.sin(rotation + 2 * math.pi * k / sides)) for k in range(sides)]


# --- rendering ---------------------------------------------------------------

def render(size, layers):
    """layers: (shape, (r, g, b, a)) painted in order. Returns RGBA rows."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0.0  # premultiplied
            for shape, color in layers:
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if shape((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size):
                            hits += 1
                if not hits:
                    continue
                alpha = color[3] / 255 * hits / (SAMPLES * SAMPLES)
                r = color[0] * alpha + r * (1 - alpha)
                g = color[1] * alpha + g * (1 - alpha)
                b = color[2] * alpha + b * (1 - alpha)
                a = 255 * alpha + a * (1 - alpha)
            if a > 0:
                scale = 255 / a
                row.append((round(r * scale), round(g * scale), round(b * scale), round(a)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def png_bytes(rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# --- the pictures ----------------------------------------------------------

GREEN = (0x1F, 0x9A, 0x3A, 255)
RED = (0xD3, 0x2F, 0x2F, 255)
DARK_RED = (0x8E, 0x1B, 0x1B, 255)
WHITE = (255, 255, 255, 255)
BLUE = (0x1E, 0x6F, 0xD9, 255)
DARK_BLUE = (0x12, 0x47, 0x8F, 255)
YELLOW = (0xFF, 0xD5, 0x3A, 255)
AMBER = (0xC9, 0x8A, 0x00, 255)
GREY = (0x80, 0x80, 0x80, 255)
DARK_GREY = (0x50, 0x50, 0x50, 255)


def check_mark():
    return [(polyline([(0.16, 0.52), (0.40, 0.76), (0.84, 0.24)], 0.20), GREEN)]


def octagon_cross():
    octagon = regular_polygon(0.5, 0.5, 0.48, 8, math.pi / 8)
    return [(polygon(octagon), RED), (outline(octagon, 0.07), DARK_RED),
            (polyline([(0.32, 0.32), (0.68, 0.68)], 0.14), WHITE),
            (polyline([(0.68, 0.32), (0.32, 0.68)], 0.14), WHITE)]


def disc_cross():
    return [(disc(0.5, 0.5, 0.47), RED), (ring(0.5, 0.5, 0.42, 0.47), DARK_RED),
            (polyline([(0.33, 0.33), (0.67, 0.67)], 0.14), WHITE),
            (polyline([(0.67, 0.33), (0.33, 0.67)], 0.14), WHITE)]


def light_bulb():
    return [(disc(0.5, 0.40, 0.30), YELLOW), (ring(0.5, 0.40, 0.27, 0.30), AMBER),
            (polygon([(0.38, 0.62), (0.62, 0.62), (0.60, 0.72), (0.40, 0.72)]), YELLOW),
            (rect(0.38, 0.72, 0.62, 0.90), GREY),
            (rect(0.38, 0.77, 0.62, 0.79), DARK_GREY), (rect(0.38, 0.83, 0.62, 0.85), DARK_GREY),
            (polyline([(0.42, 0.62), (0.46, 0.45), (0.50, 0.55), (0.54, 0.45), (0.58, 0.62)], 0.035), AMBER)]


def question_disc():
    return [(disc(0.5, 0.5, 0.47), BLUE), (ring(0.5, 0.5, 0.43, 0.47), DARK_BLUE),
            (ring(0.5, 0.37, 0.09, 0.17, keep=lambda a: a >= -90 or a <= -180), WHITE),
            (rect(0.455, 0.50, 0.545, 0.62), WHITE),
            (disc(0.5, 0.74, 0.06), WHITE)]


PICTURES = {
    "btn_ok.png": (16, check_mark),
    "btn_yes.png": (16, check_mark),
    "btn_no.png": (16, octagon_cross),
    "btn_abort.png": (16, disc_cross),
    "dialog_information.png": (32, light_bulb),
    "dialog_confirmation.png": (32, question_disc),
}


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "pictures")
    os.makedirs(out, exist_ok=True)
    for name, (size, layers) in PICTURES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(png_bytes(render(size, layers())))


if __name__ == "__main__":
    main()
