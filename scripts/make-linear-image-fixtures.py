#!/usr/bin/env python3
"""Writes the page images of tests/data/linear/: Codabar, Code 11, ITF, ITF-14,
Industrial 2 of 5, MSI (every check scheme) and one-track Pharmacode from
zint's module dumps, and Patch Code drawn from its published bar patterns;
each at 2 to 4 px per module, upright or turned up to 30 degrees.

index.txt lists: file, format name as the reader reports it, expected text, and
whether the engine reads the page yet ("read") or not ("miss": it must then
report nothing wrong).
Needs zint and OpenCV: /usr/bin/python3 scripts/make-linear-image-fixtures.py
"""
import math
import os
import subprocess
import tempfile

import cv2
import numpy as np

ROOT = os.path.join(os.path.dirname(__file__), '..')
OUT = os.path.join(ROOT, 'tests', 'data', 'linear')


def turned(img, angle):
    """The page turned by angle degrees about its centre, on a white square that holds all of it."""
    if not angle:
        return img
    diag = int(math.hypot(*img.shape)) + 8
    canvas = np.full((diag, diag), 255, np.uint8)
    y0, x0 = (diag - img.shape[0]) // 2, (diag - img.shape[1]) // 2
    canvas[y0:y0 + img.shape[0], x0:x0 + img.shape[1]] = img
    m = cv2.getRotationMatrix2D((diag / 2, diag / 2), angle, 1.0)
    return cv2.warpAffine(canvas, m, (diag, diag), flags=cv2.INTER_LINEAR, borderValue=255)


def zint_bits(kind, data, extra=()):
    out = subprocess.run(['zint', '-b', kind, '--dump', '-d', data, *extra],
                         check=True, capture_output=True, text=True).stdout
    first = out.splitlines()[0].split()
    bits = ''.join(bin(int(h, 16))[2:].zfill(4 * len(h)) for h in first)
    return bits.rstrip('0')


def page(bits, module, angle, height_modules=None, quiet=10):
    """A white page holding the code at module px per module, turned by angle degrees."""
    h = (height_modules or max(30, len(bits) // 4)) * module
    w = (len(bits) + 2 * quiet) * module
    img = np.full((h + 2 * quiet * module, w), 255, np.uint8)
    for i, b in enumerate(bits):
        if b == '1':
            x = (quiet + i) * module
            img[quiet * module:quiet * module + h, x:x + module] = 0
    return turned(img, angle)


def zint_page(kind, data, extra, module, angle, quiet=10):
    """zint's own rendering (bearer bars included) at module px per module, on a white page, turned."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'symbol.png')
        subprocess.run(['zint', '-b', kind, '-d', data, '--scale=%g' % (module / 2.0), '-o', path, *extra],
                       check=True, capture_output=True)
        symbol = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    symbol = np.where(symbol < 128, 0, 255).astype(np.uint8)
    pad = quiet * module
    img = cv2.copyMakeBorder(symbol, pad, pad, pad, pad, cv2.BORDER_CONSTANT, value=255)
    return turned(img, angle)


def code11_check(data, weights):
    value = lambda c: 10 if c == '-' else int(c)
    total = sum(value(c) * (i % weights + 1) for i, c in enumerate(reversed(data)))
    return '-' if total % 11 == 10 else str(total % 11)


def msi_mod10(digits):
    total = 0
    for i, c in enumerate(reversed(digits)):
        d = int(c)
        total += (2 * d - 9 if d >= 5 else 2 * d) if i % 2 == 0 else d
    return str((10 - total % 10) % 10)


def msi_mod11(digits):
    total = sum(int(c) * (2 + i % 6) for i, c in enumerate(reversed(digits)))
    return str((11 - total % 11) % 11)


def ean_check(digits):
    total = sum(int(d) * (3 if i % 2 == 0 else 1) for i, d in enumerate(reversed(digits)))
    return str((10 - total % 10) % 10)


# Patch Code bars by class (wide 5, narrow 2 modules; three narrow spaces).
PATCHES = {'Patch 1': '5522', 'Patch 2': '5225', 'Patch 3': '5252', 'Patch 4': '2552',
           'Patch T': '2525', 'Patch 6': '2255'}


def patch_page(name, module, angle, side='left'):
    """A page with the patch printed across its left margin (bars run top to bottom)."""
    W, H = 150 * module, 100 * module
    img = np.full((H, W), 255, np.uint8)
    x = 4 * module
    top, bottom = int(0.05 * H), int(0.95 * H)
    for i, c in enumerate(PATCHES[name]):
        width = int(c) * module
        img[top:bottom, x:x + width] = 0
        x += width + 2 * module
    if side == 'right':
        img = cv2.flip(img, 1)
    if angle:
        m = cv2.getRotationMatrix2D((W / 2, H / 2), angle, 1.0)
        img = cv2.warpAffine(img, m, (W, H), flags=cv2.INTER_LINEAR, borderValue=255)
    return img


CASES = [
    # file stem, zint type, data, zint options, reported format, expected text, module px, angle
    ('codabar_m2', 'CODABAR', 'A40156B', [], 'CODABAR', '40156', 2, 0),
    ('codabar_m3_r15', 'CODABAR', 'C-$:/.+D', [], 'CODABAR', '-$:/.+', 3, 15),
    ('codabar_m4_r30', 'CODABAR', 'B1234567890D', [], 'CODABAR', '1234567890', 4, 30),
    ('code11_m2', 'CODE11', '123-45', ['--vers=1'], 'CODE_11', '123-45' + code11_check('123-45', 10), 2, 0),
    ('code11_m3_r20', 'CODE11', '9-87', ['--vers=1'], 'CODE_11', '9-87' + code11_check('9-87', 10), 3, 20),
    ('code11_m4_r30', 'CODE11', '0123456789', [], 'CODE_11', None, 4, 30),
    ('code11_m2_rm15', 'CODE11', '4398-60', [], 'CODE_11', None, 2, -15),
    ('itf_m2', 'C25INTER', '12345670', [], 'ITF', '12345670', 2, 0),
    ('itf_m3_r30', 'C25INTER', '004200', [], 'ITF', '004200', 3, 30),
    ('itf14_m3_r10', 'ITF14', '1234567890123', [], 'ITF', '1234567890123' + ean_check('1234567890123'), 3, 10),
    ('industrial25_m2', 'C25IND', '123456', [], 'INDUSTRIAL_25', '123456', 2, 0),
    ('industrial25_m4_r25', 'C25IND', '9081726354', [], 'INDUSTRIAL_25', '9081726354', 4, 25),
    ('msi_mod10_m2', 'MSI_PLESSEY', '1234567', ['--vers=1'], 'MSICode', '1234567' + msi_mod10('1234567'), 2, 0),
    ('msi_mod10_m3_r30', 'MSI_PLESSEY', '80523', ['--vers=1'], 'MSICode', '80523' + msi_mod10('80523'), 3, 30),
    ('msi_mod1010_m3', 'MSI_PLESSEY', '2468', ['--vers=2'], 'MSICode', None, 3, 0),
    ('msi_mod11_m3_r15', 'MSI_PLESSEY', '1234567', ['--vers=3'], 'MSICode', '1234567' + msi_mod11('1234567'), 3, 15),
    ('msi_mod1110_m4', 'MSI_PLESSEY', '80523', ['--vers=4'], 'MSICode', None, 4, 0),
    ('msi_none_m3', 'MSI_PLESSEY', '31415', [], 'MSICode', '31415', 3, 0),
    ('pharmacode_m3', 'PHARMA', '1234', [], 'PHARMACODE_ONE_TRACK', '1234', 3, 0),
    ('pharmacode_m2_r30', 'PHARMA', '99', [], 'PHARMACODE_ONE_TRACK', '99', 2, 30),
    ('pharmacode_m4_r10', 'PHARMA', '131070', [], 'PHARMACODE_ONE_TRACK', '131070', 4, 10),
    ('pharmacode_m3_rm20', 'PHARMA', '4711', [], 'PHARMACODE_ONE_TRACK', '4711', 3, -20),
    ('msi_mod10_m2_r30', 'MSI_PLESSEY', '1445366', ['--vers=1'], 'MSICode', '1445366' + msi_mod10('1445366'), 2, 30),
    ('industrial25_m2_rm30', 'C25IND', '123456', [], 'INDUSTRIAL_25', '123456', 2, -30),
    ('industrial25_m2_rm15', 'C25IND', '123456', [], 'INDUSTRIAL_25', '123456', 2, -15),
    ('industrial25_m3_rm30', 'C25IND', '123456', [], 'INDUSTRIAL_25', '123456', 3, -30),
    ('pharmacode_m2_r20', 'PHARMA', '70000', [], 'PHARMACODE_ONE_TRACK', '70000', 2, 20),
]


# Pages the engine does not read yet: 2 px modules turned 30 degrees (MSI: no area reaches
# the 1D decoders).
MISSES = {'msi_mod10_m2_r30'}


def expected_text(stem, data, text):
    if text is not None:
        return text
    if stem.startswith('code11'):
        t = data + code11_check(data, 10)
        return t + code11_check(t, 9)
    if stem.startswith('msi_mod1010'):
        t = data + msi_mod10(data)
        return t + msi_mod10(t)
    if stem.startswith('msi_mod1110'):
        t = data + msi_mod11(data)
        return t + msi_mod10(t)
    raise ValueError(stem)


def main():
    os.makedirs(OUT, exist_ok=True)
    rows = []
    for stem, kind, data, opts, fmt, text, module, angle in CASES:
        bits = zint_bits(kind, data, opts)
        img = page(bits, module, angle, height_modules=40 if kind == 'PHARMA' else None)
        cv2.imwrite(os.path.join(OUT, stem + '.png'), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        rows.append((stem + '.png', fmt, expected_text(stem, data, text), 'miss' if stem in MISSES else 'read'))
    # ITF-14 as zint draws it: the bearer box (its default) and horizontal bearer bars.
    itf14 = '1234567890123' + ean_check('1234567890123')
    for stem, extra, module, angle in (('itf14_box_m3', [], 3, 0), ('itf14_bind_m2_r10', ['--bind'], 2, 10),
                                       ('itf14_box_m4_r20', [], 4, 20)):
        cv2.imwrite(os.path.join(OUT, stem + '.png'), zint_page('ITF14', '1234567890123', extra, module, angle),
                    [cv2.IMWRITE_PNG_COMPRESSION, 9])
        rows.append((stem + '.png', 'ITF', itf14, 'miss' if stem in MISSES else 'read'))
    # One-track Pharmacode as zint draws it. Turned 2 px pages lose narrow bars to one pixel
    # in the located image: those stay misses that must report nothing.
    for stem, value, module, angle, status in (('pharmacode_zint_m2_r15', '70000', 2, 15, 'read'),
                                               ('pharmacode_zint_m2_rm30', '131070', 2, -30, 'read'),
                                               ('pharmacode_zint_m2_r25', '70000', 2, 25, 'miss'),
                                               ('pharmacode_zint_m2_r30', '70000', 2, 30, 'miss'),
                                               ('pharmacode_zint_m2_rm20', '70000', 2, -20, 'miss'),
                                               # A narrow bar lost to one pixel between two read bars
                                               # made rows read 8184 and 18478.
                                               ('pharmacode_zint_15352_m2_r10', '15352', 2, 10, 'read'),
                                               ('pharmacode_zint_15352_m2_r20', '15352', 2, 20, 'read'),
                                               ('pharmacode_zint_36950_m2_rm5', '36950', 2, -5, 'read')):
        cv2.imwrite(os.path.join(OUT, stem + '.png'), zint_page('PHARMA', value, [], module, angle),
                    [cv2.IMWRITE_PNG_COMPRESSION, 9])
        rows.append((stem + '.png', 'PHARMACODE_ONE_TRACK', value, status))
    for stem, name, module, angle, side in (('patch_t_m3', 'Patch T', 3, 0, 'left'),
                                            ('patch_2_m2_r5', 'Patch 2', 2, 5, 'left'),
                                            ('patch_4_m4', 'Patch 4', 4, 0, 'right'),
                                            ('patch_1_m3', 'Patch 1', 3, 0, 'left'),
                                            ('patch_3_m3', 'Patch 3', 3, 0, 'left'),
                                            ('patch_6_m3', 'Patch 6', 3, 0, 'left')):
        cv2.imwrite(os.path.join(OUT, stem + '.png'), patch_page(name, module, angle, side),
                    [cv2.IMWRITE_PNG_COMPRESSION, 9])
        rows.append((stem + '.png', 'PatchCode', name, 'read'))
    # Whole pages turned on a larger canvas: the patch crosses the margin's inner end.
    for stem, name, module, angle, side in (('patch_1_m2_r15', 'Patch 1', 2, 15, 'left'),
                                            ('patch_4_m3_r30', 'Patch 4', 3, 30, 'left'),
                                            ('patch_t_m2_r30', 'Patch T', 2, 30, 'right'),
                                            ('patch_6_m4_rm30', 'Patch 6', 4, -30, 'right'),
                                            ('patch_2_m3_rm15', 'Patch 2', 3, -15, 'left')):
        cv2.imwrite(os.path.join(OUT, stem + '.png'), turned(patch_page(name, module, 0, side), angle),
                    [cv2.IMWRITE_PNG_COMPRESSION, 9])
        rows.append((stem + '.png', 'PatchCode', name, 'read'))
    with open(os.path.join(OUT, 'index.txt'), 'w') as f:
        f.write('# file\tformat\texpected text\tread or miss\n')
        for r in rows:
            f.write('\t'.join(r) + '\n')


if __name__ == '__main__':
    main()
