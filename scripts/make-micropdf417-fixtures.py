#!/usr/bin/env python3
"""Writes the Micro PDF417 fixtures of tests/data/micropdf417/.

layouts/: zint's --dump of one plain Micro PDF417 symbol per layout (1 to 4 columns, every row
count), its text chosen so zint picks that layout; layouts.tsv lists file, data columns, rows and
the text (hex). images/: a few of them rendered (1 px a module from zint, scaled up with a 12 px
margin), upright, turned a little, slanted and softly blurred; images.tsv lists file and text.
missed/: symbols of read-rate cells once missed (a short 6-row symbol, clean and noisy, and a
4-column one in perspective and turned 30 degrees; two more turned 30 degrees whose areas came out
turned around), drawn as the read-rate corpus draws them, the clean one also as a PBM; missed.tsv lists file and text (hex). sizes/: clean symbols of 1 to 4
columns and short to tall row counts at 2, 3 and 4 px a module, drawn as the read-rate corpus draws
them, with zint's --dump of each symbol; sizes.tsv lists file, data columns, rows, module px and
text (hex).
composite/: the --dump of GS1 Composite symbols (EAN-13 with CC-A and CC-B, GS1-128 with CC-A)
with the component's data columns and rows, and composite images drawn as the read-rate corpus
draws them (composite-images.tsv: file and the whole text, linear "|" component, in hex); composites
whose component rows are only a few pixels high (composite-few-pixel-rows.tsv, the same columns) and
whose one-module elements binarise to one pixel (composite-single-pixel-elements.tsv); and read-rate cells redrawn as the corpus draws them
(composite-noise.tsv). blurred/: blurred read-rate cells redrawn as the corpus draws them, read
by matching their cells through the blur measured on the RAP columns (blurred.tsv: file and text,
hex). cut/: read-rate cells whose located areas end inside the symbol's rows, redrawn as the
corpus draws them (cut.tsv: file and text, hex).
fuzz/corpus/micropdf417/: seeds of the fuzz target,
symbols as row templates of runs and one symbol's codewords as a candidate grid.
Run from the repository root with the python that has cv2:
/usr/bin/python3 scripts/make-micropdf417-fixtures.py
"""
import hashlib
import os
import random
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import cv2  # noqa: E402
import importlib.util  # noqa: E402
import numpy as np  # noqa: E402
import readrate as rr  # noqa: E402

# Run lengths of a bit string, as the 1D fixture writer splits its symbols.
_spec = importlib.util.spec_from_file_location("oned_fixtures",
                                               os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                            "make-oned-fixtures.py"))
ONED = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(ONED)

OUT = os.path.join("tests", "data", "micropdf417")
HEX_DIGITS = {10: 1, 14: 2, 21: 3, 25: 4}
ALPHABET = "Micro PDF417 0123456789 reads-every-layout, ABCDEFGHIJKLMNOPQRSTUVWXYZ; "


def text_of(n):
    return (ALPHABET * (n // len(ALPHABET) + 1))[:n]


def dump(cols, data):
    out = subprocess.run(["zint", "-b", "MICROPDF417", "--cols=%d" % cols, "-d", data, "--dump"],
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None, None
    lines = [l for l in out.stdout.splitlines() if l.strip()]
    return HEX_DIGITS[len(lines[0].replace(" ", ""))], out.stdout


# (file stem, data columns, rows, condition) of the rendered images.
IMAGES = [("c1-r11", 1, 11, "upright"), ("c1-r28", 1, 28, "upright"), ("c2-r8", 2, 8, "upright"),
          ("c2-r17", 2, 17, "upright"), ("c3-r6", 3, 6, "upright"), ("c3-r26", 3, 26, "upright"),
          ("c4-r4", 4, 4, "upright"), ("c4-r44", 4, 44, "upright"), ("c2-r14-turn3", 2, 14, "turn-3"),
          ("c3-r10-slant", 3, 10, "slant"), ("c4-r12-blur", 4, 12, "blur")]


def condition(img, cond):
    if cond == "turn-3":
        return rr.rotated(img, 3)
    if cond == "slant":
        h, w = img.shape
        src = np.float32([[0, 0], [w, 0], [w, h], [0, h]])
        dst = np.float32([[0.03 * w, 0], [0.97 * w, 0], [w, h], [0, h]])
        return cv2.warpPerspective(img, cv2.getPerspectiveTransform(src, dst), (w, h), borderValue=255)
    if cond == "blur":
        return cv2.GaussianBlur(img, (0, 0), 0.8)
    return img


# (file stem, text, read-rate condition): symbols the reader once located as 1D areas only.
MISSED = [("c3-r6-clean", "gr257o8Fu3.3", "clean"), ("c3-r6-noise", "gr257o8Fu3.3", "noise"),
          ("c4-r6-keystoned", "7lNgr257o8Fu", "perspective"), ("c4-r6-rotate-30", "HudiM6uHd-lD", "rotate-30"),
          ("c2-r11-rotate-30-area-turned", "o8Tw-Z1VfEaK", "rotate-30"),
          ("c4-r6-rotate-30-area-turned", "8zNCX8FRRxnQ", "rotate-30")]


# (data columns, text) of the size table: short symbols of every column count beside taller ones.
SIZES = [(1, "MICRO ONE"), (1, "Mic"), (1, "Micro PDF417"), (1, text_of(30)),
         (2, "Mic"), (2, "Micro PDF417"), (2, text_of(30)),
         (3, "Mic"), (3, "Micro PDF417"), (3, text_of(30)),
         (4, "Mic"), (4, "Four columns of Micro PDF417 data"), (4, text_of(60))]


COMPOSITES = [  # stem, zint barcode, mode, primary, data, component columns
    ("ean13-cca", "EANX_CC", 1, "331234567890", "[99]1234-abcd", 4),
    ("ean13-ccb", "EANX_CC", 2, "331234567890", "[99]1234-abcdefghijklmnopqrstuvwxyz", 4),
    ("gs1-128-cca", "GS1_128_CC", 1, "[01]03312345678903", "[10]ABC123", 4),
]

# (file stem, zint barcode, options, read-rate data, read-rate condition, whole text): a composite
# printed up to the image's edges.
COMPOSITE_IMAGES = [("ean13-cc-no-quiet-zone", 130, ["--mode=2"], "5310845870115|[99]NSZN17HB", "no-quiet-zone",
                     "5310845870115|99NSZN17HB")]

# The same, for composites whose component rows are three pixels high or less: read-rate cells
# whose component was once refused as a plain 1D code (quarter lines meeting one row, or
# neighbouring rows alike).
COMPOSITE_FEW_PIXEL_ROWS = [
    ("ean13-cc-module-1.5px-a", 130, ["--mode=2"], "5310845870115|[99]NSZN17HB", "module-1.5px",
     "5310845870115|99NSZN17HB"),
    ("ean13-cc-module-1.5px-b", 130, ["--mode=2"], "9504467853700|[99]Q7I039TX", "module-1.5px",
     "9504467853700|99Q7I039TX"),
    ("ean13-cc-keystone-50", 130, ["--mode=2"], "5310845870115|[99]NSZN17HB", "keystone-50%",
     "5310845870115|99NSZN17HB"),
]

# The same, for composites whose one-module elements shrink to a single pixel once binarised (a
# module under 2 px after the perspective, and the thresholded 1-bit cell).
COMPOSITE_SINGLE_PIXEL_ELEMENTS = [
    ("ean13-cc-slanted", 130, ["--mode=2"], "5310845870115|[99]NSZN17HB", "perspective",
     "5310845870115|99NSZN17HB"),
    ("ean13-cc-1-bit", 130, ["--mode=2"], "5310845870115|[99]NSZN17HB", "1-bit", "5310845870115|99NSZN17HB"),
]

# Read-rate cells redrawn as the corpus draws them (file stem, symbology, sample, condition, whole
# text): a composite under noise, whose specks in the spaces make the line reader's module a pixel
# short, which once left the search for the component short of the bars' upper ends; two under a
# strong keystone, decoded on a short strip of their bar rows only, and one of them (02) once read
# with a wrong component; two thresholded ones: ragged guard bars once failed the line that
# confirms the component above the linear symbol (06), and a row address pattern misread where the
# scan starts hid the left column, the right one showed 3 of 4 rows, and a composite layout of 3
# rows that does not start there was taken (03); a left guard bar thinned to one pixel at the
# linear symbol's middle row put the line that confirms the component beside the bar (02).
CORPUS_CELLS = [("ean13-cc-noise", "gs1-composite", 0, "noise", "8169964588428|99PWEDDLSW"),
                ("ean13-cc-keystone-02", "gs1-composite", 2, "keystone-50%", "9504467853700|99Q7I039TX"),
                ("ean13-cc-keystone-03", "gs1-composite", 3, "keystone-50%", "6588688268997|9964J71V60"),
                ("ean13-cc-1-bit-06", "gs1-composite", 6, "1-bit", "1270910227388|99WEZQ0H6V"),
                ("ean13-cc-1-bit-03", "gs1-composite", 3, "1-bit", "6588688268997|9964J71V60"),
                ("ean13-cc-1-bit-02", "gs1-composite", 2, "1-bit", "9504467853700|99Q7I039TX")]


# Blurred read-rate cells (file stem, sample, condition, text) whose RAP columns show the layout
# and the blur: the row count the earlier attempts learnt, or their codeword width, was wrong, and
# the cells are matched through the blur; the last two are areas of merged bars whose binary image
# shows no RAP at all, found Micro PDF417 by their grey RAP columns.
BLURRED_CELLS = [("blur-0.6-0.9m-02", 2, "blur-0.6-0.9m", "7lNgr257o8Fu"),
                 ("blur-0.6-0.9m-03", 3, "blur-0.6-0.9m", "8zNCX8FRRxnQ"),
                 ("blur-0.6-0.9m-07", 7, "blur-0.6-0.9m", "E9PI2Uc5ZUTK"),
                 ("blur-0.9-1.2m-02", 2, "blur-0.9-1.2m", "7lNgr257o8Fu"),
                 ("blur-0.9-1.2m-05", 5, "blur-0.9-1.2m", "bwEVpCeNV3Yb"),
                 ("blur-0.6-0.9m-04", 4, "blur-0.6-0.9m", "psLON Euv-.j"),
                 ("heavy-blur-01", 1, "heavy-blur", "HudiM6uHd-lD")]


# Read-rate cells whose located areas end inside the symbol's rows (file stem, sample, condition,
# text): the areas' crops once cut off a row address column, the right one under noise, the left
# or right one turned 30 degrees.
CUT_CELLS = [("noise-05", 5, "noise", "bwEVpCeNV3Yb"),
             ("rotate-30-05", 5, "rotate-30", "bwEVpCeNV3Yb"),
             ("rotate-30-06", 6, "rotate-30", "o7XngtUcjTTf")]


def write_cut():
    os.makedirs(os.path.join(OUT, "cut"), exist_ok=True)
    lines = []
    with tempfile.TemporaryDirectory() as tmp:
        for stem, sample, cond, text in CUT_CELLS:
            img, ext = corpus_cell(tmp, "micropdf417", sample, cond)
            cv2.imwrite(os.path.join(OUT, "cut", stem + ext), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            lines.append("%s%s\t%s\n" % (stem, ext, text.encode().hex()))
    with open(os.path.join(OUT, "cut.tsv"), "w") as f:
        f.writelines(lines)


def write_blurred():
    os.makedirs(os.path.join(OUT, "blurred"), exist_ok=True)
    lines = []
    with tempfile.TemporaryDirectory() as tmp:
        for stem, sample, cond, text in BLURRED_CELLS:
            img, ext = corpus_cell(tmp, "micropdf417", sample, cond)
            cv2.imwrite(os.path.join(OUT, "blurred", stem + ext), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            lines.append("%s%s\t%s\n" % (stem, ext, text.encode().hex()))
    with open(os.path.join(OUT, "blurred.tsv"), "w") as f:
        f.writelines(lines)


def corpus_cell(tmp, name, sample, cond):
    """The image of one read-rate cell: the corpus's random stream replayed up to it."""
    _, barcode, options, maker, is2d = next(s for s in rr.SYMBOLOGIES if s[0] == name)
    r = random.Random(name)
    for i in range(sample + 1):
        base = rr.zint_modules(tmp, barcode, options, maker(r))
        for c in rr.CONDITIONS:
            img, ext = rr.condition_image(base, c, is2d, r, name in rr.DOTTY, name)
            if i == sample and c == cond:
                return img, ext
    return None, None


def main():
    os.makedirs(os.path.join(OUT, "layouts"), exist_ok=True)
    os.makedirs(os.path.join(OUT, "images"), exist_ok=True)
    os.makedirs(os.path.join(OUT, "composite"), exist_ok=True)
    layouts = {}
    for cols in (1, 2, 3, 4):
        for n in range(1, 400):
            c, text = dump(cols, text_of(n))
            if text is None:
                break
            rows = len([l for l in text.splitlines() if l.strip()])
            if c == cols and (c, rows) not in layouts:
                layouts[(c, rows)] = (text_of(n), text)
    lines = []
    for (c, rows), (data, text) in sorted(layouts.items()):
        stem = "c%d-r%d" % (c, rows)
        with open(os.path.join(OUT, "layouts", stem + ".txt"), "w") as f:
            f.write(text)
        lines.append("%s\t%d\t%d\t%s\n" % (stem, c, rows, data.encode().hex()))
    with open(os.path.join(OUT, "layouts.tsv"), "w") as f:
        f.writelines(lines)

    lines = []
    with tempfile.TemporaryDirectory() as tmp:
        for stem, cols, rows, cond in IMAGES:
            data = layouts[(cols, rows)][0]
            base = rr.zint_modules(tmp, 84, ["--cols=%d" % cols], data)
            img = condition(rr.render(base, 3, 12), cond)
            cv2.imwrite(os.path.join(OUT, "images", stem + ".png"), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            lines.append("%s.png\t%s\n" % (stem, data.encode().hex()))
    with open(os.path.join(OUT, "images.tsv"), "w") as f:
        f.writelines(lines)

    os.makedirs(os.path.join(OUT, "missed"), exist_ok=True)
    lines = []
    with tempfile.TemporaryDirectory() as tmp:
        for stem, data, cond in MISSED:
            base = rr.zint_modules(tmp, 84, [], data)
            img, ext = rr.condition_image(base, cond, True, random.Random(stem))
            cv2.imwrite(os.path.join(OUT, "missed", stem + ext), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            lines.append("%s%s\t%s\n" % (stem, ext, data.encode().hex()))
            if cond == "clean":
                write_pbm(os.path.join(OUT, "missed", stem + ".pbm"), img)
    with open(os.path.join(OUT, "missed.tsv"), "w") as f:
        f.writelines(lines)

    write_sizes()

    lines = []
    for stem, symbology, mode, primary, data, cols in COMPOSITES:
        out = subprocess.run(["zint", "-b", symbology, "--mode=%d" % mode, "--primary=" + primary, "-d", data,
                              "--dump"], capture_output=True, text=True, check=True).stdout
        with open(os.path.join(OUT, "composite", stem + ".txt"), "w") as f:
            f.write(out)
        lines.append("%s\t%d\t%s\n" % (stem, cols, data.encode().hex()))
    with open(os.path.join(OUT, "composite.tsv"), "w") as f:
        f.writelines(lines)
    for table, images in (("composite-images.tsv", COMPOSITE_IMAGES),
                          ("composite-few-pixel-rows.tsv", COMPOSITE_FEW_PIXEL_ROWS),
                          ("composite-single-pixel-elements.tsv", COMPOSITE_SINGLE_PIXEL_ELEMENTS)):
        lines = []
        with tempfile.TemporaryDirectory() as tmp:
            for stem, barcode, options, data, cond, text in images:
                base = rr.zint_modules(tmp, barcode, options, data)
                img, ext = rr.condition_image(base, cond, False, random.Random(stem))
                cv2.imwrite(os.path.join(OUT, "composite", stem + ext), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
                lines.append("%s%s\t%s\n" % (stem, ext, text.encode().hex()))
        with open(os.path.join(OUT, table), "w") as f:
            f.writelines(lines)
    lines = []
    with tempfile.TemporaryDirectory() as tmp:
        for stem, name, sample, cond, text in CORPUS_CELLS:
            img, ext = corpus_cell(tmp, name, sample, cond)
            cv2.imwrite(os.path.join(OUT, "composite", stem + ext), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            lines.append("%s%s\t%s\n" % (stem, ext, text.encode().hex()))
    with open(os.path.join(OUT, "composite-noise.tsv"), "w") as f:
        f.writelines(lines)
    write_blurred()
    write_cut()
    write_seeds(layouts)


def write_sizes():
    os.makedirs(os.path.join(OUT, "sizes"), exist_ok=True)
    lines = []
    with tempfile.TemporaryDirectory() as tmp:
        for cols, data in SIZES:
            text = dump(cols, data)[1]
            rows = len([l for l in text.splitlines() if l.strip()])
            with open(os.path.join(OUT, "sizes", "c%d-r%d.txt" % (cols, rows)), "w") as f:
                f.write(text)
            base = rr.zint_modules(tmp, 84, ["--cols=%d" % cols], data)
            for module in (2, 3, 4):
                stem = "c%d-r%d-p%d" % (cols, rows, module)
                cv2.imwrite(os.path.join(OUT, "sizes", stem + ".png"), rr.render(base, module, 12),
                            [cv2.IMWRITE_PNG_COMPRESSION, 9])
                lines.append("%s.png\t%d\t%d\t%d\t%s\n" % (stem, cols, rows, module, data.encode().hex()))
    with open(os.path.join(OUT, "sizes.tsv"), "w") as f:
        f.writelines(lines)


def write_pbm(path, img):
    """A binary PBM (P4) of a grey image, dark pixels set: the locator tests load it without a codec."""
    h, w = img.shape
    with open(path, "wb") as f:
        f.write(b"P4 %d %d\n" % (w, h))
        f.write(np.packbits(img < 128, axis=1).tobytes())


def write_seeds(layouts):
    corpus = os.path.join("fuzz", "corpus", "micropdf417")
    os.makedirs(corpus, exist_ok=True)
    seeds = []
    module, quiet = 2, 6
    for cols, rows in ((1, 11), (2, 8), (3, 6), (4, 4)):
        width = {1: 38, 2: 55, 3: 82, 4: 99}[cols]
        w, h = width * module + 2 * quiet, rows * 4 + 2 * quiet
        seed = bytes([0, 0, 2]) + struct.pack("<HB", w - 4, h - 2)
        seed += struct.pack("<hhhh", quiet, quiet, w - quiet, h - quiet)
        seed += bytes([quiet, 255, 0])  # white rows above
        for line in [l.replace(" ", "") for l in layouts[(cols, rows)][1].splitlines() if l.strip()]:
            bits = "".join("{:04b}".format(int(c, 16)) for c in line)[:width]
            # The runs of a row start with a bar: the leading white run is the quiet zone.
            seed += bytes([4, quiet] + [r * module for r in ONED.widths(bits)[1:-1]] + [0])
        seeds.append(seed)
    # A candidate grid: 8 rows, 2 data columns between the RAP columns, 8 check codewords; two
    # candidates in one cell.
    grid = bytes([1, 8, 4, 8, 0])
    for r in range(8):
        grid += bytes([0])
        for k in range(2):
            grid += bytes([1]) + struct.pack("<H", (37 * r + 11 * k) % 929) + bytes([1])
        grid += bytes([2 if r == 3 else 0]) + (struct.pack("<HBHB", 5, 2, 6, 1) if r == 3 else b"")
    seeds.append(grid)
    for seed in seeds:
        with open(os.path.join(corpus, hashlib.sha1(seed).hexdigest()[:16]), "wb") as f:
            f.write(seed)


if __name__ == "__main__":
    main()
