#!/usr/bin/env python3
"""Writes the character-set fixtures of tests/data/charsets/.

Each symbol comes from `zint --dump`. A .txt file holds the symbology, the bytes the symbol
carries (hex), the UTF-8 text a reader must give for them (hex), then the grid as zint dumps it;
Aztec files add the mode message (compact flag, layer count, data codewords) and Code 128 files
the module widths of their one-row grid. A few cases are also written as zint PNG images.
Run from the repository root with the python that has cv2: /usr/bin/python3 scripts/make-eci-fixtures.py
"""
import importlib.util
import os
import subprocess

OUT = os.path.join("tests", "data", "charsets")

# The Aztec fixture writer reads the mode message of a zint grid.
_spec = importlib.util.spec_from_file_location(
    "aztec_fixtures", os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-aztec-fixtures.py"))
aztec_fixtures = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(aztec_fixtures)
# The 1D fixture writer splits a row into runs.
_spec = importlib.util.spec_from_file_location(
    "oned_fixtures", os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-oned-fixtures.py"))
oned_fixtures = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(oned_fixtures)

SYMBOLOGY = {"qr": "QRCODE", "microqr": "MICROQR", "datamatrix": "DATAMATRIX", "aztec": "AZTEC", "code128": "CODE128"}

REPLACEMENT = "\ufffd"

# name, symbology, zint options (data included), bytes the symbol carries, text a reader gives.
CASES = [
    ("qr_kanji", "qr", ["-d", "日本語のテキスト"], "日本語のテキスト".encode("shift_jis"), "日本語のテキスト"),
    ("qr_byte_shift_jis", "qr", ["--binary", "--esc", "-d", "".join("\\x%02x" % b for b in "日本の文字".encode("shift_jis"))],
     "日本の文字".encode("shift_jis"), "日本の文字"),
    ("qr_byte_latin1", "qr", ["-d", "Histórico"], "Histórico".encode("latin-1"), "Histórico"),
    ("qr_eci26", "qr", ["--eci=26", "-d", "Grüße 日本"], "Grüße 日本".encode("utf-8"), "Grüße 日本"),
    ("qr_eci_switch", "qr", ["--eci=3", "-d", "é", "--seg1=7,Жук"], "é".encode("latin-1") + "Жук".encode("iso8859_5"),
     "éЖук"),
    ("qr_eci26_invalid", "qr", ["--eci=26", "--binary", "--esc", "-d", "ok\\xe6\\x97b"], b"ok\xe6\x97b",
     "ok" + REPLACEMENT * 2 + "b"),
    ("microqr_kanji", "microqr", ["-d", "日本"], "日本".encode("shift_jis"), "日本"),
    ("datamatrix_latin1", "datamatrix", ["-d", "Histórico"], "Histórico".encode("latin-1"), "Histórico"),
    ("datamatrix_eci7", "datamatrix", ["--eci=7", "-d", "Привет"], "Привет".encode("iso8859_5"), "Привет"),
    ("datamatrix_gs1", "datamatrix", ["--gs1", "-d", "[10]AB-123[17]140704"], b"\x1d10AB-123\x1d17140704",
     "\x1d10AB-123\x1d17140704"),
    ("datamatrix_eci26_invalid", "datamatrix", ["--eci=26", "--binary", "--esc", "-d", "ok\\xc3("], b"ok\xc3(",
     "ok" + REPLACEMENT + "("),
    ("aztec_latin1", "aztec", ["-d", "Histórico"], "Histórico".encode("latin-1"), "Histórico"),
    ("aztec_eci9", "aztec", ["--eci=9", "-d", "Καλημέρα"], "Καλημέρα".encode("iso8859_7"), "Καλημέρα"),
    ("aztec_eci_switch", "aztec", ["--eci=3", "-d", "é", "--seg1=7,Жук"],
     "é".encode("latin-1") + "Жук".encode("iso8859_5"), "éЖук"),
    ("code128_extended", "code128", ["-d", "Aé"], "Aé".encode("latin-1"), "Aé"),
    # Structured append: the header's message ID, position and count are not data.
    ("aztec_structapp_id", "aztec", ["--structapp=4,7,Z1.txt", "-d", "3456"], b"3456", "3456"),
    ("aztec_structapp", "aztec", ["--structapp=2,3", "-d", "DATA"], b"DATA", "DATA"),
    ("aztec_header_as_data", "aztec", ["-d", " Z1.txt DG3456"], b" Z1.txt DG3456", " Z1.txt DG3456"),
]


def zint(symbology, options):
    # Square DataMatrix sizes: the grid reader takes one side from the row count.
    square = ["--square"] if symbology == "datamatrix" else []
    args = ["zint", "-b", SYMBOLOGY[symbology], "--dump"] + square + options
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


# Cases also written as zint PNG images for the reader tests.
IMAGES = ["qr_kanji", "qr_byte_latin1", "datamatrix_latin1", "datamatrix_eci7", "aztec_eci9", "aztec_structapp_id",
          "code128_extended"]


def zint_png(symbology, options, path):
    square = ["--square"] if symbology == "datamatrix" else []
    size = ["--scale=2", "--height=20", "--quietzones"] if symbology == "code128" else ["--scale=2"]
    subprocess.run(["zint", "-b", SYMBOLOGY[symbology], "--notext", "-o", path] + size + square + options, check=True,
                   capture_output=True)


def module_widths(row):
    """Bar and space widths of a one-row dump, trailing padding dropped."""
    bits = "".join(format(int(token, 16), "0%db" % (4 * len(token))) for token in row.split())
    return oned_fixtures.widths(bits.rstrip("0"))[1:-1]  # their quiet zones dropped


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, symbology, options, data, text in CASES:
        rows = zint(symbology, options)
        with open(os.path.join(OUT, name + ".txt"), "w", encoding="utf-8") as f:
            f.write("# zint -b %s %s: %r\n" % (SYMBOLOGY[symbology], " ".join(options), text))
            f.write("symbology %s\n" % symbology)
            f.write("expect %s\n" % data.hex().upper())
            f.write("text %s\n" % text.encode("utf-8").hex().upper())
            if symbology == "code128":
                f.write("modules %s\n" % ",".join(map(str, module_widths(rows[0]))))
            if name in IMAGES:
                zint_png(symbology, options, os.path.join(OUT, name + ".png"))
            if symbology == "aztec":
                compact, layers, blocks = aztec_fixtures.mode_message(aztec_fixtures.to_bits(rows))[:3]
                f.write("compact %d\nlayers %d\ndatablocks %d\n" % (1 if compact else 0, layers, blocks))
            f.write("grid\n")
            for row in rows:
                f.write(row + "\n")


if __name__ == "__main__":
    main()
