#!/usr/bin/env python3
"""Draws the viewer's own skins and writes their SKINS.INI.

Two device housings are drawn with anti-aliased shapes (signed distances, one sample per pixel
with a one-pixel soft edge) and written as 24-bit BMP files:

  handheld.bmp  a handheld with a 240 x 320 screen, soft keys, a direction pad and four
                application buttons
  panel.bmp     an operator panel with an 800 x 480 screen and a row of membrane keys

Run it from anywhere; it writes next to itself, or into the folder given as its argument (the
build puts them beside orv_view.exe). Standard library only.
"""

import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def rgb(hex_colour):
    return ((hex_colour >> 16) & 255, (hex_colour >> 8) & 255, hex_colour & 255)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


class Canvas:
    def __init__(self, width, height, colour):
        self.w, self.h = width, height
        self.px = [list(colour) for _ in range(width * height)]

    def shape(self, sdf, box, paint):
        """Blends paint(x, y) over the pixels of box where sdf < 0.5 (soft one-pixel edge)."""
        x0, y0, x1, y1 = (int(math.floor(v)) for v in box)
        for y in range(max(0, y0 - 1), min(self.h, y1 + 2)):
            for x in range(max(0, x0 - 1), min(self.w, x1 + 2)):
                d = sdf(x + 0.5, y + 0.5)
                if d >= 0.5:
                    continue
                a = 1.0 if d <= -0.5 else 0.5 - d
                c = paint(x, y)
                p = self.px[y * self.w + x]
                for i in range(3):
                    p[i] = int(round(p[i] + (c[i] - p[i]) * a))

    def write_bmp(self, path):
        row = (self.w * 3 + 3) & ~3
        out = bytearray()
        out += b"BM" + struct.pack("<IHHI", 54 + row * self.h, 0, 0, 54)
        out += struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, row * self.h,
                           2835, 2835, 0, 0)
        for y in range(self.h - 1, -1, -1):
            line = bytearray()
            for x in range(self.w):
                r, g, b = self.px[y * self.w + x]
                line += bytes((b, g, r))
            line += b"\0" * (row - len(line))
            out += line
        with open(path, "wb") as f:
            f.write(out)


def rounded_rect(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0), max(qy, 0))
        return outside + min(max(qx, qy), 0) - r
    return sdf, (x0, y0, x1, y1)


def circle(cx, cy, r):
    return (lambda x, y: math.hypot(x - cx, y - cy) - r), (cx - r, cy - r, cx + r, cy + r)


def triangle(pts):
    """Convex triangle as the largest of its edge distances."""
    edges = []
    for i in range(3):
        (ax, ay), (bx, by) = pts[i], pts[(i + 1) % 3]
        nx, ny = by - ay, ax - bx
        n = math.hypot(nx, ny)
        edges.append((nx / n, ny / n, ax, ay))
    cx = sum(p[0] for p in pts) / 3
    cy = sum(p[1] for p in pts) / 3
    sign = 1 if all(nx * (cx - ax) + ny * (cy - ay) < 0 for nx, ny, ax, ay in edges) else -1

    def sdf(x, y):
        return max(sign * (nx * (x - ax) + ny * (y - ay)) for nx, ny, ax, ay in edges)
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    return sdf, (min(xs), min(ys), max(xs), max(ys))


def flat(colour):
    return lambda x, y: colour


def vertical(top, bottom, y0, y1):
    return lambda x, y: mix(top, bottom, min(1.0, max(0.0, (y - y0) / float(y1 - y0))))


def fill(canvas, shape, paint):
    sdf, box = shape
    canvas.shape(sdf, box, paint)


# A small 5 x 7 font for key labels.
GLYPHS = {
    "F": "11111 10000 10000 11110 10000 10000 10000",
    "E": "11111 10000 10000 11110 10000 10000 11111",
    "S": "01111 10000 10000 01110 00001 00001 11110",
    "C": "01110 10001 10000 10000 10000 10001 01110",
    "N": "10001 11001 10101 10011 10001 10001 10001",
    "T": "11111 00100 00100 00100 00100 00100 00100",
    "R": "11110 10001 10001 11110 10100 10010 10001",
    "O": "01110 10001 10001 10001 10001 10001 01110",
    "K": "10001 10010 10100 11000 10100 10010 10001",
    "H": "10001 10001 10001 11111 10001 10001 10001",
    "M": "10001 11011 10101 10101 10001 10001 10001",
    "1": "00100 01100 00100 00100 00100 00100 01110",
    "2": "01110 10001 00001 00010 00100 01000 11111",
    "3": "11110 00001 00001 01110 00001 00001 11110",
    "4": "00010 00110 01010 10010 11111 00010 00010",
    "5": "11111 10000 11110 00001 00001 10001 01110",
    "6": "00110 01000 10000 11110 10001 10001 01110",
}


def text(canvas, label, cx, cy, scale, colour):
    width = len(label) * 6 * scale - scale
    x = cx - width / 2
    y = cy - 7 * scale / 2
    for ch in label:
        rows = GLYPHS[ch].split()
        for j, bits in enumerate(rows):
            for i, bit in enumerate(bits):
                if bit == "1":
                    fill(canvas, rounded_rect(x + i * scale, y + j * scale, x + (i + 1) * scale,
                                              y + (j + 1) * scale, 0.01), flat(colour))
        x += 6 * scale


def button(canvas, shape_at, box, face, label=None, label_colour=None, scale=1):
    """A raised button: a dark drop edge, a lit face and a slightly darker lower half."""
    x0, y0, x1, y1 = box
    fill(canvas, shape_at(x0, y0 + 1.5, x1, y1 + 1.5), flat(mix(face, (0, 0, 0), 0.55)))
    fill(canvas, shape_at(x0, y0, x1, y1), vertical(mix(face, (255, 255, 255), 0.22),
                                                    mix(face, (0, 0, 0), 0.12), y0, y1))
    if label:
        text(canvas, label, (x0 + x1) / 2, (y0 + y1) / 2, scale, label_colour)


def pill(x0, y0, x1, y1):
    return rounded_rect(x0, y0, x1, y1, (y1 - y0) / 2)


def disc(x0, y0, x1, y1):
    return circle((x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2)


BACKGROUND = rgb(0xF0F0F0)


def draw_handheld():
    w, h = 300, 500
    c = Canvas(w, h, BACKGROUND)
    # Housing: a soft shadow, a light rim and a graphite body.
    fill(c, rounded_rect(10, 12, 292, 496, 38), flat(rgb(0xC8CACD)))
    fill(c, rounded_rect(6, 6, 294, 492, 38), vertical(rgb(0x6B717B), rgb(0x3B4047), 6, 492))
    fill(c, rounded_rect(8, 8, 292, 490, 36), vertical(rgb(0x474D56), rgb(0x25282D), 8, 490))
    # Earpiece and status light.
    fill(c, pill(122, 20, 178, 27), flat(rgb(0x15171A)))
    fill(c, circle(232, 23.5, 3.5), flat(rgb(0x3CCB5A)))
    # Screen glass: bezel around the 240 x 320 screen at (30, 50).
    fill(c, rounded_rect(21, 40, 279, 380, 10), flat(rgb(0x0C0D0F)))
    fill(c, rounded_rect(29, 49, 271, 371, 1), flat(rgb(0x1B1E22)))
    fill(c, rounded_rect(30, 50, 270, 370, 0.01), flat(rgb(0x000000)))
    keys = rgb(0x5A616B)
    # Soft keys.
    button(c, pill, (34, 390, 94, 406), keys)
    button(c, pill, (206, 390, 266, 406), keys)
    # Direction pad with an action button in its middle.
    fill(c, circle(150, 441, 41), flat(rgb(0x1C1F23)))
    fill(c, circle(150, 440, 39), vertical(rgb(0x6A717C), rgb(0x3E434A), 401, 479))
    arrow = rgb(0xD8DCE1)
    for dx, dy in ((0, -1), (0, 1), (-1, 0), (1, 0)):
        tip = (150 + dx * 32, 440 + dy * 32)
        base = (150 + dx * 23, 440 + dy * 23)
        px, py = -dy * 6, dx * 6
        fill(c, triangle([tip, (base[0] + px, base[1] + py), (base[0] - px, base[1] - py)]),
             flat(arrow))
    button(c, disc, (134, 424, 166, 456), rgb(0x8A929D), "OK", rgb(0x1E2126))
    # Application buttons with small marks.
    for cx in (48, 86, 214, 252):
        button(c, disc, (cx - 14, 436, cx + 14, 464), keys)
    mark = rgb(0xC9CED5)
    fill(c, rounded_rect(42, 444, 54, 455, 1.5), flat(mark))       # calendar
    fill(c, rounded_rect(44, 447, 52, 453, 0.5), flat(keys))
    fill(c, circle(86, 446, 3.5), flat(mark))                      # contacts
    fill(c, rounded_rect(80, 451, 92, 457, 3), flat(mark))
    fill(c, rounded_rect(207, 445, 221, 455, 1), flat(mark))       # messages
    fill(c, triangle([(207, 445), (221, 445), (214, 451)]), flat(keys))
    for dy in (-4, 0, 4):                                           # start menu
        fill(c, pill(246, 450 + dy - 1, 258, 450 + dy + 1), flat(mark))
    return c


PANEL_KEYS = [("F1", 0x70), ("F2", 0x71), ("F3", 0x72), ("F4", 0x73), ("F5", 0x74),
              ("F6", 0x75), ("ESC", 0x1B), ("ENTER", 0x0D)]


def panel_key_box(i):
    x0 = 40 + i * 96
    return (x0, 548, x0 + 80, 588)


def draw_panel():
    w, h = 880, 620
    c = Canvas(w, h, BACKGROUND)
    fill(c, rounded_rect(6, 8, 878, 618, 20), flat(rgb(0xC2C4C8)))
    fill(c, rounded_rect(2, 2, 876, 614, 20), vertical(rgb(0xE3E6EA), rgb(0x9DA3AB), 2, 614))
    fill(c, rounded_rect(5, 5, 873, 611, 18), vertical(rgb(0xD2D6DB), rgb(0xAEB3BA), 5, 611))
    # Screen frame around the 800 x 480 screen at (40, 40).
    fill(c, rounded_rect(28, 28, 852, 532, 8), flat(rgb(0x2A2D31)))
    fill(c, rounded_rect(32, 32, 848, 528, 5), flat(rgb(0x0E0F11)))
    fill(c, rounded_rect(40, 40, 840, 520, 0.01), flat(rgb(0x000000)))
    # Corner screws.
    for sx, sy in ((16, 16), (860, 16), (16, 598), (860, 598)):
        fill(c, circle(sx, sy, 6), vertical(rgb(0xF2F3F5), rgb(0x8C9299), sy - 6, sy + 6))
        fill(c, pill(sx - 4, sy - 0.8, sx + 4, sy + 0.8), flat(rgb(0x5D636A)))
    # Membrane keys.
    label = rgb(0xF4F6F8)
    for i, (name, _) in enumerate(PANEL_KEYS):
        face = rgb(0x2F3B4C)
        if name == "ESC":
            face = rgb(0x8E2F2F)
        elif name == "ENTER":
            face = rgb(0x2D6B3B)
        button(c, lambda a, b, cc, d: rounded_rect(a, b, cc, d, 6), panel_key_box(i), face,
               name, label, 2)
    # Power and status lights.
    fill(c, circle(812, 560, 6), flat(rgb(0x3A3F45)))
    fill(c, circle(812, 560, 4.5), flat(rgb(0x41D866)))
    fill(c, circle(840, 560, 6), flat(rgb(0x3A3F45)))
    fill(c, circle(840, 560, 4.5), flat(rgb(0xF0B429)))
    text(c, "ON", 812, 580, 1, rgb(0x3A3F45))
    text(c, "COM", 840, 580, 1, rgb(0x3A3F45))
    return c


HANDHELD_SPOTS = [
    (34, 390, 60, 17, "Left soft key", 0x70),
    (206, 390, 60, 17, "Right soft key", 0x71),
    (138, 401, 24, 22, "Up", 0x26),
    (138, 458, 24, 22, "Down", 0x28),
    (111, 428, 22, 24, "Left", 0x25),
    (168, 428, 22, 24, "Right", 0x27),
    (134, 424, 32, 32, "Action", 0x0D),
    (34, 436, 28, 28, "Calendar", 0xC1),
    (72, 436, 28, 28, "Contacts", 0xC2),
    (200, 436, 28, 28, "Messages", 0xC3),
    (238, 436, 28, 28, "Start menu", 0xC4),
]


def ini_text():
    lines = ["; Skins of the viewer: pictures, the screen's place in them and the buttons.",
             "[SKINS]", "skin0=Handheld 240x320", "skin1=Panel 800x480", "",
             "[skin0]", "Image=handheld.bmp", "XOffset=30", "YOffset=50", "",
             "[skin1]", "Image=panel.bmp", "XOffset=40", "YOffset=40", ""]
    panel_spots = []
    for i, (name, key) in enumerate(PANEL_KEYS):
        x0, y0, x1, y1 = panel_key_box(i)
        tip = {"ESC": "Escape", "ENTER": "Enter"}.get(name, "Function key " + name)
        panel_spots.append((x0, y0, x1 - x0, y1 - y0 + 2, tip, key))
    for n, spots in ((0, HANDHELD_SPOTS), (1, panel_spots)):
        lines.append("[hotspots%d]" % n)
        for i, (x, y, cx, cy, tip, key) in enumerate(spots):
            lines += ["X%d=%d" % (i, x), "Y%d=%d" % (i, y), "CX%d=%d" % (i, cx),
                      "CY%d=%d" % (i, cy), "TIP%d=%s" % (i, tip), "KEY%d=%d" % (i, key)]
        lines.append("")
    return "\r\n".join(lines)


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    draw_handheld().write_bmp(os.path.join(out_dir, "handheld.bmp"))
    draw_panel().write_bmp(os.path.join(out_dir, "panel.bmp"))
    with open(os.path.join(out_dir, "SKINS.INI"), "w", newline="") as f:
        f.write(ini_text())


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else HERE)
