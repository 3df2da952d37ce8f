#!/usr/bin/env python3
"""Writes tests/data/expstackedrows/: GS1 DataBar Expanded Stacked pages of three printed rows
whose located area holds two of them, the third (the short last row, or the row above when the
area starts lower) lying beyond a long side of the area; and Stacked Omnidirectional pages whose
other row shows a finder that reads as an Expanded finder too, which must not be taken for a
row of an Expanded symbol; and an Expanded row printed three times, 11 px high and shifted
sideways, whose area lies on one copy so that the rows of the other two run off its ends.

Each image is one of the read-rate benchmark's images (bench/readrate/readrate.py), made again
from its symbology, sample and condition with the drawing of scripts/make-wrongread-fixtures.py.
index.txt lists: file, format, condition, the right text (for Expanded Stacked the element
string without brackets, for Stacked Omnidirectional the GTIN with its check digit).
Needs zint, OpenCV and numpy; run from the repository root:
python3 scripts/make-expstacked-row-fixtures.py
"""
import importlib.util
import os

import cv2

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
OUT = os.path.join(ROOT, 'tests', 'data', 'expstackedrows')

_spec = importlib.util.spec_from_file_location('wrongread_fixtures',
                                               os.path.join(ROOT, 'scripts', 'make-wrongread-fixtures.py'))
WRONG = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(WRONG)

# (symbology, sample, condition, file name, condition)
READRATE = [
    ('databar-stackedomni', 3, '1-bit', 'omni-one-bit-3.png', 'thresholded 1-bit'),
    ('databar-stackedomni', 3, 'no-quiet-zone', 'omni-no-quiet-zone-3.png', 'no quiet zone'),
    ('databar-expstacked', 0, 'clean', 'clean-0.png', 'clean'),
    ('databar-expstacked', 0, 'rotate-30', 'turned-0.png', 'turned by 30 degrees'),
    ('databar-expstacked', 1, 'clean', 'clean-1.png', 'clean, the area on the lower rows'),
    ('databar-expstacked', 2, 'keystone-50%', 'keystone-2.png', 'far edge at 50 %'),
    ('databar-expanded', 2, 'stacked-rows', 'expanded-shifted-rows-2.png', 'one row printed three times shifted'),
]


def main():
    os.makedirs(OUT, exist_ok=True)
    lines = []
    for file_name, kind, name, data, img in WRONG.readrate_fixtures(READRATE):
        cv2.imwrite(os.path.join(OUT, file_name), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        if name == 'databar-stackedomni':
            format_name, text = 'GS1 Databar Stacked Omnidirectional', data + WRONG.ONED.ean_check(data)
        elif name == 'databar-expanded':
            format_name, text = 'GS1 Databar Expanded', data.replace('[', '').replace(']', '')
        else:
            format_name, text = 'GS1 Databar ExpandedStacked', data.replace('[', '').replace(']', '')
        lines.append('%s\t%s\t%s\t%s' % (file_name, format_name, kind, text))
    with open(os.path.join(OUT, 'index.txt'), 'w') as f:
        f.write('# file\tformat\tcondition\tright text\n')
        f.write('\n'.join(sorted(lines)) + '\n')


if __name__ == '__main__':
    main()
