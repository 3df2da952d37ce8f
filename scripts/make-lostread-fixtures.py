#!/usr/bin/env python3
"""Writes tests/data/lostreads/: images the engine read until a DataBar finder search that found
nothing took the DataBar family from their area, one that matched the bars of another linear
code spared that area the checks of its side extension, or a stacked symbol confirmed as DataBar
kept an area without a module size.

Each image is made again from the stress benchmark's seed and position or from the read-rate
benchmark's symbology, sample and condition, with the drawing of scripts/make-wrongread-fixtures.py.
index.txt lists: file, how the read was lost, the right text. A test requires that text; files
named pharmacode-* are read with one-track Pharmacode requested.
Needs zint, OpenCV and numpy; run from the repository root:
python3 scripts/make-lostread-fixtures.py
"""
import importlib.util
import os

import cv2

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
OUT = os.path.join(ROOT, 'tests', 'data', 'lostreads')

_spec = importlib.util.spec_from_file_location('wrongread_fixtures',
                                               os.path.join(ROOT, 'scripts', 'make-wrongread-fixtures.py'))
WRONG = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(WRONG)

NO_FINDER = 'no finder pattern found'
SCRATCHED = 'bars matched as DataBar finders'
NO_MODULE = 'confirmed DataBar without a module size'

# (seed, position, file name, how the read was lost)
STRESS = [
    (12, 208, 'code93-scratched.png', NO_FINDER),
    (12, 520, 'code128-short-turned.png', NO_FINDER),
    (41, 1273, 'ean8-blurred-upright.png', NO_FINDER),
    (41, 722, 'itf-scratched.png', SCRATCHED),
]

# (symbology, sample, condition, file name, how the read was lost)
READRATE = [
    ('code93', 2, '1-bit', 'code93-one-bit.png', NO_FINDER),
    ('industrial-2of5', 6, 'keystone-50%', 'industrial25-keystone.png', NO_FINDER),
    ('databar-limited', 6, '1-bit', 'databar-limited-one-bit.png', NO_FINDER),
    ('databar-limited', 2, 'module-1.5px', 'databar-limited-small.png', NO_FINDER),
    ('databar-stackedomni', 2, 'module-1.5px', 'databar-stackedomni-small.png', NO_MODULE),
    ('pharmacode', 0, '1-bit', 'pharmacode-one-bit.png', NO_FINDER),
    ('micropdf417', 2, 'busy-background', 'micropdf417-busy.png', NO_FINDER),
]


def right_text(name, data):
    # DataBar GTINs carry their check digit as the EAN family does.
    if name in ('databar-limited', 'databar-stackedomni'):
        return data + WRONG.ONED.ean_check(data)
    return WRONG.right_text(name, data)


def main():
    os.makedirs(OUT, exist_ok=True)
    lines = []
    for file_name, kind, name, data, img in WRONG.stress_fixtures(STRESS) + WRONG.readrate_fixtures(READRATE):
        cv2.imwrite(os.path.join(OUT, file_name), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        lines.append('%s\t%s\t%s' % (file_name, kind, right_text(name, data)))
    with open(os.path.join(OUT, 'index.txt'), 'w') as f:
        f.write('# file\thow the read was lost\tright text\n')
        f.write('\n'.join(sorted(lines)) + '\n')


if __name__ == '__main__':
    main()
