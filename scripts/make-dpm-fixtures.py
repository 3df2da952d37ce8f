#!/usr/bin/env python3
"""Writes the dot-peened DataMatrix fixtures of tests/data/dpm/.

Each symbol's module grid comes from `zint --dump -b DATAMATRIX`; every dark module is drawn as a
round anti-aliased dot (grey 60 on 200) of a given fraction of the pitch. Variants add a 40 %
light gradient, noise (sigma 8), blur (sigma 1), dot-position jitter, ring dots (a light centre)
and a perspective tilt. units.txt lists per image: file, pitch in pixels, dot diameter in pixels,
then the four outer corners of the module grid (x y, clockwise from the symbol's top left, where
the finder L runs down the left side and along the bottom).
Run from the repository root with the python that has cv2: /usr/bin/python3 scripts/make-dpm-fixtures.py
"""
import os
import subprocess

import cv2
import numpy as np

OUT = os.path.join("tests", "data", "dpm")


def grid(data, version=0):
    size = ["--vers=%d" % version] if version else []
    out = subprocess.run(["zint", "--dump", "-b", "DATAMATRIX"] + size + ["-d", data], check=True,
                         capture_output=True).stdout.decode()
    rows = [line.strip().replace(" ", "") for line in out.splitlines() if line.strip()]
    bits = [[(int(h, 16) >> (3 - k)) & 1 == 1 for h in row for k in range(4)] for row in rows]
    width = max(max((i for i, b in enumerate(row) if b), default=-1) for row in bits) + 1
    return [row[:width] for row in bits]


def render(name, cells, size, x0, y0, pitch, dot, gradient=False, noise=0.0, blur=0.0, jitter=0.0, ring=False,
           tilt=None, seed=1):
    rng = np.random.default_rng(seed)
    scale = 4  # drawn large, then shrunk: smooth dot edges
    canvas = np.full((size[1] * scale, size[0] * scale), 200, np.uint8)
    radius = dot * scale / 2.0
    for r, row in enumerate(cells):
        for c, dark in enumerate(row):
            if not dark:
                continue
            dx, dy = (rng.uniform(-jitter, jitter, 2) if jitter else (0.0, 0.0))
            cx, cy = (x0 + (c + 0.5 + dx) * pitch) * scale, (y0 + (r + 0.5 + dy) * pitch) * scale
            cv2.circle(canvas, (int(round(cx)), int(round(cy))), int(round(radius)), 60, -1, cv2.LINE_AA)
            if ring:
                cv2.circle(canvas, (int(round(cx)), int(round(cy))), int(round(radius * 0.4)), 150, -1, cv2.LINE_AA)
    img = cv2.resize(canvas, size, interpolation=cv2.INTER_AREA).astype(np.float64)
    h, w = len(cells), len(cells[0])
    quad = np.array([(x0, y0), (x0 + w * pitch, y0), (x0 + w * pitch, y0 + h * pitch), (x0, y0 + h * pitch)],
                    np.float64)
    if tilt is not None:
        src = np.float32([(0, 0), (size[0], 0), (size[0], size[1]), (0, size[1])])
        dst = np.float32(tilt)
        m = cv2.getPerspectiveTransform(src, dst)
        img = cv2.warpPerspective(img, m, size, flags=cv2.INTER_LINEAR, borderValue=200)
        quad = cv2.perspectiveTransform(quad.reshape(-1, 1, 2), m).reshape(-1, 2)
    if gradient:
        img *= np.linspace(0.6, 1.0, size[0])[None, :]
    if noise:
        img += rng.normal(0.0, noise, img.shape)
    if blur:
        img = cv2.GaussianBlur(img, (0, 0), blur)
    cv2.imwrite(os.path.join(OUT, name + ".png"), np.clip(img, 0, 255).astype(np.uint8),
                [cv2.IMWRITE_PNG_COMPRESSION, 9])
    return "%s.png %d %d %s" % (name, pitch, round(dot), " ".join("%d %d" % (round(x), round(y)) for x, y in quad))


def main():
    os.makedirs(OUT, exist_ok=True)
    a = grid("DPM 2026")
    b = grid("LOT 4711 SN 815")
    lines = [
        render("dm-clean-p10", a, (200, 200), 40, 40, 10, 8),
        render("dm-gradient-p10", a, (200, 200), 40, 40, 10, 7, gradient=True),
        render("dm-noise-p12", b, (260, 260), 40, 40, 12, 9, noise=8.0, blur=1.0),
        render("dm-jitter-p12", b, (260, 260), 40, 40, 12, 7, jitter=0.08, blur=1.0, seed=3),
        render("dm-small-dots-p12", a, (220, 220), 40, 40, 12, 6, blur=1.0),
        render("dm-ring-p14", a, (240, 240), 40, 40, 14, 12, ring=True, blur=1.0),
        render("dm-tilted-p12", b, (260, 260), 40, 40, 12, 9, blur=1.0,
               tilt=[(0, 0), (250, 12), (260, 260), (6, 248)]),
    ]
    with open(os.path.join(OUT, "units.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    # The smallest and largest square sizes and two rectangles: file, pitch, dot, corners, then the text.
    sizes = []
    for name, text, version, pitch in [("dm-size-10x10", "12345", 1, 10),
                                       ("dm-size-48x48", "DOT PEENED DATAMATRIX OF FORTY EIGHT BY FORTY EIGHT MODULES 0123456789", 14, 8),
                                       ("dm-size-12x26", "RECT 12X26", 27, 10),
                                       ("dm-size-16x48", "RECTANGULAR 16 BY 48", 30, 9)]:
        cells = grid(text, version)
        size = (len(cells[0]) * pitch + 80, len(cells) * pitch + 80)
        sizes.append(render(name, cells, size, 40, 40, pitch, pitch * 0.75, blur=1.0) + " " + text)
    with open(os.path.join(OUT, "sizes.txt"), "w") as f:
        f.write("\n".join(sizes) + "\n")


if __name__ == "__main__":
    main()
