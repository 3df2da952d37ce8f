#!/usr/bin/python3
"""Writes the Code 39 page images of tests/data/code39/.

zint draws Code 39 with wide elements of two modules; the symbol's module
sequence (zint --dump) is redrawn here with the wide elements at 2, 2.5 or 3
narrow widths, at a narrow width of 2 to 4 pixels, upright or turned by 10 to
30 degrees (some lightly blurred), on a white page. manifest.txt lists: file,
format name, text. Needs zint and OpenCV (the python with cv2 is
/usr/bin/python3); run from the repository root:
/usr/bin/python3 scripts/make-code39-fixtures.py
"""
import importlib.util
import os

import cv2
import numpy as np

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
OUT = os.path.join(ROOT, 'tests', 'data', 'code39')
QUIET = 10  # narrow widths of quiet zone on each side

# zint's module dump and its runs, as the element-width tables are made.
_spec = importlib.util.spec_from_file_location('zint_modules', os.path.join(ROOT, 'scripts', 'make-oned-fixtures.py'))
ZINT = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(ZINT)


def module_runs(barcode, text):
    """Run lengths in modules (1 narrow, 2 wide), first run a bar."""
    runs = ZINT.widths(ZINT.modules(str(barcode), text))[1:-1]  # quiet zones dropped
    assert set(runs) <= {1, 2}, runs
    return runs


def render(runs, narrow, ratio, height):
    """Grey row with anti-aliased edges, repeated over the height, with quiet zones."""
    widths = [QUIET] + [ratio if r == 2 else 1 for r in runs] + [QUIET]
    total = sum(widths) * narrow
    w = int(np.ceil(total)) + 1
    cover = np.zeros(w)
    x = 0.25  # edges off pixel centres, as a camera would see them
    for i, m in enumerate(widths):
        x2 = x + m * narrow
        if i % 2 == 1:
            p = int(x)
            while p < x2 and p < w:
                cover[p] += min(p + 1, x2) - max(p, x)
                p += 1
        x = x2
    row = np.clip(np.round(255 * (1 - np.minimum(cover, 1))), 0, 255).astype(np.uint8)
    return np.tile(row, (height, 1))


def page(code, angle, blur):
    """The code turned by angle on a white page with room around it."""
    h, w = code.shape
    side = int(np.hypot(w, h)) + 40
    canvas = np.full((side, side), 255, np.uint8)
    y0, x0 = (side - h) // 2, (side - w) // 2
    canvas[y0:y0 + h, x0:x0 + w] = code
    if angle:
        m = cv2.getRotationMatrix2D((side / 2, side / 2), angle, 1.0)
        canvas = cv2.warpAffine(canvas, m, (side, side), flags=cv2.INTER_LINEAR, borderValue=255)
    if blur:
        canvas = cv2.GaussianBlur(canvas, (0, 0), blur)
    if not angle:  # upright pages need no square room
        ys, xs = np.where(canvas < 250)
        canvas = canvas[max(0, ys.min() - 20):ys.max() + 21, max(0, xs.min() - 20):xs.max() + 21]
    return canvas


# file, zint barcode (8 Code 39, 9 Code 39 Extended), text, format name, narrow px, wide ratio, angle, blur sigma
CASES = [
    ('r20_n2', 8, 'K39-RATIO2', 'CODE_39', 2, 2.0, 0, 0),
    ('r20_n3', 8, 'KORVATH 39', 'CODE_39', 3, 2.0, 0, 0),
    ('r20_n4', 8, 'A1B2C3', 'CODE_39', 4, 2.0, 0, 0),
    ('r25_n2', 8, 'HALF.STEP', 'CODE_39', 2, 2.5, 0, 0),
    ('r25_n3', 8, 'WIDE-25', 'CODE_39', 3, 2.5, 0, 0),
    ('r25_n4', 8, '2.5 TO 1', 'CODE_39', 4, 2.5, 0, 0),
    ('r30_n2', 8, 'THREE.ONE', 'CODE_39', 2, 3.0, 0, 0),
    ('r30_n3', 8, 'ISO 16388', 'CODE_39', 3, 3.0, 0, 0),
    ('r30_n4', 8, 'R3N4', 'CODE_39', 4, 3.0, 0, 0),
    ('r20_n3_rot10', 8, 'TURN10', 'CODE_39', 3, 2.0, 10, 0),
    ('r25_n3_rot20', 8, 'TURN-20', 'CODE_39', 3, 2.5, 20, 0),
    ('r30_n3_rot30', 8, 'TURN 30', 'CODE_39', 3, 3.0, 30, 0),
    ('r20_n4_rot30_blur', 8, 'SOFT30', 'CODE_39', 4, 2.0, 30, 0.8),
    ('ext_r20_n3', 9, 'Korvath-39', 'CODE_39_EXTENDED', 3, 2.0, 0, 0),
]


def main():
    os.makedirs(OUT, exist_ok=True)
    lines = ['# file\tformat\ttext (written by scripts/make-code39-fixtures.py)']
    for name, barcode, text, fmt, narrow, ratio, angle, blur in CASES:
        runs = module_runs(barcode, text)
        code = render(runs, narrow, ratio, height=1)
        code = np.tile(code, (max(48, int(0.18 * code.shape[1])), 1))
        img = page(code, angle, blur)
        file = name + '.png'
        cv2.imwrite(os.path.join(OUT, file), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        lines.append('%s\t%s\t%s' % (file, fmt, text))
    with open(os.path.join(OUT, 'manifest.txt'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
