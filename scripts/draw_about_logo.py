#!/usr/bin/env python3
"""Draws the program's logo for the About window: a rounded dark tile with a
5 x 5 grid of round LEDs, lit in orange along a "Z" and dim elsewhere.
Writes logo.png (128 x 128), and holvanelogo.ico (the About window's) and
exelogo.ico (the program's window icon): the same picture as a 32-bit icon entry. Plain Python (zlib only), so that nothing is fetched.

    scripts/draw_about_logo.py [output folder]   (default src/resources/icons)
"""
import math
import os
import struct
import sys
import zlib

SIZE = 128
SAMPLES = 4           # supersampling per axis for smooth edges
TILE_RADIUS = 20.0
TILE = (52, 52, 56)
LIT = (255, 141, 0)
DIM = (88, 74, 62)
GRID = 5
LED_RADIUS = 8.5
# The cells of the "Z": top row, the diagonal, bottom row.
LIT_CELLS = {(c, 0) for c in range(GRID)} | {(c, GRID - 1) for c in range(GRID)} \
    | {(GRID - 1 - r, r) for r in range(GRID)}


def inside_rounded_square(x, y, size, radius):
    cx = min(max(x, radius), size - radius)
    cy = min(max(y, radius), size - radius)
    return math.hypot(x - cx, y - cy) <= radius


def led_colour(x, y):
    pitch = (SIZE - 2 * 18) / (GRID - 1)
    col = round((x - 18) / pitch)
    row = round((y - 18) / pitch)
    if not (0 <= col < GRID and 0 <= row < GRID):
        return None
    cx, cy = 18 + col * pitch, 18 + row * pitch
    if math.hypot(x - cx, y - cy) > LED_RADIUS:
        return None
    return LIT if (col, row) in LIT_CELLS else DIM


def render():
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    if not inside_rounded_square(x, y, SIZE, TILE_RADIUS):
                        continue
                    colour = led_colour(x, y) or TILE
                    r += colour[0]
                    g += colour[1]
                    b += colour[2]
                    a += 255
            n = SAMPLES * SAMPLES
            alpha = a / n
            if alpha > 0:
                # Straight (not premultiplied) colour of the covered samples.
                k = 255 / a
                row.append((round(r * k), round(g * k), round(b * k), round(alpha)))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def png_bytes(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in pixels)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico_bytes(pixels):
    # One 32-bit DIB entry: BITMAPINFOHEADER with the doubled height, BGRA rows
    # bottom-up, then the 1-bit AND mask (all zero: the alpha channel rules).
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(pixels) for p in row)
    mask_row = ((SIZE + 31) // 32) * 4
    image = info + colour + bytes(mask_row * SIZE)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src", "resources", "icons")
    pixels = render()
    with open(os.path.join(folder, "logo.png"), "wb") as f:
        f.write(png_bytes(pixels))
    for name in ("holvanelogo.ico", "exelogo.ico"):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(ico_bytes(pixels))


if __name__ == "__main__":
    main()
