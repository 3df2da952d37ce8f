#!/usr/bin/env python3
"""Writes the Aztec fixtures of tests/data/aztec/.

Grids come from `zint --dump`; each .txt file holds the expected decoded bytes (hex), the mode
message read from the grid (compact flag, layer count, data-codeword count; for a rune the rune
value), then the grid as zint dumps it. A few symbols are also rendered as turned grey images
(.png) for the reader tests; images.txt lists each image with its expected text (hex).
Run from the repository root with the python that has cv2: /usr/bin/python3 scripts/make-aztec-fixtures.py
"""
import os
import subprocess

import cv2
import numpy as np

OUT = os.path.join("tests", "data", "aztec")


def zint(symbology, data, extra=()):
    args = ["zint", "-b", symbology, "--dump"] + list(extra) + ["-d", data]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


def to_bits(rows, width=None):
    """The dumped rows as lists of bits, cut to width (a square symbol's side by default)."""
    d = width or len(rows)
    grid = []
    for row in rows:
        bits = []
        for token in row.split():
            v = int(token, 16)
            n = len(token) * 4
            bits += [(v >> b) & 1 for b in range(n - 1, -1, -1)]
        grid.append(bits[:d])
    return grid


def from_bits(grid):
    """The grid as zint dumps it: hex digits, bytes split by spaces, the last nibble zero-padded."""
    rows = []
    for bits in grid:
        bits = list(bits) + [0] * (-len(bits) % 4)
        digits = "".join("%X" % int("".join(map(str, bits[i:i + 4])), 2) for i in range(0, len(bits), 4))
        rows.append(" ".join(digits[i:i + 2] for i in range(0, len(digits), 2)))
    return rows


def mode_message(grid):
    """(compact, layers, data codewords) or ("rune", value) read clockwise from the top-left."""
    d = len(grid)
    c = d // 2
    # Compact when the ring at distance 6 is not a bull's-eye ring of alternating colour.
    full = all(grid[c - 6][x] == 1 for x in range(c - 6, c + 7)) and all(grid[c - 5][x] == 0 for x in range(c - 5, c + 6))
    r = 7 if full else 5
    side = []
    # Top, right, bottom, left sides between the orientation corners.
    top = [grid[c - r][x] for x in range(c - r + 2, c + r - 1)]
    right = [grid[y][c + r] for y in range(c - r + 2, c + r - 1)]
    bottom = [grid[c + r][x] for x in range(c + r - 2, c - r + 1, -1)]
    left = [grid[y][c - r] for y in range(c + r - 2, c - r + 1, -1)]
    for s in (top, right, bottom, left):
        if full:
            s = s[:5] + s[6:]  # the reference-grid module in the middle
        side += s
    value = lambda bits: int("".join(map(str, bits)), 2)
    # Reader initialisation sets the top bit of the codeword count (compact 1 layer, full range
    # up to 22 layers); the count itself is the bits below it.
    if full:
        layers = value(side[0:5]) + 1
        return False, layers, value(side[5 + (layers <= 22):16]) + 1
    # A rune's mode message has its even bits inverted.
    rune = [b ^ 1 if i % 2 == 0 else b for i, b in enumerate(side)]
    layers = value(side[0:2]) + 1
    return True, layers, value(side[2 + (layers == 1):8]) + 1, value(rune[0:8])


def write(name, note, expected, rows, rune=False):
    grid = to_bits(rows)
    mm = mode_message(grid)
    with open(os.path.join(OUT, name + ".txt"), "w") as f:
        f.write("# %s\n" % note)
        f.write("expect %s\n" % expected.hex().upper())
        if rune:
            f.write("rune %d\n" % mm[3])
        else:
            f.write("compact %d\nlayers %d\ndatablocks %d\n" % (1 if mm[0] else 0, mm[1], mm[2]))
        f.write("grid\n")
        for row in rows:
            f.write(row + "\n")
    return grid


def render(name, grid, scale, angle, quiet=4, out_name=None):
    d = len(grid)
    size = (d + 2 * quiet) * scale
    img = np.full((size, size), 255, np.uint8)
    for y in range(d):
        for x in range(d):
            if grid[y][x]:
                y0, x0 = (y + quiet) * scale, (x + quiet) * scale
                img[y0:y0 + scale, x0:x0 + scale] = 0
    pad = size // 2
    img = cv2.copyMakeBorder(img, pad, pad, pad, pad, cv2.BORDER_CONSTANT, value=255)
    centre = (img.shape[1] / 2, img.shape[0] / 2)
    rot = cv2.getRotationMatrix2D(centre, angle, 1.0)
    img = cv2.warpAffine(img, rot, (img.shape[1], img.shape[0]), flags=cv2.INTER_LINEAR, borderValue=255)
    cv2.imwrite(os.path.join(OUT, (out_name or name) + ".png"), img)


def main():
    os.makedirs(OUT, exist_ok=True)
    images = []
    cases = [
        # name, symbology, data, zint options, expected bytes, image (scale, angle) or None
        ("compact1", "AZTEC", "Korvath", ["--vers=1"], b"Korvath", (5, 17)),
        ("compact2", "AZTEC", "Aztec compact 2 layers!", ["--vers=2"], b"Aztec compact 2 layers!", (4, -8)),
        ("compact3", "AZTEC", "Mixed Case, 12345 digits. And punctuation: [x]", ["--vers=3"],
         b"Mixed Case, 12345 digits. And punctuation: [x]", (4, 96)),
        ("compact4", "AZTEC", "0123456789" * 6, ["--vers=4"], b"0123456789" * 6, None),
        ("full1", "AZTEC", "FULL RANGE ONE", ["--vers=5"], b"FULL RANGE ONE", None),
        ("full4", "AZTEC", "full range, four layers", ["--vers=8"], b"full range, four layers", (4, 188)),
        ("full12", "AZTEC", "Twelve layers carry a reference grid. " * 8, ["--vers=16"],
         b"Twelve layers carry a reference grid. " * 8, (3, -5)),
        ("binary", "AZTEC", "caf\\xE9 \\x00\\x01\\xFF bytes", ["--esc", "--binary", "--vers=3"],
         b"caf\xe9 \x00\x01\xff bytes", None),
        ("eci", "AZTEC", "Gr\u00fc\u00dfe", ["--eci=26", "--vers=2"], "Gr\u00fc\u00dfe".encode("utf-8"), None),
        ("gs1", "AZTEC", "[01]09501101530003[17]140704[10]AB-123", ["--gs1", "--vers=3"],
         b"\x1d01095011015300031714070410AB-123", (4, 276)),
        # Reader initialisation: the smallest and largest sizes that may carry the flag.
        ("init_compact1", "AZTEC", "Init 123", ["--init", "--vers=1"], b"Init 123", (3, 12)),
        ("init_full1", "AZTEC", "Init full 1", ["--init", "--vers=5"], b"Init full 1", None),
        ("init_full22", "AZTEC", "Reader init, 22 layers. " * 30, ["--init", "--vers=26"],
         b"Reader init, 22 layers. " * 30, None),
        # Sparse outer layers (500 x "a"), which the bound search took for quiet zone.
        ("sparse16", "AZTEC", "a" * 500, ["--vers=20"], b"a" * 500, None),
        ("sparse20", "AZTEC", "a" * 500, ["--vers=24"], b"a" * 500, None),
        ("sparse24", "AZTEC", "a" * 500, ["--vers=28"], b"a" * 500, None),
        # More than 1024 data codewords: the top count bit is part of the count.
        ("full32", "AZTEC", "Thirty-two layers, ".upper() * 150, ["--vers=36"],
         b"Thirty-two layers, ".upper() * 150, None),
    ]
    # Further renders of the same grids: small modules turned well past 15 degrees.
    turned = {"compact2": [(3, 30), (3, 45)], "full4": [(3, 30)], "full12": [(3, 45)]}
    for name, sym, data, opts, expected, image in cases:
        rows = zint(sym, data, opts)
        grid = write(name, "zint %s %s: %r" % (sym, " ".join(opts), data), expected, rows)
        if image:
            render(name, grid, *image)
            images.append((name, expected))
        for scale, angle in turned.get(name, []):
            out_name = "%s_rot%d" % (name, angle)
            render(name, grid, scale, angle, out_name=out_name)
            images.append((out_name, expected))
    for value in (0, 7, 255):
        rows = zint("AZRUNE", str(value))
        grid = write("rune%d" % value, "zint AZRUNE: %d" % value, str(value).encode(), rows, rune=True)
        if value == 7:
            render("rune7", grid, 6, 25)
            images.append(("rune7", b"7"))
    # A rune's core pasted into the centre of a 3-layer compact symbol: data layers around a
    # core are never a rune, whatever its mode message says.
    outer = to_bits(zint("AZTEC", "Mixed Case, 12345 digits. And punctuation: [x]", ["--vers=3"]))
    core = to_bits(zint("AZRUNE", "23"))
    o = (len(outer) - len(core)) // 2
    for y, row in enumerate(core):
        outer[o + y][o:o + len(row)] = row
    write("rune23_in_layers", "zint AZRUNE 23 pasted into the centre of zint AZTEC --vers=3", b"",
          from_bits(outer), rune=True)
    with open(os.path.join(OUT, "images.txt"), "w") as f:
        for name, expected in images:
            f.write("%s %s\n" % (name, expected.hex().upper()))


if __name__ == "__main__":
    main()
