#!/usr/bin/python3
"""Pages that hold no code, for profiling what the engine spends on images where it finds
nothing: a photo-like textured scene, lines of text, a noise page, a blurred gradient with
dust marks and a wood-grain stripe texture. Fixed seeds, so that two runs write the same files.

    /usr/bin/python3 scripts/make-nocode-pages.py OUT_DIR

Needs python3-opencv (Debian). Writes OUT_DIR/*.png (grey).
"""
import os
import sys

import cv2
import numpy as np


def smooth_field(rng, h, w, cells, weights):
    acc = np.zeros((h, w), np.float32)
    for cell, weight in zip(cells, weights):
        small = rng.uniform(-1, 1, (h // cell + 2, w // cell + 2)).astype(np.float32)
        acc += weight * cv2.resize(small, (w, h), interpolation=cv2.INTER_CUBIC)
    return acc


def photo(seed=1, w=1280, h=960):
    """Soft shapes, shading and sensor noise, like a snapshot of a desk."""
    rng = np.random.RandomState(seed)
    img = 128 + smooth_field(rng, h, w, (320, 80, 20), (50, 25, 10))
    for _ in range(25):
        cx, cy = rng.randint(0, w), rng.randint(0, h)
        ax, ay = rng.randint(20, 200), rng.randint(20, 200)
        cv2.ellipse(img, (cx, cy), (ax, ay), rng.uniform(0, 180), 0, 360, float(rng.randint(20, 235)), -1)
    for _ in range(12):
        x0, y0 = rng.randint(0, w), rng.randint(0, h)
        cv2.rectangle(img, (x0, y0), (x0 + rng.randint(30, 300), y0 + rng.randint(30, 300)),
                      float(rng.randint(20, 235)), -1)
    img = cv2.GaussianBlur(img, (0, 0), 2.0)
    img += rng.normal(0, 6, img.shape).astype(np.float32)
    return np.clip(img, 0, 255).astype(np.uint8)


def text(seed=2, w=1600, h=1200):
    """A printed page: lines of words in two sizes, slightly blurred."""
    rng = np.random.RandomState(seed)
    words = ("order invoice total date street delivery weight parcel customer number service "
             "amount 2024 17 Ltd. No. item qty price address").split()
    img = np.full((h, w), 235, np.uint8)
    y = 60
    while y < h - 20:
        scale = 0.7 if rng.rand() < 0.8 else 1.2
        x = 40
        while True:
            word = words[rng.randint(len(words))]
            (tw, th), _ = cv2.getTextSize(word, cv2.FONT_HERSHEY_SIMPLEX, scale, 2)
            if x + tw > w - 40:
                break
            cv2.putText(img, word, (x, y), cv2.FONT_HERSHEY_SIMPLEX, scale, 30, 2, cv2.LINE_AA)
            x += tw + 14
        y += int(34 * scale) + 8
    img = cv2.GaussianBlur(img, (0, 0), 0.7).astype(np.float32)
    img += rng.normal(0, 4, img.shape)
    return np.clip(img, 0, 255).astype(np.uint8)


def noise(seed=3, w=640, h=480):
    """Uniform grey noise."""
    rng = np.random.RandomState(seed)
    return rng.randint(0, 256, (h, w)).astype(np.uint8)


def blurred_noise(seed=4, w=800, h=600):
    """Grey noise blurred into blobs of a few pixels."""
    rng = np.random.RandomState(seed)
    img = cv2.GaussianBlur(rng.randint(0, 256, (h, w)).astype(np.float32), (0, 0), 2.5)
    img = (img - img.mean()) * 6 + 128
    return np.clip(img, 0, 255).astype(np.uint8)


def gradient(seed=5, w=1024, h=768):
    """A blurred light gradient with dust marks and noise."""
    rng = np.random.RandomState(seed)
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    img = 60 + 150 * (xx / w) * 0.7 + 40 * (yy / h)
    for _ in range(300):
        cv2.circle(img, (rng.randint(0, w), rng.randint(0, h)), rng.randint(1, 4), float(rng.randint(0, 80)), -1)
    img = cv2.GaussianBlur(img, (0, 0), 1.5)
    img += rng.normal(0, 3, img.shape).astype(np.float32)
    return np.clip(img, 0, 255).astype(np.uint8)


def wood(seed=6, w=1200, h=900):
    """Stripes of varying width bent by a smooth field: bar-like texture that is no code."""
    rng = np.random.RandomState(seed)
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    bend = smooth_field(rng, h, w, (300, 60), (40, 6))
    phase = (xx + bend) / 9.0 + 0.3 * np.sin(yy / 70.0)
    img = 128 + 70 * np.sin(phase) * (0.6 + 0.4 * np.sin(xx / 53.0))
    img += rng.normal(0, 5, img.shape)
    return np.clip(img, 0, 255).astype(np.uint8)


PAGES = {
    "photo": photo,
    "text": text,
    "noise": noise,
    "blurred-noise": blurred_noise,
    "gradient": gradient,
    "wood": wood,
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in PAGES.items():
        cv2.imwrite(os.path.join(out, name + ".png"), make())


if __name__ == "__main__":
    main()
