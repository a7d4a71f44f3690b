#!/usr/bin/env python3
"""Draws the spin-box arrow icons: white filled triangles with slightly
rounded corners on a transparent background, 130 x 80 pixels, pointing up
and pointing down. Plain Python (zlib only), so that nothing is fetched.

    scripts/draw_spin_arrows.py [output folder]   (default src/resources/icons)
"""
import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 130, 80
MARGIN = 6          # room around the triangle, pixels
RADIUS = 7.0        # corner rounding, pixels
SAMPLES = 4         # supersampling per axis for smooth edges


def rounded_triangle_coverage(points, radius):
    """Returns a function (x, y) -> inside?, for a triangle whose corners are
    rounded by `radius`: the triangle shrunk by radius, grown again by radius."""
    # Inward-pointing edge lines (normal, offset), triangle given counter-clockwise.
    edges = []
    n = len(points)
    for i in range(n):
        (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy)
        nx, ny = dy / length, -dx / length
        edges.append((nx, ny, nx * x0 + ny * y0))

    def signed_distance(x, y):
        # Distance to the triangle shrunk by `radius` (negative inside).
        d = max(e[2] - (e[0] * x + e[1] * y) + radius for e in edges)
        if d <= 0:
            return d
        # Outside the shrunk triangle: distance to its boundary.
        return distance_to_polygon(x, y, shrunk)

    # Corners of the shrunk triangle: intersections of the offset edges.
    offset = [(nx, ny, c + radius) for nx, ny, c in edges]
    shrunk = []
    for i in range(n):
        a1, b1, c1 = offset[i - 1]
        a2, b2, c2 = offset[i]
        det = a1 * b2 - a2 * b1
        shrunk.append(((c1 * b2 - c2 * b1) / det, (a1 * c2 - a2 * c1) / det))

    return lambda x, y: signed_distance(x, y) <= radius


def distance_to_polygon(x, y, poly):
    best = float("inf")
    n = len(poly)
    for i in range(n):
        (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % n]
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        best = min(best, math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)))
    return best


def render(points):
    inside = rounded_triangle_coverage(points, RADIUS)
    rows = []
    for py in range(HEIGHT):
        row = bytearray([0])  # filter type: none
        for px in range(WIDTH):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    if inside(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                        hits += 1
            alpha = round(255 * hits / (SAMPLES * SAMPLES))
            row += bytes((255, 255, 255, alpha))
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src", "resources", "icons")
    left, right = MARGIN, WIDTH - MARGIN
    top, bottom = MARGIN, HEIGHT - MARGIN
    mid = WIDTH / 2
    # Listed so that (dy, -dx) of each edge points into the triangle (y grows down).
    up = [(mid, top), (left, bottom), (right, bottom)]
    down = [(left, top), (mid, bottom), (right, top)]
    for name, points in (("UpDSpinBoxIcon.png", up), ("DownDSpinBoxIcon.png", down)):
        with open(os.path.join(out, name), "wb") as f:
            f.write(png(render(points)))


if __name__ == "__main__":
    main()
