#!/usr/bin/env python3
"""Writes tests/data/capi/qr_colour.png: the sample QR code as a three-channel image
(dark blue modules on a pale yellow ground), for the C API's image loading."""
import os
import sys

try:
    import cv2
    import numpy as np
except ImportError:
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    sys.exit("needs python3-opencv")

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
grey = cv2.imread(os.path.join(root, "samples", "images", "qrcode.png"), cv2.IMREAD_GRAYSCALE)
grey = cv2.resize(grey, (131, 131), interpolation=cv2.INTER_AREA)  # odd width: rows need padding
colour = np.zeros(grey.shape + (3,), np.uint8)
dark = grey < 128
colour[dark] = (120, 30, 20)
colour[~dark] = (200, 245, 250)
out = os.path.join(root, "tests", "data", "capi")
os.makedirs(out, exist_ok=True)
cv2.imwrite(os.path.join(out, "qr_colour.png"), colour)
