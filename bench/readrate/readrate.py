#!/usr/bin/env python3
"""Read-rate benchmark: the engine beside zxing-cpp and ZBar on one generated corpus.

Builds (once, under the build folder, never in the source tree) a corpus of every symbology
zint can make that the engine reads, each under the conditions clean, module 1.5 px,
rotation 30 degrees, perspective, Gaussian blur, heavy blur (0.75 module and noise), noise, low contrast,
JPEG quality 30, uneven light, a busy background, a thresholded 1-bit PNG, a 4 px strip (1D), no quiet
zone, a keystone (far edge at 50 %) and stacked rows (1D: three shifted rows 11 px high, read by the
direct scan as stacked rows); runs `ReadBarcodes --tsv --time` over it, and on the same images
zxing-cpp (python3-zxing-cpp in-process, else ZXingReader) and ZBar (zbarimg); prints one
table per symbology with a row per condition: read rate and median milliseconds per reader,
then one summary table with a row per symbology over all conditions and the total.

    python3 bench/readrate/readrate.py [--build DIR] [--samples N] [--only NAME,...] [--instructions N]

See README.md beside this file.
"""
import argparse
import os
import re
import random
import shutil
import statistics
import subprocess
import sys
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

try:
    import cv2
    import numpy as np
except ImportError:
    # The Debian OpenCV module belongs to the system interpreter; a python3 of its own on the
    # PATH (pyenv, venv) does not see it.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    sys.exit("readrate: needs python3-opencv (bash scripts/install-deps.sh --bench)")

def run_dmtx(cells, blank):
    """libdmtx (Debian dmtx-utils): one process an image, at most 2 s each, its start-up taken off."""
    if shutil.which("dmtxread") is None:
        return None, None, "libdmtx"
    command = ["dmtxread", "-n", "-N1", "-m", "2000"]
    base = median_startup(command, blank)
    texts, times = {}, {}
    for paths in cells:
        for p in paths:
            t = time.perf_counter()
            out = subprocess.run(command + [p], capture_output=True, text=True, errors="replace").stdout
            times[p] = max(0.0, (time.perf_counter() - t) * 1000 - base)
            texts[p] = [line for line in out.splitlines() if line]
    return texts, times, "libdmtx*"


CONDITIONS = ["clean", "module-1.5px", "rotate-30", "perspective", "blur", "heavy-blur", "noise", "low-contrast",
              "jpeg-30", "uneven-light", "busy-background", "1-bit", "strip-4px", "no-quiet-zone", "keystone-50%", "stacked-rows"]

# Gaussian blur of a 2D symbol by sigma in modules, drawn per image from the bucket (2D only).
BLUR_BUCKETS = {"blur-0.3-0.6m": (0.3, 0.6), "blur-0.6-0.9m": (0.6, 0.9), "blur-0.9-1.2m": (0.9, 1.2)}
CONDITIONS += list(BLUR_BUCKETS)
# Dot-peened DataMatrix only: round dots of 0.5 to 0.9 of the pitch, grey 60 on 200, with a 40 %
# light gradient, noise, blur, jitter, ring dots and a slight tilt; raw, and grey-eroded (a 3 x 3
# grey erosion that swells the dots until neighbours touch).
DOTPEEN_CONDITIONS = ["dpm-raw", "dpm-grey-eroded"]
CONDITIONS += DOTPEEN_CONDITIONS

# A DataMatrix label wrapped round a bottle of the radius (in modules) and seen a little from
# above: a label column at arc length x from the axis lands at R sin(x / R), its rows bow by
# R (1 - cos(x / R)). Only the symbologies listed get these conditions.
CYLINDER_RADII = {"cylinder-r40": 40, "cylinder-r30": 30, "cylinder-r24": 24}
CYLINDER_SYMBOLOGIES = {"datamatrix"}
CONDITIONS += list(CYLINDER_RADII)
# QR on the bottles too. A wrinkled QR or DataMatrix: the print moved by a sum of four displacement
# waves of 0.6 to 1.6 wavelengths across the image, random directions and phases, up to 0.45
# module each; QR at the 2D module size, DataMatrix at 6 px a module. The cylinder symbologies only.
CYLINDER_SYMBOLOGIES.add("qr")
WRINKLE_CONDITIONS = ["wrinkle"]
CONDITIONS += WRINKLE_CONDITIONS


def wrinkle_seed(name, base, r):
    # QR draws its seed from the shared generator as it always did; DataMatrix takes it from the
    # symbol itself, so that every other image of the corpus stays as it was.
    return r.randint(0, 1 << 30) if name == "qr" else random.Random(zlib.crc32(base.tobytes())).randint(0, 1 << 30)


def wrinkle(img, module, seed):
    h, w = img.shape
    rng = np.random.default_rng(seed)
    v, u = np.mgrid[0:h, 0:w].astype(np.float32)
    dx = np.zeros((h, w), np.float32)
    dy = np.zeros((h, w), np.float32)
    for _ in range(4):
        angle, cycles, phase = rng.uniform(0, 2 * np.pi), rng.uniform(0.6, 1.6), rng.uniform(0, 2 * np.pi)
        ax, ay = rng.uniform(-0.45, 0.45, 2) * module
        t = 2 * np.pi * cycles * (u * np.cos(angle) + v * np.sin(angle)) / max(w, h) + phase
        dx += ax * np.sin(t)
        dy += ay * np.sin(t)
    return cv2.remap(img, u - dx, v - dy, cv2.INTER_LINEAR, borderValue=255)
# A QR or DataMatrix label seen through a smooth random displacement field (a lattice of 2 to 4
# cells of random shifts of up to 0.7 to 0.9 modules, interpolated bicubically), so that
# neighbouring modules move differently; 5 px modules. Only the symbologies listed get it.
LOCAL_DISTORTION = "local-distortion"
LOCAL_SYMBOLOGIES = {"qr", "datamatrix"}
CONDITIONS.append(LOCAL_DISTORTION)
# Aztec on the bottles and under the local distortion too, beside the other readers.
CYLINDER_SYMBOLOGIES.add("aztec")
LOCAL_SYMBOLOGIES.add("aztec")
# Symbologies drawn only clean and under the blur buckets: the symbol sizes the other rows lack.
BLUR_ROW_SYMBOLOGIES = {"datamatrix-dmre", "aztec-full"}
BLUR_ROW_CONDITIONS = ["clean"] + list(BLUR_BUCKETS)
# DotCode only: a blur of 0.6 of a whole DotCode module (two drawing cells), noise sigma 4 seeded
# from the symbol so that the other conditions draw as before.
HEAVY_BLUR_DOT = "heavy-blur-dot"
CONDITIONS.append(HEAVY_BLUR_DOT)


def digits(r, n):
    return "".join(r.choice("0123456789") for _ in range(n))


def alnum(r, n):
    return "".join(r.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") for _ in range(n))


def text(r, n):
    return "".join(r.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -.") for _ in range(n)).strip() or "X"


def gs1_gtin(r):
    body = digits(r, 13)
    total = sum(int(d) * (3 if i % 2 == 0 else 1) for i, d in enumerate(reversed(body)))
    return "[01]" + body + str((10 - total % 10) % 10)


def ean13(r):
    body = digits(r, 12)
    total = sum(int(d) * (3 if i % 2 else 1) for i, d in enumerate(body))
    return body + str((10 - total % 10) % 10)


# name, zint barcode number, extra zint options, data maker, 2D (module px of the clean image);
# a composite's data is its linear symbol's data, "|" and the component's.
SYMBOLOGIES = [
    ("code39", 8, [], lambda r: alnum(r, 8), False),
    ("code93", 25, [], lambda r: alnum(r, 8), False),
    ("code128", 20, [], lambda r: text(r, 10), False),
    ("codabar", 18, [], lambda r: "A" + digits(r, 8) + "B", False),
    ("code11", 1, [], lambda r: digits(r, 8), False),
    ("itf", 3, [], lambda r: digits(r, 10), False),
    ("itf14", 89, [], lambda r: digits(r, 13), False),
    ("industrial-2of5", 7, [], lambda r: digits(r, 8), False),
    ("ean13", 13, [], lambda r: digits(r, 12), False),
    ("ean8", 13, [], lambda r: digits(r, 7), False),
    ("upca", 34, [], lambda r: digits(r, 11), False),
    ("upce", 37, [], lambda r: "0" + digits(r, 6), False),
    # One modulo-10 check digit: what a reader checks by default.
    ("msi", 47, ["--vers=1"], lambda r: digits(r, 8), False),
    ("pharmacode", 51, [], lambda r: str(r.randint(3, 131070)), False),
    # Not a zint symbology: drawn from its published bar patterns (barcode number 0).
    ("patchcode", 0, [], lambda r: r.choice(sorted(PATCH_BARS)), False),
    ("databar", 29, [], lambda r: digits(r, 13), False),
    ("databar-limited", 30, [], lambda r: "0" + digits(r, 12), False),
    ("databar-expanded", 31, [], lambda r: gs1_gtin(r) + "[10]" + alnum(r, 6), False),
    ("databar-stacked", 79, [], lambda r: digits(r, 13), False),
    ("databar-stackedomni", 80, [], lambda r: digits(r, 13), False),
    ("databar-expstacked", 81, ["--cols=2"], lambda r: gs1_gtin(r) + "[10]" + alnum(r, 6), False),
    ("gs1-composite", 130, ["--mode=2"], lambda r: ean13(r) + "|[99]" + alnum(r, 8), False),
    ("pdf417", 55, [], lambda r: text(r, 30), True),
    ("micropdf417", 84, [], lambda r: text(r, 12), True),
    ("qr", 58, [], lambda r: text(r, 30), True),
    ("microqr", 97, [], lambda r: alnum(r, 8), True),
    ("microqr-m1", 97, ["--vers=1"], lambda r: digits(r, 5), True),
    ("datamatrix", 71, ["--square"], lambda r: text(r, 20), True),
    ("datamatrix-rect", 71, [], lambda r: alnum(r, 10), True),
    ("aztec", 92, [], lambda r: text(r, 24), True),
    # DataMatrix Rectangular Extension (26 x 40, two data regions) and a full-range Aztec of 5 layers
    # (37 x 37, reference grid lines inside): clean and the blur buckets only (BLUR_ROW_SYMBOLOGIES).
    ("datamatrix-dmre", 71, ["--dmre", "--vers=46"], lambda r: alnum(r, 14), True),
    ("aztec-full", 92, ["--vers=9"], lambda r: text(r, 24), True),
    ("maxicode", 57, ["--mode=4"], lambda r: alnum(r, 20), True),
    ("dotcode", 115, [], lambda r: alnum(r, 10), True),
    # DataMatrix drawn in separate dots, as peened on parts.
    ("datamatrix-dotty", 71, ["--square"], lambda r: alnum(r, 12), True),
    # Dot-peened DataMatrix under the marking flaws of DOTPEEN_CONDITIONS only.
    ("datamatrix-dotpeen", 71, ["--square"], lambda r: alnum(r, 12), True),
    ("postnet", 40, [], lambda r: digits(r, 11), False),
    ("planet", 82, [], lambda r: digits(r, 11), False),
    ("usps-imb", 85, [], lambda r: digits(r, 20), False),
    ("auspost", 63, [], lambda r: digits(r, 8), False),
    ("rm4scc", 70, [], lambda r: alnum(r, 8), False),
    ("pharmacode-two", 53, [], lambda r: str(r.randint(4, 64570080)), False),
]


# Patch Code bars by name, in modules (wide 5, narrow 2; the three spaces narrow).
PATCH_BARS = {"Patch 1": "5522", "Patch 2": "5225", "Patch 3": "5252", "Patch 4": "2552",
              "Patch T": "2525", "Patch 6": "2255"}


def patch_modules(name):
    """A patch at one pixel per module, 60 modules tall, at the left edge of a 200-module sheet:
    within the 20 % margin that the reader searches."""
    image = np.full((60, 200), 255, np.uint8)
    x = 0
    for bar in PATCH_BARS[name]:
        image[:, x:x + int(bar)] = 0
        x += int(bar) + 2
    return image


def zint_modules(path_tmp, barcode, options, data):
    png = os.path.join(path_tmp, "z.png")
    txt = os.path.join(path_tmp, "z.txt")
    if "|" in data:
        primary, data = data.split("|", 1)
        options = options + ["--primary=" + primary]
    with open(txt, "w") as f:
        f.write(data)
    mode = ["--gs1"] if data.startswith("[") and barcode < 130 else []
    done = subprocess.run(["zint", "-b", str(barcode), "--scale=0.5", "--notext", "-o", png, "-i", txt] + mode + options,
                          capture_output=True)
    if done.returncode not in (0, 2) or not os.path.exists(png):  # 2: warning only
        return None
    image = cv2.imread(png, cv2.IMREAD_GRAYSCALE)
    os.remove(png)
    return image


# Symbologies drawn as separate round dots (0.8 of a module) instead of square modules.
DOTTY = {"dotcode", "datamatrix-dotty"}


def render(base, module, quiet, dotty=False):
    h, w = base.shape
    if dotty and module >= 2:
        img = np.full((int(round(h * module)), int(round(w * module))), 255, np.uint8)
        for y, x in zip(*np.nonzero(base < 128)):
            centre = (int(round((x + 0.5) * module * 16)), int(round((y + 0.5) * module * 16)))
            cv2.circle(img, centre, int(round(0.4 * module * 16)), 0, -1, cv2.LINE_AA, 4)
        return cv2.copyMakeBorder(img, quiet, quiet, quiet, quiet, cv2.BORDER_CONSTANT, value=255)
    scaled = cv2.resize(base, (max(1, int(round(w * module))), max(1, int(round(h * module)))),
                        interpolation=cv2.INTER_AREA if module < 2 else cv2.INTER_NEAREST)
    return cv2.copyMakeBorder(scaled, quiet, quiet, quiet, quiet, cv2.BORDER_CONSTANT, value=255)


def rotated(img, degrees):
    """The image turned by the angle (counter-clockwise) on a white canvas that holds it."""
    h, w = img.shape
    m = cv2.getRotationMatrix2D((w / 2, h / 2), degrees, 1.0)
    cos, sin = abs(m[0, 0]), abs(m[0, 1])
    nw, nh = int(h * sin + w * cos), int(h * cos + w * sin)
    m[0, 2] += nw / 2 - w / 2
    m[1, 2] += nh / 2 - h / 2
    return cv2.warpAffine(img, m, (nw, nh), flags=cv2.INTER_LINEAR, borderValue=255)


def keystoned(img, far=0.5, shift=0.0):
    """The far (top) edge shortened to `far` of the near edge (half by default), as a label
    photographed at a slant; `shift` moves the far edge sideways by that share of its inset."""
    h, w = img.shape
    src = np.float32([[0, 0], [w, 0], [w, h], [0, h]])
    left = (1.0 - far) / 2.0 * (1.0 + shift) * w
    dst = np.float32([[left, 0], [left + far * w, 0], [w, h], [0, h]])
    return cv2.warpPerspective(img, cv2.getPerspectiveTransform(src, dst), (w, h), flags=cv2.INTER_LINEAR,
                               borderValue=255)


def stacked_rows(base, module):
    """Three copies of one row across the bars, 11 px high with 2 px between them, shifted
    against each other by a few modules: a stacked label whose rows each read alone."""
    row = base[base.shape[0] // 2:base.shape[0] // 2 + 1, :]
    strip = cv2.resize(row, (int(round(row.shape[1] * module)), 11), interpolation=cv2.INTER_NEAREST)
    h, w = strip.shape
    shifts = [0, int(5 * module), int(2 * module)]
    page = np.full((3 * h + 4, w + max(shifts)), 255, np.uint8)
    for k, dx in enumerate(shifts):
        page[k * (h + 2):k * (h + 2) + h, dx:dx + w] = strip
    return cv2.copyMakeBorder(page, 24, 24, 24, 24, cv2.BORDER_CONSTANT, value=255)


def cylinder(img, module, radius):
    h, w = img.shape
    R = radius * module
    cx = w / 2.0
    out_h = h + int(R * (1 - np.cos(min(w / 2.0 / R, 1.5)))) + 2
    v, u = np.mgrid[0:out_h, 0:w].astype(np.float32)
    a = np.arcsin(np.clip((u - cx) / R, -0.999, 0.999))
    mapx = (cx + R * a).astype(np.float32)
    mapy = (v - R * (1 - np.cos(a))).astype(np.float32)
    return cv2.remap(img, mapx, mapy, cv2.INTER_LINEAR, borderValue=255)


def local_distortion(img, module, base):
    # Drawn from the symbol itself, so that the shared generator and the other images stay as they were.
    r = random.Random(zlib.crc32(base.tobytes()))
    rng = np.random.default_rng(r.randint(0, 1 << 30))
    h, w = img.shape
    cells = r.randint(2, 4)
    amplitude = r.uniform(0.7, 0.9) * module
    lattice = rng.uniform(-1.0, 1.0, (2, cells + 1, cells + 1)).astype(np.float32)
    dx, dy = [cv2.resize(lattice[i], (w, h), interpolation=cv2.INTER_CUBIC) * amplitude for i in range(2)]
    v, u = np.mgrid[0:h, 0:w].astype(np.float32)
    out = cv2.remap(img, u + dx, v + dy, cv2.INTER_LINEAR, borderValue=255)
    return cv2.GaussianBlur(out, (3, 3), 0.7)


def dotpeen_image(base, r, eroded):
    """A dot-peened rendering of the module grid (see DOTPEEN_CONDITIONS)."""
    rng = np.random.default_rng(r.randint(0, 1 << 30))
    pitch, fraction, quiet, scale = r.uniform(7.0, 10.0), r.uniform(0.5, 0.9), 24, 4
    h, w = base.shape
    size = (int(w * pitch) + 2 * quiet, int(h * pitch) + 2 * quiet)
    canvas = np.full((size[1] * scale, size[0] * scale), 200, np.uint8)
    ring = r.random() < 0.3
    for y, x in zip(*np.nonzero(base < 128)):
        dx, dy = rng.uniform(-0.08, 0.08, 2)
        centre = (int(round((quiet + (x + 0.5 + dx) * pitch) * scale)), int(round((quiet + (y + 0.5 + dy) * pitch) * scale)))
        cv2.circle(canvas, centre, int(round(fraction * pitch * scale / 2)), 60, -1, cv2.LINE_AA)
        if ring:
            cv2.circle(canvas, centre, int(round(0.2 * fraction * pitch * scale)), 150, -1, cv2.LINE_AA)
    img = cv2.resize(canvas, size, interpolation=cv2.INTER_AREA).astype(np.float32)
    sw, sh = size
    src = np.float32([[0, 0], [sw, 0], [sw, sh], [0, sh]])
    dst = np.float32([[0.02 * sw, 0.01 * sh], [0.99 * sw, 0.03 * sh], [sw, sh], [0.01 * sw, 0.98 * sh]])
    img = cv2.warpPerspective(img, cv2.getPerspectiveTransform(src, dst), size, flags=cv2.INTER_LINEAR,
                              borderValue=200)
    img *= np.linspace(0.6, 1.0, sw, dtype=np.float32)[None, :]
    img = cv2.GaussianBlur(img + rng.normal(0, 8, img.shape).astype(np.float32), (0, 0), 1.0)
    img = np.clip(img, 0, 255).astype(np.uint8)
    if eroded:
        img = cv2.erode(img, np.ones((3, 3), np.uint8))
    return img


def condition_image(base, cond, is2d, r, dotty=False, name=None):
    """The image of one condition and its file extension; None for a condition that does not
    apply to the symbology (a 4 px strip of a 2D code)."""
    if name in BLUR_ROW_SYMBOLOGIES and cond not in BLUR_ROW_CONDITIONS:
        return None, None
    if cond == HEAVY_BLUR_DOT:
        if name != "dotcode":
            return None, None
        # zint's DotCode drawing has a cell a half module: the blur is in whole modules.
        img = cv2.GaussianBlur(render(base, 5.0, 24, dotty).astype(np.float32), (0, 0), 0.6 * 2 * 5.0)
        noise = np.random.default_rng(zlib.crc32(base.tobytes())).normal(0, 4, img.shape)
        return np.clip(img + noise, 0, 255).astype(np.uint8), ".png"
    dotpeen = name == "datamatrix-dotpeen"
    if dotpeen != (cond in DOTPEEN_CONDITIONS):
        return None, None
    if dotpeen:
        return dotpeen_image(base, r, cond == "dpm-grey-eroded"), ".png"
    # Dots need room: at 3 px a module the discs of a dotted DataMatrix run into each other.
    module = 5.0 if dotty else 3.0 if is2d else 2.0
    if cond in CYLINDER_RADII:
        if name not in CYLINDER_SYMBOLOGIES:
            return None, None
        return cylinder(render(base, module, 24), module, CYLINDER_RADII[cond]), ".png"
    if cond in WRINKLE_CONDITIONS:
        if name not in CYLINDER_SYMBOLOGIES:
            return None, None
        size = module if name == "qr" else 6.0
        return wrinkle(render(base, size, 24), size, wrinkle_seed(name, base, r)), ".png"
    if cond == LOCAL_DISTORTION:
        if name not in LOCAL_SYMBOLOGIES:
            return None, None
        return local_distortion(render(base, 5.0, 24), 5.0, base), ".png"
    if cond == "module-1.5px":
        return render(base, 1.5, 12), ".png"
    if cond == "strip-4px":
        if is2d:
            return None, None
        # One row across the bars, 4 px tall, on a white page.
        row = base[base.shape[0] // 2:base.shape[0] // 2 + 1, :]
        strip = cv2.resize(row, (int(round(row.shape[1] * module)), 4), interpolation=cv2.INTER_NEAREST)
        return cv2.copyMakeBorder(strip, 24, 24, 24, 24, cv2.BORDER_CONSTANT, value=255), ".png"
    if cond == "stacked-rows":
        if is2d:
            return None, None
        return stacked_rows(base, module), ".png"
    if cond in BLUR_BUCKETS:
        if not is2d:
            return None, None
        lo, hi = BLUR_BUCKETS[cond]
        img = cv2.GaussianBlur(render(base, module, 24).astype(np.float32), (0, 0), r.uniform(lo, hi) * module)
        noise = np.random.default_rng(r.randint(0, 1 << 30)).normal(0, 3, img.shape)
        return np.clip(img + noise, 0, 255).astype(np.uint8), ".png"
    if cond == "no-quiet-zone":
        # Nothing added around what zint draws: the image border is the symbol's border.
        return render(base, module, 0, dotty), ".png"
    img = render(base, module, 24, dotty)
    h, w = img.shape
    if cond == "rotate-30":
        img = rotated(img, 30)
    elif cond == "perspective":
        src = np.float32([[0, 0], [w, 0], [w, h], [0, h]])
        dst = np.float32([[0.08 * w, 0.05 * h], [0.95 * w, 0], [w, h], [0, 0.92 * h]])
        img = cv2.warpPerspective(img, cv2.getPerspectiveTransform(src, dst), (w, h), flags=cv2.INTER_LINEAR,
                                  borderValue=255)
    elif cond == "blur":
        img = cv2.GaussianBlur(img, (0, 0), 1.2)
    elif cond == "heavy-blur":
        # Three quarters of a module (1D: 1.5 px): narrow bars and spaces merge once binarized.
        img = cv2.GaussianBlur(img, (0, 0), 0.75 * module)
        noise = np.random.default_rng(r.randint(0, 1 << 30)).normal(0, 4, img.shape)
        img = np.clip(img.astype(np.float32) + noise, 0, 255).astype(np.uint8)
    elif cond == "noise":
        noise = np.random.default_rng(r.randint(0, 1 << 30)).normal(0, 28, img.shape)
        img = np.clip(img.astype(np.float32) + noise, 0, 255).astype(np.uint8)
    elif cond == "low-contrast":
        img = (100 + img.astype(np.float32) * (60 / 255.0)).astype(np.uint8)
    elif cond == "jpeg-30":
        ok, data = cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, 30])
        return cv2.imdecode(data, cv2.IMREAD_GRAYSCALE), ".jpg"
    elif cond == "uneven-light":
        ramp = np.linspace(0.3, 1.0, w, dtype=np.float32)[None, :] * np.linspace(1.0, 0.6, h, dtype=np.float32)[:, None]
        img = (img.astype(np.float32) * ramp + 20).clip(0, 255).astype(np.uint8)
    elif cond == "keystone-50%":
        img = keystoned(img)
    elif cond == "1-bit":
        # A thresholded photo stored with one bit a pixel (written as a 1-bit PNG).
        img = cv2.GaussianBlur(img, (0, 0), 1.2)
        # Its own noise seed: drawing from r would change the symbols of the later samples.
        noise = np.random.default_rng(zlib.crc32(base.tobytes())).normal(0, 18, img.shape)
        img = np.clip(img.astype(np.float32) + noise, 0, 255).astype(np.uint8)
        img = np.where(img >= 128, 255, 0).astype(np.uint8)
    elif cond == "busy-background":
        canvas = np.full((h + 160, w + 160), 200, np.uint8)
        rng = np.random.default_rng(r.randint(0, 1 << 30))
        for _ in range(60):
            x, y = int(rng.integers(0, w + 160)), int(rng.integers(0, h + 160))
            tone = int(rng.integers(0, 180))
            if rng.random() < 0.5:
                cv2.rectangle(canvas, (x, y), (x + int(rng.integers(4, 40)), y + int(rng.integers(4, 40))), tone, -1)
            else:
                cv2.putText(canvas, "".join(chr(65 + int(rng.integers(0, 26))) for _ in range(5)), (x, y),
                            cv2.FONT_HERSHEY_SIMPLEX, float(rng.uniform(0.4, 1.2)), tone, 2)
        canvas[80:80 + h, 80:80 + w] = img
        img = canvas
    return img, ".png"


def build_corpus(corpus, samples, names):
    truth_path = os.path.join(corpus, "truth.tsv")
    # The generator's own text is part of the stamp: a changed corpus recipe rebuilds the corpus.
    recipe = open(os.path.abspath(__file__), "rb").read()
    stamp = "%d %s %d" % (samples, ",".join(names), zlib.crc32(recipe))
    if os.path.exists(truth_path) and open(os.path.join(corpus, "stamp")).read() == stamp:
        return
    shutil.rmtree(corpus, ignore_errors=True)
    os.makedirs(corpus)
    tmp = os.path.join(corpus, "tmp")
    os.makedirs(tmp)
    rows = []
    for name, barcode, options, maker, is2d in SYMBOLOGIES:
        if name not in names:
            continue
        r = random.Random(name)
        for i in range(samples):
            data = maker(r)
            base = patch_modules(data) if barcode == 0 else zint_modules(tmp, barcode, options, data)
            if base is None:
                continue
            for cond in CONDITIONS:
                img, ext = condition_image(base, cond, is2d, r, name in DOTTY, name)
                if img is None:
                    continue
                folder = os.path.join(corpus, name, cond)
                os.makedirs(folder, exist_ok=True)
                path = os.path.join(folder, "%02d%s" % (i, ext))
                cv2.imwrite(path, img, [cv2.IMWRITE_PNG_BILEVEL, 1] if cond == "1-bit" else [])
                rows.append((path, name, cond, data))
    shutil.rmtree(tmp)
    with open(truth_path, "w") as f:
        for row in rows:
            f.write("\t".join(row) + "\n")
    with open(os.path.join(corpus, "stamp"), "w") as f:
        f.write(stamp)


def normalise(s):
    # Leading zeros go too: a reader may report an EAN-13 starting with 0 as UPC-A.
    return "".join(c for c in s if c.isalnum()).upper().lstrip("0")


# Conditions whose image holds one row across the bars: of a composite only its linear symbol.
ONE_ROW_CONDITIONS = ("strip-4px", "stacked-rows")


def shown_data(cond, data):
    """What the image of a condition shows of a symbol's data: a composite's linear part alone
    where the image holds one row across its bars."""
    return data.split("|", 1)[0] if cond in ONE_ROW_CONDITIONS else data


def matches(expected, found, linear_only=False):
    # Readers differ in what they add or drop: check digits, GS1 application identifiers and
    # brackets, start and stop characters. A composite is read whole by the engine; of the other
    # readers, which read only its linear symbol, that part is asked.
    if linear_only and "|" in expected:
        expected = expected.split("|", 1)[0]
    e = normalise(expected)
    for t in found:
        australia = AUSPOST_TEXT.match(t)
        n = normalise(australia.group(1) if australia else t)
        if not e or not n:
            continue
        if n == e or (abs(len(n) - len(e)) <= 3 and (e in n or n in e)):
            return True
    return False


def ensure_engine(build, jobs):
    """Configures the build folder once and brings ReadBarcodes up to date on every run, so a
    changed tree is never measured with an old program."""
    exe = os.path.join(build, "samples", "ReadBarcodes")
    if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DKORVATH_BUILD_TESTS=OFF",
                        "-DKORVATH_BUILD_SAMPLES=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j", str(jobs), "--target", "ReadBarcodes"], check=True,
                   stdout=subprocess.DEVNULL)
    return exe


TSV_ESCAPES = {"\\": "\\", "t": "\t", "n": "\n", "r": "\r"}


def unescape(field):
    """The text of a ReadBarcodes --tsv line: \\, \\t, \\n, \\r and \\xHH back to characters."""
    out, i = [], 0
    while i < len(field):
        c = field[i]
        if c == "\\" and i + 1 < len(field):
            n = field[i + 1]
            if n in TSV_ESCAPES:
                out.append(TSV_ESCAPES[n])
                i += 2
                continue
            if n == "x" and i + 3 < len(field):
                out.append(chr(int(field[i + 2:i + 4], 16)))
                i += 4
                continue
        out.append(c)
        i += 1
    return "".join(out)


# Extra engine columns: the engine with one localisation mode alone, set by a template.
MODE_COLUMNS = [("LM_SCAN_DIRECTLY only", "LM_SCAN_DIRECTLY"), ("LM_LINES only", "LM_LINES"),
                ("LM_ONED_FAST_SCAN only", "LM_ONED_FAST_SCAN")]


# Formats the default template does not request: their symbologies are read with a template
# that adds them to every format of the first word.
EXTRA_FORMATS = {"pharmacode": '"BarcodeFormatIds": ["BF_ALL"], "BarcodeFormatIds_2": ["BF2_PHARMACODE_ONE_TRACK"]'}
POSTAL_FORMATS = '"BarcodeFormatIds": ["BF_ALL"], "BarcodeFormatIds_2": ["BF2_POSTALCODE"]'
for _name in ("postnet", "planet", "usps-imb", "auspost", "rm4scc"):
    EXTRA_FORMATS[_name] = POSTAL_FORMATS
EXTRA_FORMATS["pharmacode-two"] = '"BarcodeFormatIds": ["BF_ALL"], "BarcodeFormatIds_2": ["BF2_PHARMACODE_TWO_TRACK"]'
# A template that requests DotCode gets LM_STATISTICS_MARKS after its localisation modes.
EXTRA_FORMATS["dotcode"] = '"BarcodeFormatIds": ["BF_ALL"], "BarcodeFormatIds_2": ["BF2_DOTCODE"]'
# Dot-marked DataMatrix is decoded only with a DPM reading mode.
for _name in ("datamatrix-dotty", "datamatrix-dotpeen"):
    EXTRA_FORMATS[_name] = '"BarcodeFormatIds": ["BF_ALL"], "DPMCodeReadingModes": [{"Mode": "DPMCRM_GENERAL"}]'

# An Australia Post text: format control code, the fields zint took in, four parity values.
AUSPOST_TEXT = re.compile(r"^\d\d,([^,]*),\d\d \d\d \d\d \d\d$")


def mode_template(folder, mode, symbology=None, stacked=False):
    """A template with the one localisation mode (None: the default modes) and the formats a
    symbology needs beyond the default ones; None when both are the default. stacked marks the
    direct scan's linear codes as stacked rows."""
    formats = EXTRA_FORMATS.get(symbology)
    if mode is None and formats is None:
        return None
    keys = ['"Name": "%s"' % (mode or "default")]
    if mode is not None:
        keys.append('"LocalizationModes": [{"Mode": "%s"%s}]' % (mode, ', "IsOneDStacked": 1' if stacked else ""))
    if formats is not None:
        keys.append(formats)
    path = os.path.join(folder, "mode-%s-%s%s.json" % (mode or "default", symbology or "all",
                                                      "-stacked" if stacked else ""))
    with open(path, "w") as f:
        f.write('{"Version": "3.0", "ImageParameter": {%s}}\n' % ", ".join(keys))
    return path


# Engine columns with the deblur modes of a template (the default modes less one).
DEBLUR_COLUMNS = [("no DM_DEEP_ANALYSIS", ["DM_BASED_ON_LOC_BIN", "DM_THRESHOLD_BINARIZATION", "DM_DIRECT_BINARIZATION",
                                           "DM_SMOOTHING", "DM_GRAY_EQUALIZATION", "DM_MORPHING"])]


def run_engine_with_deblur_modes(exe, rows, folder, column, modes):
    """The engine with the deblur modes given, the symbologies of EXTRA_FORMATS with their formats."""
    texts, times = {}, {}
    groups = {}
    for path, name, _, _ in rows:
        groups.setdefault(name if name in EXTRA_FORMATS else None, []).append(path)
    for name, paths in groups.items():
        keys = ['"Name": "deblur"', '"DeblurModes": [%s]' % ", ".join('{"Mode": "%s"}' % m for m in modes)]
        if name is not None:
            keys.append(EXTRA_FORMATS[name])
        path = os.path.join(folder, "deblur-%s-%s.json" % (re.sub(r"[^A-Za-z0-9]+", "-", column), name or "all"))
        with open(path, "w") as f:
            f.write('{"Version": "3.0", "ImageParameter": {%s}}\n' % ", ".join(keys))
        t, m = run_engine(exe, paths, path)
        texts.update(t)
        times.update(m)
    return texts, times


# An engine column with the deformation-resisting modes of a template (the default template
# skips deformation resistance); only the symbologies of the cylinder conditions are read.
DEFORM_COLUMNS = [("DRM_BROAD_WARP,AUTO", ["DRM_BROAD_WARP", "DRM_AUTO"])]
DEFORM_COLUMNS.append(("DRM_DEWRINKLE", ["DRM_DEWRINKLE"]))


def run_engine_with_deform_modes(exe, rows, folder, column, modes, symbologies=CYLINDER_SYMBOLOGIES, prefix="deform"):
    paths = [p for p, name, _, _ in rows if name in symbologies]
    if not paths:
        return {}, {}
    path = os.path.join(folder, "%s-%s.json" % (prefix, re.sub(r"[^A-Za-z0-9]+", "-", column)))
    with open(path, "w") as f:
        f.write('{"Version": "3.0", "ImageParameter": {"Name": "deform", "DeformationResistingModes": [%s]}}\n'
                % ", ".join('"%s"' % m for m in modes))
    return run_engine(exe, paths, path)


# The module splitter's column: DRM_LOCAL_REFERENCE over the symbologies of the local distortion.
LOCAL_COLUMNS = [("DRM_LOCAL_REFERENCE", ["DRM_LOCAL_REFERENCE"])]


def run_engine_by_symbology(exe, rows, folder, mode=None):
    """The engine over the corpus, the symbologies of EXTRA_FORMATS with their own template."""
    texts, times = {}, {}
    groups = {}
    for path, name, cond, _ in rows:
        # The stacked-rows images are read as stacked rows by the direct scan.
        stacked = cond == "stacked-rows" and mode == "LM_SCAN_DIRECTLY"
        groups.setdefault((name if name in EXTRA_FORMATS else None, stacked), []).append(path)
    for (name, stacked), paths in groups.items():
        t, m = run_engine(exe, paths, mode_template(folder, mode, name, stacked))
        texts.update(t)
        times.update(m)
    return texts, times


# The dot-marked DataMatrix cells also get a column of what the statistic-marks localisation finds:
# an image counts when one of its typed zones covers the image centre (every condition keeps the
# symbol centred).
LOCATE_FORMATS = {
    "datamatrix-dotty": '"BarcodeFormatIds": ["BF_DATAMATRIX"], "DPMCodeReadingModes": [{"Mode": "DPMCRM_GENERAL"}]',
    "datamatrix-dotpeen": '"BarcodeFormatIds": ["BF_DATAMATRIX"], "DPMCodeReadingModes": [{"Mode": "DPMCRM_GENERAL"}]',
}


def zone_covers_centre(path, corners):
    img = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    if img is None:
        return False
    h, w = img.shape
    quad = np.array(corners, np.float32).reshape(4, 2)
    return cv2.pointPolygonTest(quad, (w / 2.0, h / 2.0), False) >= 0


def run_marks_location(exe, rows, folder):
    """Per dot-code image the symbol's data when the statistic-marks search located it, and the
    decode call's time."""
    texts, times = {}, {}
    for name, formats in LOCATE_FORMATS.items():
        items = [(p, d) for p, n, _, d in rows if n == name]
        if not items:
            continue
        path = os.path.join(folder, "locate-%s.json" % name)
        with open(path, "w") as f:
            f.write('{"Version": "3.0", "ImageParameter": {"Name": "locate", %s, '
                    '"LocalizationModes": [{"Mode": "LM_STATISTICS_MARKS"}], "TerminatePhase": "TP_BARCODE_LOCALIZED", '
                    '"IntermediateResultTypes": ["IRT_TYPED_BARCODE_ZONE"], '
                    '"IntermediateResultSavingMode": {"Mode": "IRSM_MEMORY"}}}\n' % formats)
        data = dict(items)
        paths = [p for p, _ in items]
        for start in range(0, len(paths), 200):
            out = subprocess.run([exe, "--tsv", "--time", "--zones", "-t", path] + paths[start:start + 200],
                                 capture_output=True, text=True).stdout
            for line in out.splitlines():
                fields = line.split("\t")
                if len(fields) < 3 or fields[0] not in data:
                    continue
                if fields[1] == "#time_ms":
                    times[fields[0]] = float(fields[2])
                elif fields[1] == "#zone" and len(fields) >= 5 and fields[0] not in texts:
                    if zone_covers_centre(fields[0], [int(v) for v in fields[4].split()]):
                        texts[fields[0]] = [data[fields[0]]]
    return texts, times


def run_engine(exe, paths, template=None):
    texts = {p: [] for p in paths}
    times = {}
    options = ["-t", template] if template else []
    for start in range(0, len(paths), 200):
        chunk = paths[start:start + 200]
        out = subprocess.run([exe, "--tsv", "--time"] + options + chunk, capture_output=True, text=True).stdout
        for line in out.splitlines():
            fields = line.split("\t")
            if len(fields) < 3 or fields[0] not in texts:
                continue
            if fields[1] == "#time_ms":
                times[fields[0]] = float(fields[2])
            else:
                texts[fields[0]].append(unescape(fields[2]))
    return texts, times


def callgrind_template(folder, symbology):
    """The template of a symbology's cells without the time limit: under callgrind a decode runs
    some fifty times slower and the limit would cut it short."""
    keys = ['"Name": "callgrind"', '"Timeout": 100000000']
    if symbology in EXTRA_FORMATS:
        keys.append(EXTRA_FORMATS[symbology])
    path = os.path.join(folder, "callgrind-%s.json" % symbology)
    with open(path, "w") as f:
        f.write('{"Version": "3.0", "ImageParameter": {%s}}\n' % ", ".join(keys))
    return path


def count_instructions(exe, cells, folder, per_cell, jobs):
    """Instructions of the decode calls alone (callgrind, collecting inside DecodeFile only) over
    the first per_cell images of every cell: {(name, cond): (instructions, images)}."""
    import concurrent.futures

    def one(item):
        (name, cond), paths = item
        paths = paths[:per_cell]
        done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                               "--toggle-collect=*BarcodeReaderImpl::DecodeFile(*", exe, "--tsv", "-t",
                               callgrind_template(folder, name), "--"] + paths, capture_output=True, text=True)
        total = None
        for line in done.stderr.splitlines():
            if "Collected :" in line:
                total = int(line.split(":")[-1])
        return (name, cond), (total, len(paths))

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        return dict(pool.map(one, cells.items()))


def median_startup(command, blank):
    spent = []
    for _ in range(5):
        t = time.perf_counter()
        subprocess.run(command + [blank], capture_output=True)
        spent.append((time.perf_counter() - t) * 1000)
    return statistics.median(spent)


def batch_times(command, cells, blank, parse):
    """Runs a command-line reader once per cell over the cell's files. The time of an image is
    the cell's wall time less one start-up, shared evenly (a mean, not a median)."""
    texts, times = {}, {}
    base = median_startup(command, blank)
    for paths in cells:
        t = time.perf_counter()
        out = subprocess.run(command + paths, capture_output=True, text=True, errors="replace").stdout
        each = max(0.0, (time.perf_counter() - t) * 1000 - base) / len(paths)
        found = parse(out)
        for p in paths:
            texts[p] = found.get(p, [])
            times[p] = each
    return texts, times


def parse_zbar_xml(out):
    found = {}
    for part in out.split("<source href='")[1:]:
        path = part.split("'", 1)[0]
        found[path] = [d.split("]]>", 1)[0] for d in part.split("<![CDATA[")[1:]]
    return found


def parse_zxing_lines(out):
    found = {}
    for line in out.splitlines():
        fields = line.split(" ", 2)
        if len(fields) == 3:
            found.setdefault(fields[0], []).append(fields[2])
    return found


ZXING_CHILD = r"""
import sys, time, cv2, zxingcpp
for p in sys.argv[1:]:
    # Charged for loading its file, as the engine's DecodeFile and the command-line readers are.
    t = time.perf_counter()
    img = cv2.imread(p, cv2.IMREAD_GRAYSCALE)
    results = zxingcpp.read_barcodes(img)
    ms = (time.perf_counter() - t) * 1000
    texts = [r.text.replace("\t", " ").replace("\n", " ") for r in results]
    print("\t".join([p, "%.4f" % ms] + texts), flush=True)
"""


def run_zxing(cells, blank):
    have_module = subprocess.run([sys.executable, "-c", "import zxingcpp"], capture_output=True).returncode == 0
    if have_module:
        # In-process timing, in a child per cell: an assertion inside the library on one image
        # ends the child, which then goes on after that image (counted unread).
        texts, times = {}, {}
        for cell in cells:
            rest = list(cell)
            while rest:
                out = subprocess.run([sys.executable, "-c", ZXING_CHILD] + rest, capture_output=True, text=True,
                                     errors="replace").stdout
                done = 0
                for line in out.splitlines():
                    fields = line.split("\t")
                    if len(fields) >= 2 and fields[0] in rest:
                        times[fields[0]] = float(fields[1])
                        texts[fields[0]] = fields[2:]
                        done += 1
                rest = rest[done + 1:]  # the image after the last answer ended the child
        return texts, times, "zxing-cpp"
    if shutil.which("ZXingReader") is None:
        return None, None, "zxing-cpp"
    texts, times = batch_times(["ZXingReader", "-1"], cells, blank, parse_zxing_lines)
    return texts, times, "zxing-cpp*"


def run_zbar(cells, blank):
    if shutil.which("zbarimg") is None:
        return None, None, "ZBar"
    texts, times = batch_times(["zbarimg", "-q", "--xml"], cells, blank, parse_zbar_xml)
    return texts, times, "ZBar*"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-readrate"),
                        help="build folder (engine built there when missing; corpus in BUILD/readrate-corpus)")
    parser.add_argument("--samples", type=int, default=8, help="symbols per symbology (each under every condition)")
    parser.add_argument("--only", default="", help="comma-separated symbology names (default: all)")
    parser.add_argument("--jobs", type=int, default=3, help="build jobs")
    parser.add_argument("--no-install", action="store_true", help="do not call scripts/install-deps.sh --bench")
    parser.add_argument("--instructions", type=int, default=0, metavar="N",
                        help="also count the engine's instructions per decode with callgrind over the first N "
                             "images of every cell (slow: about a second an image on --jobs processes)")
    args = parser.parse_args()

    if not args.no_install:
        subprocess.run(["bash", os.path.join(ROOT, "scripts", "install-deps.sh"), "--bench"], check=True)
    names = [s[0] for s in SYMBOLOGIES]
    if args.only:
        wanted = args.only.split(",")
        unknown = [n for n in wanted if n not in names]
        if unknown:
            sys.exit("readrate: unknown symbology %s; known: %s" % (", ".join(unknown), ", ".join(names)))
        names = wanted
    build = os.path.abspath(args.build)
    exe = ensure_engine(build, args.jobs)
    corpus = os.path.join(build, "readrate-corpus")
    build_corpus(corpus, args.samples, names)
    rows = [line.rstrip("\n").split("\t") for line in open(os.path.join(corpus, "truth.tsv"))]
    paths = [r[0] for r in rows]
    blank = os.path.join(corpus, "blank.png")
    cv2.imwrite(blank, np.full((64, 64), 255, np.uint8))

    cells = {}
    for path, name, cond, data in rows:
        cells.setdefault((name, cond), []).append((path, shown_data(cond, data)))
    cell_paths = [[p for p, _ in items] for items in cells.values()]

    readers = [("Korvath",) + run_engine_by_symbology(exe, rows, corpus)]
    for column, mode in MODE_COLUMNS:
        readers.append((column,) + run_engine_by_symbology(exe, rows, corpus, mode))
    if any(n in LOCATE_FORMATS for n in names):
        readers.append(("LM_STATISTICS_MARKS loc.",) + run_marks_location(exe, rows, corpus))
    for column, modes in DEBLUR_COLUMNS:
        readers.append((column,) + run_engine_with_deblur_modes(exe, rows, corpus, column, modes))
    if any(n in CYLINDER_SYMBOLOGIES for n in names):
        for column, modes in DEFORM_COLUMNS:
            readers.append((column,) + run_engine_with_deform_modes(exe, rows, corpus, column, modes))
    if any(n in LOCAL_SYMBOLOGIES for n in names):
        for column, modes in LOCAL_COLUMNS:
            readers.append((column,) + run_engine_with_deform_modes(exe, rows, corpus, column, modes,
                                                                     LOCAL_SYMBOLOGIES, "local"))
    zt, zm, zname = run_zxing(cell_paths, blank)
    if zt is not None:
        readers.append((zname, zt, zm))
    bt, bm, bname = run_zbar(cell_paths, blank)
    if bt is not None:
        readers.append((bname, bt, bm))
    if any(n.startswith("datamatrix") for n in names):
        # One process an image and up to 2 s on an image without a symbol: DataMatrix cells only.
        dm_paths = [[p for p, _ in items] for (name, _), items in cells.items() if name.startswith("datamatrix")]
        dt, dm, dname = run_dmtx(dm_paths, blank)
        if dt is not None:
            readers.append((dname, dt, dm))
    counts = None
    if args.instructions > 0:
        if shutil.which("valgrind") is None:
            sys.exit("readrate: --instructions needs valgrind")
        counts = count_instructions(exe, {k: [p for p, _ in v] for k, v in cells.items()}, corpus, args.instructions,
                                    args.jobs)
    print("Read rate and median decode time per image (ms) on %d images, %d per cell." %
          (len(rows), args.samples))
    print("Korvath: ReadBarcodes --time (decode call alone); zxing-cpp: in-process read_barcodes;"
          " * = one process per cell: its wall time less the median start-up on a blank image,"
          " shared evenly over the cell's images (a mean).\n")
    for name in names:
        header = "%-16s" % name + "".join(" | %-21s" % r[0] for r in readers)
        print(header)
        print("-" * len(header))
        for cond in CONDITIONS:
            items = cells.get((name, cond), [])
            if items:
                print("%-16s" % cond + "".join(cell_text(items, texts, times, peer(column))
                                                 for column, texts, times in readers))
        print()

    # One line per symbology over all its conditions, and every image at the end.
    print("Summary: read rate and median time per image over all conditions.")
    if counts:
        print("Mi/img: the engine's instructions per decode in millions (callgrind, first %d image(s) of each cell)."
              % args.instructions)
    print()
    header = "%-16s" % "symbology" + "".join(" | %-21s" % r[0] for r in readers) + (" | Mi/img" if counts else "")
    print(header)
    print("-" * len(header))
    every = []
    for name in names:
        items = [i for cond in CONDITIONS for i in cells.get((name, cond), [])]
        every += items
        if items:
            print("%-16s" % name + "".join(cell_text(items, texts, times, peer(column))
                                           for column, texts, times in readers) +
                  instructions_text(counts, [k for k in counts if k[0] == name] if counts else []))
    print("-" * len(header))
    print("%-16s" % ("total (%d)" % len(every)) + "".join(cell_text(every, texts, times, peer(column))
                                                          for column, texts, times in readers)
          + instructions_text(counts, list(counts) if counts else []))

    if "maxicode" in names:
        print_maxicode_location(exe, cells, corpus, readers)

    # A wrong read is worse than none: count, per reader, the images with a text that is not
    # the symbol's, and list the engine's. A composite's linear symbol read without its
    # component is a partial read (not counted as read), not a wrong one.
    print("\nWrong reads (images with a text that does not match the symbol):")
    for column, texts, _ in readers:
        wrong = [(p, d, t) for p, d in every for t in texts.get(p, [])
                 if normalise(t) and not matches(d, [t], peer(column)) and not matches(d, [t], True)]
        print("  %-21s %d" % (column, len({p for p, _, _ in wrong})))
        if column == "Korvath":
            for p, d, t in wrong:
                print("    %s  %s -> %s" % (os.path.relpath(p, corpus), d, t))


def print_maxicode_location(exe, cells, folder, readers):
    """MaxiCode bull's-eyes located by the direct scan (its zones at TP_BARCODE_LOCALIZED)
    beside the read rates of the direct scan and of zxing-cpp."""
    path = os.path.join(folder, "locate-maxicode.json")
    with open(path, "w") as f:
        f.write('{"Version": "3.0", "ImageParameter": {"Name": "locate", "BarcodeFormatIds": ["BF_MAXICODE"], '
                '"TerminatePhase": "TP_BARCODE_LOCALIZED", "LocalizationModes": [{"Mode": "LM_SCAN_DIRECTLY"}], '
                '"IntermediateResultTypes": ["IRT_TYPED_BARCODE_ZONE"], '
                '"IntermediateResultSavingMode": {"Mode": "IRSM_MEMORY"}}}\n')
    shown = [r for r in readers if r[0] in ("LM_SCAN_DIRECTLY only",) or r[0].startswith("zxing")]
    print("\nmaxicode: images with a MaxiCode zone located by LM_SCAN_DIRECTLY, beside read rates.\n")
    header = "%-16s | %-9s" % ("condition", "located") + "".join(" | %-21s" % r[0] for r in shown)
    print(header)
    print("-" * len(header))
    for cond in CONDITIONS:
        items = cells.get(("maxicode", cond), [])
        if not items:
            continue
        located = set()
        files = [p for p, _ in items]
        for start in range(0, len(files), 200):
            out = subprocess.run([exe, "--tsv", "--zones", "-t", path] + files[start:start + 200],
                                 capture_output=True, text=True).stdout
            for line in out.splitlines():
                fields = line.split("\t")
                if len(fields) >= 3 and fields[1] == "#zone" and fields[2] == str(0x20000000):  # BF_MAXICODE
                    located.add(fields[0])
        print("%-16s | %8.1f%%" % (cond, 100.0 * len(located & set(files)) / len(files)) +
              "".join(cell_text(items, texts, times) for _, texts, times in shown))


def instructions_text(counts, keys):
    """Mean instructions per measured image over some cells, in millions; empty without counts."""
    if not counts:
        return ""
    measured = [counts[k] for k in keys if counts[k][0] is not None]
    images = sum(n for _, n in measured)
    if not images:
        return " | %7s" % "-"
    return " | %7.1f" % (sum(t for t, _ in measured) / images / 1e6)


def peer(column):
    """True for the other readers' columns, which read a composite's linear symbol only."""
    return column.lower().startswith(("zxing", "zbar"))


def cell_text(items, texts, times, linear_only=False):
    """Read rate and median time of one reader over (path, data) items; a dash for the time when
    the reader read none of them (or gave no time)."""
    ok = sum(1 for p, d in items if matches(d, texts.get(p, []), linear_only))
    spent = [times[p] for p, _ in items if p in times]
    ms = "%9.2f ms" % statistics.median(spent) if ok and spent else "%9s   " % "-"
    return " | %5.1f%% %s   " % (100.0 * ok / len(items), ms)


if __name__ == "__main__":
    main()
