#!/usr/bin/python3
"""Writes the EAN/UPC pages with add-on symbols of tests/data/addon/.

zint draws the main symbol with a two- or five-digit add-on; the page is
turned upright, upside down or by 15 degrees. The engine reads the main
symbol (the add-on is not decoded). manifest.txt lists: file, format name,
text of the main symbol. Needs zint and OpenCV (the python with cv2 is
/usr/bin/python3); run from the repository root:
/usr/bin/python3 scripts/make-addon-fixtures.py
"""
import os
import subprocess
import tempfile

import cv2
import numpy as np

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
OUT = os.path.join(ROOT, 'tests', 'data', 'addon')

# file, zint barcode (13 EAN, 34 UPC-A), data with add-on, format name, main text, zint scale, angle
CASES = [
    ('ean13_addon5', 13, '978020137962+51234', 'EAN_13', '9780201379624', 1, 0),
    ('ean13_addon2', 13, '590123412345+07', 'EAN_13', '5901234123457', 1, 0),
    ('ean13_addon5_flipped', 13, '400638133393+90000', 'EAN_13', '4006381333931', 1, 180),
    ('ean13_addon5_rot15', 13, '501234567890+12345', 'EAN_13', '5012345678900', 1.5, 15),
    ('upca_addon5', 34, '03600029145+52495', 'UPC_A', '036000291452', 1, 0),
]


def page(png, angle):
    img = cv2.imread(png, cv2.IMREAD_GRAYSCALE)
    img = cv2.copyMakeBorder(img, 30, 30, 30, 30, cv2.BORDER_CONSTANT, value=255)
    if angle == 180:
        return cv2.rotate(img, cv2.ROTATE_180)
    if angle:
        h, w = img.shape
        side = int(np.hypot(w, h)) + 20
        canvas = np.full((side, side), 255, np.uint8)
        canvas[(side - h) // 2:(side - h) // 2 + h, (side - w) // 2:(side - w) // 2 + w] = img
        m = cv2.getRotationMatrix2D((side / 2, side / 2), angle, 1.0)
        return cv2.warpAffine(canvas, m, (side, side), flags=cv2.INTER_LINEAR, borderValue=255)
    return img


def main():
    os.makedirs(OUT, exist_ok=True)
    lines = ['# file\tformat\ttext (written by scripts/make-addon-fixtures.py)']
    with tempfile.TemporaryDirectory() as tmp:
        for name, barcode, data, fmt, text, scale, angle in CASES:
            png = os.path.join(tmp, name + '.png')
            subprocess.run(['zint', '-b', str(barcode), '-d', data, '--notext', '--scale=%g' % scale, '-o', png],
                           check=True)
            file = name + '.png'
            cv2.imwrite(os.path.join(OUT, file), page(png, angle), [cv2.IMWRITE_PNG_COMPRESSION, 9])
            lines.append('%s\t%s\t%s' % (file, fmt, text))
    with open(os.path.join(OUT, 'manifest.txt'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
