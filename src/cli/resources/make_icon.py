#!/usr/bin/env python3
"""Draws sondrel's icon: a sound wave on a telephone-blue tile, at 16, 32 and 48 pixels."""
import math
import struct
import sys


def pixels(size):
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            u, v = (x + 0.5) / size, (y + 0.5) / size
            corner = 0.18
            dx, dy = max(corner - u, u - (1 - corner), 0), max(corner - v, v - (1 - corner), 0)
            if math.hypot(dx, dy) > corner:
                row.append((0, 0, 0, 0))
                continue
            wave = 0.5 - 0.28 * math.sin(u * 2 * math.pi * 2) * math.exp(-((u - 0.5) ** 2) * 6)
            if abs(v - wave) < 0.07:
                row.append((255, 255, 255, 255))
            else:
                row.append((178, 96, 24, 255))  # blue, in BGRA order
        rows.append(row)
    return rows


def bitmap(size):
    image = pixels(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b''.join(bytes(p) for row in reversed(image) for p in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # the alpha channel carries the shape
    return header + colour + mask


def icon(sizes):
    images = [bitmap(size) for size in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b''.join(images)


if __name__ == '__main__':
    with open(sys.argv[1] if len(sys.argv) > 1 else 'sondrel.ico', 'wb') as f:
        f.write(icon([16, 32, 48]))
