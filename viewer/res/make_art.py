#!/usr/bin/env python3
"""Draws the viewer's own art and writes it into art/: the program icon, the toolbar strips (16 and
32 pixel images for 100 % and 200 % displays), the two AVI cursor bitmaps and the click and shutter
sounds. Everything is drawn here from simple shapes with the standard library only; run it again
after changing a drawing and commit its output.

usage: make_art.py [OUTPUT_DIR]   (default: art/ beside this script)
"""
import math
import os
import struct
import sys
import wave
import io


class Canvas:
    """An RGBA picture with antialiased shapes drawn by supersampling at 4x4 per pixel."""

    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(fill) for _ in range(w * h)]

    def blend(self, x, y, rgba, cover):
        if not (0 <= x < self.w and 0 <= y < self.h) or cover <= 0:
            return
        p = self.px[y * self.w + x]
        a = rgba[3] / 255.0 * cover
        out_a = a + p[3] / 255.0 * (1 - a)
        for i in range(3):
            if out_a > 0:
                p[i] = round((rgba[i] * a + p[i] * p[3] / 255.0 * (1 - a)) / out_a)
        p[3] = round(out_a * 255)

    def shape(self, inside, rgba, box=None):
        """Fills every pixel by the share of its 16 sample points for which inside(x, y) holds."""
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        for y in range(max(0, int(y0)), min(self.h, int(math.ceil(y1)) + 1)):
            for x in range(max(0, int(x0)), min(self.w, int(math.ceil(x1)) + 1)):
                n = 0
                for sy in range(4):
                    for sx in range(4):
                        if inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4):
                            n += 1
                self.blend(x, y, rgba, n / 16.0)

    def rect(self, x0, y0, x1, y1, rgba, r=0):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            cx = min(max(x, x0 + r), x1 - r)
            cy = min(max(y, y0 + r), y1 - r)
            return (x - cx) ** 2 + (y - cy) ** 2 <= r * r + 1e-9
        self.shape(inside, rgba, (x0 - 1, y0 - 1, x1 + 1, y1 + 1))

    def circle(self, cx, cy, r, rgba):
        self.shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, rgba,
                   (cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1))

    def ring(self, cx, cy, r0, r1, rgba, a0=0, a1=360):
        def inside(x, y):
            d = math.hypot(x - cx, y - cy)
            if not r0 <= d <= r1:
                return False
            ang = math.degrees(math.atan2(y - cy, x - cx)) % 360
            return (a0 <= ang <= a1) if a0 <= a1 else (ang >= a0 or ang <= a1)
        self.shape(inside, rgba, (cx - r1 - 1, cy - r1 - 1, cx + r1 + 1, cy + r1 + 1))

    def polygon(self, pts, rgba):
        def inside(x, y):
            c = False
            j = len(pts) - 1
            for i in range(len(pts)):
                xi, yi = pts[i]
                xj, yj = pts[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    c = not c
                j = i
            return c
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        self.shape(inside, rgba, (min(xs) - 1, min(ys) - 1, max(xs) + 1, max(ys) + 1))

    def line(self, xa, ya, xb, yb, width, rgba):
        def inside(x, y):
            dx, dy = xb - xa, yb - ya
            t = max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / (dx * dx + dy * dy)))
            return math.hypot(x - xa - t * dx, y - ya - t * dy) <= width / 2
        self.shape(inside, rgba, (min(xa, xb) - width, min(ya, yb) - width,
                                  max(xa, xb) + width, max(ya, yb) + width))

    def paste(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                p = other.px[y * other.w + x]
                self.blend(ox + x, oy + y, p, 1.0)


NAVY = (24, 44, 86, 255)
SCREEN = (40, 150, 220, 255)
SCREEN_LIGHT = (150, 215, 250, 255)
GREY = (96, 104, 116, 255)
DARK = (40, 44, 52, 255)
RED = (214, 48, 40, 255)
GREEN = (46, 160, 67, 255)
ORANGE = (240, 150, 30, 255)
WHITE = (255, 255, 255, 255)


def draw_device(c, s, x0=0, y0=0):
    """The program's mark: a panel device with a bright screen and a keypad row, in an s x s box."""
    u = s / 32.0
    c.rect(x0 + 5 * u, y0 + 1 * u, x0 + 27 * u, y0 + 31 * u, NAVY, 4 * u)
    c.rect(x0 + 8 * u, y0 + 4 * u, x0 + 24 * u, y0 + 21 * u, SCREEN, 1.2 * u)
    c.polygon([(x0 + 8 * u, y0 + 4 * u), (x0 + 18 * u, y0 + 4 * u), (x0 + 8 * u, y0 + 15 * u)], SCREEN_LIGHT)
    for i in range(3):
        c.circle(x0 + (11 + 5 * i) * u, y0 + 26 * u, 1.8 * u, (200, 210, 225, 255))


def tool_icons(s):
    """The eight toolbar images in button order, each s x s."""
    u = s / 16.0
    out = []

    c = Canvas(s, s)  # refresh display: a circular arrow
    c.ring(8 * u, 8 * u, 4 * u, 6.2 * u, GREEN, 300, 220)
    c.polygon([(8.5 * u, 0.5 * u), (13 * u, 3.2 * u), (8.5 * u, 6.2 * u)], GREEN)
    out.append(c)

    c = Canvas(s, s)  # capture: a camera
    c.rect(1 * u, 4.5 * u, 15 * u, 14 * u, DARK, 1.5 * u)
    c.rect(5 * u, 2.5 * u, 10 * u, 5 * u, DARK, 0.8 * u)
    c.circle(8 * u, 9.2 * u, 3.4 * u, WHITE)
    c.circle(8 * u, 9.2 * u, 2.3 * u, SCREEN)
    out.append(c)

    c = Canvas(s, s)  # toggle skin: the device outline around a screen
    c.rect(3 * u, 0.5 * u, 13 * u, 15.5 * u, GREY, 2 * u)
    c.rect(4.8 * u, 2.3 * u, 11.2 * u, 10.5 * u, SCREEN, 0.6 * u)
    c.circle(8 * u, 13 * u, 1.1 * u, WHITE)
    out.append(c)

    c = Canvas(s, s)  # configure: three sliders
    for i, pos in enumerate((5, 10, 7)):
        y = (3.5 + 4.5 * i) * u
        c.line(1.5 * u, y, 14.5 * u, y, 1.4 * u, GREY)
        c.rect((pos - 1.8) * u, y - 2 * u, (pos + 1.8) * u, y + 2 * u, NAVY, 0.8 * u)
    out.append(c)

    c = Canvas(s, s)  # begin recording: a red dot
    c.circle(8 * u, 8 * u, 6 * u, (120, 20, 16, 255))
    c.circle(8 * u, 8 * u, 5 * u, RED)
    out.append(c)

    c = Canvas(s, s)  # stop recording/playing: a square
    c.rect(3 * u, 3 * u, 13 * u, 13 * u, DARK, 1.2 * u)
    out.append(c)

    c = Canvas(s, s)  # rotate 90 degrees: a screen and a quarter arrow
    c.rect(1 * u, 6 * u, 11 * u, 15 * u, NAVY, 1 * u)
    c.rect(2.5 * u, 7.5 * u, 9.5 * u, 13.5 * u, SCREEN, 0.5 * u)
    c.ring(9 * u, 7 * u, 4 * u, 5.6 * u, ORANGE, 270, 5)
    c.polygon([(12 * u, 6.5 * u), (16 * u, 6.5 * u), (14 * u, 10 * u)], ORANGE)
    out.append(c)

    c = Canvas(s, s)  # low/high colour: four colour blocks
    for (x, y), col in zip(((1, 1), (8.5, 1), (1, 8.5), (8.5, 8.5)),
                           (RED, GREEN, SCREEN, ORANGE)):
        c.rect(x * u, y * u, (x + 6.5) * u, (y + 6.5) * u, col, 1 * u)
    out.append(c)
    return out


def bmp24(canvas, background):
    """A bottom-up 24-bit BMP with every pixel composed over the background colour."""
    w, h = canvas.w, canvas.h
    row = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytearray()
        for x in range(w):
            r, g, b, a = canvas.px[y * w + x]
            k = a / 255.0
            line += bytes((round(b * k + background[2] * (1 - k)),
                           round(g * k + background[1] * (1 - k)),
                           round(r * k + background[0] * (1 - k))))
        data += line + b"\0" * (row - len(line))
    head = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return head + info + bytes(data)


def ico(canvases):
    """An icon file with one 32-bit image (and its AND mask) per canvas."""
    images = []
    for c in canvases:
        w, h = c.w, c.h
        xor = bytearray()
        for y in range(h - 1, -1, -1):
            for x in range(w):
                r, g, b, a = c.px[y * w + x]
                xor += bytes((b, g, r, a))
        mask_row = ((w + 31) // 32) * 4
        mask = bytearray()
        for y in range(h - 1, -1, -1):
            bits = bytearray(mask_row)
            for x in range(w):
                if c.px[y * w + x][3] == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        images.append((w, h, info + bytes(xor) + bytes(mask)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for w, h, blob in images:
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    for _, _, blob in images:
        out += blob
    return out


def cursor(pressed):
    """The AVI cursor, 12 x 20 on the green mask colour: an arrow, filled red while pressed."""
    c = Canvas(12, 20)
    arrow = [(0.5, 0.5), (0.5, 16), (4.2, 12.4), (6.8, 18.8), (9.2, 17.8), (6.6, 11.6), (11.5, 11.6)]
    c.polygon(arrow, (0, 0, 0, 255))
    inner = [(1.6, 3.0), (1.6, 13.4), (4.6, 10.6), (7.4, 17.3), (8.0, 17.0), (5.3, 10.4), (9.0, 10.4)]
    c.polygon(inner, RED if pressed else WHITE)
    # Hard edges: the mask colour must stay exact where the arrow is not.
    for p in c.px:
        if p[3] < 128:
            p[:] = [0, 255, 0, 255]
        else:
            p[3] = 255
    return bmp24(c, (0, 255, 0))


def sound(kind):
    """A short 16-bit mono PCM wave: a soft tick for clicks, a two-part shutter for captures."""
    rate = 22050
    samples = []
    if kind == "click":
        n = int(rate * 0.025)
        for i in range(n):
            t = i / rate
            samples.append(0.6 * math.exp(-t * 260) * math.sin(2 * math.pi * 2400 * t))
    else:
        n = int(rate * 0.22)
        seed = 12345
        for i in range(n):
            t = i / rate
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            noise = seed / 0x3FFFFFFF - 1.0
            env = math.exp(-t * 90) + (0.8 * math.exp(-(t - 0.11) * 70) if t > 0.11 else 0)
            samples.append(0.45 * env * noise)
    buf = io.BytesIO()
    with wave.open(buf, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32767)) for s in samples))
    return buf.getvalue()


def strip(images):
    s = images[0].w
    c = Canvas(s * len(images), s)
    for i, im in enumerate(images):
        c.paste(im, i * s, 0)
    return c


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "art")
    os.makedirs(out, exist_ok=True)
    face = (240, 240, 240)  # the toolbar's button face; the strips are drawn over it
    files = {
        "orv_view.ico": ico([draw_icon(s) for s in (16, 24, 32, 48, 64)]),
        "toolbar16.bmp": bmp24(strip(tool_icons(16)), face),
        "toolbar32.bmp": bmp24(strip(tool_icons(32)), face),
        "cursor.bmp": cursor(False),
        "cursor1.bmp": cursor(True),
        "click.wav": sound("click"),
        "shutter.wav": sound("shutter"),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    print("art written to", out)


def draw_icon(s):
    c = Canvas(s, s)
    draw_device(c, s)
    return c


if __name__ == "__main__":
    main()
