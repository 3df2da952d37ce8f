#!/usr/bin/env python3
"""Writes the small fixtures of the reader tests into tests/data/reader/ (no dependencies)."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "data", "reader")
IMAGES = os.path.join(HERE, "..", "tests", "data", "images")


def tiff(pages, broken_page=None):
    """Little-endian multi-page 8-bit grey TIFF; broken_page gets a strip past the end of the file."""
    out = bytearray(b"II*\x00\x00\x00\x00\x00")
    data_offsets = []
    for w, h, value in pages:
        data_offsets.append(len(out))
        out += bytes([value]) * (w * h)
        if len(out) % 2:
            out += b"\x00"
    ifd_offsets = []
    for i, (w, h, _) in enumerate(pages):
        ifd_offsets.append(len(out))
        strip = data_offsets[i] if i != broken_page else 0x7FFFFF00
        entries = [
            (256, 3, 1, w), (257, 3, 1, h), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
            (273, 4, 1, strip), (277, 3, 1, 1), (278, 3, 1, h), (279, 4, 1, w * h),
        ]
        out += struct.pack("<H", len(entries))
        for tag, typ, count, value in entries:
            if typ == 3:
                out += struct.pack("<HHIHH", tag, typ, count, value, 0)
            else:
                out += struct.pack("<HHII", tag, typ, count, value)
        out += b"\x00\x00\x00\x00"  # patched below
    struct.pack_into("<I", out, 4, ifd_offsets[0])
    for i, off in enumerate(ifd_offsets):
        entry_count = struct.unpack_from("<H", out, off)[0]
        nxt = ifd_offsets[i + 1] if i + 1 < len(ifd_offsets) else 0
        struct.pack_into("<I", out, off + 2 + 12 * entry_count, nxt)
    return bytes(out)


def png_grey(w, h, value):
    raw = b"".join(b"\x00" + bytes([value]) * w for _ in range(h))
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def jpeg_with_orientation(source, orientation):
    """Inserts an Exif APP1 segment holding only the orientation tag after the SOI marker."""
    data = open(source, "rb").read()
    assert data[:2] == b"\xff\xd8"
    tiff_body = b"MM\x00\x2a" + struct.pack(">I", 8) + struct.pack(">H", 1)
    tiff_body += struct.pack(">HHIHH", 0x0112, 3, 1, orientation, 0) + struct.pack(">I", 0)
    payload = b"Exif\x00\x00" + tiff_body
    return data[:2] + b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload + data[2:]


def main():
    os.makedirs(OUT, exist_ok=True)
    files = {
        "three_pages.tif": tiff([(16, 12, 200), (16, 12, 180), (16, 12, 160)]),
        "bad_middle_page.tif": tiff([(16, 12, 200), (16, 12, 180), (16, 12, 160)], broken_page=1),
        "grey16.png": png_grey(16, 16, 200),
        "orientation6.jpg": jpeg_with_orientation(os.path.join(IMAGES, "jpeg_rgb_13x11.jpg"), 6),
    }
    for name, body in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(body)


if __name__ == "__main__":
    main()
