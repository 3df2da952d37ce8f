#!/usr/bin/env python3
"""Writes the DataMatrix module-grid fixtures of tests/data/datamatrix/ with zint.

Each fixture holds the zint arguments, the bytes a decoder must return (hex), optionally a
codeword the data codewords must contain (the encodation zint chose), and the module grid, one
row per line as hex digits, most significant bit first (a set bit is a dark module).

Run from the repository root: python3 scripts/make-datamatrix-fixtures.py
"""
import os
import random
import subprocess
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "datamatrix")


def zint_dump(args):
    cmd = ["zint", "-b", "DATAMATRIX", "--dump"] + args
    proc = subprocess.run(cmd, capture_output=True)
    if proc.returncode != 0:
        return None
    rows = []
    for line in proc.stdout.decode("ascii").splitlines():
        if not line.strip():
            continue
        bits = []
        for group in line.split():
            value = int(group, 16)
            width = 4 * len(group)
            bits.extend((value >> (width - 1 - i)) & 1 for i in range(width))
        rows.append(bits)
    return rows


def grid_rows(rows, columns):
    out = []
    for bits in rows:
        bits = bits[:columns] + [0] * ((-columns) % 4)
        out.append("".join("%x" % (bits[i] << 3 | bits[i + 1] << 2 | bits[i + 2] << 1 | bits[i + 3])
                           for i in range(0, len(bits), 4)))
    return out


def write_fixture(name, args, expect, uses=None, columns=None):
    rows = zint_dump(args)
    if rows is None:
        sys.exit("zint failed for %s: %s" % (name, " ".join(args)))
    if columns is None:
        # zint pads the last group of a row to a whole hex digit; the true width comes from
        # the finder's solid bottom row.
        columns = sum(rows[-1])
    lines = ["# Made by scripts/make-datamatrix-fixtures.py with zint; do not edit.",
             "zint: " + " ".join(args),
             "expect: " + expect.hex()]
    if uses is not None:
        lines.append("uses: %d" % uses)
    lines.append("size: %dx%d" % (len(rows), columns))
    lines += grid_rows(rows, columns)
    with open(os.path.join(OUT, name + ".txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def digits_filling(version, rng):
    """The longest pseudo-random digit string zint fits into the given version."""
    low, high = 1, 3200
    best = None
    while low <= high:
        mid = (low + high) // 2
        text = "".join(rng_digits(mid, version))
        if zint_dump(["--vers=%d" % version, "-d", text]) is not None:
            best, low = text, mid + 1
        else:
            high = mid - 1
    return best


def rng_digits(n, seed):
    rng = random.Random(seed)
    return [str(rng.randrange(10)) for _ in range(n)]


def main():
    os.makedirs(OUT, exist_ok=True)
    for old in os.listdir(OUT):
        if old.endswith(".txt"):
            os.remove(os.path.join(OUT, old))

    # Every size, filled with digit pairs (one codeword each) so every data codeword is used.
    for version in range(1, 49):
        text = digits_filling(version, version)
        write_fixture("size-%02d" % version, ["--vers=%d" % version, "-d", text], text.encode())

    rng = random.Random(7)
    binary = bytes(rng.randrange(128, 256) for _ in range(40))
    long_binary = bytes(rng.randrange(1, 256) for _ in range(300))
    esc = lambda data: "".join("\\x%02x" % b for b in data)
    cases = [
        ("ascii", ["-d", "Hello, World! 2026"], b"Hello, World! 2026", None),
        ("ascii-upper-shift", ["-d", "aé"], "aé".encode("latin-1"), 235),
        ("latin1-base256", ["-d", "Café crème brûlée"], "Café crème brûlée".encode("latin-1"), 231),
        ("c40", ["-d", "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 C40"],
         b"ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 C40", 230),
        ("c40-shifts", ["-d", "ABCDEFGHIJKLMNOP!QRSTUVWXYZ0123456789"], b"ABCDEFGHIJKLMNOP!QRSTUVWXYZ0123456789", 230),
        ("c40-lower", ["-d", "ABCDEFGHIJKLMNOPabcQRSTUVWXYZ"], b"ABCDEFGHIJKLMNOPabcQRSTUVWXYZ", 230),
        ("text", ["-d", "the quick brown fox jumps over the lazy dog"],
         b"the quick brown fox jumps over the lazy dog", 239),
        ("text-shifts", ["-d", "lower case text, with Some Capitals and {braces}"],
         b"lower case text, with Some Capitals and {braces}", 239),
        ("text-upper-shift", ["-d", "Hello World é Hello World"], "Hello World é Hello World".encode("latin-1"), 239),
        ("x12", ["-d", "ABC*123>DEF*456>GHI*789>JKL*012>MNO"], b"ABC*123>DEF*456>GHI*789>JKL*012>MNO", 238),
        ("edifact", ["-d", "ABC.DEF/GHI:JKL;MNO@PQR.STU=VWX?YZ"], b"ABC.DEF/GHI:JKL;MNO@PQR.STU=VWX?YZ", 240),
        ("edifact-2", ["-d", "PART NO. A-1234/B (REV C), LOT#77"], b"PART NO. A-1234/B (REV C), LOT#77", 240),
        ("base256", ["--binary", "--esc", "-d", esc(binary)], binary, 231),
        ("base256-long", ["--binary", "--esc", "-d", esc(long_binary)], long_binary, 231),
        ("gs1", ["--gs1", "-d", "[01]09501101530003[10]ABC123[21]XYZ789"],
         b"\x1d0109501101530003" + b"10ABC123\x1d21XYZ789", 232),
        ("macro05", ["--esc", "-d", "[)>\\R05\\GABC123\\G4567\\R\\E"], b"[)>\x1e05\x1dABC123\x1d4567\x1e\x04", 236),
        ("macro06", ["--esc", "-d", "[)>\\R06\\G12ABC\\R\\E"], b"[)>\x1e06\x1d12ABC\x1e\x04", 237),
        ("eci", ["--eci=26", "-d", "Grüße"], "Grüße".encode("utf-8"), 241),
        ("structured-append", ["--structapp=2,3,004005", "-d", "PART TWO"], b"PART TWO", 233),
        ("reader-programming", ["--init", "-d", "PROGRAM 1"], b"PROGRAM 1", 234),
        ("dmre-auto", ["--dmre", "-d", "RECTANGULAR EXTENSION 0123456789"], b"RECTANGULAR EXTENSION 0123456789", None),
        ("square-auto", ["--square", "-d", "Square symbol, chosen by length"], b"Square symbol, chosen by length", None),
    ]
    for name, args, expect, uses in cases:
        write_fixture(name, args, expect, uses)


if __name__ == "__main__":
    main()
