#!/usr/bin/env bash
# Writes tests/data/databar/: rows.txt, zint's module rows of GS1 DataBar Omnidirectional, Truncated,
# Limited and Expanded symbols (Expanded in every encodation method, with alphanumeric and
# ISO/IEC 646 data), and small padded PNG pages of some of them at 2 to 4 px per module, upright,
# turned and blurred, listed in index.txt (limited_m3_blur2 reads through the deblur path).
# Needs zint and OpenCV for /usr/bin/python3: scripts/databar_fixtures.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exec /usr/bin/python3 - "$root/tests/data/databar" <<'PY'
import math
import os
import subprocess
import sys

import cv2
import numpy as np

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)

FORMAT = {29: 'GS1 Databar Omnidirectional', 30: 'GS1 Databar Limited', 31: 'GS1 Databar Expanded'}


def gtin(digits13):
    total = sum(int(c) * (3 if i % 2 == 0 else 1) for i, c in enumerate(digits13))
    return digits13 + str((10 - total % 10) % 10)


def expected(kind, data):
    if kind in (29, 30):
        return gtin(data.zfill(13))
    return data.replace('[', '').replace(']', '')


def hex_row(kind, data):
    out = subprocess.run(['zint', '-b', str(kind), '--dump', '-d', data], check=True, capture_output=True,
                         text=True).stdout
    return out.splitlines()[0].strip()


def bits_of(hex_text):
    return ''.join(bin(int(h, 16))[2:].zfill(4 * len(h)) for h in hex_text.split())


ROWS = [
    (29, 'omni', '2001234567890'), (29, 'omni', '0000000000000'), (29, 'omni', '9999999999999'),
    (29, 'omni', '0123456789012'), (29, 'omni', '1'),
    (30, 'limited', '0000000000000'), (30, 'limited', '1999999999999'), (30, 'limited', '0123456789012'),
    (30, 'limited', '1000000000000'),
    (31, 'method 1 and 3202 with date', '[01]98898765432106[3202]012345[15]991231'),
    (31, 'method 1, GTIN and lot', '[01]98898765432106[10]ABC123'),
    (31, 'method 0100, 3103', '[01]90012345678908[3103]001750'),
    (31, 'method 0101, 3202', '[01]90012345678908[3202]001750'),
    (31, 'method 0101, 3203', '[01]90012345678908[3203]000500'),
    (31, 'method 01100, 3922', '[01]90012345678908[3922]795'),
    (31, 'method 01101, 3932', '[01]90012345678908[3932]0401234'),
    (31, 'method 0111000, 3102 and 11', '[01]90012345678908[3102]001750[11]100312'),
    (31, 'method 0111001, 3202 and 13', '[01]90012345678908[3202]001750[13]100312'),
    (31, 'method 00, alphanumeric', '[10]ABC-123/XYZ'),
    (31, 'method 00, ISO/IEC 646', '[21]abc!%&xyz'),
    (31, 'method 00, four characters', '[10]1'),
    (31, 'long, eleven finders', '[01]98898765432106[10]ABCDEFGHIJ01234567[21]abcdefghi'),
]

with open(os.path.join(OUT, 'rows.txt'), 'w') as f:
    f.write('# zint type\tlabel\texpected text\tmodule row (hex, zint --dump)\n')
    for kind, label, data in ROWS:
        f.write('%d\t%s\t%s\t%s\n' % (kind, label, expected(kind, data), hex_row(kind, data)))


def turned(img, angle):
    if not angle:
        return img
    diag = int(math.hypot(*img.shape)) + 8
    canvas = np.full((diag, diag), 255, np.uint8)
    y0, x0 = (diag - img.shape[0]) // 2, (diag - img.shape[1]) // 2
    canvas[y0:y0 + img.shape[0], x0:x0 + img.shape[1]] = img
    m = cv2.getRotationMatrix2D((diag / 2, diag / 2), angle, 1.0)
    return cv2.warpAffine(canvas, m, (diag, diag), flags=cv2.INTER_LINEAR, borderValue=255)


def page(bits, module, angle, height_modules, blur, quiet=12):
    bits = bits.rstrip('0')
    h = height_modules * module
    w = (len(bits) + 2 * quiet) * module
    img = np.full((h + 2 * quiet * module, w), 255, np.uint8)
    for i, b in enumerate(bits):
        if b == '1':
            x = (quiet + i) * module
            img[quiet * module:quiet * module + h, x:x + module] = 0
    if blur:
        img = cv2.GaussianBlur(img, (0, 0), blur)
    return turned(img, angle)


PAGES = [
    # file stem, zint type, data, module px, angle, height in modules, blur sigma, reported format
    ('omni_m2', 29, '2001234567890', 2, 0, 33, 0, None),
    ('omni_m3_r15', 29, '0123456789012', 3, 15, 33, 0, None),
    ('omni_m4_r30', 29, '9999999999999', 4, 30, 33, 0, None),
    ('omni_m3_blur', 29, '2001234567890', 3, 5, 33, 1.0, None),
    ('omni_m3_blur16', 29, '2001234567890', 3, 0, 33, 1.6, None),
    ('omni_m3_r90', 29, '2001234567890', 3, 90, 33, 0, None),
    ('omni_m2_r15', 29, '0000000000001', 2, 15, 33, 0, None),
    ('omni_m2_r30', 29, '2001234567890', 2, 30, 33, 0, None),
    ('truncated_m3', 29, '2001234567890', 3, 0, 13, 0, 'GS1 Databar Truncated'),
    ('truncated_m3_r90', 29, '0123456789012', 3, 90, 13, 0, 'GS1 Databar Truncated'),
    ('limited_m2', 30, '1999999999999', 2, 0, 10, 0, None),
    ('limited_m3_r20', 30, '0123456789012', 3, 20, 10, 0, None),
    ('limited_m3_blur2', 30, '0123456789012', 3, 0, 10, 2.0, None),
    ('expanded_m2', 31, '[01]98898765432106[3202]012345[15]991231', 2, 0, 34, 0, None),
    ('expanded_m3_r10', 31, '[01]90012345678908[3103]001750', 3, 10, 34, 0, None),
    ('expanded_m4_r30', 31, '[10]ABC-123/XYZ', 4, 30, 34, 0, None),
    ('expanded_m3_blur', 31, '[01]98898765432106[10]ABC123', 3, 0, 34, 1.0, None),
    ('expanded_m2_r15', 31, '[01]90012345678908[3922]795', 2, 15, 34, 0, None),
    ('expanded_m2_r30', 31, '[01]98898765432106[3202]012345[15]991231', 2, 30, 34, 0, None),
]

with open(os.path.join(OUT, 'index.txt'), 'w') as f:
    f.write('# file\tformat\texpected text\n')
    for stem, kind, data, module, angle, height, blur, fmt in PAGES:
        img = page(bits_of(hex_row(kind, data)), module, angle, height, blur)
        cv2.imwrite(os.path.join(OUT, stem + '.png'), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        f.write('%s.png\t%s\t%s\n' % (stem, fmt or FORMAT[kind], expected(kind, data)))

# Stacked symbols: every module row of zint's dump (separator rows included), one symbol a line.
STACKED = [
    (79, 'stacked', '2001234567890', ''), (80, 'stacked omnidirectional', '2001234567890', ''),
    (80, 'stacked omnidirectional', '0123456789012', ''),
    (81, 'expanded stacked, 1 column', '[01]98898765432106[3202]012345[15]991231', '--cols=1'),
    (81, 'expanded stacked, 2 columns', '[01]98898765432106[3202]012345[15]991231', '--cols=2'),
    (81, 'expanded stacked, 3 columns', '[01]98898765432106[10]ABC123', '--cols=3'),
    (81, 'expanded stacked, 4 columns', '[01]98898765432106[10]ABCDEFGHIJ01234567[21]abcdefghi', '--cols=4'),
]

with open(os.path.join(OUT, 'stacked.txt'), 'w') as f:
    f.write('# zint type\tlabel\texpected text\tmodule rows (hex, zint --dump, rows separated by |)\n')
    for kind, label, data, extra in STACKED:
        args = ['zint', '-b', str(kind), '--dump', '-d', data] + ([extra] if extra else [])
        rows = subprocess.run(args, check=True, capture_output=True, text=True).stdout.strip().splitlines()
        text = gtin(data.zfill(13)) if kind in (79, 80) else expected(31, data)
        f.write('%d\t%s\t%s\t%s\n' % (kind, label, text, '|'.join(r.strip() for r in rows)))

# Stacked and composite pages from zint's own PNG (scale 1 is 2 px a module), padded and turned;
# the composite's text is the linear text, "|" and the component's element string.
def zint_page(args, scale, angle, blur=0):
    path = os.path.join(OUT, '_zint.png')
    subprocess.run(['zint'] + args + ['--notext', '--scale=%g' % scale, '-o', path], check=True,
                   capture_output=True)
    img = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    os.remove(path)
    pad = int(12 * 2 * scale)
    img = cv2.copyMakeBorder(img, pad, pad, pad, pad, cv2.BORDER_CONSTANT, value=255)
    if blur:
        img = cv2.GaussianBlur(img, (0, 0), blur)
    return turned(img, angle)


EXPANDED_STACKED = '[01]98898765432106[3202]012345[15]991231'
STACKED_PAGES = [
    # file stem, zint arguments, scale, angle, reported format, expected text
    ('stacked_m3', ['-b', '79', '-d', '2001234567890'], 1.5, 0, 'GS1 Databar Stacked', '20012345678909'),
    ('stacked_m4_r20', ['-b', '79', '-d', '0123456789012'], 2, 20, 'GS1 Databar Stacked', '01234567890128'),
    ('stackedomni_m2', ['-b', '80', '-d', '2001234567890'], 1, 0, 'GS1 Databar Stacked Omnidirectional',
     '20012345678909'),
    ('stackedomni_m3_r30', ['-b', '80', '-d', '0123456789012'], 1.5, 30, 'GS1 Databar Stacked Omnidirectional',
     '01234567890128'),
    ('expstacked_c1_m3', ['-b', '81', '--cols=1', '-d', EXPANDED_STACKED], 1.5, 0, 'GS1 Databar ExpandedStacked',
     expected(31, EXPANDED_STACKED)),
    ('expstacked_c2_m2', ['-b', '81', '--cols=2', '-d', EXPANDED_STACKED], 1, 0, 'GS1 Databar ExpandedStacked',
     expected(31, EXPANDED_STACKED)),
    ('expstacked_c3_m3_r10', ['-b', '81', '--cols=3', '-d', EXPANDED_STACKED], 1.5, 10,
     'GS1 Databar ExpandedStacked', expected(31, EXPANDED_STACKED)),
    ('expstacked_c4_m4', ['-b', '81', '--cols=4', '-d', '[01]98898765432106[10]ABCDEFGHIJ01234567[21]abcdefghi'], 2,
     0, 'GS1 Databar ExpandedStacked', expected(31, '[01]98898765432106[10]ABCDEFGHIJ01234567[21]abcdefghi')),
    # Blurred by 0.6 module: the bars at its left edge once read as "Patch 2".
    ('stackedomni_m2_blur', ['-b', '80', '-d', '1006599430727'], 1, 0, 'GS1 Databar Stacked Omnidirectional',
     gtin('1006599430727'), 1.2),
]

COMPOSITE = 'GS1 Composite Code'
COMPOSITE_PAGES = [
    ('cc130_m1_s2', ['-b', '130', '--mode=1', '--primary=331234567890', '-d', '[99]1234-abcd'], 1, 0,
     '3312345678903|991234-abcd'),
    ('cc130_m2_s3_r15', ['-b', '130', '--mode=2', '--primary=331234567890', '-d', '[99]1234-abcd'], 1.5, 15,
     '3312345678903|991234-abcd'),
    ('cc130_ean8_m2_s4', ['-b', '130', '--mode=2', '--primary=1234567', '-d', '[99]1234-abcd'], 2, 0,
     '12345670|991234-abcd'),
    ('cc131_m1_s3', ['-b', '131', '--mode=1', '--primary=[01]12345678901231', '-d', '[10]ABC123'], 1.5, 0,
     '{GS}0112345678901231|10ABC123'),
    ('cc131_m2_s4_r20', ['-b', '131', '--mode=2', '--primary=[01]12345678901231', '-d', '[10]ABC123'], 2, 20,
     '{GS}0112345678901231|10ABC123'),
    ('cc131_m3_s3', ['-b', '131', '--mode=3', '--primary=[01]12345678901231', '-d', '[10]ABC123'], 1.5, 0,
     '{GS}0112345678901231|10ABC123'),
    ('cc132_m1_s2', ['-b', '132', '--primary=2001234567890', '-d', '[10]ABC123'], 1, 0, '20012345678909|10ABC123'),
    ('cc132_m2_s3_r30', ['-b', '132', '--mode=2', '--primary=2001234567890', '-d', '[10]ABC123'], 1.5, 30,
     '20012345678909|10ABC123'),
    ('cc133_m1_s4', ['-b', '133', '--mode=1', '--primary=0361234567890', '-d', '[10]ABC123'], 2, 0,
     '03612345678904|10ABC123'),
    ('cc134_m1_s4', ['-b', '134', '--mode=1', '--primary=[01]93712345678904[3103]001234', '-d', '[91]1A2B3C4D5E'], 2,
     0, '01937123456789043103001234|911A2B3C4D5E'),
    ('cc135_m1_s4_r10', ['-b', '135', '--mode=1', '--primary=61414101234', '-d', '[99]1234-abcd'], 2, 10,
     '614141012343|991234-abcd'),
    ('cc136_m2_s3', ['-b', '136', '--mode=2', '--primary=0121230', '-d', '[99]1234-abcd'], 1.5, 0,
     '01212309|991234-abcd'),
    ('cc137_m1_s3', ['-b', '137', '--mode=1', '--primary=2001234567890', '-d', '[10]ABC123'], 1.5, 0,
     '20012345678909|10ABC123'),
    ('cc138_m2_s3', ['-b', '138', '--mode=2', '--primary=2001234567890', '-d', '[10]ABC123'], 1.5, 0,
     '20012345678909|10ABC123'),
    ('cc139_m1_s3', ['-b', '139', '--mode=1', '--cols=2', '--primary=[01]98898765432106[3202]012345', '-d',
                     '[10]ABC123'], 1.5, 0, '01988987654321063202012345|10ABC123'),
]

with open(os.path.join(OUT, 'pages2.txt'), 'w') as f:
    f.write('# file\tformat\texpected text\n')
    for stem, args, scale, angle, fmt, text, *blur in STACKED_PAGES:
        cv2.imwrite(os.path.join(OUT, stem + '.png'), zint_page(args, scale, angle, *blur),
                    [cv2.IMWRITE_PNG_COMPRESSION, 9])
        f.write('%s.png\t%s\t%s\n' % (stem, fmt, text))
    for stem, args, scale, angle, text in COMPOSITE_PAGES:
        cv2.imwrite(os.path.join(OUT, stem + '.png'), zint_page(args, scale, angle), [cv2.IMWRITE_PNG_COMPRESSION, 9])
        f.write('%s.png\t%s\t%s\n' % (stem, COMPOSITE, text))
PY
