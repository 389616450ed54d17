#!/usr/bin/env python3
"""Draws Quillpost's icon at any size: the blue rounded square with the white
upload arrow, in the geometry of the hand-drawn 48 px image, so larger sizes
look like the small ones. Writes the PNG files the desktop's icon theme
takes and adds a 256 px image (PNG-compressed, as Windows Vista and later
read it) to the Windows icon, keeping its hand-drawn small images.

usage: packaging/icons/make_icons.py   (from anywhere; rewrites the files)
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
ICO = os.path.join(ROOT, "src", "app", "resources", "quillpost.ico")
THEME_SIZES = (16, 24, 32, 48, 64, 128, 256)

# On a 48-unit canvas, as the 48 px image has it.
SQUARE = (2.0, 2.0, 46.0, 46.0)
RADIUS = 7.0
TOP, BOTTOM = (56, 138, 221), (31, 93, 183)
HEAD = ((24.0, 8.5), (10.5, 20.0), (37.5, 20.0))  # apex, base left, base right
STEM = (20.5, 20.0, 27.5, 33.0)
BAR = (13.0, 36.0, 37.0, 39.0)


def in_rounded_square(x, y):
    left, top, right, bottom = SQUARE
    if not (left <= x < right and top <= y < bottom):
        return False
    cx = min(max(x, left + RADIUS), right - RADIUS)
    cy = min(max(y, top + RADIUS), bottom - RADIUS)
    return (x - cx) ** 2 + (y - cy) ** 2 <= RADIUS**2


def in_box(box, x, y):
    return box[0] <= x < box[2] and box[1] <= y < box[3]


def in_head(x, y):
    (ax, ay), (lx, by), (rx, _) = HEAD
    if not (ay <= y < by):
        return False
    half = (rx - lx) / 2 * (y - ay) / (by - ay)
    return ax - half <= x < ax + half


def pixel(size, px, py, samples=4):
    """RGBA of one pixel, averaged over samples x samples points."""
    r = g = b = a = 0.0
    scale = 48.0 / size
    for sy in range(samples):
        for sx in range(samples):
            x = (px + (sx + 0.5) / samples) * scale
            y = (py + (sy + 0.5) / samples) * scale
            if not in_rounded_square(x, y):
                continue
            if in_head(x, y) or in_box(STEM, x, y) or in_box(BAR, x, y):
                colour = (255, 255, 255)
            else:
                t = (y - SQUARE[1]) / (SQUARE[3] - SQUARE[1])
                colour = tuple(TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3))
            r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
    if a == 0:
        return (0, 0, 0, 0)
    return (round(r / a), round(g / a), round(b / a), round(255 * a / samples**2))


def png(size):
    rows = b"".join(
        b"\0" + bytes(v for px in range(size) for v in pixel(size, px, py)) for py in range(size)
    )

    def chunk(kind, body):
        crc = zlib.crc32(kind + body) & 0xFFFFFFFF
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(rows, 9))
        + chunk(b"IEND", b"")
    )


def ico_with(images):
    """An .ico of (width, data) pairs; a width of 256 is written as 0."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for width, data in images:
        w = 0 if width >= 256 else width
        out += struct.pack("<BBBBHHII", w, w, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def existing_ico_images(path):
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack("<HHH", data[:6])[2]
    images = []
    for i in range(count):
        w, _, _, _, _, _, size, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i : 22 + 16 * i])
        images.append((w or 256, data[offset : offset + size]))
    return images


def main():
    for size in THEME_SIZES:
        folder = os.path.join(HERE, "hicolor", f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "quillpost.png"), "wb") as f:
            f.write(png(size))
    images = [image for image in existing_ico_images(ICO) if image[0] < 256]
    images.append((256, png(256)))
    with open(ICO, "wb") as f:
        f.write(ico_with(images))


if __name__ == "__main__":
    main()
