#!/usr/bin/env python3
"""compare_shot.py XIMG PICTURE: exits 0 when PICTURE (a PNG or 24-bit BMP written by orv) shows
exactly the 5-6-5 pixels of the XIMG grab (testing/e2e/xgetimage.py of a 16-bit display), else 1
with the first differing pixel. The PNG reader handles every filter type (no library needed)."""
import struct
import sys
import zlib


def read_ximg(path):
    data = open(path, "rb").read()
    magic, w, h, bpp, depth = struct.unpack_from("<4sIIII", data, 0)
    assert magic == b"XIMG" and bpp == 16, "a 16-bit grab is expected"
    return w, h, data[20:20 + w * h * 2]


def read_png(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, w, h = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            w, h, bits, colour = struct.unpack_from(">IIBB", body)
            assert bits == 8 and colour == 2, "8-bit RGB expected"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride, rows, prev = w * 3, [], bytearray(w * 3)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, rows


def read_bmp(data):
    assert data[:2] == b"BM"
    offset, = struct.unpack_from("<I", data, 10)
    w, h, _, bpp = struct.unpack_from("<iiHH", data, 18)
    assert bpp == 24, "a 24-bit BMP expected"
    stride = (w * 3 + 3) & ~3
    rows = []
    for y in range(abs(h)):
        stored = abs(h) - 1 - y if h > 0 else y
        line = data[offset + stored * stride:offset + stored * stride + w * 3]
        rows.append(bytes(line[i + 2 - 2 * (i % 3)] for i in range(w * 3)))  # BGR -> RGB
    return w, abs(h), rows


def main():
    w, h, pixels = read_ximg(sys.argv[1])
    data = open(sys.argv[2], "rb").read()
    pw, ph, rows = read_png(data) if data[:4] == b"\x89PNG" else read_bmp(data)
    if (pw, ph) != (w, h):
        print("size %dx%d, display %dx%d" % (pw, ph, w, h))
        return 1
    for y in range(h):
        row = rows[y]
        for x in range(w):
            r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            v, = struct.unpack_from("<H", pixels, 2 * (y * w + x))
            if ((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)) != v:
                print("pixel (%d, %d): picture %02x%02x%02x, display %04x" % (x, y, r, g, b, v))
                return 1
    return 0


sys.exit(main())
