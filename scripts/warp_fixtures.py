#!/usr/bin/python3
# Writes tests/data/deform/: zint DataMatrix (71) and QR (58) symbols printed on a label that is
# wrapped round a cylinder of radius R and seen a little from above (a label column at arc length
# x lands at x' = R sin(x / R) and its rows bow by tilt x R (1 - cos(x / R))), and symbols on a
# smoothly bent sheet (rows bowed by a half sine). cases.tsv: file, symbology, text, module px,
# R (0 for a bend), then the true corners (TL, TR, BR, BL) of the symbol in the image.
# With --flat it writes only the unbent fixtures of FLAT_CASES instead (no entry in cases.tsv).
# With --wrinkle it writes tests/data/deform/wrinkle/ instead: DataMatrix symbols under a wrinkle
# field (a sum of plane waves 5 to 12 modules long, fixed seed); wrinkle.tsv: file, text,
# rows, columns, module px, then the true corners as in cases.tsv.
# With --qr it writes the QR set instead (qr-cases.tsv, same columns): zint QR versions 1 to 10
# under a wrinkle field (a sum of random low-frequency displacements, fixed seeds) and wrapped
# round a cylinder, and one symbol with a blank logo square in the middle.
# With --local it writes the locally distorted kind instead (local.tsv, see LOCAL_CASES).
# With --aztec it writes zint Aztec (92) symbols instead, on cylinders and under a local
# distortion (aztec-cases.tsv, the columns of cases.tsv, R 0 for the local one).
# Run with a Python that has OpenCV (Debian python3-opencv): /usr/bin/python3.
import math
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "data", "deform")

# name, zint barcode type, zint version, text, module px, radius in modules (0: bend), tilt (or
# bow in modules for a bend)
CASES = [
    ("dm-cyl-r40", 71, 8, "Bottle label on a radius of 40", 5, 40, 1.2),
    ("dm-cyl-r30", 71, 8, "Bottle label on a radius of 30", 5, 30, 1.0),
    ("dm-cyl-r24", 71, 8, "Bottle label on a radius of 24", 5, 24, 0.8),
    ("dm-bend", 71, 8, "DataMatrix on a bent sheet", 5, 0, 2.5),
    ("qr-cyl-r30", 58, 3, "QR code on a bottle label", 5, 30, 1.0),
    ("dm-slight", 71, 8, "DataMatrix barely bent here", 5, 0, 0.3),
]

# Flat symbols for the line-grouping tests: name, zint type, version, text, module px. Drawn as a bend
# of no bow, so the symbol's corners are (4 m, 4 m) and ((4 + n) m, (4 + n) m).
FLAT_CASES = [
    ("dm-flat-10", 71, 1, "123456", 6),
]


def modules(symbology, version, text, extra=(), square=True):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "z.png")
        args = ["zint", "-b", str(symbology), "--scale=0.5", "--whitesp=0", "--vwhitesp=0", "--vers=%d" % version, "-o", path,
                "-d", text] + list(extra)
        if symbology == 71 and square:
            args.insert(3, "--square")
        subprocess.run(args, check=True, capture_output=True)
        return cv2.imread(path, cv2.IMREAD_GRAYSCALE) < 128


def flat_image(dark, module, quiet=4):
    """The symbol drawn flat, dark 30 on light 230, with a quiet zone of `quiet` modules."""
    n_rows, n_cols = dark.shape
    w, h = (n_cols + 2 * quiet) * module, (n_rows + 2 * quiet) * module
    flat = np.full((h, w), 230, np.uint8)
    for r in range(n_rows):
        for c in range(n_cols):
            if dark[r, c]:
                flat[(r + quiet) * module:(r + quiet + 1) * module, (c + quiet) * module:(c + quiet + 1) * module] = 30
    return flat


def render(dark, module, radius, amount):
    n_rows, n_cols = dark.shape
    quiet = 4
    flat = flat_image(dark, module, quiet)
    h, w = flat.shape
    cx, cy = w / 2.0, h / 2.0
    lo_x, hi_x = quiet * module, (quiet + n_cols) * module
    lo_y, hi_y = quiet * module, (quiet + n_rows) * module

    if radius:
        R = radius * module
        tilt = amount

        def forward(x, y):
            a = (x - cx) / R
            return cx + R * math.sin(a), y + tilt * R * (1 - math.cos(a))

        out_h = h + int(tilt * R * (1 - math.cos(w / 2.0 / R))) + 2 * module
        v, u = np.mgrid[0:out_h, 0:w].astype(np.float32)
        s = np.clip((u - cx) / R, -0.999, 0.999)
        a = np.arcsin(s)
        mapx = cx + R * a
        mapy = v - tilt * R * (1 - np.cos(a))
    else:
        bow = amount * module

        def forward(x, y):
            return x, y + bow * math.sin(math.pi * (x - lo_x) / (hi_x - lo_x))

        out_h = h + int(bow) + module
        v, u = np.mgrid[0:out_h, 0:w].astype(np.float32)
        t = np.clip((u - lo_x) / (hi_x - lo_x), 0, 1)
        mapx = u
        mapy = v - bow * np.sin(math.pi * t)
    img = cv2.remap(flat, mapx.astype(np.float32), mapy.astype(np.float32), cv2.INTER_LINEAR, borderValue=230)
    corners = [forward(lo_x, lo_y), forward(hi_x, lo_y), forward(hi_x, hi_y), forward(lo_x, hi_y)]
    return cv2.GaussianBlur(img, (3, 3), 0.7), corners


def wrinkle(dark, module, seed, amplitude, waves=4):
    """The symbol under a displacement field: a sum of waves of one to two wavelengths across
    the image with random directions and phases, amplitude in modules per wave."""
    quiet = 4
    flat = flat_image(dark, module, quiet)
    h, w = flat.shape
    rng = np.random.RandomState(seed)
    v, u = np.mgrid[0:h, 0:w].astype(np.float64)
    dx = np.zeros((h, w))
    dy = np.zeros((h, w))
    params = []
    for _ in range(waves):
        angle = rng.uniform(0, 2 * math.pi)
        cycles = rng.uniform(0.6, 1.6)
        phase = rng.uniform(0, 2 * math.pi)
        ax, ay = rng.uniform(-1, 1, 2) * amplitude * module
        params.append((angle, cycles, phase, ax, ay))
    for angle, cycles, phase, ax, ay in params:
        t = 2 * math.pi * cycles * (u * math.cos(angle) + v * math.sin(angle)) / max(w, h) + phase
        dx += ax * np.sin(t)
        dy += ay * np.sin(t)
    # The output pixel (u, v) shows the flat point (u - dx, v - dy): the field moves the print.
    img = cv2.remap(flat, (u - dx).astype(np.float32), (v - dy).astype(np.float32), cv2.INTER_LINEAR,
                    borderValue=230)

    def forward(x, y):
        # Fixed point of p = x + d(p), a few steps suffice for a field this smooth.
        px, py = x, y
        for _ in range(20):
            ox = sum(ax * math.sin(2 * math.pi * cyc * (px * math.cos(an) + py * math.sin(an)) / max(w, h) + ph)
                     for an, cyc, ph, ax, ay in params)
            oy = sum(ay * math.sin(2 * math.pi * cyc * (px * math.cos(an) + py * math.sin(an)) / max(w, h) + ph)
                     for an, cyc, ph, ax, ay in params)
            px, py = x + ox, y + oy
        return px, py

    n_rows, n_cols = dark.shape
    lo_x, hi_x, lo_y, hi_y = quiet * module, (quiet + n_cols) * module, quiet * module, (quiet + n_rows) * module
    corners = [forward(lo_x, lo_y), forward(hi_x, lo_y), forward(hi_x, hi_y), forward(lo_x, hi_y)]
    return cv2.GaussianBlur(img, (3, 3), 0.7), corners


def with_logo(dark, fraction):
    n = dark.shape[0]
    side = int(round(n * fraction))
    lo = (n - side) // 2
    out = dark.copy()
    out[lo:lo + side, lo:lo + side] = False
    return out


# Local distortion (--local, local.tsv): the flat label seen through a smooth random
# displacement field, drawn with a fixed seed on a coarse lattice and interpolated bicubically,
# so that neighbouring modules shift differently by up to the amplitude (in modules).
# name, zint barcode type, zint version, text, module px, amplitude in modules, lattice cells, seed
LOCAL_CASES = [
    ("dm-local-a", 71, 8, "Locally wrinkled DataMatrix", 6, 0.9, 2, 1),
    ("dm-local-b", 71, 8, "Locally wrinkled DataMatrix", 6, 0.7, 4, 2),
    ("qr-local-a", 58, 3, "Locally wrinkled QR code", 6, 0.9, 4, 2),
    ("qr-local-b", 58, 3, "Locally wrinkled QR code", 6, 0.7, 3, 1),
]


def local_field(h, w, amplitude, cells, seed):
    rng = np.random.RandomState(seed)
    lattice = rng.uniform(-1.0, 1.0, (2, cells + 1, cells + 1)).astype(np.float32)
    return [cv2.resize(lattice[i], (w, h), interpolation=cv2.INTER_CUBIC) * amplitude for i in range(2)]


def render_local(dark, module, amplitude, cells, seed):
    n_rows, n_cols = dark.shape
    quiet = 4
    flat = flat_image(dark, module, quiet)
    h, w = flat.shape
    dx, dy = local_field(h, w, amplitude * module, cells, seed)
    v, u = np.mgrid[0:h, 0:w].astype(np.float32)
    img = cv2.remap(flat, u + dx, v + dy, cv2.INTER_LINEAR, borderValue=230)
    # The image point that shows a label corner: p + d(p) = corner, solved by iteration.
    corners = []
    for x, y in [(quiet, quiet), (quiet + n_cols, quiet), (quiet + n_cols, quiet + n_rows), (quiet, quiet + n_rows)]:
        cx, cy = float(x * module), float(y * module)
        px, py = cx, cy
        for _ in range(20):
            ix, iy = min(max(int(round(px)), 0), w - 1), min(max(int(round(py)), 0), h - 1)
            px, py = cx - dx[iy, ix], cy - dy[iy, ix]
        corners.append((px, py))
    return cv2.GaussianBlur(img, (3, 3), 0.7), corners


def main_local():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "local.tsv"), "w") as f:
        for name, symbology, version, text, module, amplitude, cells, seed in LOCAL_CASES:
            img, corners = render_local(modules(symbology, version, text), module, amplitude, cells, seed)
            cv2.imwrite(os.path.join(OUT, name + ".png"), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            f.write("\t".join([name + ".png", "DataMatrix" if symbology == 71 else "QR", text, str(module), "0"] +
                              ["%.1f" % c for p in corners for c in p]) + "\n")


# Aztec: name, zint version (3 is compact 23 x 23), text, module px, then radius in modules and
# tilt for a cylinder, or amplitude in modules, lattice cells and seed for a local distortion.
AZTEC_CYLINDERS = [
    ("az-cyl-r30", 3, "Aztec on a bottle label", 5, 30, 1.0),
    ("az-cyl-r24", 3, "Aztec on a bottle label", 5, 24, 0.8),
    ("az-cyl-r20", 3, "Aztec on a bottle label", 5, 20, 0.8),
]
AZTEC_LOCAL = [
    ("az-local-a", 3, "Locally wrinkled Aztec code", 6, 0.7, 4, 2),
]


def main_aztec():
    os.makedirs(OUT, exist_ok=True)
    rows = []
    for name, version, text, module, radius, tilt in AZTEC_CYLINDERS:
        rows.append((name, text, module, radius) + render(modules(92, version, text), module, radius, tilt))
    for name, version, text, module, amplitude, cells, seed in AZTEC_LOCAL:
        rows.append((name, text, module, 0) + render_local(modules(92, version, text), module, amplitude, cells, seed))
    with open(os.path.join(OUT, "aztec-cases.tsv"), "w") as f:
        for name, text, module, radius, img, corners in rows:
            cv2.imwrite(os.path.join(OUT, name + ".png"), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            f.write("\t".join([name + ".png", "Aztec", text, str(module), str(radius)] +
                              ["%.1f" % c for p in corners for c in p]) + "\n")


def main_qr():
    os.makedirs(OUT, exist_ok=True)
    module = 4
    rows = []
    for version in range(1, 11):
        text = "QR v%d wrinkle" % version
        dark = modules(58, version, text)
        rows.append(("qr-wrinkle-v%d" % version, text) + wrinkle(dark, module, 700 + version, 0.45))
        text = "QR v%d bottle" % version
        dark = modules(58, version, text)
        rows.append(("qr-cyl-v%d" % version, text) + render(dark, module, 2 * dark.shape[0] // 3 + 8, 1.0))
    text = "QR with a logo in the middle"
    dark = with_logo(modules(58, 6, text, ["--secure=4"]), 0.22)
    rows.append(("qr-logo", text) + wrinkle(dark, module, 977, 0.4))
    with open(os.path.join(OUT, "qr-cases.tsv"), "w") as f:
        for name, text, img, corners in rows:
            cv2.imwrite(os.path.join(OUT, name + ".png"), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            radius = name.startswith("qr-cyl") and 1 or 0
            f.write("\t".join([name + ".png", "QR", text, str(module), str(radius)] +
                              ["%.1f" % c for p in corners for c in p]) + "\n")


# name, zint version (1 is 10 x 10, 10 is 32 x 32, 27 is 12 x 26), text, module px, wave amplitude
# in modules, seed
WRINKLES = [
    ("dm-wrinkle-10", 1, "123456", 8, 0.8, 7),
    ("dm-wrinkle-32", 10, "Wrinkled DataMatrix of 32 by 32", 6, 0.8, 11),
    ("dm-wrinkle-12x26", 27, "Wrinkle 12x26", 7, 0.8, 5),
]


def dm_wrinkle(dark, module, amplitude, seed):
    """The DataMatrix wrinkle field: plane waves 5 to 12 modules long, each pushing its own way."""
    rng = np.random.RandomState(seed)
    n_rows, n_cols = dark.shape
    quiet = 4
    flat = flat_image(dark, module, quiet)
    h, w = flat.shape
    # Four plane waves, each pushing along its own direction; wavelengths of 5 to 12 modules.
    waves = []
    for _ in range(4):
        along = rng.uniform(0, 2 * math.pi)
        push = rng.uniform(0, 2 * math.pi)
        waves.append((math.cos(along), math.sin(along), rng.uniform(5, 12) * module, rng.uniform(0, 2 * math.pi),
                      rng.uniform(0.5, 1.0) * amplitude * module / 2, math.cos(push), math.sin(push)))

    def field(x, y):
        dx = np.zeros_like(x, dtype=np.float64)
        dy = np.zeros_like(x, dtype=np.float64)
        for cx, cy, wavelength, phase, a, px, py in waves:
            v = a * np.sin(2 * math.pi * (x * cx + y * cy) / wavelength + phase)
            dx += v * px
            dy += v * py
        return dx, dy

    v, u = np.mgrid[0:h, 0:w].astype(np.float64)
    dx, dy = field(u, v)
    img = cv2.remap(flat, (u - dx).astype(np.float32), (v - dy).astype(np.float32), cv2.INTER_LINEAR,
                    borderValue=230)

    def forward(x, y):
        # The point q with q - d(q) = p, by fixed-point steps (the field is small and smooth).
        qx, qy = float(x), float(y)
        for _ in range(30):
            fx, fy = field(np.array(qx), np.array(qy))
            qx, qy = x + float(fx), y + float(fy)
        return qx, qy

    lo_x, hi_x = quiet * module, (quiet + n_cols) * module
    lo_y, hi_y = quiet * module, (quiet + n_rows) * module
    corners = [forward(lo_x, lo_y), forward(hi_x, lo_y), forward(hi_x, hi_y), forward(lo_x, hi_y)]
    return cv2.GaussianBlur(img, (3, 3), 0.7), corners


def main_wrinkle():
    out = os.path.join(OUT, "wrinkle")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "wrinkle.tsv"), "w") as f:
        for name, version, text, module, amplitude, seed in WRINKLES:
            dark = modules(71, version, text, square=False)
            img, corners = dm_wrinkle(dark, module, amplitude, seed)
            cv2.imwrite(os.path.join(out, name + ".png"), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            f.write("\t".join([name + ".png", text, str(dark.shape[0]), str(dark.shape[1]), str(module)] +
                              ["%.1f" % c for p in corners for c in p]) + "\n")


def main():
    if "--local" in sys.argv[1:]:
        main_local()
        return
    if "--aztec" in sys.argv[1:]:
        main_aztec()
        return
    if "--qr" in sys.argv[1:]:
        main_qr()
        return
    if "--wrinkle" in sys.argv[1:]:
        main_wrinkle()
        return
    os.makedirs(OUT, exist_ok=True)
    if "--flat" in sys.argv[1:]:
        for name, symbology, version, text, module in FLAT_CASES:
            img, _ = render(modules(symbology, version, text), module, 0, 0.0)
            cv2.imwrite(os.path.join(OUT, name + ".png"), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        return
    with open(os.path.join(OUT, "cases.tsv"), "w") as f:
        for name, symbology, version, text, module, radius, amount in CASES:
            img, corners = render(modules(symbology, version, text), module, radius, amount)
            cv2.imwrite(os.path.join(OUT, name + ".png"), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            f.write("\t".join([name + ".png", "DataMatrix" if symbology == 71 else "QR", text, str(module),
                               str(radius)] + ["%.1f" % c for p in corners for c in p]) + "\n")


if __name__ == "__main__":
    main()
