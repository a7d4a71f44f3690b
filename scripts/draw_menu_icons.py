#!/usr/bin/env python3
"""Draws the main window's menu icons (32 x 32 RGBA PNGs) of our own:
open-patch.png, exit_icon.png, fit_to_window.png and settings.png.
Plain Python (zlib only), so that nothing is fetched.

    scripts/draw_menu_icons.py [output folder]   (default src/resources/icons)
"""
import math
import os
import struct
import sys
import zlib

SIZE = 32
SAMPLES = 4  # per axis, for smooth edges


def png_bytes(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in pixels)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def render(layers):
    """layers: list of (inside(x, y) -> bool, (r, g, b)), painted in order."""
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    colour = None
                    for inside, rgb in layers:
                        if inside(x, y):
                            colour = rgb
                    if colour:
                        acc[0] += colour[0]; acc[1] += colour[1]; acc[2] += colour[2]; acc[3] += 1
            n = SAMPLES * SAMPLES
            a = acc[3] / n
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(a * 255)))
        pixels.append(row)
    return pixels


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


FOLDER = (232, 176, 64)
FOLDER_DARK = (200, 140, 40)
LED = ((240, 70, 70), (80, 210, 90), (70, 140, 240))
GREY = (120, 130, 145)
RED = (220, 70, 60)


def open_patch():
    layers = [(rect(3, 7, 14, 11), FOLDER_DARK), (rect(3, 10, 29, 26), FOLDER)]
    for i, c in enumerate(LED):
        layers.append((circle(10 + i * 6, 18, 2.4), c))
    return render(layers)


def exit_icon():
    def arrow(x, y):
        shaft = 14 <= y < 18 and 12 <= x < 24
        head = x >= 22 and abs(y - 16) <= (29 - x)
        return shaft or head
    return render([(rect(5, 4, 17, 28), GREY), (rect(8, 7, 14, 25), (235, 238, 242)),
                   (arrow, RED)])


def fit_to_window():
    def corners(x, y):
        near = lambda v, a: a <= v < a + 3
        for cx, cy, dx, dy in ((4, 4, 1, 1), (28, 4, -1, 1), (4, 28, 1, -1), (28, 28, -1, -1)):
            ux, uy = (x - cx) * dx, (y - cy) * dy
            if (0 <= ux < 10 and 0 <= uy < 3) or (0 <= ux < 3 and 0 <= uy < 10):
                return True
        return False
    return render([(corners, GREY), (rect(11, 11, 21, 21), (70, 140, 240))])


def settings():
    def gear(x, y):
        dx, dy = x - 16, y - 16
        r = math.hypot(dx, dy)
        tooth = (math.cos(8 * math.atan2(dy, dx)) > 0.3)
        return 6 <= r <= (13 if tooth else 10.5)
    return render([(gear, GREY)])


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src", "resources", "icons")
    for name, draw in (("open-patch.png", open_patch), ("exit_icon.png", exit_icon),
                       ("fit_to_window.png", fit_to_window), ("settings.png", settings)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(png_bytes(draw()))


if __name__ == "__main__":
    main()
