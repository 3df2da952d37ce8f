#!/usr/bin/python3
# Writes tests/data/deform/: zint DataMatrix (71) and QR (58) symbols printed on a label that is
# wrapped round a cylinder of radius R and seen a little from above (a label column at arc length
# x lands at x' = R sin(x / R) and its rows bow by tilt x R (1 - cos(x / R))), and symbols on a
# smoothly bent sheet (rows bowed by a half sine). cases.tsv: file, symbology, text, module px,
# R (0 for a bend), then the true corners (TL, TR, BR, BL) of the symbol in the image.
# --local writes the locally distorted kind instead (see LOCAL_CASES).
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


def modules(symbology, version, text):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "z.png")
        args = ["zint", "-b", str(symbology), "--scale=0.5", "--whitesp=0", "--vwhitesp=0", "--vers=%d" % version, "-o", path,
                "-d", text]
        if symbology == 71:
            args.insert(3, "--square")
        subprocess.run(args, check=True, capture_output=True)
        return cv2.imread(path, cv2.IMREAD_GRAYSCALE) < 128


def flat_label(dark, module, quiet):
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
    flat = flat_label(dark, module, quiet)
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
    flat = flat_label(dark, module, quiet)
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


def main():
    if "--local" in sys.argv[1:]:
        main_local()
        return
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "cases.tsv"), "w") as f:
        for name, symbology, version, text, module, radius, amount in CASES:
            img, corners = render(modules(symbology, version, text), module, radius, amount)
            cv2.imwrite(os.path.join(OUT, name + ".png"), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            f.write("\t".join([name + ".png", "DataMatrix" if symbology == 71 else "QR", text, str(module),
                               str(radius)] + ["%.1f" % c for p in corners for c in p]) + "\n")


if __name__ == "__main__":
    main()
