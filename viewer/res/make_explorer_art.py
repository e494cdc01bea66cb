#!/usr/bin/env python3
"""Draws the file explorer's art into art/ with the shapes of make_art.py: the six gutter buttons
(copy to the device, copy to the PC, a forked arrow, a wrench, a red cross, a question mark), the
two up buttons, the device pane's folder and file images (on a magenta mask colour) and the path
and sort buttons' drop-down arrow (on white, which the image list treats as transparent). Run it
again after changing a drawing and commit its output.

usage: make_explorer_art.py [OUTPUT_DIR]   (default: art/ beside this script)
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_art import Canvas, bmp24, strip, NAVY, SCREEN, GREY, DARK, RED, GREEN, ORANGE, WHITE  # noqa: E402

FACE = (240, 240, 240)
MASK = (255, 0, 255)
YELLOW = (236, 196, 80, 255)
PAPER = (250, 250, 250, 255)


def arrow(c, s, right, colour):
    u = s / 16.0
    if right:
        pts = [(2 * u, 6 * u), (8 * u, 6 * u), (8 * u, 2.5 * u), (14 * u, 8 * u), (8 * u, 13.5 * u),
               (8 * u, 10 * u), (2 * u, 10 * u)]
    else:
        pts = [(14 * u, 6 * u), (8 * u, 6 * u), (8 * u, 2.5 * u), (2 * u, 8 * u), (8 * u, 13.5 * u),
               (8 * u, 10 * u), (14 * u, 10 * u)]
    c.polygon(pts, colour)


def gutter(kind, s=28):
    c = Canvas(s, s)
    u = s / 16.0
    if kind == 1:
        arrow(c, s, True, GREEN)
    elif kind == 2:
        arrow(c, s, False, SCREEN)
    elif kind == 3:  # forked arrow
        c.line(2 * u, 8 * u, 8 * u, 8 * u, 2 * u, NAVY)
        c.line(8 * u, 8 * u, 12 * u, 4 * u, 2 * u, NAVY)
        c.line(8 * u, 8 * u, 12 * u, 12 * u, 2 * u, NAVY)
        c.polygon([(14.5 * u, 1.5 * u), (14.5 * u, 6 * u), (10 * u, 1.5 * u)], NAVY)
        c.polygon([(14.5 * u, 14.5 * u), (14.5 * u, 10 * u), (10 * u, 14.5 * u)], NAVY)
    elif kind == 4:  # wrench
        c.line(4 * u, 12 * u, 10 * u, 6 * u, 2.4 * u, GREY)
        c.ring(11 * u, 5 * u, 1.6 * u, 3.4 * u, GREY, 80, 10)
    elif kind == 5:  # red cross
        c.line(3.5 * u, 3.5 * u, 12.5 * u, 12.5 * u, 2.6 * u, RED)
        c.line(12.5 * u, 3.5 * u, 3.5 * u, 12.5 * u, 2.6 * u, RED)
    else:  # question mark
        c.ring(8 * u, 5.5 * u, 2 * u, 3.6 * u, NAVY, 180, 90)
        c.line(8 * u, 9 * u, 8 * u, 11 * u, 1.6 * u, NAVY)
        c.circle(8 * u, 13.3 * u, 1.1 * u, NAVY)
    return bmp24(c, FACE)


def up_button():
    c = Canvas(16, 16)
    c.rect(1, 5, 14, 14, YELLOW, 1)
    c.polygon([(8, 1), (13, 6.5), (10, 6.5), (10, 11), (6, 11), (6, 6.5), (3, 6.5)], DARK)
    return bmp24(c, FACE)


def folder_image():
    c = Canvas(16, 16)
    c.rect(1, 3, 7, 6, YELLOW, 1)
    c.rect(1, 4.5, 15, 14, YELLOW, 1)
    c.line(1.5, 6.5, 14.5, 6.5, 0.8, ORANGE)
    return c


def file_image():
    c = Canvas(16, 16)
    c.polygon([(3, 1), (10, 1), (13, 4), (13, 15), (3, 15)], GREY)
    c.polygon([(4, 2), (9.5, 2), (12, 4.5), (12, 14), (4, 14)], PAPER)
    for y in (6, 8, 10, 12):
        c.line(5.5, y, 10.5, y, 0.8, SCREEN)
    return c


def hard_edges(c, colour):
    """Pixels mostly transparent become the mask colour exactly; the rest opaque."""
    for p in c.px:
        if p[3] < 128:
            p[:] = [colour[0], colour[1], colour[2], 255]
        else:
            p[3] = 255
    return c


def drop_arrow():
    c = Canvas(16, 16)
    c.polygon([(4, 6), (12, 6), (8, 11)], (0, 0, 0, 255))
    return bmp24(hard_edges(c, WHITE[:3]), WHITE[:3])


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "art")
    os.makedirs(out, exist_ok=True)
    files = {"button%d.bmp" % k: gutter(k) for k in range(1, 7)}
    files["button7.bmp"] = up_button()
    files["button8.bmp"] = up_button()
    icons = strip([hard_edges(folder_image(), MASK), hard_edges(file_image(), MASK)])
    files["ilist1.bmp"] = bmp24(icons, MASK)
    files["ilist4.bmp"] = drop_arrow()
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    print("explorer art written to", out)


if __name__ == "__main__":
    main()
