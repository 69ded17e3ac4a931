#!/usr/bin/env python3
"""Makes the hicolor theme icons from the window's title picture.

Run from this folder (python3 make_icons.py) after app/images/ico_title.png
changes; the PNGs it writes under icons/ are committed, so the build needs no
Python. The theme wants square icons whose directory names their real size,
and the picture is 201 x 188: it is centred unscaled on a transparent
256 x 256 square, and the smaller sizes are area averages of that square.
Only the standard library is used.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "app", "images", "ico_title.png")
SQUARE = 256
SIZES = (256, 128, 64, 48)


def read_png_rgb(path):
    """Reads an 8-bit, non-interlaced RGB or RGBA PNG into rows of RGBA tuples."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type not in (2, 6) or interlace:
        raise ValueError(f"{path}: only 8-bit non-interlaced RGB or RGBA is read")
    channels = 3 if colour_type == 2 else 4
    stride = width * channels
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + pred) & 0xFF
        previous = line
        rows.append([tuple(line[x * channels:x * channels + 3]) + ((line[x * channels + 3],) if channels == 4 else (255,))
                     for x in range(width)])
    return width, height, rows


def write_png_rgba(path, size, rows):
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for px in row:
            raw.extend(px)

    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def centred_square(width, height, rows):
    left, top = (SQUARE - width) // 2, (SQUARE - height) // 2
    square = [[(0, 0, 0, 0)] * SQUARE for _ in range(SQUARE)]
    for y in range(height):
        square[top + y][left:left + width] = rows[y]
    return square


def area_average(square, size):
    """Each target pixel averages the source area it covers, colours weighted by
    their opacity so the transparent margin does not darken the picture's edge."""
    scale = SQUARE / size
    out = []
    for ty in range(size):
        y0, y1 = ty * scale, (ty + 1) * scale
        row = []
        for tx in range(size):
            x0, x1 = tx * scale, (tx + 1) * scale
            acc, alpha, area = [0.0, 0.0, 0.0], 0.0, 0.0
            for sy in range(int(y0), min(SQUARE, int(-(-y1 // 1)))):
                wy = min(y1, sy + 1) - max(y0, sy)
                for sx in range(int(x0), min(SQUARE, int(-(-x1 // 1)))):
                    w = wy * (min(x1, sx + 1) - max(x0, sx))
                    r, g, b, a = square[sy][sx]
                    wa = w * a
                    acc[0] += r * wa
                    acc[1] += g * wa
                    acc[2] += b * wa
                    alpha += wa
                    area += w
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(c / alpha)) for c in acc) + (int(round(alpha / area)),))
        out.append(row)
    return out


if __name__ == "__main__":
    square = centred_square(*read_png_rgb(SOURCE))
    for size in SIZES:
        pixels = square if size == SQUARE else area_average(square, size)
        write_png_rgba(os.path.join(HERE, "icons", f"{size}x{size}", "ctrltool.png"), size, pixels)
