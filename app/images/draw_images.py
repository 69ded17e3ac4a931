#!/usr/bin/env python3
"""Draws the three built-in images of the main window.

Run once from this folder (python3 draw_images.py); the PNGs it writes are
committed next to it, so the build needs no Python. Only the standard
library is used: shapes are described as coverage tests and rendered with
supersampling, then written as 8-bit RGBA or RGB PNGs.
"""
import math
import struct
import zlib


def write_png(path, width, height, rows, alpha):
    colour_type = 6 if alpha else 2
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        for px in row:
            raw.extend(px if alpha else px[:3])

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# --- shape tests: each takes a point and answers whether it lies inside ---

def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        return abs(d - r) <= width / 2
    return inside


def segment(x0, y0, x1, y1, width):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
    return inside


def triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    def inside(x, y):
        s1, s2, s3 = side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def coverage(shapes, px, py, samples):
    hits = 0
    for sy in range(samples):
        for sx in range(samples):
            x = px + (sx + 0.5) / samples
            y = py + (sy + 0.5) / samples
            if any(s(x, y) for s in shapes):
                hits += 1
    return hits / (samples * samples)


# --- the USB trident, 48 x 23, centred on y = 11.5 with a clear pixel row
# above and below, so the 21-pixel-high status label shows all of it ---

def trident_shapes():
    mid = 11.5
    return [
        disc(5.0, mid, 3.6),                                  # the plug's base
        segment(5.0, mid, 40.0, mid, 2.2),                    # the shaft
        triangle((38.5, mid - 5.2), (47.2, mid), (38.5, mid + 5.2)),  # the arrow
        segment(14.0, mid, 20.5, 4.6, 2.0),                   # upper branch
        segment(20.5, 4.6, 29.0, 4.6, 2.0),
        disc(30.4, 4.6, 2.8),                                 # ends in a circle
        segment(19.5, mid, 26.0, 18.4, 2.0),                  # lower branch
        segment(26.0, 18.4, 32.0, 18.4, 2.0),
        rect(31.4, 15.6, 36.8, 21.0),                         # ends in a square
    ]


def draw_trident(path, rgb):
    width, height = 48, 23
    shapes = trident_shapes()
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            a = coverage(shapes, x, y, 6)
            row.append(bytes((*rgb, int(round(a * 255)))))
        rows.append(row)
    write_png(path, width, height, rows, alpha=True)


# --- the title picture, 201 x 188, opaque: a touch foil with its electrode
# grid and one touch lighting up the crossing under the finger ---

def mix(c0, c1, t):
    t = max(0.0, min(1.0, t))
    return tuple(c0[i] + (c1[i] - c0[i]) * t for i in range(3))


def draw_title(path):
    width, height = 201, 188
    top, bottom = (22, 48, 86), (14, 108, 132)
    panel = rounded_rect(26, 22, 175, 166, 14)
    panel_edge = rounded_rect(23, 19, 178, 169, 17)
    grid = []
    for i in range(6):
        x = 44 + i * 22.6
        grid.append(segment(x, 34, x, 154, 2.2))
    for i in range(6):
        y = 40 + i * 21.6
        grid.append(segment(38, y, 163, y, 2.2))
    touch_x, touch_y = 44 + 3 * 22.6, 40 + 2 * 21.6
    finger = disc(touch_x, touch_y, 9.5)
    rings = [ring(touch_x, touch_y, 17.0, 2.4), ring(touch_x, touch_y, 25.0, 1.6)]

    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            # background: vertical gradient with a soft vignette
            c = mix(top, bottom, y / (height - 1))
            d = math.hypot(x - width / 2, y - height / 2) / 140.0
            c = mix(c, (8, 20, 40), d * 0.55)
            a_edge = coverage([panel_edge], x, y, 3)
            c = mix(c, (200, 220, 235), a_edge)
            a_panel = coverage([panel], x, y, 3)
            glass = mix((34, 52, 72), (24, 38, 56), y / height)
            c = mix(c, glass, a_panel)
            if a_panel > 0:
                # the glow spreads along the foil around the touch
                g = math.exp(-((x - touch_x) ** 2 + (y - touch_y) ** 2) / (2 * 26.0 ** 2))
                c = mix(c, (60, 170, 120), g * 0.55 * a_panel)
                a_grid = coverage(grid, x, y, 3) * a_panel
                line = mix((90, 150, 190), (170, 255, 200), g * 1.6)
                c = mix(c, line, a_grid * 0.85)
                a_ring = coverage(rings, x, y, 3) * a_panel
                c = mix(c, (150, 255, 190), a_ring * 0.8)
                a_finger = coverage([finger], x, y, 4)
                core = mix((255, 255, 255), (120, 240, 170), math.hypot(x - touch_x, y - touch_y) / 9.5)
                c = mix(c, core, a_finger)
            row.append(bytes(int(round(v)) for v in c) + b"\xff")
        rows.append(row)
    write_png(path, width, height, rows, alpha=False)


if __name__ == "__main__":
    draw_trident("usb_active.png", (40, 170, 60))
    draw_trident("usb_inactive.png", (24, 24, 24))
    draw_title("ico_title.png")
