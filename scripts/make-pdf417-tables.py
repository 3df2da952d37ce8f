#!/usr/bin/env python3
"""Builds pdf417/PDF417CodewordTables.inc: the 2787 bar/space patterns of the PDF417 symbol
character set (clusters 0, 3 and 6) with their codeword values.

The patterns are read from zint's --dump of byte-compacted symbols whose codewords are known:
the symbol-length codeword, the 924 latch, base-900 digits of six-byte groups, 900 padding and
the Reed-Solomon codewords over GF(929) computed here. Every pattern must map to exactly one
(cluster, codeword) pair across all symbols, and its bar widths must give its row's cluster."""
import importlib.util
import random
import subprocess
import sys
from pathlib import Path

P = 929

# Run lengths of a bit string, as the 1D fixture writer splits its symbols.
_spec = importlib.util.spec_from_file_location("oned_fixtures", Path(__file__).resolve().parent / "make-oned-fixtures.py")
ONED = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(ONED)


def ec_codewords(data, k):
    # Generator (x - 3)(x - 3^2)...(x - 3^k), highest degree first.
    gen = [1]
    root = 1
    for _ in range(k):
        root = root * 3 % P
        nxt = gen + [0]
        for i, c in enumerate(gen):
            nxt[i + 1] = (nxt[i + 1] - c * root) % P
        gen = nxt
    rem = list(data) + [0] * k
    for i in range(len(data)):
        c = rem[i]
        if c:
            for j in range(1, k + 1):
                rem[i + j] = (rem[i + j] - c * gen[j]) % P
    return [(-r) % P for r in rem[len(data):]]


def dump_rows(payload, cols, level):
    esc = "".join("\\x%02X" % b for b in payload)
    out = subprocess.run(["zint", "-b", "55", "--cols=%d" % cols, "--secure=%d" % level, "--esc", "--binary",
                          "-d", esc, "--dump"], check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        bits = "".join("{:08b}".format(int(h, 16)) for h in line.split())
        rows.append(bits[:17 * (cols + 4) + 1])
    return rows


def pattern_of(bits):
    return int(bits, 2)


def bar_cluster(pattern):
    bits = "{:017b}".format(pattern)
    runs = ONED.widths(bits)[1:-1]  # its quiet zones dropped
    if len(runs) != 8 or bits[0] != "1":
        raise SystemExit("pattern %05X has %d elements" % (pattern, len(runs)))
    return (runs[0] - runs[2] + runs[4] - runs[6] + 9) % 9


def main():
    rng = random.Random(15438)
    table = {}    # pattern -> (cluster, codeword)
    reverse = {}  # (cluster, codeword) -> pattern

    def learn(pattern, cluster, value, where):
        if bar_cluster(pattern) != cluster:
            raise SystemExit("%s: pattern %05X is not of cluster %d" % (where, pattern, cluster))
        if table.setdefault(pattern, (cluster, value)) != (cluster, value):
            raise SystemExit("%s: pattern %05X seen as %s and %s" % (where, pattern, table[pattern], (cluster, value)))
        if reverse.setdefault((cluster, value), pattern) != pattern:
            raise SystemExit("%s: codeword %d of cluster %d has two patterns (%05X, %05X)" % (where, value, cluster, reverse[(cluster, value)], pattern))

    symbols = 0
    while len(table) < 3 * P and symbols < 400:
        cols, level = rng.choice([(9, 8), (12, 7), (16, 8), (20, 6), (30, 5)])
        groups = rng.randint(8, 40)
        # Every other byte above 0x7F keeps zint in byte compaction (no text or digit runs).
        numbers = [rng.randrange(1 << 48) | 0x800080008000 for _ in range(groups)]
        payload = b"".join(n.to_bytes(6, "big") for n in numbers)
        rows = dump_rows(payload, cols, level)
        r = len(rows)
        k = 2 << level
        data = [924]
        for n in numbers:
            digits = []
            for _ in range(5):
                digits.append(n % 900)
                n //= 900
            data += digits[::-1]
        total = r * cols - k
        data = [total] + data + [900] * (total - 1 - len(data))
        if len(data) != total:
            raise SystemExit("unexpected symbol size %d x %d" % (r, cols))
        words = data + ec_codewords(data, k)
        for row, bits in enumerate(rows):
            cluster = 3 * (row % 3)
            base = 30 * (row // 3)
            side = {0: ((r - 1) // 3, cols - 1), 3: (3 * level + (r - 1) % 3, (r - 1) // 3),
                    6: (cols - 1, 3 * level + (r - 1) % 3)}[cluster]
            learn(pattern_of(bits[17:34]), cluster, base + side[0], "row %d left" % row)
            learn(pattern_of(bits[17 * (cols + 2):17 * (cols + 3)]), cluster, base + side[1], "row %d right" % row)
            for c in range(cols):
                start = 34 + 17 * c
                learn(pattern_of(bits[start:start + 17]), cluster, words[row * cols + c], "row %d col %d" % (row, c))
        symbols += 1
    if len(table) != 3 * P:
        raise SystemExit("only %d patterns after %d symbols" % (len(table), symbols))

    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "pdf417" /
               "PDF417CodewordTables.inc")
    patterns = sorted(table)
    lines = ["// Generated by scripts/make-pdf417-tables.py from zint's symbols; do not edit.",
             "// The PDF417 symbol character set, clusters 0, 3 and 6, in ascending pattern order,",
             "// and per pattern cluster / 3 * 929 + codeword + 1.",
             "static const int32_t kSymbolTable[%d] = {" % len(patterns)]
    for i in range(0, len(patterns), 10):
        lines.append("    " + " ".join("0x%05X," % p for p in patterns[i:i + 10]))
    lines.append("};")
    lines.append("static const int32_t kCodewordTable[%d] = {" % len(patterns))
    entries = [table[p][0] // 3 * P + table[p][1] + 1 for p in patterns]
    for i in range(0, len(entries), 12):
        lines.append("    " + " ".join("%d," % e for e in entries[i:i + 12]))
    lines.append("};")
    out.write_text("\n".join(lines) + "\n")
    print("%d patterns from %d symbols -> %s" % (len(patterns), symbols, out))


if __name__ == "__main__":
    main()
