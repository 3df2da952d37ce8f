#!/usr/bin/python3
"""Blurred 1D symbols for the deblur tests (tests/data/deblur/): zint renders one pixel a
module, the image is resized to 1.2-2 px a module, blurred with a Gaussian of up to 1.5
modules and given noise. truth.tsv lists file, symbology, text, module px, sigma (modules)."""
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "deblur")

# name, zint number, text, module px, sigma in modules
CASES = [
    ("code128", 20, "DEBLUR-128", 2.0, 0.6),
    ("code128", 20, "Blur42", 2.0, 0.7),
    ("code128", 20, "SOFT1234", 2.0, 0.8),
    ("code128", 20, "HeavyBlur", 2.0, 1.0),
    ("code39", 8, "KORV39", 2.0, 0.7),
    ("code93", 25, "CODE93X", 2.0, 0.7),
    ("ean13", 13, "400638133393", 2.0, 0.6),
    ("ean13", 13, "590123412345", 2.0, 0.7),
    ("upca", 34, "03600029145", 2.0, 0.7),
    ("code128", 20, "Small16", 1.6, 0.6),
]


def render(number, text, module, sigma, seed):
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "z.png")
        subprocess.run(["zint", "-b", str(number), "--scale=0.5", "--notext", "--height=30", "-d", text, "-o", png],
                       check=True, capture_output=True)
        base = cv2.imread(png, cv2.IMREAD_GRAYSCALE)
    h, w = base.shape
    quiet = 12
    base = cv2.copyMakeBorder(base, 0, 0, quiet, quiet, cv2.BORDER_CONSTANT, value=255)
    big = cv2.resize(base, (base.shape[1] * 10, h * 10), interpolation=cv2.INTER_NEAREST).astype(np.float32)
    big = cv2.GaussianBlur(big, (0, 0), sigma * 10)
    img = cv2.resize(big, (int(round(base.shape[1] * module)), int(round(h * module))), interpolation=cv2.INTER_AREA)
    img = cv2.copyMakeBorder(img, 10, 10, 0, 0, cv2.BORDER_CONSTANT, value=255)
    rng = np.random.default_rng(seed)
    img = img + rng.normal(0, 4, img.shape)
    return np.clip(img, 0, 255).astype(np.uint8)


# PDF417 section: name, text, data columns, rows (0: zint's choice), EC level, module px, sigma in
# modules, warp (fraction of the width the top-right corner moves in), noise sigma in grey levels.
PDF417_CASES = [
    ("pdf417", "Blurred PDF417 one", 2, 0, 2, 3.0, 0.5, 0.0, 3),
    ("pdf417", "DEBLUR 417 TWO", 3, 8, 1, 3.0, 0.7, 0.0, 4),
    ("pdf417", "Korvath blur test 3", 4, 0, 2, 3.0, 0.8, 0.02, 4),
    ("pdf417", "soft edges 4", 3, 0, 0, 4.0, 0.9, 0.0, 3),
    ("pdf417", "0123456789012345678901234567890123456789", 5, 0, 3, 3.0, 0.7, 0.03, 5),
    ("pdf417", "Heavier blur, six", 4, 0, 2, 4.0, 1.0, 0.0, 4),
    ("pdf417", "tall seven", 2, 20, 3, 3.0, 0.6, 0.0, 3),
    ("pdf417", "wide symbol of eight columns", 8, 3, 1, 3.0, 0.6, 0.02, 4),
    ("pdf417", "small modules 9", 3, 0, 2, 2.0, 0.5, 0.0, 3),
    ("pdf417", "EC five, ten", 3, 0, 5, 3.0, 0.8, 0.0, 4),
    ("pdf417", "17 columns wide, eleven, with enough text to fill them all the way across", 17, 0, 2, 2.5, 0.6, 0.0, 3),
    ("pdf417", "sixty rows", 2, 60, 1, 2.0, 0.5, 0.0, 2),
    ("pdf417", "Warp thirteen", 4, 0, 2, 3.0, 0.7, 0.04, 4),
    ("pdf417", "noise fourteen", 3, 0, 2, 3.0, 0.6, 0.0, 8),
    ("pdf417", "fifteen at 1.1", 4, 0, 3, 4.0, 1.1, 0.0, 3),
]


def blur_modules(base, module, sigma):
    """A one-pixel-a-module image with a 6-module quiet zone, drawn at module px and blurred by
    sigma modules (on a 10x grid, so fractional sigmas and module sizes stay exact)."""
    quiet = 6
    base = cv2.copyMakeBorder(base, quiet, quiet, quiet, quiet, cv2.BORDER_CONSTANT, value=255)
    h, w = base.shape
    big = cv2.resize(base, (w * 10, h * 10), interpolation=cv2.INTER_NEAREST).astype(np.float32)
    big = cv2.GaussianBlur(big, (0, 0), sigma * 10)
    return cv2.resize(big, (int(round(w * module)), int(round(h * module))), interpolation=cv2.INTER_AREA)


def add_noise(img, noise, seed):
    rng = np.random.default_rng(seed)
    return np.clip(img + rng.normal(0, noise, img.shape), 0, 255).astype(np.uint8)


def render_pdf417(text, columns, rows, ec, module, sigma, warp, noise, seed):
    """One module a pixel from zint, drawn at module px, blurred by sigma modules, the top-right
    corner pulled in by warp x width, Gaussian noise added."""
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "z.png")
        args = ["zint", "-b", "55", "--scale=0.5", "--cols=%d" % columns, "--secure=%d" % ec, "-d", text, "-o", png]
        if rows:
            args.insert(4, "--rows=%d" % rows)
        subprocess.run(args, check=True, capture_output=True)
        base = cv2.imread(png, cv2.IMREAD_GRAYSCALE)
    # zint draws PDF417 rows 3 modules high at this scale.
    img = blur_modules(base, module, sigma)
    if warp > 0:
        H, W = img.shape
        src = np.float32([[0, 0], [W, 0], [W, H], [0, H]])
        dst = np.float32([[0, 0], [W * (1 - warp), H * warp], [W, H], [0, H]])
        img = cv2.warpPerspective(img, cv2.getPerspectiveTransform(src, dst), (W, H), flags=cv2.INTER_LINEAR,
                                  borderValue=255)
    return add_noise(img, noise, seed)


def write_pdf417():
    rows = []
    for i, (name, text, columns, nrows, ec, module, sigma, warp, noise) in enumerate(PDF417_CASES):
        img = render_pdf417(text, columns, nrows, ec, module, sigma, warp, noise, 100 + i)
        file = "%s_%02d.png" % (name, i)
        cv2.imwrite(os.path.join(OUT, file), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        rows.append("%s\t%s\t%d\t%d\t%.1f\t%.2f\t%s" % (file, text, columns, ec, module, sigma, warp))
    with open(os.path.join(OUT, "pdf417-truth.tsv"), "w") as f:
        f.write("\n".join(rows) + "\n")


# python3 make-deblur-fixtures.py micropdf417: the Micro PDF417 section alone.
# Micro PDF417 section: name, text, data columns, module px, sigma in modules, noise sigma in grey
# levels, noise seed. Light blurs the binarised read copes with, blurs only the grey-image deblur
# reads, and heavy ones nothing reads.
MICRO_CASES = [
    ("micropdf417", "two columns", 2, 4.0, 0.4, 3, 7),
    ("micropdf417", "3 COLUMNS", 3, 4.0, 0.5, 3, 7),
    ("micropdf417", "Four columns wide, blurred", 4, 4.0, 0.6, 3, 7),
    ("micropdf417", "TWO COL 2", 2, 6.0, 0.6, 3, 7),
    ("micropdf417", "Blurred Micro PDF417 with one column", 1, 4.0, 0.4, 3, 7),
    ("micropdf417", "0123456789012345678901234567890123456789", 4, 4.0, 0.5, 3, 7),
    ("micropdf417", "Micro PDF417 in two columns, blurred", 2, 4.0, 0.8, 3, 7),
    ("micropdf417", "Three data columns and a centre RAP: 0123456789", 3, 3.0, 0.9, 3, 7),
]


def render_micropdf417(text, columns, module, sigma, noise, seed):
    """One module a pixel from zint, drawn at module px, blurred by sigma modules, noised."""
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "z.png")
        subprocess.run(["zint", "-b", "84", "--scale=0.5", "--cols=%d" % columns, "-d", text, "-o", png],
                       check=True, capture_output=True)
        base = cv2.imread(png, cv2.IMREAD_GRAYSCALE)
    return add_noise(blur_modules(base, module, sigma), noise, seed)


def write_micropdf417():
    rows = []
    for i, (name, text, columns, module, sigma, noise, seed) in enumerate(MICRO_CASES):
        img = render_micropdf417(text, columns, module, sigma, noise, seed)
        file = "%s_%02d.png" % (name, i)
        cv2.imwrite(os.path.join(OUT, file), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        rows.append("%s\t%s\t%d\t%.1f\t%.2f" % (file, text, columns, module, sigma))
    with open(os.path.join(OUT, "micropdf417-truth.tsv"), "w") as f:
        f.write("\n".join(rows) + "\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    write_pdf417()
    rows = []
    for i, (name, number, text, module, sigma) in enumerate(CASES):
        img = render(number, text, module, sigma, i + 1)
        file = "%s_%d.png" % (name, i)
        cv2.imwrite(os.path.join(OUT, file), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        expected = text
        if name == "ean13":
            expected = text + str((10 - sum(int(d) * (3 if k % 2 else 1) for k, d in enumerate(text)) % 10) % 10)
        if name == "upca":
            expected = text + str((10 - sum(int(d) * (3 if k % 2 == 0 else 1) for k, d in enumerate(text)) % 10) % 10)
        rows.append("%s\t%s\t%s\t%.1f\t%.1f" % (file, name, expected, module, sigma))
    with open(os.path.join(OUT, "truth.tsv"), "w") as f:
        f.write("\n".join(rows) + "\n")


# --- QR and Micro QR ---------------------------------------------------------------------
# python3 make-deblur-fixtures.py qr [--check READBARCODES] [NAME ...]: blurred QR (versions 1-10 and
# 25, every level; Model 1 from the hand-built matrices of the QR decoder tests) and Micro QR (M1-M4)
# images with a JSON sidecar each (text, corners, sigma, seed; "model1" for Model 1). zint's
# --dump is the module truth; the symbol is drawn at 8 px a module, blurred, warped by a seeded
# homography (any rotation, up to 15 % perspective) down to 2-8 px a module, then given noise
# and JPEG loss. With --check only images that the engine reads with its deep analysis and
# does not read without it are kept.

QR_OUT = os.path.join(OUT, "qr")
SUPER = 8

# name, zint number, options, text, px a module, sigma (modules), degrees, perspective, motion px, jpeg quality
QR_CASES = [
    ("qr-v1-L", 58, ["--vers=1", "--secure=1"], "DEBLUR v1", 4.0, 0.55, 0, 0.0, 0, 0),
    ("qr-v1-M", 58, ["--vers=1", "--secure=2"], "v1 M 42", 3.0, 0.6, 11, 0.04, 0, 0),
    ("qr-v2-M", 58, ["--vers=2", "--secure=2"], "Korvath deblur v2", 4.0, 0.6, 7, 0.05, 0, 0),
    ("qr-v2-L", 58, ["--vers=2", "--secure=1"], "version two, level L", 3.0, 0.55, 0, 0.0, 0, 0),
    ("qr-v3-Q", 58, ["--vers=3", "--secure=3"], "BLURRED QR THREE", 3.5, 0.55, 185, 0.0, 0, 90),
    ("qr-v3-M", 58, ["--vers=3", "--secure=2"], "three at M", 3.0, 0.6, 0, 0.0, 0, 0),
    ("qr-v4-H", 58, ["--vers=4", "--secure=4"], "high level four", 4.0, 0.55, 93, 0.08, 0, 0),
    ("qr-v4-L", 58, ["--vers=4", "--secure=1"], "four low " * 5, 3.0, 0.5, 0, 0.0, 0, 0),
    ("qr-v5-L", 58, ["--vers=5", "--secure=1"], "version five, level L, some text", 3.0, 0.5, 0, 0.0, 2, 0),
    ("qr-v6-M", 58, ["--vers=6", "--secure=2"], "SIX-0123456789", 4.0, 0.55, 12, 0.1, 0, 85),
    ("qr-v7-Q", 58, ["--vers=7", "--secure=3"], "version seven with version blocks", 4.0, 0.5, 0, 0.0, 0, 0),
    ("qr-v8-H", 58, ["--vers=8", "--secure=4"], "eight", 5.0, 0.55, 271, 0.05, 0, 0),
    ("qr-v10-L", 58, ["--vers=10", "--secure=1"], "ten " * 12, 4.0, 0.5, 3, 0.0, 0, 0),
    ("qr-v25-M", 58, ["--vers=25", "--secure=2"], "twenty-five " * 30, 4.0, 0.45, 0, 0.0, 0, 0),
    ("qr-v2-L-px6", 58, ["--vers=2", "--secure=1"], "six pixels", 6.0, 0.65, 0, 0.0, 0, 0),
    ("qr-v3-M-px2", 58, ["--vers=3", "--secure=2"], "two pixels", 2.5, 0.5, 0, 0.0, 0, 0),
    ("mqr-m1", 97, ["--vers=1"], "12345", 5.0, 0.55, 0, 0.0, 0, 0),
    ("mqr-m2-L", 97, ["--vers=2", "--secure=1"], "MQR2L", 5.0, 0.55, 3, 0.05, 0, 0),
    ("mqr-m2-M", 97, ["--vers=2", "--secure=2"], "M2M", 4.0, 0.5, 0, 0.0, 0, 0),
    ("mqr-m3-L", 97, ["--vers=3", "--secure=1"], "MICRO M3", 4.0, 0.55, 90, 0.0, 0, 90),
    ("mqr-m3-M", 97, ["--vers=3", "--secure=2"], "M3 MED", 5.0, 0.6, 0, 0.05, 0, 0),
    ("mqr-m4-L", 97, ["--vers=4", "--secure=1"], "Micro QR M4 low", 4.0, 0.55, 180, 0.0, 0, 0),
    ("mqr-m4-M", 97, ["--vers=4", "--secure=2"], "MICRO M4 MED", 4.0, 0.5, 0, 0.0, 2, 0),
    ("mqr-m4-Q", 97, ["--vers=4", "--secure=3"], "M4 Q", 5.0, 0.6, 8, 0.08, 0, 0),
    ("mqr-m3-px3", 97, ["--vers=3", "--secure=1"], "3 PIXEL", 3.0, 0.5, 0, 0.0, 0, 0),
    ("mqr-m4-px3", 97, ["--vers=4", "--secure=1"], "M4 THREE PX", 3.0, 0.55, 20, 0.0, 0, 0),
    ("qr-v1-H", 58, ["--vers=1", "--secure=4"], "H1", 4.0, 0.55, 45, 0.0, 0, 0),
    ("qr-v2-Q", 58, ["--vers=2", "--secure=3"], "QUARTILE 2", 3.5, 0.55, 0, 0.06, 0, 0),
    ("qr-v3-L", 58, ["--vers=3", "--secure=1"], "version three low level text", 4.0, 0.55, 300, 0.0, 0, 80),
    ("qr-v4-M", 58, ["--vers=4", "--secure=2"], "four at medium level", 3.5, 0.55, 0, 0.0, 0, 0),
    ("qr-v5-Q", 58, ["--vers=5", "--secure=3"], "five at quartile", 4.0, 0.5, 60, 0.05, 0, 0),
    ("qr-v6-L", 58, ["--vers=6", "--secure=1"], "six low " * 8, 3.5, 0.5, 0, 0.0, 0, 0),
    ("qr-v8-M", 58, ["--vers=8", "--secure=2"], "eight medium " * 6, 4.0, 0.5, 0, 0.0, 0, 0),
    ("qr-v10-Q", 58, ["--vers=10", "--secure=3"], "ten quartile " * 6, 4.0, 0.5, 10, 0.0, 0, 0),
    ("mqr-m1-b", 97, ["--vers=1"], "987", 4.0, 0.55, 180, 0.0, 0, 0),
    ("mqr-m2-L-b", 97, ["--vers=2", "--secure=1"], "AB12", 3.5, 0.55, 30, 0.0, 0, 0),
    ("mqr-m3-M-b", 97, ["--vers=3", "--secure=2"], "M3 BLUR", 4.0, 0.55, 0, 0.0, 0, 0),
    ("mqr-m4-M-b", 97, ["--vers=4", "--secure=2"], "M4 MEDIUM B", 4.5, 0.5, 270, 0.05, 0, 0),
    # Model 1: zint draws none, so the matrices are the hand-built ones of the QR decoder tests
    # (zint number 0, the option names the matrix file in tests/data/qr/).
    ("qr-model1-v4-H", 0, ["model1_v4_H"], "Model 1 v4", 4.0, 0.6, 4, 0.03, 0, 0),
    ("qr-model1-v6-Q", 0, ["model1_v6_Q"], "Model 1, version 6, two blocks", 3.5, 0.55, 0, 0.0, 0, 0),
]


# Upright symbols kept whatever the other readers do: one whose sampled module matrix is checked
# against the dump, one whose version blocks are read.
SAMPLING_CASES = [("qr-v2-upright-sampling", 58, ["--vers=2", "--secure=2"], "sampled as dumped", 4.0, 0.5, 0, 0.0, 0, 0),
                  ("qr-v7-upright-version", 58, ["--vers=7", "--secure=1"], "version seven", 4.0, 0.4, 0, 0.0, 0, 0)]


def zint_dump(number, options, text):
    """The module matrix of zint's --dump (1 dark), or None when zint refuses the data."""
    out = subprocess.run(["zint", "-b", str(number), "--dump", "-d", text] + options, capture_output=True, text=True)
    if out.returncode != 0 or not out.stdout.strip():
        return None
    rows = [line.replace(" ", "") for line in out.stdout.split("\n") if line.strip()]
    n = len(rows)
    bits = [[int(b) for b in bin(int(r, 16))[2:].zfill(len(r) * 4)[:n]] for r in rows]
    return np.array(bits, np.uint8)


def model1_matrix(name, text):
    """A hand-built Model 1 matrix of the QR decoder tests (hex rows after "grid", 1 dark)."""
    with open(os.path.join(OUT, "..", "qr", name + ".txt")) as f:
        lines = [line.strip() for line in f]
    expect = [line for line in lines if line.startswith("expect ")][0][7:]
    if bytes.fromhex(expect).decode() != text:
        return None
    rows = [line.replace(" ", "") for line in lines[lines.index("grid") + 1:] if line]
    n = len(rows)
    return np.array([[int(b) for b in bin(int(r, 16))[2:].zfill(len(r) * 4)[:n]] for r in rows], np.uint8)


def render_2d(modules, quiet, px, sigma, degrees, perspective, motion, quality, seed):
    """The blurred, warped image and the symbol's corners in it (top-left, top-right,
    bottom-right, bottom-left)."""
    rng = np.random.default_rng(seed)
    page = np.pad(modules, quiet)
    big = cv2.resize(((1 - page) * 255).astype(np.float32), None, fx=SUPER, fy=SUPER, interpolation=cv2.INTER_NEAREST)
    big = cv2.GaussianBlur(big, (0, 0), sigma * SUPER)
    if motion:
        kernel = np.zeros((motion * SUPER, motion * SUPER), np.float32)
        kernel[motion * SUPER // 2, :] = 1.0 / (motion * SUPER)
        big = cv2.filter2D(big, -1, kernel, borderType=cv2.BORDER_REPLICATE)
    # Rectangular symbols (DataMatrix) keep their aspect; square ones render as before.
    side_y, side = page.shape[0] * SUPER, page.shape[1] * SUPER
    src = np.float32([[0, 0], [side, 0], [side, side_y], [0, side_y]])
    size = side * px / SUPER
    size_y = side_y * px / SUPER
    centre = size * 0.75
    a = np.deg2rad(degrees)
    rot = np.array([[np.cos(a), np.sin(a)], [-np.sin(a), np.cos(a)]])
    dst = []
    for x, y in [(0, 0), (size, 0), (size, size_y), (0, size_y)]:
        jitter = rng.uniform(-perspective, perspective, 2) * size
        p = rot @ (np.array([x, y]) - np.array([size, size_y]) / 2 + jitter) + centre
        dst.append(p)
    dst = np.float32(dst)
    canvas = int(round(size * 1.5))
    h = cv2.getPerspectiveTransform(src, dst)
    img = cv2.warpPerspective(big, h, (canvas, canvas), flags=cv2.INTER_AREA, borderValue=255)
    img = np.clip(img + rng.normal(0, 3, img.shape), 0, 255).astype(np.uint8)
    if quality:
        ok, data = cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, quality])
        img = cv2.imdecode(data, cv2.IMREAD_GRAYSCALE)
    q = quiet * SUPER
    inner = np.float32([[[q, q]], [[side - q, q]], [[side - q, side_y - q]], [[q, side_y - q]]])
    corners = cv2.perspectiveTransform(inner, h).reshape(-1, 2)
    return img, [[round(float(x), 1), round(float(y), 1)] for x, y in corners]


def engine_texts(exe, path, template=None):
    args = [exe, "--tsv"] + (["-t", template] if template else []) + [path]
    out = subprocess.run(args, capture_output=True, text=True).stdout
    return [line.split("\t")[2] for line in out.splitlines() if line.count("\t") >= 2]


def write_checked(path, text, quality, sigma, render, check, plain, name, deep=None):
    """Renders at sigma, with a check stepping it up and down until the engine reads the image
    only with its deep analysis (once at sigma without one); returns (sigma, corners) of the kept
    image, or None."""
    for sig in [sigma, sigma + 0.05, sigma + 0.1, sigma - 0.05, sigma + 0.15] if check else [sigma]:
        img, corners = render(sig)
        if quality:
            cv2.imwrite(path, img, [cv2.IMWRITE_JPEG_QUALITY, 100])
        else:
            cv2.imwrite(path, img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        if not check:
            return sig, corners
        with_deep = text in engine_texts(check, path, deep)
        without = text in engine_texts(check, path, plain)
        print("%-16s sigma %.2f deep %s  plain %s" % (name, sig, with_deep, without))
        if with_deep and not without:
            return sig, corners
        os.remove(path)
    return None


def no_deep_template(param="", top=""):
    """A template with every deblur mode of the default but the deep analysis; param adds keys to
    its image parameter, top to the document."""
    plain = os.path.join(tempfile.mkdtemp(), "no-deep.json")
    with open(plain, "w") as f:
        f.write('{"Version": "3.0", "ImageParameter": {"Name": "no-deep", "DeblurModes": ['
                '{"Mode": "DM_BASED_ON_LOC_BIN"}, {"Mode": "DM_THRESHOLD_BINARIZATION"}, '
                '{"Mode": "DM_DIRECT_BINARIZATION"}, {"Mode": "DM_SMOOTHING"}, {"Mode": "DM_GRAY_EQUALIZATION"}, '
                '{"Mode": "DM_MORPHING"}]' + param + '}' + top + '}\n')
    return plain


def write_fixture(out, name, modules, text, quiet, px, sigma, degrees, persp, motion, quality, seed, check, plain,
                  deep=None, extra=None):
    """Renders, and with check (the engine's sample reader) steps the blur up until only the deep
    analysis reads the image; writes the image, the module dump and the JSON sidecar."""
    import json
    file = name + (".jpg" if quality else ".png")
    kept = write_checked(os.path.join(out, file), text, quality, sigma,
                         lambda sig: render_2d(modules, quiet, px, sig, degrees, persp, motion, quality, seed),
                         check, plain, name, deep)
    if kept is None:
        # A case no longer kept leaves no sidecar or dump of an earlier run behind.
        for stale in (name + ".json", name + ".dump"):
            if os.path.exists(os.path.join(out, stale)):
                os.remove(os.path.join(out, stale))
        return
    sig, corners = kept
    np.savetxt(os.path.join(out, name + ".dump"), modules, fmt="%d", delimiter="")
    with open(os.path.join(out, name + ".json"), "w") as f:
        sidecar = {"file": file, "text": text, "corners": corners, "sigma": round(sig, 2), "px": px,
                   "degrees": degrees, "perspective": persp, "seed": seed}
        sidecar.update(extra or {})
        json.dump(sidecar, f, indent=1)
        f.write("\n")


# A Model 1 symbol is only read with Model 1 enabled in the template's QR format settings.
MODEL1_FORMAT = '"FormatSpecification": {"Name": "q", "BarcodeFormatIds": ["BF_QR_CODE"], "EnableQRCodeModel1": 1}'


def model1_templates():
    """(deep, plain) templates that enable Model 1, with and without the deep analysis."""
    deep = os.path.join(tempfile.mkdtemp(), "m1.json")
    with open(deep, "w") as f:
        f.write('{"Version": "3.0", %s, "ImageParameter": {"Name": "m1", "FormatSpecificationNameArray": ["q"]}}\n'
                % MODEL1_FORMAT)
    return deep, no_deep_template(', "FormatSpecificationNameArray": ["q"]', ', ' + MODEL1_FORMAT)


def main_2d(check, names):
    os.makedirs(QR_OUT, exist_ok=True)
    plain = no_deep_template() if check else None
    m1_deep, m1_plain = model1_templates() if check else (None, None)
    for k, (name, number, options, text, px, sigma, degrees, persp, motion, quality) in enumerate(QR_CASES + SAMPLING_CASES):
        if names and name not in names:
            continue
        upright = [c[0] for c in SAMPLING_CASES]
        model1 = number == 0
        modules = model1_matrix(options[0], text) if model1 else zint_dump(number, options, text)
        if modules is None:
            print("no module matrix for", name)
            continue
        seed = 6400 + upright.index(name) if name in upright else 6500 + k
        write_fixture(QR_OUT, name, modules, text, 2 if number == 97 else 4, px, sigma, degrees, persp, motion, quality,
                      seed, None if name in upright else check, m1_plain if model1 else plain,
                      m1_deep if model1 else None, {"model1": True} if model1 else None)


# --- DataMatrix ----------------------------------------------------------------------------
# python3 make-deblur-fixtures.py datamatrix [--check READBARCODES] [--ecc000 FILE]: blurred
# DataMatrix ECC 200 (square 10 to 144, rectangular, DMRE, GS1) under the same blur, warp and
# noise as the QR images, into tests/data/deblur/datamatrix/ with a JSON sidecar and the module
# dump each. --ecc000 FILE adds the ECC 000-140 symbols that scripts/make-ecc000-fixtures.cpp
# prints (the test tree's encoder; no other generator makes them).

DM_OUT = os.path.join(OUT, "datamatrix")

# name, zint options, text, px a module, sigma (modules), degrees, perspective, motion px, jpeg quality
DM_CASES = [
    ("dm-10", ["--vers=1"], "12345", 5.0, 0.55, 0, 0.0, 0, 0),
    ("dm-12", ["--vers=2"], "DM12", 4.0, 0.55, 8, 0.03, 0, 0),
    ("dm-14", ["--vers=3"], "Deblur14", 4.0, 0.5, 0, 0.0, 0, 0),
    ("dm-16", ["--vers=4"], "SIXTEEN 16", 4.0, 0.55, 20, 0.04, 0, 0),
    ("dm-18", ["--vers=5"], "eighteen modules", 3.5, 0.55, 0, 0.0, 0, 0),
    ("dm-20", ["--vers=6"], "twenty square DM", 4.0, 0.55, 95, 0.0, 0, 0),
    ("dm-22", ["--vers=7"], "Korvath DataMatrix 22", 3.5, 0.55, 0, 0.05, 0, 0),
    ("dm-24", ["--vers=8"], "twenty-four by twenty-four", 4.0, 0.55, 183, 0.0, 0, 0),
    ("dm-26", ["--vers=9"], "twenty six " * 3, 3.5, 0.55, 0, 0.0, 0, 85),
    ("dm-32", ["--vers=10"], "four data regions " * 3, 4.0, 0.55, 0, 0.0, 0, 0),
    ("dm-36", ["--vers=11"], "thirty-six square " * 4, 4.0, 0.55, 10, 0.03, 0, 0),
    ("dm-40", ["--vers=12"], "forty modules " * 6, 4.0, 0.55, 0, 0.0, 0, 0),
    ("dm-44", ["--vers=13"], "forty-four " * 9, 4.0, 0.5, 0, 0.0, 0, 0),
    ("dm-52", ["--vers=15"], "fifty-two " * 14, 4.0, 0.5, 0, 0.0, 0, 0),
    ("dm-64", ["--vers=16"], "sixty-four regions " * 12, 4.0, 0.5, 0, 0.0, 0, 0),
    ("dm-88", ["--vers=19"], "eighty-eight " * 30, 4.0, 0.5, 0, 0.0, 0, 0),
    ("dm-144", ["--vers=24"], "one four four " * 100, 3.0, 0.5, 0, 0.0, 0, 0),
    ("dm-8x18", ["--vers=25"], "RECT", 4.0, 0.55, 0, 0.0, 0, 0),
    ("dm-12x26", ["--vers=27"], "rect 12 by 26", 4.0, 0.55, 5, 0.0, 0, 0),
    ("dm-16x36", ["--vers=29"], "sixteen by thirty-six", 4.0, 0.55, 0, 0.0, 0, 0),
    ("dm-16x48", ["--vers=30"], "sixteen by forty-eight modules", 4.0, 0.55, 0, 0.0, 0, 0),
    ("dmre-8x48", ["--dmre", "--vers=31"], "DMRE 8x48", 4.0, 0.55, 0, 0.0, 0, 0),
    ("dmre-12x64", ["--dmre", "--vers=37"], "DMRE twelve by 64", 4.0, 0.55, 0, 0.0, 0, 0),
    ("dmre-24x64", ["--dmre", "--vers=45"], "DMRE twenty-four by sixty-four " * 2, 4.0, 0.55, 0, 0.0, 0, 0),
    ("dm-gs1-20", ["--gs1", "--vers=6"], "[01]09501101530003[17]261231", 4.0, 0.55, 0, 0.0, 0, 0),
]


def zint_dump_dm(options, text):
    """The module matrix of a DataMatrix from zint's --dump: the width from the top clock row."""
    out = subprocess.run(["zint", "-b", "71", "--dump", "-d", text] + options, capture_output=True, text=True)
    if out.returncode != 0 or not out.stdout.strip():
        return None
    rows = [line.replace(" ", "") for line in out.stdout.split("\n") if line.strip()]
    bits = [[int(b) for b in bin(int(r, 16))[2:].zfill(len(r) * 4)] for r in rows]
    width = max(i for i, b in enumerate(bits[0]) if b) + 2
    return np.array([r[:width] for r in bits], np.uint8)


def ecc000_symbols(path):
    """(name, text, grid) of each symbol printed by make-ecc000-fixtures."""
    lines = open(path).read().splitlines()
    i = 0
    while i < len(lines):
        name, text, level, size = lines[i].split("\t")[:4]
        size = int(size)
        grid = np.array([[int(c) for c in row] for row in lines[i + 1:i + 1 + size]], np.uint8)
        i += 1 + size
        yield name, text, grid


def main_dm(check, ecc000):
    os.makedirs(DM_OUT, exist_ok=True)
    plain = None
    if check:
        plain = no_deep_template(', "FormatSpecificationNameArray": ["dm"]',
                                 ', "FormatSpecification": {"Name": "dm", "BarcodeFormatIds": ["BF_ALL"], '
                                 '"EnableDataMatrixECC000-140": 1}')
    cases = [(name, zint_dump_dm(options, text), text, px, sigma, deg, persp, motion, quality)
             for name, options, text, px, sigma, deg, persp, motion, quality in DM_CASES]
    if ecc000:
        for k, (name, text, grid) in enumerate(ecc000_symbols(ecc000)):
            cases.append(("dm-" + name, grid, text, 4.0, 0.5 + 0.05 * (k % 3), 7 * k, 0.0, 0, 0))
    for k, (name, modules, text, px, sigma, degrees, persp, motion, quality) in enumerate(cases):
        if modules is None:
            print("zint refused", name)
            continue
        write_fixture(DM_OUT, name, modules, text, 3, px, sigma, degrees, persp, motion, quality, 6600 + k, check, plain)


# python3 make-deblur-fixtures.py datamatrix-heavy [--check READBARCODES]: blur of 0.65 to 0.8
# module, which merges the clock tracks' modules (both tracks undecided in the binary image), into
# deblur/datamatrix-heavy; same sidecars and dumps.
DM_HEAVY_OUT = os.path.join(OUT, "datamatrix-heavy")
DM_HEAVY_CASES = [
    ("dmh-12x26", ["--vers=27"], "HCVP2MHV9E", 4.0, 0.75, 0, 0.0, 0, 0),
    ("dmh-16x36", ["--vers=29"], "21B68AA0D3 heavy", 4.0, 0.75, 0, 0.0, 0, 0),
    ("dmh-14", ["--vers=3"], "Heavy 14", 4.0, 0.7, 0, 0.0, 0, 0),
    ("dmh-18", ["--vers=5"], "heavy eighteen", 4.0, 0.7, 0, 0.0, 0, 0),
    ("dmh-22", ["--vers=7"], ".BcGxTyr0krIwpyrqN5m", 4.0, 0.75, 0, 0.0, 0, 0),
    ("dmh-26x40", ["--dmre", "--vers=50"], "BE7NNK4U3MYTK4", 4.0, 0.7, 0, 0.0, 0, 0),
]


def main_dm_heavy(check):
    os.makedirs(DM_HEAVY_OUT, exist_ok=True)
    plain = no_deep_template() if check else None
    for k, (name, options, text, px, sigma, degrees, persp, motion, quality) in enumerate(DM_HEAVY_CASES):
        modules = zint_dump_dm(options, text)
        if modules is None:
            print("zint refused", name)
            continue
        write_fixture(DM_HEAVY_OUT, name, modules, text, 3, px, sigma, degrees, persp, motion, quality, 6800 + k,
                      check, plain)


# --- Aztec -------------------------------------------------------------------------------
# python3 make-deblur-fixtures.py aztec [--check READBARCODES]: blurred compact (1-4 layers) and
# full-range Aztec symbols, some mirrored by flipping the module matrix, rendered like the QR
# images. The JSON sidecar adds the bull's-eye corners (the finder's outer dark ring, top-left,
# top-right, bottom-right, bottom-left), which the deblur starts from.

AZTEC_OUT = os.path.join(OUT, "aztec")

# name, zint --vers (1-4 compact, 5-36 full range), text, px a module, sigma, degrees, perspective,
# motion px, jpeg quality, mirrored
AZTEC_CASES = [
    ("az-c1", 1, "AZ1", 5.0, 0.50, 0, 0.0, 0, 0, False),
    ("az-c2", 2, "Aztec two", 4.5, 0.50, 20, 0.04, 0, 0, False),
    ("az-c3", 3, "Compact three layers", 4.0, 0.50, 180, 0.0, 0, 0, False),
    ("az-c4", 4, "Compact four layers of text", 4.0, 0.55, 75, 0.05, 0, 0, False),
    ("az-c2-mirror", 2, "MIRROR C2", 4.5, 0.50, 0, 0.0, 0, 0, True),
    ("az-f1", 5, "full one", 5.0, 0.50, 0, 0.0, 0, 0, False),
    ("az-f3", 7, "full range with three layers", 4.0, 0.55, 270, 0.03, 0, 0, False),
    ("az-f5", 9, "full range five " * 3, 4.0, 0.6, 10, 0.0, 0, 0, False),
    ("az-f8", 12, "eight layers " * 8, 4.0, 0.6, 0, 0.0, 0, 0, False),
    ("az-f12", 16, "twelve layers " * 14, 4.0, 0.55, 90, 0.0, 0, 0, False),
    ("az-f4-mirror", 8, "MIRRORED FULL RANGE", 4.0, 0.50, 45, 0.0, 0, 0, True),
    ("az-f2-jpeg", 6, "jpeg two", 4.5, 0.50, 0, 0.05, 0, 85, False),
]


# python3 make-deblur-fixtures.py aztec-heavy [--check READBARCODES]: blur of 0.6 to 0.85 module,
# which merges the bull's-eye rings into grey (no ring contour in the binary image), into
# deblur/aztec-heavy; same sidecars.
AZTEC_HEAVY_OUT = os.path.join(OUT, "aztec-heavy")
AZTEC_HEAVY_CASES = [
    ("azh-c2", 2, "Heavy blur compact", 3.0, 0.65, 0, 0.0, 0, 0, False),
    ("azh-c3", 3, "Heavy blur compact 3 layers", 3.0, 0.75, 0, 0.0, 0, 0, False),
    ("azh-c4-mirror", 4, "Mirrored heavy blur compact four", 4.0, 0.7, 0, 0.0, 0, 0, True),
    ("azh-f5", 9, "Heavy blur, full range of five layers", 3.0, 0.7, 0, 0.0, 0, 0, False),
    ("azh-f3", 7, "Full range three layers blurred", 3.5, 0.8, 0, 0.0, 0, 0, False),
    ("azh-f2-tilt", 6, "tilted full range", 4.0, 0.65, 3, 0.01, 0, 0, False),
]


def main_aztec(check, heavy=False):
    import json
    out = AZTEC_HEAVY_OUT if heavy else AZTEC_OUT
    os.makedirs(out, exist_ok=True)
    plain = no_deep_template() if check else None
    for k, (name, vers, text, px, sigma, degrees, persp, motion, quality, mirror) in enumerate(
            AZTEC_HEAVY_CASES if heavy else AZTEC_CASES):
        modules = zint_dump(92, ["--vers=%d" % vers], text)
        if modules is None:
            print("zint refused", name)
            continue
        if mirror:
            modules = np.ascontiguousarray(np.fliplr(modules))
        seed = (6700 if heavy else 6600) + k
        quiet = 3
        file = name + (".jpg" if quality else ".png")
        path = os.path.join(out, file)
        kept = write_checked(path, text, quality, sigma,
                             lambda sig: render_2d(modules, quiet, px, sig, degrees, persp, motion, quality, seed),
                             check, plain, name)
        if kept is None:
            continue
        sig, corners = kept
        # The bull's eye in module units of the symbol, mapped like its corners.
        n = modules.shape[0]
        half = 6.5 if vers > 4 else 4.5
        square = np.float32([[0, 0], [n, 0], [n, n], [0, n]])
        h = cv2.getPerspectiveTransform(square, np.float32(corners))
        ring = np.float32([[[n / 2 - half, n / 2 - half]], [[n / 2 + half, n / 2 - half]],
                           [[n / 2 + half, n / 2 + half]], [[n / 2 - half, n / 2 + half]]])
        bullseye = cv2.perspectiveTransform(ring, h).reshape(-1, 2)
        np.savetxt(os.path.join(out, name + ".dump"), modules, fmt="%d", delimiter="")
        with open(os.path.join(out, name + ".json"), "w") as f:
            json.dump({"file": file, "text": text, "corners": corners,
                       "bullseye": [[round(float(x), 1), round(float(y), 1)] for x, y in bullseye],
                       "compact": vers <= 4, "layers": vers if vers <= 4 else vers - 4, "mirrored": mirror,
                       "sigma": round(sig, 2), "px": px, "degrees": degrees, "perspective": persp, "seed": seed},
                      f, indent=1)
            f.write("\n")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "micropdf417":
        os.makedirs(OUT, exist_ok=True)
        sys.exit(write_micropdf417())
    if len(sys.argv) > 1 and sys.argv[1] == "datamatrix":
        opts = sys.argv[2:]
        sys.exit(main_dm(opts[opts.index("--check") + 1] if "--check" in opts else None,
                         opts[opts.index("--ecc000") + 1] if "--ecc000" in opts else None))
    if len(sys.argv) > 1 and sys.argv[1] == "datamatrix-heavy":
        sys.exit(main_dm_heavy(sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--check" else None))
    if len(sys.argv) > 1 and sys.argv[1] in ("aztec", "aztec-heavy"):
        sys.exit(main_aztec(sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--check" else None,
                            sys.argv[1] == "aztec-heavy"))
    if len(sys.argv) > 1 and sys.argv[1] == "qr":
        # qr [--check EXE] [NAME ...]: NAMEs limit the run to those fixtures.
        check = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--check" else None
        sys.exit(main_2d(check, sys.argv[4 if check else 2:]))
    sys.exit(main())
