#!/usr/bin/env python3
"""Writes the PDF fixtures of tests/data/pdf/ with a small PDF writer of its own:
  vector-code128.pdf  one page, a Code 128 drawn as filled rectangles (vector bars)
  raster-qr.pdf       one page, a QR code embedded as a grey image
  three-pages.pdf     a Code 128 (vector) on page 1, nothing on page 2, a QR (raster) on page 3
  vector-two-codes.pdf  one page, a Code 128 and an EAN-13 drawn as vector bars
  vector-code39.pdf   one page, a Code 39 drawn as vector bars (two widths, no measured widths)
With `--sample FILE` it writes the demo's PDF sample (samples/images/) instead.
The module patterns come from `zint --dump`."""
import os
import subprocess
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "data", "pdf")


def zint_rows(barcode, data):
    out = subprocess.run(["zint", "-b", str(barcode), "-d", data, "--dump"], check=True, capture_output=True,
                         text=True).stdout
    rows = []
    for line in out.splitlines():
        bits = []
        for ch in line.replace(" ", ""):
            v = int(ch, 16)
            bits += [(v >> b) & 1 for b in (3, 2, 1, 0)]
        if bits:
            rows.append(bits)
    return rows


def code128_bars(data, x0, y0, module, height, barcode=20):
    """Content-stream rectangles of a linear code, Code 128 by default (PDF user space: origin
    bottom left)."""
    bits = zint_rows(barcode, data)[0]
    while bits and bits[-1] == 0:
        bits.pop()
    ops = ["0 g"]
    x = 0
    while x < len(bits):
        if bits[x]:
            start = x
            while x < len(bits) and bits[x]:
                x += 1
            ops.append("%.3f %.3f %.3f %.3f re f" % (x0 + start * module, y0, (x - start) * module, height))
        else:
            x += 1
    return "\n".join(ops)


def qr_image(data, pixels_per_module, quiet=4):
    rows = zint_rows(58, data)
    n = len(rows)
    rows = [r[:n] for r in rows]
    size = (n + 2 * quiet) * pixels_per_module
    img = bytearray([255]) * (size * size)
    for y in range(n):
        for x in range(n):
            if rows[y][x]:
                for dy in range(pixels_per_module):
                    row = (quiet + y) * pixels_per_module + dy
                    start = row * size + (quiet + x) * pixels_per_module
                    img[start:start + pixels_per_module] = bytes(pixels_per_module)
    return size, bytes(img)


class Pdf:
    def __init__(self):
        self.objects = []

    def add(self, body):
        self.objects.append(body)
        return len(self.objects)

    def stream(self, header, data):
        return b"<< " + header + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"

    def write(self, path, pages):
        """pages: list of (width, height, content bytes, {image name: object number})."""
        pages_obj = self.add(None)  # filled below
        kids = []
        for width, height, content, images in pages:
            content_obj = self.add(self.stream(b"", content))
            xobjects = b" ".join(b"/%s %d 0 R" % (name.encode(), num) for name, num in images.items())
            resources = b"<< /XObject << " + xobjects + b" >> >>" if images else b"<< >>"
            kids.append(self.add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Resources " % (
                pages_obj, width, height) + resources + b" /Contents %d 0 R >>" % content_obj))
        self.objects[pages_obj - 1] = b"<< /Type /Pages /Kids [" + b" ".join(
            b"%d 0 R" % k for k in kids) + b"] /Count %d >>" % len(kids)
        catalog = self.add(b"<< /Type /Catalog /Pages %d 0 R >>" % pages_obj)
        out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for i, body in enumerate(self.objects):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        for off in offsets:
            out += b"%010d 00000 n \n" % off
        out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
            len(self.objects) + 1, catalog, xref)
        with open(path, "wb") as f:
            f.write(out)


def image_object(pdf, data):
    size, pixels = qr_image(data, 4)
    return pdf.add(pdf.stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                              b"/BitsPerComponent 8 /Filter /FlateDecode" % (size, size), zlib.compress(pixels)))


def sample(path):
    """The demo's PDF sample: one page holding a QR code as an image (the page is rendered)."""
    pdf = Pdf()
    qr = image_object(pdf, "Korvath PDF sample")
    pdf.write(path, [(300, 200, b"q 120 0 0 120 90 40 cm /Im0 Do Q", {"Im0": qr})])


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--sample":
        sample(sys.argv[2])
        return
    os.makedirs(OUT, exist_ok=True)

    pdf = Pdf()
    pdf.write(os.path.join(OUT, "vector-code128.pdf"),
              [(300, 200, code128_bars("KORVATH-128", 40, 70, 1.5, 60).encode(), {})])

    pdf = Pdf()
    qr = image_object(pdf, "PDF RASTER QR")
    pdf.write(os.path.join(OUT, "raster-qr.pdf"), [(300, 200, b"q 120 0 0 120 90 40 cm /Im0 Do Q", {"Im0": qr})])

    pdf = Pdf()
    qr = image_object(pdf, "PAGE THREE")
    pdf.write(os.path.join(OUT, "three-pages.pdf"), [
        (300, 200, code128_bars("PAGE-ONE", 40, 70, 1.5, 60).encode(), {}),
        (300, 200, b"0 g 10 10 5 5 re f", {}),
        (300, 200, b"q 120 0 0 120 90 40 cm /Im0 Do Q", {"Im0": qr}),
    ])

    pdf = Pdf()
    pdf.write(os.path.join(OUT, "vector-two-codes.pdf"), [
        (300, 300, (code128_bars("TWO-128", 40, 200, 1.5, 50) + "\n" +
                    code128_bars("590123412345", 40, 60, 1.5, 50, barcode=13)).encode(), {})])

    pdf = Pdf()
    pdf.write(os.path.join(OUT, "vector-code39.pdf"),
              [(300, 200, code128_bars("KV-39", 40, 70, 1.5, 60, barcode=8).encode(), {})])


if __name__ == "__main__":
    main()
