#!/usr/bin/env python3
"""Draws the application icons (PNG, ICO, ICNS) into shell/icons. Run once; the output is committed."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "icons")

BACK = (20, 122, 110)    # teal tile
FACE = (255, 255, 255)
HAND = (20, 60, 56)


def coverage(inside, x, y, samples=4):
    hits = 0
    for sy in range(samples):
        for sx in range(samples):
            if inside(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def draw(size):
    s = size / 128.0
    radius = 28 * s

    def tile(px, py):
        cx = min(max(px, radius), size - radius)
        cy = min(max(py, radius), size - radius)
        return (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2

    c = size / 2

    def face(px, py):
        return (px - c) ** 2 + (py - c) ** 2 <= (40 * s) ** 2

    def segment(px, py, x1, y1, width):
        dx, dy = x1 - c, y1 - c
        t = max(0.0, min(1.0, ((px - c) * dx + (py - c) * dy) / (dx * dx + dy * dy)))
        return (px - c - t * dx) ** 2 + (py - c - t * dy) ** 2 <= (width / 2) ** 2

    def hands(px, py):
        return segment(px, py, c, c - 28 * s, 8 * s) or segment(px, py, c + 20 * s, c + 8 * s, 8 * s)

    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            a_tile = coverage(tile, x, y)
            a_face = coverage(face, x, y)
            a_hand = coverage(hands, x, y)
            color = [BACK[i] * (1 - a_face) + FACE[i] * a_face for i in range(3)]
            color = [color[i] * (1 - a_hand) + HAND[i] * a_hand for i in range(3)]
            row += bytes([int(round(v)) for v in color] + [int(round(255 * a_tile))])
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    os.makedirs(OUT, exist_ok=True)
    png = {n: draw(n) for n in (32, 128, 256)}
    for name, data in (("32x32.png", png[32]), ("128x128.png", png[128]), ("128x128@2x.png", png[256])):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    sizes = (32, 128, 256)
    header = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    entries, blobs = b"", b""
    for n in sizes:
        entries += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(png[n]), offset)
        offset += len(png[n])
        blobs += png[n]
    with open(os.path.join(OUT, "icon.ico"), "wb") as f:
        f.write(header + entries + blobs)
    body = b"".join(kind + struct.pack(">I", 8 + len(png[n])) + png[n] for kind, n in ((b"ic07", 128), (b"ic08", 256)))
    with open(os.path.join(OUT, "icon.icns"), "wb") as f:
        f.write(b"icns" + struct.pack(">I", 8 + len(body)) + body)


if __name__ == "__main__":
    main()
