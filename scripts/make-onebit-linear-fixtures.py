#!/usr/bin/env python3
"""Writes the linear 1-bit fixtures of tests/data/onebit/ (linear.tsv lists file and text).

Read-rate images of the "1-bit" condition (bench/readrate/readrate.py: blur sigma 1.2, noise sigma
18, thresholded at 128), made again from their symbology and sample: a Codabar and a Code 93 in
which thresholded noise breaks a narrow element somewhere in every row, so that no row reads
whole on its own. Needs zint, OpenCV and numpy; run from the repository root:
    /usr/bin/python3 scripts/make-onebit-linear-fixtures.py
"""
import importlib.util
import os

import cv2

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
OUT = os.path.join(ROOT, 'tests', 'data', 'onebit')

_spec = importlib.util.spec_from_file_location('wrongreads', os.path.join(ROOT, 'scripts', 'make-wrongread-fixtures.py'))
WRONGREADS = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(WRONGREADS)

# (symbology, sample, file name)
FIXTURES = [
    ('codabar', 0, 'codabar_1bit_00.png'),
    ('code93', 1, 'code93_1bit_01.png'),
]


def main():
    picks = [(name, sample, '1-bit', file_name, '') for name, sample, file_name in FIXTURES]
    lines = []
    for file_name, _, name, data, img in WRONGREADS.readrate_fixtures(picks):
        cv2.imwrite(os.path.join(OUT, file_name), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        lines.append('%s\t%s\n' % (file_name, WRONGREADS.right_text(name, data)))
    with open(os.path.join(OUT, 'linear.tsv'), 'w') as f:
        f.writelines(sorted(lines))


if __name__ == '__main__':
    main()
