#!/usr/bin/env python3
"""Writes tests/data/hostile/: small image files that declare far more pixels
than they hold or than the engine accepts. The JPEGs are the test JPEGs of
tests/data/images/ with other sizes in their frame header; the PNG, TIFF and
GIF files are written here byte by byte. Needs only python3; the tests read
the committed results."""
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
IMAGES = os.path.join(ROOT, "tests", "data", "images")
OUT = os.path.join(ROOT, "tests", "data", "hostile")


def save(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def jpeg_with_size(source, width, height):
    """The JPEG with the size in its first frame header (SOF0 to SOF2) replaced."""
    with open(os.path.join(IMAGES, source), "rb") as f:
        data = bytearray(f.read())
    i = 2
    while i + 4 <= len(data):
        assert data[i] == 0xFF, "marker expected"
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            struct.pack_into(">HH", data, i + 5, height, width)
            return bytes(data)
        i += 2 + length
    raise ValueError("no frame header in " + source)


def png_chunk(kind, payload):
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))


def png_zero_bilevel(width, height):
    """A 1-bit grey PNG of zeros: every row is its filter byte and zero bytes."""
    row = bytes(1 + (width + 7) // 8)
    packer = zlib.compressobj(9)
    body = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    header = struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", body) +
            png_chunk(b"IEND", b""))


def tiff_white_g4(width, height):
    """A bilevel TIFF, CCITT Group 4, every row white. Against a white reference
    row a white row is one vertical-mode code V0, the single bit 1."""
    bits = "1" * height + "000000000001" * 2  # rows, then the end-of-facsimile block
    bits += "0" * (-len(bits) % 8)
    strip = int(bits, 2).to_bytes(len(bits) // 8, "big")
    entries = [  # tag, type (3 short, 4 long), value
        (256, 4, width), (257, 4, height), (258, 3, 1), (259, 3, 4), (262, 3, 0),
        (273, 4, 0), (277, 3, 1), (278, 4, height), (279, 4, len(strip)),
    ]
    ifd_size = 2 + 12 * len(entries) + 4
    strip_offset = 8 + ifd_size
    out = bytearray(b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", len(entries)))
    for tag, kind, value in entries:
        if tag == 273:
            value = strip_offset
        packed = struct.pack("<H", value) + b"\x00\x00" if kind == 3 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, 1) + packed
    out += struct.pack("<I", 0) + strip
    return bytes(out)


def gif_empty(width, height):
    """A GIF whose one frame holds no pixels: its data is the clear code and the end code."""
    screen = struct.pack("<HHBBB", width, height, 0x80, 0, 0) + b"\x00\x00\x00\xff\xff\xff"
    frame = b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02\x01\x2c\x00"
    return b"GIF89a" + screen + frame + b";"


def main():
    os.makedirs(OUT, exist_ok=True)
    # Colour and grey JPEGs whose scan holds a few blocks of a picture declared huge.
    save("jpeg-rgb-16682x19785.jpg", jpeg_with_size("jpeg_rgb.jpg", 16682, 19785))
    save("jpeg-rgb-30000x30000.jpg", jpeg_with_size("jpeg_rgb.jpg", 30000, 30000))
    save("jpeg-grey-65500x65500.jpg", jpeg_with_size("jpeg_grey_300dpi.jpg", 65500, 65500))
    save("jpeg-progressive-16682x19785.jpg", jpeg_with_size("jpeg_rgb_progressive.jpg", 16682, 19785))
    # Within the pixel limit, but the scan ends after a few blocks.
    save("jpeg-rgb-4000x3000-short-scan.jpg", jpeg_with_size("jpeg_rgb.jpg", 4000, 3000))
    save("jpeg-grey-4000x3000-short-scan.jpg", jpeg_with_size("jpeg_grey_300dpi.jpg", 4000, 3000))
    # Real pixel data, all of it, decompressing to far more pixels than the limit.
    save("png-bilevel-17000x17000.png", png_zero_bilevel(17000, 17000))
    save("tiff-g4-40000x25000.tif", tiff_white_g4(40000, 25000))
    save("gif-20000x20000.gif", gif_empty(20000, 20000))


if __name__ == "__main__":
    main()
