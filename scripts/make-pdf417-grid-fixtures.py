#!/usr/bin/python3
# Writes tests/data/pdf417grids/: PDF417 symbols as zint prints their module rows (`zint --dump`),
# one NAME.txt per symbol, and manifest.tsv with, per symbol: name, data columns, EC level, the
# text the decoder must give (UTF-8, hex), and the structured-append segment index and file ID
# (-1 and "-" without one). Each dump line is one module row in hex digits, four modules a
# digit, the last digit padded with zeros. The tests build codeword columns from the rows; they never run zint.
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "data", "pdf417grids")

# name, data (bytes), zint options, data columns, EC level, expected text, segment index, file ID
CASES = [
    ("text-c2-e1", b"Hello, PDF417!", ["--cols=2", "--secure=1"], 2, 1, "Hello, PDF417!", -1, "-"),
    ("text-c1-e0", b"Ab", ["--cols=1", "--secure=0"], 1, 0, "Ab", -1, "-"),
    ("one-codeword-c1-e0", b"AB", ["--cols=1", "--secure=0"], 1, 0, "AB", -1, "-"),
    ("mixed-c4-e2", b"Order 66: ship to 1200 Elm St. #4, ZIP 90210 (x3)", ["--cols=4", "--secure=2"], 4, 2,
     "Order 66: ship to 1200 Elm St. #4, ZIP 90210 (x3)", -1, "-"),
    ("digits-c3-e3", b"1234567890123456789012345678901234567890123456789012", ["--cols=3", "--secure=3"], 3, 3,
     "1234567890123456789012345678901234567890123456789012", -1, "-"),
    ("binary-c5-e4", bytes(range(0x80, 0xA0)) + b"\x01\x7f\xff", ["--binary", "--cols=5", "--secure=4"], 5, 4,
     (bytes(range(0x80, 0xA0)) + b"\x01\x7f\xff").decode("latin-1"), -1, "-"),
    ("latin-c6-e5", "Crème brûlée à la carte".encode("utf-8"), ["--cols=6", "--secure=5"], 6, 5,
     "Crème brûlée à la carte", -1, "-"),
    ("eci-c3-e2", "Привет, мир".encode("utf-8"), ["--eci=7", "--cols=3", "--secure=2"], 3, 2, "Привет, мир", -1,
     "-"),
    ("structapp-c4-e2", b"Part two of three", ["--structapp=2,3,017", "--cols=4", "--secure=2"], 4, 2,
     "Part two of three", 1, "017"),
    ("long-c8-e6", b"The quick brown fox jumps over the lazy dog. " * 3, ["--cols=8", "--secure=6"], 8, 6,
     "The quick brown fox jumps over the lazy dog. " * 3, -1, "-"),
    ("text-c4-e7", b"EC seven", ["--cols=4", "--secure=7"], 4, 7, "EC seven", -1, "-"),
    ("text-c7-e8", b"EC eight", ["--cols=7", "--secure=8"], 7, 8, "EC eight", -1, "-"),
]


def main():
    os.makedirs(OUT, exist_ok=True)
    lines = []
    for name, data, options, cols, level, text, segment, file_id in CASES:
        dump = subprocess.run([b"zint", b"-b", b"PDF417", b"--dump", b"-d", data] + [o.encode() for o in options],
                              check=True, capture_output=True).stdout.decode("ascii")
        rows = [r for r in dump.splitlines() if r.strip()]
        width = 17 * (cols + 4) + 1
        bits = "".join(bin(int(h, 16))[2:].zfill(4) for h in rows[0] if h != " ")
        if len(bits) < width or "1" in bits[width:]:
            sys.exit("%s: the row is not %d modules wide" % (name, width))
        with open(os.path.join(OUT, name + ".txt"), "w") as f:
            f.write("\n".join(rows) + "\n")
        lines.append("\t".join([name, str(cols), str(level), text.encode("utf-8").hex(), str(segment), file_id]))
    with open(os.path.join(OUT, "manifest.tsv"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
