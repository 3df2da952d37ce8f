#!/usr/bin/env python3
"""Writes the grey code-area images of tests/data/onedarea/ from the element
widths of tests/data/oned/ (zint's module dumps).

Each image holds one upright code with its quiet zones, rendered at a module
size in pixels with grey edge pixels; some rows are damaged or the code is
turned inside the image. index.txt lists: file, format, expected text (hex),
module size, the area's four corners (x y, clockwise from top left).
Pure python (zlib PNG writer), run from the repository root:
python3 scripts/make-oned-area-fixtures.py
"""
import math
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(__file__), '..')
SRC = os.path.join(ROOT, 'tests', 'data', 'oned')
OUT = os.path.join(ROOT, 'tests', 'data', 'onedarea')
HEIGHT = 36
MARGIN = 6


def load(table, label):
    with open(os.path.join(SRC, table + '.txt')) as f:
        for line in f:
            if line.startswith('#') or not line.strip():
                continue
            fields = line.rstrip('\n').split('\t')
            if fields[0] == label:
                return fields[1], [int(w) for w in fields[2].split()]
    raise KeyError(label)


def render(widths, module, height=HEIGHT):
    """Rows of grey values; widths start with the quiet-zone space."""
    # A quarter-pixel offset keeps edges off pixel centres, as a camera would.
    total = sum(widths) * module + 0.25
    w = int(math.ceil(total))
    cover = [0.0] * w
    x = 0.25
    for i, m in enumerate(widths):
        x2 = x + m * module
        if i % 2 == 1:  # a bar
            p = int(x)
            while p < x2 and p < w:
                cover[p] += min(p + 1, x2) - max(p, x)
                p += 1
        x = x2
    row = [int(round(255 * (1.0 - min(1.0, c)))) for c in cover]
    img = [[255] * w for _ in range(MARGIN)]
    img += [list(row) for _ in range(height)]
    img += [[255] * w for _ in range(MARGIN)]
    return img


def scratch(img, fraction, module):
    """A white scratch through the middle bars of the first rows."""
    h = len(img)
    rows = int(round((h - 2 * MARGIN) * fraction))
    w = len(img[0])
    x0, x1 = int(w * 0.45), int(w * 0.45 + 3 * module)
    for y in range(MARGIN, MARGIN + rows):
        for x in range(x0, min(x1, w)):
            img[y][x] = 255


def missing_bar(img, y, module):
    """One row loses a bar near the middle."""
    row = img[y]
    x = len(row) // 2
    while x < len(row) and row[x] > 128:
        x += 1
    while x < len(row) and row[x] <= 128:
        row[x] = 255
        x += 1


def rotate(img, degrees):
    """Turns the image about its centre inside a canvas that holds it whole."""
    h, w = len(img), len(img[0])
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    W = int(math.ceil(abs(w * c) + abs(h * s))) + 2
    H = int(math.ceil(abs(w * s) + abs(h * c))) + 2
    out = [[255] * W for _ in range(H)]
    cx, cy, CX, CY = w / 2.0, h / 2.0, W / 2.0, H / 2.0
    for Y in range(H):
        for X in range(W):
            dx, dy = X + 0.5 - CX, Y + 0.5 - CY
            x = c * dx + s * dy + cx - 0.5
            y = -s * dx + c * dy + cy - 0.5
            x0, y0 = int(math.floor(x)), int(math.floor(y))
            fx, fy = x - x0, y - y0
            acc = 0.0
            for (xx, yy, wt) in ((x0, y0, (1 - fx) * (1 - fy)), (x0 + 1, y0, fx * (1 - fy)),
                                 (x0, y0 + 1, (1 - fx) * fy), (x0 + 1, y0 + 1, fx * fy)):
                v = img[yy][xx] if 0 <= xx < w and 0 <= yy < h else 255
                acc += v * wt
            out[Y][X] = int(round(acc))
    def turn(px, py):
        dx, dy = px - cx, py - cy
        return int(round(c * dx - s * dy + CX)), int(round(s * dx + c * dy + CY))
    corners = [turn(0, MARGIN), turn(w, MARGIN), turn(w, h - MARGIN), turn(0, h - MARGIN)]
    return out, corners


def flip(img):
    return [list(reversed(r)) for r in reversed(img)]


def write_png(path, img):
    h, w = len(img), len(img[0])
    raw = b''.join(b'\x00' + bytes(r) for r in img)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 0, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(png)


CODES = [
    # name, table, label, format value
    ('code128', 'code128', 'ABC123456', 2),
    ('code39', 'code39', 'CODE39', 1),
    ('code39ext', 'code39ext', 'Hello', 0x400),
    ('code93', 'code93', 'CODE93', 4),
    ('ean13', 'ean13', None, 0x20),
    ('ean8', 'ean8', None, 0x40),
]

# The two-width codes and MSI, at the module sizes of printed labels.
MORE_CODES = [
    ('codabar', 'codabar', 'A123456B', 8),
    ('code11', 'code11', '12345', 0x200000),
    ('itf', 'itf', '12345670', 0x10),
    ('industrial25', 'industrial25', '123456', 0x200),
    ('msi', 'msi', 'mod10 1234567', 0x100000),
]


def first_label(table):
    with open(os.path.join(SRC, table + '.txt')) as f:
        for line in f:
            if line.strip() and not line.startswith('#'):
                return line.split('\t')[0]


def main():
    os.makedirs(OUT, exist_ok=True)
    index = []

    def emit(name, fmt, hexText, module, img, corners=None):
        write_png(os.path.join(OUT, name + '.png'), img)
        h, w = len(img), len(img[0])
        if corners is None:
            corners = [(0, MARGIN), (w - 1, MARGIN), (w - 1, h - 1 - MARGIN), (0, h - 1 - MARGIN)]
        pts = ' '.join('%d %d' % p for p in corners)
        index.append('%s\t%d\t%s\t%.1f\t%s' % (name, fmt, hexText, module, pts))

    for name, table, label, fmt in CODES:
        hexText, widths = load(table, label or first_label(table))
        for module in (1.5, 2.0, 3.0, 6.0):
            emit('%s_m%02d' % (name, int(module * 10)), fmt, hexText, module, render(widths, module))
    for name, table, label, fmt in MORE_CODES:
        hexText, widths = load(table, label)
        for module in (2.0, 3.0, 4.0):
            emit('%s_m%02d' % (name, int(module * 10)), fmt, hexText, module, render(widths, module))
    for name, table, label, fmt in (CODES[0], CODES[4]):
        hexText, widths = load(table, label or first_label(table))
        img = render(widths, 3.0)
        scratch(img, 0.3, 3.0)
        emit(name + '_scratch', fmt, hexText, 3.0, img)
        img = render(widths, 3.0)
        missing_bar(img, MARGIN + HEIGHT // 2, 3.0)
        emit(name + '_missingbar', fmt, hexText, 3.0, img)
        # Bars tall enough that a pixel row still crosses the whole turned code.
        img, corners = rotate(render(widths, 2.0, 100), 10.0)
        emit(name + '_rot10', fmt, hexText, 2.0, img, corners)
        img = flip(render(widths, 2.0))
        h, w = len(img), len(img[0])
        emit(name + '_upsidedown', fmt, hexText, 2.0, img,
             [(w - 1, h - 1 - MARGIN), (0, h - 1 - MARGIN), (0, MARGIN), (w - 1, MARGIN)])
    # A UPC-A symbol is an EAN-13 symbol whose first digit is 0.
    hexText, widths = load('upca', '036000291452')
    emit('upca_m20', 0x20, '30' + hexText, 2.0, render(widths, 2.0))
    with open(os.path.join(OUT, 'index.txt'), 'w') as f:
        f.write('# file\tformat\ttext (hex)\tmodule px\tcorners x y x y x y x y\n')
        f.write('\n'.join(index) + '\n')


if __name__ == '__main__':
    main()
