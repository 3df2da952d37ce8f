#!/usr/bin/python3
"""The PDF417 benchmark image: zint's symbol with 10 columns at error correction level 4, drawn
at 3 pixels a module with a 6-module quiet zone and turned by 10 degrees (the read-rate
benchmark's helpers), greyscale as the turn leaves it; and the same symbol upright, which
zxing-cpp 1.4 reads while it misses the turned one.

Needs zint and python3-opencv (Debian). Writes tests/data/pdf417bench/c10-e4-turn10.png,
c10-e4-upright.png and text.txt. Run from anywhere: /usr/bin/python3 scripts/make-pdf417-bench-image.py
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import cv2  # noqa: E402
import readrate as rr  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "pdf417bench")
TEXT = "Korvath PDF417 benchmark: ten columns, level 4, 3 px modules, turned 10 degrees. " * 2 + "0123456789"


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        mods = rr.zint_modules(tmp, 55, ["--cols=10", "--secure=4"], TEXT)
    upright = rr.render(mods, 3, 18)
    cv2.imwrite(os.path.join(OUT, "c10-e4-turn10.png"), rr.rotated(upright, 10), [cv2.IMWRITE_PNG_COMPRESSION, 9])
    cv2.imwrite(os.path.join(OUT, "c10-e4-upright.png"), upright, [cv2.IMWRITE_PNG_COMPRESSION, 9])
    with open(os.path.join(OUT, "text.txt"), "w") as f:
        f.write(TEXT)


if __name__ == "__main__":
    main()
