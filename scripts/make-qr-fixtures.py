#!/usr/bin/env python3
"""Writes the QR module-grid fixtures of tests/data/qr/.

Model 2 grids come from `zint --dump`; each file holds the expected decoded bytes (hex), the
level, the version and the mask, then the grid as zint dumps it (one row per line, hex bytes,
most significant bit = leftmost module). Model 1 symbols have no generator: they are built here
from the Model 1 rules (4-bit first codeword, column-group placement, extension patterns,
format mask 0x2825) and written in the same form.
Run from the repository root: python3 scripts/make-qr-fixtures.py
"""
import os
import subprocess

OUT = os.path.join("tests", "data", "qr")
LEVELS = "LMQH"


def zint(data, level=None, version=None, mask=None, eci=None, gs1=False):
    args = ["zint", "-b", "QRCODE", "--dump"]
    if level is not None:
        args.append("--secure=%d" % (LEVELS.index(level) + 1))
    if version is not None:
        args.append("--vers=%d" % version)
    if mask is not None:
        args.append("--mask=%d" % mask)
    if eci is not None:
        args.append("--eci=%d" % eci)
    if gs1:
        args.append("--gs1")
    args += ["-d", data]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


def write(name, expected, rows, level, version, mask, note):
    with open(os.path.join(OUT, name + ".txt"), "w") as f:
        f.write("# %s\n" % note)
        f.write("expect %s\n" % expected.hex().upper())
        f.write("level %s\nversion %d\nmask %s\n" % (level, version, mask))
        f.write("grid\n")
        for row in rows:
            f.write(row + "\n")


def model2(name, data, expected, level, version=None, mask=None, eci=None, gs1=False):
    rows = zint(data, level, version, mask, eci, gs1)
    dim = len(rows)
    write(name, expected, rows, level, (dim - 17) // 4, "-" if mask is None else str(mask),
          "zint QRCODE level %s%s%s%s: %r" % (level, "" if version is None else " vers %d" % version,
                                            "" if mask is None else " mask %d" % mask,
                                            "" if eci is None else " eci %d" % eci, data))


# ---- Model 1 ----------------------------------------------------------------------------------

def gf_tables():
    exp, log = [0] * 256, [0] * 256
    x = 1
    for i in range(256):
        exp[i] = x
        x <<= 1
        if x >= 256:
            x ^= 0x11D
    for i in range(255):
        log[exp[i]] = i
    return exp, log


EXP, LOG = gf_tables()


def gf_mul(a, b):
    return 0 if a == 0 or b == 0 else EXP[(LOG[a] + LOG[b]) % 255]


def rs_ec(data, n_ec):
    gen = [1]
    for i in range(n_ec):  # roots alpha^0 .. alpha^(n-1)
        nxt = [0] * (len(gen) + 1)
        for j, c in enumerate(gen):
            nxt[j] ^= c
            nxt[j + 1] ^= gf_mul(c, EXP[i])
        gen = nxt
    rem = list(data) + [0] * n_ec
    for i in range(len(data)):
        coef = rem[i]
        if coef:
            for j in range(1, len(gen)):
                rem[i + j] ^= gf_mul(gen[j], coef)
    return rem[len(data):]


def bch(data, gen, degree):
    v = data << degree
    for bit in range(31, degree - 1, -1):
        if v & (1 << bit):
            v ^= gen << (bit - degree)
    return (data << degree) | v


MODEL1_BLOCKS = {  # version: {level: (total EC, count, data per block)}
    1: {"L": (7, 1, 19), "M": (10, 1, 16), "Q": (13, 1, 13), "H": (17, 1, 9)},
    2: {"L": (10, 1, 36), "M": (16, 1, 30), "Q": (22, 1, 24), "H": (30, 1, 16)},
    4: {"L": (20, 1, 80), "M": (40, 1, 60), "Q": (50, 1, 50), "H": (66, 1, 34)},
    6: {"L": (34, 1, 136), "M": (64, 2, 53), "Q": (84, 2, 43), "H": (112, 2, 29)},
    8: {"L": (48, 2, 104), "M": (96, 2, 80), "Q": (128, 2, 64), "H": (168, 3, 29)},
    10: {"L": (68, 2, 145), "M": (136, 2, 111), "Q": (174, 3, 61), "H": (232, 4, 31)},
    13: {"L": (108, 3, 144), "M": (208, 4, 83), "Q": (264, 4, 69), "H": (348, 6, 32)},
    14: {"L": (120, 3, 163), "M": (240, 4, 92), "Q": (300, 5, 62), "H": (396, 6, 35)},
}
MODEL1_TOTAL = [26, 46, 72, 100, 134, 170, 212, 256, 306, 358, 416, 476, 542, 610]
LEVEL_BITS = {"L": 1, "M": 0, "Q": 3, "H": 2}
MASKS = [
    lambda i, j: (i + j) % 2 == 0,
    lambda i, j: i % 2 == 0,
    lambda i, j: j % 3 == 0,
    lambda i, j: (i + j) % 3 == 0,
    lambda i, j: (i // 2 + j // 3) % 2 == 0,
    lambda i, j: (i * j) % 2 + (i * j) % 3 == 0,
    lambda i, j: ((i * j) % 2 + (i * j) % 3) % 2 == 0,
    lambda i, j: ((i + j) % 2 + (i * j) % 3) % 2 == 0,
]


def function_pattern(v):
    d = 17 + 4 * v
    fp = [[False] * d for _ in range(d)]

    def region(left, top, w, h):
        for y in range(top, top + h):
            for x in range(left, left + w):
                fp[y][x] = True

    region(0, 0, 9, 9)
    region(d - 8, 0, 8, 9)
    region(0, d - 8, 9, 8)
    region(6, 9, 1, d - 17)
    region(9, 6, d - 17, 1)
    for k in range(v // 2):
        e = 13 + 4 * (v % 2) + 8 * k
        region(e, d - 2, 4, 2)
        region(d - 2, e, 2, 4)
    region(d - 2, d - 2, 2, 2)
    return fp


def placement(v, fp):
    d = 17 + 4 * v
    order = []
    x, width, group = d - 1, 2, 0
    while x >= 0:
        if x == 6:
            x = 5
        if group == 2:
            width = 4
        if x == 8:
            width = 2
        for y in range(d - 1, -1, -1):
            for k in range(width):
                if x - k >= 0 and not fp[y][x - k]:
                    order.append((x - k, y))
        x -= width
        group += 1
    return order


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.bits.append((value >> i) & 1)


def count_bits(mode, v):
    col = 0 if v <= 9 else 1
    return {"N": (10, 12), "A": (9, 11), "B": (8, 16)}[mode][col]


ALNUM = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:"


def encode_segments(segments, v):
    b = Bits()
    for mode, text in segments:
        if mode == "N":
            b.put(1, 4)
            b.put(len(text), count_bits("N", v))
            for i in range(0, len(text), 3):
                chunk = text[i:i + 3]
                b.put(int(chunk), {3: 10, 2: 7, 1: 4}[len(chunk)])
        elif mode == "A":
            b.put(2, 4)
            b.put(len(text), count_bits("A", v))
            for i in range(0, len(text) - 1, 2):
                b.put(ALNUM.index(text[i]) * 45 + ALNUM.index(text[i + 1]), 11)
            if len(text) % 2:
                b.put(ALNUM.index(text[-1]), 6)
        else:
            data = text.encode("latin-1")
            b.put(4, 4)
            b.put(len(data), count_bits("B", v))
            for c in data:
                b.put(c, 8)
    return b


def model1(name, segments, v, level, mask):
    ec_total, count, data_per = MODEL1_BLOCKS[v][level]
    ec_per = ec_total // count
    n_data = count * data_per
    capacity = 4 + 8 * (n_data - 1)
    b = encode_segments(segments, v)
    if len(b.bits) > capacity:
        raise SystemExit("%s does not fit" % name)
    b.put(0, min(4, capacity - len(b.bits)))
    while (len(b.bits) - 4) % 8:
        b.bits.append(0)
    pads, k = [0xEC, 0x11], 0
    while len(b.bits) < capacity:
        b.put(pads[k % 2], 8)
        k += 1
    data = [int("".join(map(str, b.bits[0:4])), 2)]
    for i in range(4, capacity, 8):
        data.append(int("".join(map(str, b.bits[i:i + 8])), 2))
    blocks = [data[i * data_per:(i + 1) * data_per] for i in range(count)]
    ecs = [rs_ec(blk, ec_per) for blk in blocks]
    codewords = []
    for i in range(data_per):
        codewords += [blk[i] for blk in blocks]
    for i in range(ec_per):
        codewords += [ec[i] for ec in ecs]
    total = MODEL1_TOTAL[v - 1]
    codewords += [0] * (total - len(codewords))  # left over by the level

    d = 17 + 4 * v
    fp = function_pattern(v)
    grid = [[0] * d for _ in range(d)]
    order = placement(v, fp)
    assert len(order) == 4 + 8 * (total - 1), (len(order), total)
    stream = [(codewords[0] >> (3 - i)) & 1 for i in range(4)]
    for cw in codewords[1:]:
        stream += [(cw >> (7 - i)) & 1 for i in range(8)]
    for (x, y), bit in zip(order, stream):
        grid[y][x] = bit ^ (1 if MASKS[mask](y, x) else 0)
    # Finder patterns, timing patterns and extension patterns.
    for ox, oy in ((0, 0), (d - 7, 0), (0, d - 7)):
        for y in range(7):
            for x in range(7):
                ring = max(abs(x - 3), abs(y - 3))
                grid[oy + y][ox + x] = 0 if ring == 2 else 1
    for i in range(8, d - 8):
        grid[6][i] = grid[i][6] = 1 if i % 2 == 0 else 0
    for y in range(d):
        for x in range(d):
            if fp[y][x] and (x >= d - 2 or y >= d - 2) and x > 8 and y > 8 or (x >= d - 2 and y >= d - 2):
                grid[y][x] = 1
    word = bch((LEVEL_BITS[level] << 3) | mask, 0x537, 10) ^ 0x2825
    bits = [(word >> (14 - i)) & 1 for i in range(15)]
    pos1 = [(i, 8) for i in range(6)] + [(7, 8), (8, 8), (8, 7)] + [(8, j) for j in range(5, -1, -1)]
    pos2 = [(8, j) for j in range(d - 1, d - 8, -1)] + [(i, 8) for i in range(d - 8, d)]
    for (x, y), bit in zip(pos1, bits):
        grid[y][x] = bit
    for (x, y), bit in zip(pos2, bits):
        grid[y][x] = bit
    grid[d - 8][8] = 1  # dark module
    rows = []
    for row in grid:
        padded = row + [0] * ((-len(row)) % 8)
        rows.append(" ".join("%02X" % int("".join(map(str, padded[i:i + 8])), 2) for i in range(0, len(padded), 8)))
    text = "".join(t for _, t in segments).encode("latin-1")
    write(name, text, rows, level, 40 + v, str(mask), "Model 1 version %d level %s mask %d: %r" % (v, level, mask, segments))


def main():
    os.makedirs(OUT, exist_ok=True)
    for name in os.listdir(OUT):
        if name.endswith(".txt"):
            os.remove(os.path.join(OUT, name))
    for mask in range(8):
        text = "MASK %d 0123456789" % mask
        model2("mask%d" % mask, text, text.encode(), "M", version=2, mask=mask)
    for i, level in enumerate(LEVELS):
        text = "Level %s: the quick brown fox" % level
        model2("level_%s" % level, text, text.encode(), level, version=7)
    for i, v in enumerate([1, 2, 3, 4, 6, 7, 9, 10, 11, 14, 17, 20, 23, 26, 27, 30, 33, 36, 38, 40]):
        level = LEVELS[i % 4]
        text = ("V%d-%s " % (v, level)) + "0123456789" * (v // 3) + " mixed Text" * (v // 5)
        model2("version%02d_%s" % (v, level), text, text.encode(), level, version=v)
    model2("numeric", "01234567890123456789012345", b"01234567890123456789012345", "Q")
    model2("alphanumeric", "HELLO WORLD $%*+-./:", b"HELLO WORLD $%*+-./:", "M")
    model2("byte", "hello, world! {byte}", b"hello, world! {byte}", "L")
    kanji = "漢字テスト点茗"
    model2("kanji", kanji, kanji.encode("shift_jis"), "M")
    mixed = "ABC123漢字xyz"
    model2("mixed", mixed, mixed.encode("shift_jis"), "H")
    model2("eci_utf8", "Grüße €", "Grüße €".encode("utf-8"), "M", eci=26)
    model2("gs1", "[01]09501101530003[10]ABC12[21]XYZ", b"010950110153000310ABC12\x1d21XYZ", "M", gs1=True)
    model1("model1_v1_M", [("A", "HELLO MODEL1")], 1, "M", 2)
    model1("model1_v2_L", [("N", "0123456789"), ("B", "abc")], 2, "L", 5)
    model1("model1_v4_H", [("B", "Model 1 v4")], 4, "H", 7)
    model1("model1_v6_Q", [("B", "Model 1, version 6, two blocks")], 6, "Q", 0)
    model1("model1_v8_H", [("B", "version eight, high")], 8, "H", 3)
    model1("model1_v10_Q", [("N", "31415926535897932384626433832795")], 10, "Q", 4)
    model1("model1_v13_M", [("A", "THIRTEEN"), ("B", " of fourteen")], 13, "M", 6)
    model1("model1_v14_L", [("B", "the largest Model 1 symbol")], 14, "L", 1)


if __name__ == "__main__":
    main()
