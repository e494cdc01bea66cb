#!/usr/bin/env python3
"""Reads the exact pixels of an X display's root window with one GetImage request.

Tests compare the device server's frames with what the device display really shows; Wine's own
GDI cannot be the judge of that, so this speaks the X protocol directly (no library needed).

usage: xgetimage.py DISPLAY OUTPUT [X Y W H]
OUTPUT gets a 20-byte little-endian header 'XIMG', width, height, bits per pixel, depth, then the
rows without padding; for depths up to 8 the 2^depth colour-map entries follow as R, G, B bytes.
"""
import socket
import struct
import sys


def recv_exact(sock, n):
    data = bytearray()
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise SystemExit("xgetimage: the X server closed the connection")
        data += chunk
    return bytes(data)


def pad4(n):
    return (n + 3) & ~3


def connect(display):
    number = display.split(":")[1].split(".")[0]
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect("/tmp/.X11-unix/X" + number)
    sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
    head = recv_exact(sock, 8)
    status, extra = head[0], struct.unpack_from("<H", head, 6)[0]
    body = recv_exact(sock, extra * 4)
    if status != 1:
        raise SystemExit("xgetimage: connection refused by the X server")
    vendor_len, = struct.unpack_from("<H", body, 16)
    n_screens, n_formats = body[20], body[21]
    at = 32 + pad4(vendor_len)
    formats = {}
    for _ in range(n_formats):
        depth, bpp, pad = struct.unpack_from("<BBB", body, at)
        formats[depth] = (bpp, pad)
        at += 8
    root, colormap = struct.unpack_from("<II", body, at)
    width, height = struct.unpack_from("<HH", body, at + 20)
    depth = body[at + 38]
    return sock, root, colormap, width, height, depth, formats


def get_image(sock, root, x, y, w, h):
    sock.sendall(struct.pack("<BBHIhhHHI", 73, 2, 5, root, x, y, w, h, 0xFFFFFFFF))
    head = recv_exact(sock, 32)
    if head[0] != 1:
        raise SystemExit("xgetimage: GetImage failed (error %d)" % head[1])
    length, = struct.unpack_from("<I", head, 4)
    return recv_exact(sock, length * 4)


def query_colors(sock, colormap, count):
    pixels = list(range(count))
    sock.sendall(struct.pack("<BxHI", 91, 2 + count, colormap) + struct.pack("<%dI" % count, *pixels))
    head = recv_exact(sock, 32)
    if head[0] != 1:
        raise SystemExit("xgetimage: QueryColors failed (error %d)" % head[1])
    length, = struct.unpack_from("<I", head, 4)
    body = recv_exact(sock, length * 4)
    out = bytearray()
    for i in range(count):
        r, g, b = struct.unpack_from("<HHH", body, i * 8)
        out += bytes((r >> 8, g >> 8, b >> 8))
    return bytes(out)


def grab(display, x=None, y=None, w=None, h=None):
    """The rows of a 16-bit display's rectangle (the whole screen when x is None), each the bytes
    of its 5-6-5 pixels, with the rectangle's width and height: one GetImage, one moment."""
    sock, root, _, width, height, depth, formats = connect(display)
    if x is None:
        x, y, w, h = 0, 0, width, height
    bpp, pad = formats[depth]
    data = get_image(sock, root, x, y, w, h)
    sock.close()
    stride = ((w * bpp + pad - 1) // pad) * pad // 8
    return [data[r * stride:r * stride + w * 2] for r in range(h)], w, h


def main(argv):
    if len(argv) not in (3, 7):
        raise SystemExit(__doc__)
    sock, root, colormap, width, height, depth, formats = connect(argv[1])
    x, y, w, h = (int(v) for v in argv[3:7]) if len(argv) == 7 else (0, 0, width, height)
    bpp, pad = formats[depth]
    data = get_image(sock, root, x, y, w, h)
    stride = ((w * bpp + pad - 1) // pad) * pad // 8
    row = (w * bpp + 7) // 8
    pixels = b"".join(data[r * stride:r * stride + row] for r in range(h))
    with open(argv[2], "wb") as out:
        out.write(struct.pack("<4sIIII", b"XIMG", w, h, bpp, depth))
        out.write(pixels)
        if depth <= 8:
            out.write(query_colors(sock, colormap, 1 << depth))
    sock.close()


if __name__ == "__main__":
    main(sys.argv)
