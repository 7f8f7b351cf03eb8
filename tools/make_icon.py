#!/usr/bin/env python3
"""Draws the program's icon: 32 x 32 pixels, 16 colours (a 4-bit palette PNG).

A report sheet with coloured rows under a magnifying glass. Rewrites
app/indexcheck.png, from wherever it is run; the standard library is all it
needs.
"""
import os
import struct
import zlib

PALETTE = [
    (0, 0, 0),        # 0 transparent
    (0, 0, 0),        # 1 black
    (255, 255, 255),  # 2 white
    (192, 192, 192),  # 3 silver
    (128, 128, 128),  # 4 grey
    (255, 255, 0),    # 5 yellow (a one-page row)
    (255, 130, 100),  # 6 salmon (a nothing-found row)
    (0, 0, 128),      # 7 navy
    (0, 128, 255),    # 8 light blue
    (170, 220, 255),  # 9 glass
    (128, 64, 0),     # 10 brown
    (200, 0, 0),      # 11 red
    (0, 128, 0),      # 12 green
    (64, 64, 64),     # 13 dark grey
    (255, 200, 120),  # 14 light orange
    (128, 0, 128),    # 15 purple
]

SIZE = 32
pixels = [[0] * SIZE for _ in range(SIZE)]


def rect(x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            pixels[y][x] = colour


# The sheet with its border and four table rows.
rect(3, 2, 22, 29, 2)
for x in range(3, 23):
    pixels[2][x] = pixels[29][x] = 4
for y in range(2, 30):
    pixels[y][3] = pixels[y][22] = 4
rows = [5, 6, 3, 5]
for n, colour in enumerate(rows):
    y = 6 + n * 5
    rect(5, y, 10, y + 2, 7)
    rect(12, y, 20, y + 2, colour)
    if colour == 3:
        rect(12, y + 1, 20, y + 1, 4)

# The magnifying glass: a ring, its glass and the handle.
cx, cy, r_out, r_in = 19.5, 17.5, 8.0, 5.8
for y in range(SIZE):
    for x in range(SIZE):
        d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
        if d <= r_in:
            pixels[y][x] = 9 if (x + y) % 7 else 2
        elif d <= r_out:
            pixels[y][x] = 13 if d > r_out - 0.9 else 1
for i in range(8):
    for w in (-1, 0, 1):
        x, y = 24 + i + w, 22 + i - w
        if x < SIZE and y < SIZE:
            pixels[y][x] = 10 if w == 0 else 13

raw = b"".join(
    b"\x00" + bytes((row[x] << 4) | row[x + 1] for x in range(0, SIZE, 2)) for row in pixels
)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


png = b"\x89PNG\r\n\x1a\n"
png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 4, 3, 0, 0, 0))
png += chunk(b"PLTE", b"".join(bytes(c) for c in PALETTE))
png += chunk(b"tRNS", b"\x00")
png += chunk(b"IDAT", zlib.compress(raw, 9))
png += chunk(b"IEND", b"")
ICON = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "indexcheck.png")
with open(ICON, "wb") as out:
    out.write(png)
