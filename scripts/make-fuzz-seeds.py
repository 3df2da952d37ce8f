#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets that need a layout of their own
(fuzz/corpus/<name>/): templates and mode arguments with their control bytes,
Base64 texts of the test images, raw buffers with their size header, codeword
lists with their check codewords and a little damage. The
image target is seeded straight from tests/data and samples/images."""
import base64
import hashlib
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


def write(target, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def datamatrix_frames():
    """Deform target: drawn DataMatrix frames (solid left and bottom bars and alternating clock
    tracks per data region, light data) under the dewrinkle mode, so that the clock-track road
    runs from the first input."""
    for rows, columns, down, across, module in ((10, 10, 1, 1, 8), (32, 32, 2, 2, 3), (12, 26, 1, 1, 4)):
        quiet = 2 * module
        width, height = columns * module + 2 * quiet, rows * module + 2 * quiet
        pixels = bytearray([255]) * (width * height)
        rh, rw = rows // down, columns // across

        def dark(r, c):
            for y in range(quiet + r * module, quiet + (r + 1) * module):
                for x in range(quiet + c * module, quiet + (c + 1) * module):
                    pixels[y * width + x] = 0

        for ry in range(down):
            for rx in range(across):
                for r in range(rh):
                    dark(ry * rh + r, rx * rw)
                    if (rh - 1 - r) % 2 == 0:
                        dark(ry * rh + r, rx * rw + rw - 1)
                for c in range(rw):
                    dark(ry * rh + rh - 1, rx * rw + c)
                    if c % 2 == 0:
                        dark(ry * rh, rx * rw + c)
        corners = [(quiet, quiet), (width - quiet, quiet), (width - quiet, height - quiet), (quiet, height - quiet)]
        data = struct.pack("<BHHB", 6, width - 8, height - 8, 0)
        data += b"".join(struct.pack("<hh", x, y) for x, y in corners)
        data += bytes([4, 4 * module, 0, 0, 0, 0, 0]) + bytes(pixels)
        write("deform", data)


def templates():
    with open(os.path.join(ROOT, "tests", "data", "templates", "default-settings-v3.json"), "rb") as f:
        full = f.read()
    documents = [
        full,
        b'{"Version":"3.0","ImageParameter":{"Name":"a","Timeout":500,"BarcodeFormatIds":["BF_QR_CODE"]}}',
        b'{"Version":"3.0","ImageParameter":{"Name":"b","BinarizationModes":[{"Mode":"BM_LOCAL_BLOCK",'
        b'"BlockSizeX":5}],"RegionDefinitionNameArray":["r"],"FormatSpecificationNameArray":["f"]},'
        b'"RegionDefinition":{"Name":"r","Left":10,"Right":90,"MeasuredByPercentage":1},'
        b'"FormatSpecification":{"Name":"f","BarcodeFormatIds":["BF_ONED"],"BarcodeBytesLengthRangeArray":'
        b'[{"MinValue":0,"MaxValue":10}]}}',
        b'{"Version":"2.0","ImageParameterContentArray":[{"Name":"c","ExpectedBarcodesCount":2}]}',
        b'{"ImageParameter":{"Name":"d","Description":"legacy","MaxBarcodesCount":3}}',
        b'{"GlobalParameter":{"MaxTotalImageDimension":0},"Version":"3.0",'
        b'"ImageParameterContentArray":[{"Name":"e"},{"Name":"e"}]}',
    ]
    for i, doc in enumerate(documents):
        write("template", bytes([i & 3, 64]) + doc)


def mode_arguments():
    cases = [
        (0, "BinarizationModes", "BlockSizeX", "5"),
        (0, "BinarizationModes", "Mode", "BM_THRESHOLD"),
        (1, "LocalizationModes", "ScanStride", "3"),
        (0, "ImagePreprocessingModes", "MorphOperation", "Close"),
        (0, "RegionPredetectionModes", "AspectRatioRange", "[1,10]"),
        (0, "DeblurModes", "Mode", "DM_SKIP"),
        (2, "TextFilterModes", "Sensitivity", "2147483648"),
        (0, "IntermediateResultSavingMode", "FolderPath", "x"),
    ]
    for index, modes, argument, value in cases:
        write("mode_argument", bytes([index, 64, 64]) + "\n".join([modes, argument, value]).encode())


def base64_texts():
    folder = os.path.join(ROOT, "tests", "data", "images")
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        write("base64", base64.b64encode(data))
        if name.endswith(".png"):
            write("base64", base64.encodebytes(data))  # lines of 76 characters


def raw_buffers():
    # width, height, stride, format, flags (bit 0: stride added to the row), pixels
    cases = [
        (16, 8, 0, 2, 1, bytes(range(0, 256, 2))),
        (9, 3, 3, 0, 1, b"\x55\xaa"),
        (5, 5, 15, 6, 2, b"\x10\x20\x30"),
        (4, 4, 16, 7, 4, b"\x00\xff\x00\xff"),
        (3, 2, 2, 4, 1, b"\x1f\x7c"),
        (2, 2, 0, 8, 7, b"\x01\x02\x03\x04\x05\x06"),
        (8, 2, 8, 3, 0, bytes(24)),
    ]
    for width, height, stride, fmt, flags, pixels in cases:
        write("raw_buffer", struct.pack("<hhhBB", width, height, stride, fmt, flags) + pixels)


def prime_field_block(data, check_count, p):
    """data followed by the check codewords of the code with roots 3^1 .. 3^check_count mod p."""
    generator = [1]  # highest degree first
    for j in range(1, check_count + 1):
        root = pow(3, j, p)
        generator = [(a - root * b) % p for a, b in zip(generator + [0], [0] + generator)]
    remainder = list(data) + [0] * check_count
    for i in range(len(data)):
        c = remainder[i]
        for j in range(check_count + 1):
            remainder[i + j] = (remainder[i + j] - c * generator[j]) % p
    return list(data) + [(-r) % p for r in remainder[len(data):]]


def pdf417_codewords():
    # flags, check count, EC level, erasure count, Micro data count, erasures, codewords
    def seed(flags, check_count, level, micro_count, erasures, block):
        header = struct.pack("<BBBBH", flags, check_count, level, len(erasures), micro_count)
        body = b"".join(struct.pack("<H", e) for e in erasures) + b"".join(struct.pack("<h", v) for v in block)
        write("pdf417_codewords", header + body)

    # PDF417: text, numeric, bytes and a Macro PDF417 control block; two errors and an erasure.
    data = [1, 67, 902, 1, 624, 434, 632, 282, 200, 901, 233, 116, 233, 928, 111, 103, 17, 5, 922]
    block = prime_field_block([len(data) + 1] + data, 8, 929)
    block[3] = (block[3] + 100) % 929
    block[12] = 0
    block[20] = 7
    seed(0, 8, 2, 0, [12], block)
    # Micro PDF417: ECI 26 and UTF-8 bytes, text; one error.
    data = [927, 26, 0xC3, 0xA9, 900, 1, 67]
    block = prime_field_block(data, 7, 929)
    block[1] = 25
    seed(1 | 4, 7, 0, len(data), [], block)
    # DotCode over GF(113): three errors.
    block = prime_field_block([5, 100, 17, 42, 0, 99, 3, 64, 12, 77], 8, 113)
    for i in (0, 4, 9):
        block[i] = (block[i] + 1) % 113
    seed(2, 8, 0, 0, [], block)


def pdf417_images():
    """zint PDF417 symbols as the detection target's row templates: 2 px modules, rows 3 modules
    high, a quiet zone of 4 modules; one template per symbol row, upright and turned."""
    import subprocess
    for columns, level, text, turned in ((2, 2, "Detect 2 cols", False), (4, 3, "Upside down symbol", True)):
        out = subprocess.run(["zint", "-b", "PDF417", "--dump", "--cols=%d" % columns, "--secure=%d" % level,
                              "-d", text], check=True, capture_output=True, text=True).stdout
        modules = 17 * (columns + 4) + 1
        rows = []
        for line in out.split("\n"):
            if not line.strip():
                continue
            bits = "".join(format(int(t, 16), "0%db" % (4 * len(t))) for t in line.split())[:modules]
            rows.append(("0" * 4 + bits + "0" * 4)[::-1] if turned else "0" * 4 + bits + "0" * 4)
        if turned:
            rows.reverse()
        width, height = 2 * len(rows[0]), 2 * 3 * (len(rows) + 2)
        header = struct.pack("<HBhhhhB", width - 8, height - 4, 0, 0, width, height, 0)
        body = bytes([7, 0])  # 8 quiet rows, left white
        for row in rows:
            runs, colour, count = [], "0", 0
            for b in row:
                if b == colour:
                    count += 1
                else:
                    runs.append(2 * count)
                    colour, count = b, 1
            runs.append(2 * count)
            body += bytes([6 - 1] + runs + [0])
        write("pdf417_detect", header + body)
def pdf417_matrix():
    # rows - 1, data columns - 1, EC level, height hint, then votes: row, column, value + 100,
    # count - 1, symbol flag
    def seed(rows, columns, level, hint, votes):
        header = struct.pack("<BBBh", rows - 1, columns - 1, level, hint)
        body = b"".join(struct.pack("<BBhBB", r, c, v + 100, n - 1, 0) for r, c, v, n in votes)
        write("pdf417_matrix", header + body)

    # 4 rows of 2 at level 1: text "ABCH" and four check codewords; each cell read three times,
    # one cell also read twice as another value, one cell not read.
    rows, columns = 4, 2
    block = prime_field_block([3, 1, 67, 900], 4, 929)
    votes = []
    for i, v in enumerate(block):
        if i == 5:
            continue
        votes.append((i // columns, i % columns + 1, v, 3))
    votes.append((1, 1, (block[2] + 1) % 929, 2))
    seed(rows, columns, 1, 12, votes)
    # The same at level 0 with every cell read once, no height hint.
    block = prime_field_block([5, 1, 67, 902, 1, 624], 2, 929)
    seed(rows, columns, 0, -1, [(i // columns, i % columns + 1, v, 1) for i, v in enumerate(block)])


def dotcode_images():
    """zint DotCode symbols as the DotCode image target's input: width, height, module size in
    sixteenths of a pixel, the symbol's four corners, then the grey pixels."""
    import subprocess
    import tempfile
    import cv2
    for text, scale, dotsize in (("Fuzz DotCode", 1.5, 0.8), ("Dots 4px", 2, 1.0), ("Blur", 2.5, 0.7)):
        with tempfile.TemporaryDirectory() as tmp:
            png = os.path.join(tmp, "dot.png")
            subprocess.run(["zint", "-b", "DOTCODE", "-d", text, "--scale=%g" % scale, "--dotsize=%g" % dotsize,
                            "-o", png], check=True)
            image = cv2.imread(png, cv2.IMREAD_GRAYSCALE)
        quiet = int(3 * 2 * scale)
        image = cv2.copyMakeBorder(image, quiet, quiet, quiet, quiet, cv2.BORDER_CONSTANT, value=255)
        if dotsize < 0.8:
            image = cv2.GaussianBlur(image, (0, 0), 1.2)
        h, w = image.shape
        if w > 167 or h > 167:
            continue
        corners = (quiet, quiet, w - 1 - quiet, quiet, w - 1 - quiet, h - 1 - quiet, quiet, h - 1 - quiet)
        header = bytes([w - 8, h - 8, int(2 * scale * 16)]) + struct.pack("<8h", *corners)
        write("dotcode_image", header + image.tobytes())


def standardize1d_areas():
    """1D standardisation: a Code 128 and an EAN-13 drawn from their width tables at 2 px a module,
    upright and turned, with the bar edges as segments and the area around the bars."""
    import math
    import numpy as np
    import cv2
    tables = {}
    for name in ("code128", "ean13"):
        with open(os.path.join(ROOT, "tests", "data", "oned", name + ".txt")) as f:
            line = next(l for l in f if l.strip() and not l.startswith("#"))
        tables[name] = [int(v) for v in line.rstrip("\n").split("\t")[2].split()]
    for name, widths in tables.items():
        for angle in (0, 20, 135):
            m = 2
            edges, x = [], 10 * m + 20
            for w in widths[1:-1]:
                edges.append(x)
                x += w * m
            edges.append(x)
            top, bottom = 40, 90
            size = x + 10 * m + 20
            image = np.full((130, size), 230, np.uint8)
            for i in range(0, len(edges) - 1, 2):
                image[top:bottom, edges[i]:edges[i + 1]] = 30
            rot = cv2.getRotationMatrix2D((size / 2, 65), -angle, 1.0)
            canvas = int(math.hypot(size, 130)) + 2
            if canvas > 256:
                continue
            rot[0, 2] += (canvas - size) / 2
            rot[1, 2] += (canvas - 130) / 2
            image = cv2.warpAffine(image, rot, (canvas, canvas), borderValue=230)

            def mapped(px, py):
                return (int(round(rot[0, 0] * px + rot[0, 1] * py + rot[0, 2])),
                        int(round(rot[1, 0] * px + rot[1, 1] * py + rot[1, 2])))
            corners = [mapped(edges[0], top), mapped(edges[-1], top), mapped(edges[-1], bottom),
                       mapped(edges[0], bottom)]
            segments = []
            for i in range(0, len(edges) - 1, 2):
                segments.append(mapped(edges[i], top + 1) + mapped(edges[i], bottom - 1))
                segments.append(mapped(edges[i + 1], bottom - 1) + mapped(edges[i + 1], top + 1))
            segments = segments[:48]
            header = bytes([0]) + struct.pack("<HH", canvas - 8, canvas - 8) + bytes([0])
            header += struct.pack("<h", angle) + struct.pack("<8h", *[v for c in corners for v in c])
            header += bytes([len(segments)]) + b"".join(struct.pack("<4h", *s) for s in segments) + bytes([2])
            write("standardize1d", header + image.tobytes())


if __name__ == "__main__":
    templates()
    mode_arguments()
    base64_texts()
    raw_buffers()
    pdf417_codewords()
    pdf417_images()
    pdf417_matrix()
    dotcode_images()
    standardize1d_areas()
    datamatrix_frames()
