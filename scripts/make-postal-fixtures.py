#!/usr/bin/python3
"""Writes the postal test fixtures under tests/data/postal/ from zint's --dump rows.

states.tsv: one symbol per line: zint symbology, zint input, the text the decoder must give,
  and the bar states left to right (four-state: 0 full, 1 ascender, 2 descender, 3 tracker;
  two-state: 1 tall, 0 short; two-track Pharmacode: 1 lower, 2 upper, 3 both).
crops.tsv and crop-*.png: binarized images of drawn symbols (2-4 px bars, turned by 180 +- 3
  degrees, blurred, noisy) with the file, symbology, expected text, the area's angle and module
  size, and the reference lines (x,y pairs) across the symbol: two-state lower then upper,
  four-state tracker, lower, upper; none for the Pharmacode.
page-*.png and pages.tsv: each format drawn inside an address block of printed text, as a
  letter scan shows it (turned, blurred, noisy or JPEG-compressed), with the zint input and the
  text the reader must give.
lean-*.png and leaning.tsv: the same pages with a two-state code whose bars lean (sheared).
Needs zint and OpenCV (the python with cv2 is /usr/bin/python3); the tests read only the files
written here. Run from the repository root: /usr/bin/python3 scripts/make-postal-fixtures.py
"""
import os
import subprocess
import sys

import cv2
import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'data', 'postal')

SYMBOLS = [
    ('USPS_IMAIL', '01234567094987654321-01234567891', '0123456709498765432101234567891'),
    ('USPS_IMAIL', '01234567094987654321', '01234567094987654321'),
    ('USPS_IMAIL', '01234567094987654321-01234', '0123456709498765432101234'),
    ('USPS_IMAIL', '01234567094987654321-012345678', '01234567094987654321012345678'),
    ('USPS_IMAIL', '00040123456200800001-99999', '0004012345620080000199999'),
    ('USPS_IMAIL', '00040123456200800001-999999999', '00040123456200800001999999999'),
    ('USPS_IMAIL', '01234567094987654321-00601', '0123456709498765432100601'),
    ('AUSPOST', '12345678', '12345678'),
    ('AUSPOST', '12345678ABC12', '12345678ABC12'),
    ('AUSPOST', '12345678ABCDEFGHIJ', '12345678ABCDEFGHIJ'),
    ('AUSREPLY', '12345678', '12345678'),
    ('AUSROUTE', '87654321', '87654321'),
    ('AUSREDIRECT', '11223344', '11223344'),
    ('RM4SCC', 'SN34RD1A', 'SN34RD1A'),
    ('RM4SCC', 'W1J0TR0', 'W1J0TR0'),
    ('POSTNET', '12345', '123455'),
    ('POSTNET', '123456789', '1234567895'),
    ('POSTNET', '12345678901', '123456789014'),
    ('PLANET', '12345678901', '123456789014'),
    ('PLANET', '1234567890123', '12345678901239'),
    ('PHARMA_TWO', '39', '39'),
    ('PHARMA_TWO', '14', '14'),
    ('PHARMA_TWO', '123456', '123456'),
    ('PHARMA_TWO', '987654', '987654'),
]

FOUR_STATE = ('USPS_IMAIL', 'AUSPOST', 'AUSREPLY', 'AUSROUTE', 'AUSREDIRECT', 'RM4SCC')


def dump_rows(symbology, data):
    out = subprocess.run(['zint', '-b', symbology, '--dump', '-d', data], capture_output=True, text=True,
                         check=True).stdout
    rows = []
    for line in out.strip().split('\n'):
        bits = ''
        for word in line.split():
            bits += format(int(word, 16), '0%db' % (4 * len(word)))
        rows.append(bits)
    return rows


def bar_columns(rows):
    width = max(len(r) for r in rows)
    rows = [r.ljust(width, '0') for r in rows]
    return [c for c in range(width) if any(r[c] == '1' for r in rows)], rows


def states_of(symbology, rows):
    cols, rows = bar_columns(rows)
    states = []
    for c in cols:
        if symbology in FOUR_STATE:
            up, down = rows[0][c] == '1', rows[2][c] == '1'
            states.append(0 if up and down else 1 if up else 2 if down else 3)
        elif symbology == 'PHARMA_TWO':
            up, down = rows[0][c] == '1', rows[1][c] == '1'
            states.append(3 if up and down else 2 if up else 1)
        else:
            states.append(1 if rows[0][c] == '1' else 0)
    return states


def draw(symbology, states, bar, unit):
    """Upright symbol with a margin; returns the image and the reference lines (y values)."""
    margin = 3 * bar
    n = len(states)
    width = 2 * margin + (2 * n - 1) * bar
    if symbology in FOUR_STATE:
        spans = {0: (0, 8), 1: (0, 5), 2: (3, 8), 3: (3, 5)}
        height_units = 8
        lines = [4, 6.5, 1.5]
    elif symbology == 'PHARMA_TWO':
        spans = {3: (0, 8), 2: (0, 4), 1: (4, 8)}
        height_units = 8
        lines = []
    else:
        spans = {1: (0, 8), 0: (4, 8)}
        height_units = 8
        lines = [6, 2]
    height = 2 * margin + height_units * unit
    img = np.full((height, width), 255, np.uint8)
    for i, s in enumerate(states):
        x = margin + 2 * i * bar
        top, bottom = spans[s]
        img[margin + top * unit:margin + bottom * unit, x:x + bar] = 0
    ref = []
    for y in lines:
        yy = margin + int(y * unit)
        ref.append(((margin - bar, yy), (width - margin + bar - 1, yy)))
    return img, ref


def degrade(img, angle, blur, noise, seed):
    """The image turned on a canvas that holds all of it, blurred and noisy; with its transform."""
    h, w = img.shape
    # The reading direction ends up at `angle` degrees, measured from +x toward +y.
    m = cv2.getRotationMatrix2D((w / 2.0, h / 2.0), -angle, 1.0)
    cos, sin = abs(m[0, 0]), abs(m[0, 1])
    nw, nh = int(h * sin + w * cos) + 2, int(h * cos + w * sin) + 2
    m[0, 2] += nw / 2.0 - w / 2.0
    m[1, 2] += nh / 2.0 - h / 2.0
    out = cv2.warpAffine(img, m, (nw, nh), flags=cv2.INTER_LINEAR, borderValue=255)
    if blur:
        out = cv2.GaussianBlur(out, (5, 5), blur)
    if noise:
        rng = np.random.default_rng(seed)
        out = np.clip(out.astype(np.int16) + rng.normal(0, noise, out.shape).astype(np.int16), 0, 255).astype(np.uint8)
    return out, m


def turn(img, ref, angle, blur, noise, seed, bar):
    out, m = degrade(img, angle, blur, noise, seed)
    _, out = cv2.threshold(out, 0, 255, cv2.THRESH_BINARY | cv2.THRESH_OTSU)
    # The area a locator hands over: the symbol's box with a small margin.
    ys, xs = np.nonzero(out == 0)
    pad = 2 * bar
    x0, y0 = max(0, xs.min() - pad), max(0, ys.min() - pad)
    x1, y1 = min(out.shape[1], xs.max() + pad + 1), min(out.shape[0], ys.max() + pad + 1)
    out = out[y0:y1, x0:x1]
    m[0, 2] -= x0
    m[1, 2] -= y0
    lines = []
    for a, b in ref:
        line = []
        for p in (a, b):
            q = m @ np.array([p[0], p[1], 1.0])
            line.append((int(round(q[0])), int(round(q[1]))))
        # A locator hands its lines over from left to right in the image.
        lines.append(sorted(line))
    if len(lines) == 3 and lines[1][0][1] < lines[2][0][1]:
        # Four-state: the tracker line, then the lower and the upper line as the image shows them.
        lines[1], lines[2] = lines[2], lines[1]
    points = [p for line in lines for p in line]
    return out, points


VARIANTS = [
    # name, bar width, unit height, angle, blur sigma, noise sigma
    ('up2', 2, 4, 0, 0, 0),
    ('r180', 3, 5, 180, 0, 0),
    ('r177', 4, 6, 177, 0, 0),
    ('r183', 4, 6, 183, 0, 0),
    ('r180blur', 3, 5, 180, 0.8, 0),
    ('r180noise', 3, 5, 180, 0, 12),
]


# One page per format, each in another condition; the benchmark draws the full set itself.
PAGES = [
    # symbology, zint input, text, bar width, angle, blur sigma, noise sigma, JPEG quality
    ('USPS_IMAIL', '01234567094987654321-01234567891', '0123456709498765432101234567891', 2, 0, 0, 0, 0),
    ('AUSPOST', '12345678ABC12', '12345678ABC12', 3, 180, 0, 0, 0),
    ('RM4SCC', 'SN34RD1A', 'SN34RD1A', 3, 12, 0, 0, 0),
    ('POSTNET', '123456789', '1234567895', 3, 177, 0.8, 0, 0),
    ('PLANET', '12345678901', '123456789014', 2, 0, 0, 10, 0),
    ('PHARMA_TWO', '123456', '123456', 4, 0, 0, 0, 50),
    ('USPS_IMAIL', '00040123456200800001-99999', '0004012345620080000199999', 3, 30, 0, 0, 0),
    ('RM4SCC', 'W1J0TR0', 'W1J0TR0', 4, 183, 0, 0, 0),
]

ADDRESS = ['ACME LOGISTICS LTD', '1200 HARBOUR ROAD SUITE 4', 'SPRINGFIELD 62704']


def address_block(symbol):
    """Three lines of address text on a white page with the symbol below them."""
    sh, sw = symbol.shape
    w = max(sw, 420) + 80
    h = sh + 3 * 28 + 80
    img = np.full((h, w), 255, np.uint8)
    for i, line in enumerate(ADDRESS):
        cv2.putText(img, line, (40, 50 + 28 * i), cv2.FONT_HERSHEY_SIMPLEX, 0.7, 0, 2, cv2.LINE_AA)
    img[40 + 3 * 28:40 + 3 * 28 + sh, 40:40 + sw] = np.minimum(img[40 + 3 * 28:40 + 3 * 28 + sh, 40:40 + sw], symbol)
    return img


def page(symbology, data, bar, angle, blur, noise, quality, seed):
    """A white page: three lines of address text above the symbol, the whole block turned."""
    states = states_of(symbology, dump_rows(symbology, data))
    symbol, _ = draw(symbology, states, bar, max(3, bar + 1))
    out, _ = degrade(address_block(symbol), angle, blur, noise, seed)
    if quality:
        ok, buf = cv2.imencode('.jpg', out, [cv2.IMWRITE_JPEG_QUALITY, quality])
        out = cv2.imdecode(buf, cv2.IMREAD_GRAYSCALE)
    return out


# Two-state codes whose bars lean (a label seen at a slant): symbology, zint input, text, bar
# width, lean in degrees (positive: the bar tops lean right).
LEANING = [
    ('POSTNET', '12345678901', '123456789014', 2, 10),
    ('PLANET', '1234567890123', '12345678901239', 2, -12),
]


def leaning_page(symbology, data, bar, lean):
    """The address block with a symbol sheared along its bars: the columns stay upright."""
    states = states_of(symbology, dump_rows(symbology, data))
    symbol, _ = draw(symbology, states, bar, max(3, bar + 1))
    sh, sw = symbol.shape
    t = np.tan(np.radians(lean))
    grow = int(abs(t) * sh) + 2
    m = np.float32([[1, -t, grow / 2.0 + t * sh / 2.0], [0, 1, 0]])
    return address_block(cv2.warpAffine(symbol, m, (sw + grow, sh), flags=cv2.INTER_LINEAR, borderValue=255))


def write_leaning_pages():
    rows = []
    for symbology, data, text, bar, lean in LEANING:
        file = 'lean-%s-%s%d.png' % (symbology.lower(), 'r' if lean > 0 else 'l', abs(lean))
        cv2.imwrite(os.path.join(OUT, file), leaning_page(symbology, data, bar, lean), [cv2.IMWRITE_PNG_COMPRESSION, 9])
        rows.append('\t'.join([file, symbology, data, text]))
    with open(os.path.join(OUT, 'leaning.tsv'), 'w') as f:
        f.write('\n'.join(rows) + '\n')


def write_pages():
    for f in os.listdir(OUT):
        if f.startswith('page-') and f.endswith('.png'):
            os.remove(os.path.join(OUT, f))
    rows = []
    for index, (symbology, data, text, bar, angle, blur, noise, quality) in enumerate(PAGES):
        out = page(symbology, data, bar, angle, blur, noise, quality, index)
        file = 'page-%d-%s.png' % (index, symbology.lower())
        cv2.imwrite(os.path.join(OUT, file), out, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        rows.append('\t'.join([file, symbology, data, text]))
    with open(os.path.join(OUT, 'pages.tsv'), 'w') as f:
        f.write('\n'.join(rows) + '\n')


def main():
    os.makedirs(OUT, exist_ok=True)
    for f in os.listdir(OUT):
        if f.startswith('crop-') and f.endswith('.png'):
            os.remove(os.path.join(OUT, f))
    state_lines, crop_lines = [], []
    for index, (symbology, data, text) in enumerate(SYMBOLS):
        states = states_of(symbology, dump_rows(symbology, data))
        state_lines.append('\t'.join([symbology, data, text, ''.join(map(str, states))]))
        # A few bars all alike look the same on every probe row: not drawn.
        if len(states) < 6:
            continue
        for name, bar, unit, angle, blur, noise in VARIANTS:
            img, ref = draw(symbology, states, bar, unit)
            out, points = turn(img, ref, angle, blur, noise, index * 17 + bar, bar)
            file = 'crop-%02d-%s-%s.png' % (index, symbology.lower(), name)
            cv2.imwrite(os.path.join(OUT, file), out, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            crop_lines.append('\t'.join([file, symbology, text, str(angle % 360), str(bar),
                                         ' '.join('%d,%d' % p for p in points)]))
    write_pages()
    write_leaning_pages()
    with open(os.path.join(OUT, 'states.tsv'), 'w') as f:
        f.write('\n'.join(state_lines) + '\n')
    with open(os.path.join(OUT, 'crops.tsv'), 'w') as f:
        f.write('\n'.join(crop_lines) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
