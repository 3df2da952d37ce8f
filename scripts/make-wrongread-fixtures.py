#!/usr/bin/env python3
"""Writes tests/data/wrongreads/: 1D images the engine once read as a wrong text.

Each image is one of the stress benchmark's random mixtures (bench/readrate/stress.py: zint's
modules at 1.2 to 3 pixels, turned, perspective warp, blur, scratches, noise, contrast), made
again from the benchmark's seed and position, or one of the read-rate benchmark's images
(bench/readrate/readrate.py: a symbol under one condition), made again from its symbology,
sample and condition, so the generator follows the benchmarks' own drawing. index.txt lists:
file, kind of wrong read, the right text (what a correct read gives, check digits included).
A test requires that text or no text at all (ROW_FIXTURES draw one pixel row of a read-rate image
alone, 20 px tall); files named pharmacode-* are read with one-track
Pharmacode requested, as the read-rate benchmark reads them, and pharmacode2-* with two-track
Pharmacode requested. single-mode.txt lists images read wrong under one localisation mode:
file, mode, right text and "stacked" for rows read with the direct scan's stacked-rows setting;
the test reads them with a template holding that mode alone.
Needs zint, OpenCV and numpy; run from the repository root:
python3 scripts/make-wrongread-fixtures.py
"""
import importlib.util
import os
import random
import shutil
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
sys.path.insert(0, os.path.join(ROOT, 'bench', 'readrate'))
import cv2  # noqa: E402
import numpy as np  # noqa: E402
import readrate as rr  # noqa: E402
import stress  # noqa: E402

OUT = os.path.join(ROOT, 'tests', 'data', 'wrongreads')

# The EAN/UPC check digit as the 1D fixture writer computes it.
_spec = importlib.util.spec_from_file_location('oned_fixtures', os.path.join(ROOT, 'scripts', 'make-oned-fixtures.py'))
ONED = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(ONED)

# (seed, position, file name, kind)
FIXTURES = [
    (12, 1215, 'itf-area-cut-short.png', 'an area cut inside an Interleaved 2 of 5 read as its first pairs'),
    (12, 540, 'itf-area-cut-thin.png', 'an area cut inside an Interleaved 2 of 5 read as its first pairs'),
    (12, 395, 'itf-side-over-scratch-as-databar-row.png',
     'an Interleaved 2 of 5 area carried over scratched bars taken for a DataBar Stacked row, read as its first pairs'),
    (41, 113, 'upca-read-as-ean8.png', 'an EAN-8 found among the bars of a UPC-A'),
    (12, 1441, 'code128-aliased-45.png', 'an aliased Code 128 passing its check character'),
    (41, 627, 'code128-aliased-15.png', 'an aliased Code 128 passing its check character'),
    (41, 1378, 'ean13-aliased-45.png', 'an aliased EAN-13 read alike on every row'),
    (12, 501, 'upca-deblurred-poor-fit.png', 'a deblurred UPC-A of poor fit'),
    (41, 247, 'upca-deblurred-as-ean13.png', 'a deblurred UPC-A of poor fit read as an EAN-13'),
    (41, 846, 'ean13-two-reads-disagree.png', 'two reads of one EAN-13 that disagree'),
    (12, 991, 'upca-two-reads-disagree.png', 'two reads of one UPC-A that disagree'),
    (12, 1384, 'code39-under-short-i25.png', 'a two-digit Industrial 2 of 5 over a Code 39'),
    (12, 1332, 'ean13-right-half-set-b.png', 'an EAN-13 with even-parity digits past the middle guard'),
    (41, 862, 'ean13-right-half-set-b-2.png', 'an EAN-13 with even-parity digits past the middle guard'),
    (41, 1208, 'ean13-right-half-set-b-deblurred.png', 'a deblurred EAN-13 with even-parity digits past the middle guard'),
    (5, 431, 'code93-deblurred-poor-fit.png', 'a deblurred Code 93 of poor fit passing both check characters'),
    (5, 406, 'upca-right-half-set-b.png', 'a UPC-A with an even-parity digit past the middle guard'),
    (5, 1493, 'ean13-touching-strips-disagree.png', 'two reads of neighbouring strips of one EAN-13 that disagree'),
    (12, 1143, 'ean13-thin-bars-keystone.png', 'a deblurred EAN-13 of thin bars on a slanted label passing its check digit'),
    (99, 254, 'code128-deblurred-chance-check.png',
     'a deblurred Code 128 of poor fit passing its check character by chance'),
    (99, 964, 'code93-check-k-fitted.png',
     'a blurred low-contrast Code 93 passing both checks with K taken from its alternatives'),
    (7, 201, 'code128-misreads-cancel-in-passing-rows.png',
     'a Code 128 whose only rows passing their check hold two misreads that cancel in it'),
    (99, 988, 'ean13-strip-halves-disagree.png',
     'a deblurred EAN-13 of small modules on a slanted label whose strip halves read two texts passing the check digit'),
    (102, 514, 'code39-stop-as-patch.png',
     'the stop character of a Code 39 reaching into the page margin read as a Patch Code'),
    (102, 924, 'ean13-scratched-digits-swapped.png',
     'an EAN-13 whose scratches parallel to the bars turn two digits into others passing the check digit'),
    (101, 925, 'code93-weak-read-next-binarization-disagrees.png',
     'a blurred Code 93 read weakly by the first binarization, through an alternative, as a text passing both checks'),
    (104, 107, 'ean13-whole-pixel-ties-pass-check.png',
     'an EAN-13 at about two pixels a module whose whole-pixel widths leave two characters halfway between two digits, '
     'read alike on every row as a text passing the check digit'),
    (102, 1465, 'code128-blurred-misreads-cancel-in-check.png',
     'a blurred Code 128 whose whole-pixel runs read two characters as others cancelling in the check character'),
]

# The same, from stress corpora drawn from Code 39 alone (stress.build_corpus with the code39
# entry as its only symbology).
CODE39_ONLY_FIXTURES = [
    (101, 197, 'code39-binarizations-disagree.png',
     'two binarizations of one Code 39 area reading two texts a point apart in confidence'),
    (102, 1310, 'code39-lines-read-as-code11.png',
     'the scan lines of a small low-contrast Code 39 read as a Code 11 text of weak characters'),
]

# (symbology, sample, condition, file name, kind), from the read-rate corpus of any sample count.
READRATE_FIXTURES = [
    ('pharmacode', 0, 'keystone-50%', 'pharmacode-keystone-grown-bar.png',
     'a Pharmacode on a slanted label with a narrow bar grown past the split'),
    ('pharmacode', 4, 'keystone-50%', 'pharmacode-keystone-read-mirrored.png',
     'a Pharmacode whose warped crop turned it half round, read mirrored'),
    ('pharmacode', 6, 'module-1.5px', 'pharmacode-small-narrow-bars-wide.png',
     'a Pharmacode at 1.5 px modules with 2 px narrow bars judged wide'),
    ('pharmacode', 11, 'blur', 'pharmacode-blurred-bar-lost.png', 'a blurred Pharmacode with a narrow bar lost'),
    ('pharmacode', 15, 'no-quiet-zone', 'pharmacode-crop-cut-inside.png',
     'a Pharmacode without a quiet zone whose crop ends inside the code'),
    ('pharmacode', 30, 'blur', 'pharmacode-blurred-bar-grown.png',
     'a blurred Pharmacode with a narrow bar grown between narrow bars'),
    ('pharmacode', 3, 'stacked-rows', 'pharmacode-shifted-rows-cut.png',
     'a Pharmacode area over two shifted rows of one code, one of them cut at the area end'),
    ('pharmacode', 5, 'stacked-rows', 'pharmacode-shifted-rows-cut-2.png',
     'a Pharmacode area over two shifted rows of one code, one of them cut at the area end'),
    ('code128', 3, 'blur', 'code128-blurred-rows-chained.png',
     'a blurred Code 128 whose rows failing alone were chained into another text'),
    ('code11', 0, 'blur', 'code11-blurred-rows-chained.png',
     'a blurred Code 11 whose rows failing alone were chained into a longer text'),
    ('code11', 1, 'blur', 'code11-blurred-rows-chained-2.png',
     'a blurred Code 11 whose rows failing alone were chained into a longer text'),
    ('code11', 14, '1-bit', 'code11-thresholded-weak-character.png',
     'a thresholded Code 11 with one character read at a wrong element width, failing both checks'),
    ('code11', 17, '1-bit', 'code11-thresholded-weak-character-2.png',
     'a thresholded Code 11 with one character read at a wrong element width, failing both checks'),
    ('code11', 37, '1-bit', 'code11-thresholded-weak-character-3.png',
     'a thresholded Code 11 with one character read at a wrong element width, failing both checks'),
    ('code11', 32, 'module-1.5px', 'code11-small-modules-weak-character.png',
     'a Code 11 at 1.5 px modules with one element read at the wrong width on every row, failing both checks'),
    ('code11', 37, 'perspective', 'code11-oblique-view-weak-character.png',
     'a Code 11 seen obliquely with one character read at a wrong element width, failing both checks'),
    ('code11', 15, 'rotate-30', 'code11-turned-weak-characters.png',
     'a turned Code 11 with three characters read at a wrong element width, failing both checks'),
]

# Code 11 drawn with fewer check characters (zint --vers=1: C alone, --vers=2: none), otherwise as
# the read-rate benchmark draws it: (zint option, sample, condition, file name, kind).
CODE11_VARIANT_FIXTURES = [
    ('--vers=2', 1, '1-bit', 'code11-no-check-weak-character.png',
     'a thresholded Code 11 without check characters with one character read at a wrong element width'),
    ('--vers=2', 24, 'perspective', 'code11-no-check-alternative-passes-checks.png',
     'a Code 11 without check characters whose weak text, built again from alternative characters, '
     'ended in a C and a K by chance'),
    ('--vers=1', 21, 'perspective', 'code11-one-check-alternative-passes-checks.png',
     'a Code 11 with one check character whose weak text, built again from alternative characters, '
     'ended in a C and a K by chance'),
]

# One pixel row of a read-rate image drawn 20 px tall on a white page: (symbology, sample,
# condition, row, file name, kind).
ROW_FIXTURES = [
    ('codabar', 0, '1-bit', 67, 'codabar-row-start-among-data.png',
     'a thresholded Codabar row with its start character broken, read from a start found among the data'),
]

# Read-rate images once read as a wrong text under a single localisation mode; single-mode.txt
# lists file, mode, right text and, for the direct scan's stacked-rows setting, "stacked":
# (symbology, sample, condition, file name, mode, stacked).
SINGLE_MODE_FIXTURES = [
    ('databar-stackedomni', 0, 'module-1.5px', 'databar-stackedomni-small-modules.png', 'LM_SCAN_DIRECTLY', False),
    ('databar-stackedomni', 0, 'noise', 'databar-stackedomni-noise.png', 'LM_SCAN_DIRECTLY', False),
    ('databar-stackedomni', 0, 'noise', 'databar-stackedomni-noise.png', 'LM_LINES', False),
    ('databar-stackedomni', 0, 'module-1.5px', 'databar-stackedomni-small-modules.png', 'LM_SCAN_DIRECTLY', True),
    ('databar-stackedomni', 0, '1-bit', 'databar-stackedomni-1-bit.png', 'LM_SCAN_DIRECTLY', True),
    ('code39', 1, 'keystone-50%', 'code39-keystone-right-end.png', 'LM_SCAN_DIRECTLY', False),
    ('microqr-m1', 0, 'blur-0.3-0.6m', 'microqr-m1-blurred.png', 'LM_LINES', False),
    ('code128', 2, 'rotate-30', 'code128-turned-misreads-cancel.png', 'LM_LINES', False),
]

# Two-track Pharmacodes drawn as the read-rate benchmark draws them, at a module size and turned
# by an angle: (data, module px, degrees, file name, kind).
TURNED_FIXTURES = [
    ('30358681', 3.0, -5, 'pharmacode2-turned-area-short.png', 'a two-track Pharmacode area ending bars short'),
    ('30321957', 2.5, 5, 'pharmacode2-turned-area-short-2.png', 'a two-track Pharmacode area ending bars short'),
    ('52426660', 2.0, 12, 'pharmacode2-turned-area-short-3.png', 'a two-track Pharmacode area ending bars short'),
    ('34080654', 2.5, 12, 'pharmacode2-turned-area-short-4.png', 'a two-track Pharmacode area ending bars short'),
    ('2516295', 2.0, 5, 'pharmacode2-lower-bar-twice.png', 'a two-track Pharmacode lower bar also read beside the upper bar it stands under'),
    ('31249251', 2.0, 8, 'pharmacode2-lower-bar-twice-2.png', 'a two-track Pharmacode lower bar also read beside the upper bar it stands under'),
    ('8744486', 2.0, 3, 'pharmacode2-tilted-row-crosses-track.png', 'a tilted two-track Pharmacode whose upper-track row runs into the lower track'),
]


def turned_fixtures():
    """(file name, kind, data, image) of TURNED_FIXTURES."""
    out = []
    tmp = tempfile.mkdtemp()
    try:
        for data, module, angle, file_name, kind in TURNED_FIXTURES:
            base = rr.zint_modules(tmp, 53, [], data)
            out.append((file_name, kind, data, rr.rotated(rr.render(base, module, 24), angle)))
    finally:
        shutil.rmtree(tmp)
    return out


def readrate_fixtures(fixtures=READRATE_FIXTURES, symbologies=None):
    """(file name, kind, symbology, data, image) of the (symbology, sample, condition, file name,
    kind) rows, the benchmark's drawing replayed per symbology up to the last sample wanted."""
    out = []
    tmp = tempfile.mkdtemp()
    try:
        for name, barcode, options, maker, is2d in symbologies or rr.SYMBOLOGIES:
            picks = {(sample, cond): (file_name, kind)
                     for symbology, sample, cond, file_name, kind in fixtures if symbology == name}
            if not picks:
                continue
            r = random.Random(name)
            for i in range(max(sample for sample, _ in picks) + 1):
                data = maker(r)
                base = rr.patch_modules(data) if barcode == 0 else rr.zint_modules(tmp, barcode, options, data)
                if base is None:
                    continue
                for cond in rr.CONDITIONS:
                    img, _ = rr.condition_image(base, cond, is2d, r)
                    if img is not None and (i, cond) in picks:
                        file_name, kind = picks[(i, cond)]
                        out.append((file_name, kind, name, data, img))
    finally:
        shutil.rmtree(tmp)
    return out


def right_text(name, data):
    if name in ('ean13', 'ean8', 'upca') or name.startswith('databar'):
        return data + ONED.ean_check(data)
    if name == 'codabar':
        return data[1:-1]  # the text leaves out the start and stop characters
    if name == 'code11':
        return data + code11_checks(data)  # zint adds C and K, which the text keeps
    return data


def code11_checks(data):
    """The USS Code 11 check characters C (weights 1..10 from the right) and K (1..9)."""
    values = [10 if c == '-' else int(c) for c in data]
    out = ''
    for cycle in (10, 9):
        check = sum(v * (i % cycle + 1) for i, v in enumerate(reversed(values))) % 11
        values.append(check)
        out += '-' if check == 10 else str(check)
    return out


def code11_variant_fixtures():
    """(file name, kind, right text, image) of CODE11_VARIANT_FIXTURES."""
    out = []
    for option in sorted({o for o, _, _, _, _ in CODE11_VARIANT_FIXTURES}):
        code11 = [(n, b, [option], m, d) for n, b, _, m, d in rr.SYMBOLOGIES if n == 'code11']
        picks = [('code11', i, c, f, k) for o, i, c, f, k in CODE11_VARIANT_FIXTURES if o == option]
        checks = 1 if option == '--vers=1' else 0
        for file_name, kind, _, data, img in readrate_fixtures(picks, code11):
            out.append((file_name, kind, data + code11_checks(data)[:checks], img))
    return out


def row_fixtures():
    """(file name, kind, symbology, data, image) of ROW_FIXTURES."""
    out = []
    for file_name, kind, name, data, img in readrate_fixtures([(n, i, c, f, k) for n, i, c, _, f, k in ROW_FIXTURES]):
        y = [row for _, _, _, row, f, _ in ROW_FIXTURES if f == file_name][0]
        page = np.full((30, img.shape[1] + 40), 255, np.uint8)
        page[5:25, 20:20 + img.shape[1]] = img[y]
        out.append((file_name, kind, name, data, page))
    return out


def stress_fixtures(fixtures=FIXTURES, symbologies=stress.SYMBOLOGIES):
    """(file name, kind, symbology, data, image) of the (seed, position, file name, kind) rows,
    the stress benchmark's drawing from the symbologies replayed per seed up to the last
    position wanted."""
    wanted = {}
    for seed, position, file_name, kind in fixtures:
        wanted.setdefault(seed, {})[position] = (file_name, kind)
    out = []
    tmp = tempfile.mkdtemp()
    try:
        for seed, picks in sorted(wanted.items()):
            r = random.Random(seed)
            for i in range(max(picks) + 1):
                name, number, make = r.choice(symbologies)
                data = make(r)
                base = rr.zint_modules(tmp, number, [], data)
                if base is None:
                    continue
                img, _ = stress.distort(base, r, seed * 100003 + i)
                if i in picks:
                    file_name, kind = picks[i]
                    out.append((file_name, kind, name, data, img))
    finally:
        shutil.rmtree(tmp)
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    lines = []
    code39 = [s for s in stress.SYMBOLOGIES if s[0] == 'code39']
    for file_name, kind, name, data, img in (stress_fixtures() + stress_fixtures(CODE39_ONLY_FIXTURES, code39) +
                                             readrate_fixtures() + row_fixtures()):
        cv2.imwrite(os.path.join(OUT, file_name), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        lines.append('%s\t%s\t%s' % (file_name, kind, right_text(name, data)))
    for file_name, kind, data, img in turned_fixtures() + code11_variant_fixtures():
        cv2.imwrite(os.path.join(OUT, file_name), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        lines.append('%s\t%s\t%s' % (file_name, kind, data))
    with open(os.path.join(OUT, 'index.txt'), 'w') as f:
        f.write('# file\tkind of wrong read\tright text\n')
        f.write('\n'.join(sorted(lines)) + '\n')
    images = sorted({(n, i, c, f) for n, i, c, f, _, _ in SINGLE_MODE_FIXTURES})
    texts = {}
    for file_name, _, name, data, img in readrate_fixtures([(n, i, c, f, '') for n, i, c, f in images]):
        cv2.imwrite(os.path.join(OUT, file_name), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        texts[file_name] = right_text(name, data)
    with open(os.path.join(OUT, 'single-mode.txt'), 'w') as f:
        f.write('# file\tlocalisation mode\tright text\t[stacked]\n')
        for _, _, _, file_name, mode, stacked in SINGLE_MODE_FIXTURES:
            f.write('%s\t%s\t%s%s\n' % (file_name, mode, texts[file_name], '\tstacked' if stacked else ''))

if __name__ == '__main__':
    main()
