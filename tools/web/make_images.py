#!/usr/bin/env python3
"""Draws the images that the zuFiles pages name and writes them as PNG files
(and the shortcut icon as an ICO holding PNG images) into a folder.

    make_images.py OUTDIR

Everything is drawn here from plain shapes, with 4x4 supersampling for
smooth edges, and written with zlib alone, so no imaging library is needed.
"""
import os
import struct
import sys
import zlib

SS = 4  # samples per pixel along each axis

BLUE = (0x1f, 0x6f, 0xb8, 255)
BLUE_DARK = (0x17, 0x4f, 0x86, 255)
TEAL = (0x2a, 0xa1, 0x98, 255)
GREY = (0x6b, 0x75, 0x80, 255)
GREY_LIGHT = (0xd9, 0xde, 0xe4, 255)
WHITE = (255, 255, 255, 255)
ORANGE = (0xf0, 0x8a, 0x24, 255)


class Canvas:
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(bg) for _ in range(w * h)]

    def _blend(self, x, y, color, cover):
        if cover <= 0:
            return
        p = self.px[y * self.w + x]
        a = color[3] / 255.0 * cover
        out_a = a + p[3] / 255.0 * (1 - a)
        if out_a <= 0:
            return
        for i in range(3):
            p[i] = int(round((color[i] * a + p[i] * (p[3] / 255.0) * (1 - a)) / out_a))
        p[3] = int(round(out_a * 255))

    def shape(self, inside, bbox, color):
        """Fills every pixel of bbox (x0, y0, x1, y1) by the share of its
        samples for which inside(x, y) holds."""
        x0, y0, x1, y1 = bbox
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.w, int(x1) + 1), min(self.h, int(y1) + 1)
        n = SS * SS
        for y in range(y0, y1):
            for x in range(x0, x1):
                hits = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                            hits += 1
                self._blend(x, y, color, hits / n)

    def rect(self, x0, y0, x1, y1, color, r=0):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            cx = min(max(x, x0 + r), x1 - r)
            cy = min(max(y, y0 + r), y1 - r)
            return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
        self.shape(inside, (x0, y0, x1, y1), color)

    def circle(self, cx, cy, r, color, ring=None):
        def inside(x, y):
            d = (x - cx) ** 2 + (y - cy) ** 2
            if ring is not None and d < (r - ring) ** 2:
                return False
            return d <= r * r
        self.shape(inside, (cx - r, cy - r, cx + r, cy + r), color)

    def ellipse_ring(self, cx, cy, rx, ry, width, color):
        def inside(x, y):
            o = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
            irx, iry = max(rx - width, 0.01), max(ry - width, 0.01)
            i = ((x - cx) / irx) ** 2 + ((y - cy) / iry) ** 2
            return o <= 1 <= i
        self.shape(inside, (cx - rx, cy - ry, cx + rx, cy + ry), color)

    def line(self, xa, ya, xb, yb, width, color):
        dx, dy = xb - xa, yb - ya
        ln2 = dx * dx + dy * dy or 1e-9
        hw = width / 2.0

        def inside(x, y):
            t = ((x - xa) * dx + (y - ya) * dy) / ln2
            t = min(max(t, 0.0), 1.0)
            px, py = xa + t * dx, ya + t * dy
            return (x - px) ** 2 + (y - py) ** 2 <= hw * hw
        self.shape(inside, (min(xa, xb) - hw, min(ya, yb) - hw,
                            max(xa, xb) + hw, max(ya, yb) + hw), color)

    def polygon(self, pts, color):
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
        self.shape(inside, (min(xs), min(ys), max(xs), max(ys)), color)

    def text(self, x, y, s, scale, color):
        """Writes s in the 5x7 block font below, one block per font pixel."""
        for ch in s:
            rows = FONT[ch]
            for ry, row in enumerate(rows):
                for rx, bit in enumerate(row):
                    if bit == "#":
                        self.rect(x + rx * scale, y + ry * scale,
                                  x + (rx + 1) * scale, y + (ry + 1) * scale, color)
            x += (len(rows[0]) + 1) * scale
        return x

    def png(self):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for x in range(self.w):
                raw.extend(self.px[y * self.w + x])

        def chunk(kind, data):
            c = struct.pack(">I", len(data)) + kind + data
            return c + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
        return (b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                + chunk(b"IEND", b""))


FONT = {
    "z": [".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"],
    "u": [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    "s": [".....", ".....", ".####", "#....", ".###.", "....#", "####."],
}


def badge(size):
    """The app's mark: a rounded blue square with "zu" in white."""
    c = Canvas(size, size)
    c.rect(0, 0, size, size, BLUE, r=size * 0.22)
    scale = max(1, size // 16)
    width = (5 * 2 + 1) * scale
    c.text((size - width) / 2.0, (size - 7 * scale) / 2.0 - scale, "zu", scale, WHITE)
    return c


def logo():
    c = Canvas(172, 40)
    c.rect(0, 2, 36, 38, BLUE, r=8)
    c.text(7, 9, "zu", 2, WHITE)
    c.text(44, 7, "zuFiles", 3, BLUE_DARK)
    return c


def nas(c, x, y):
    """A two-bay storage box with its lights."""
    c.rect(x, y, x + 70, y + 96, GREY, r=8)
    c.rect(x + 8, y + 10, x + 62, y + 36, GREY_LIGHT, r=3)
    c.rect(x + 8, y + 44, x + 62, y + 70, GREY_LIGHT, r=3)
    c.circle(x + 16, y + 84, 3.5, TEAL)
    c.circle(x + 28, y + 84, 3.5, ORANGE)


def cloud(c, cx, cy):
    c.circle(cx - 34, cy + 10, 24, BLUE)
    c.circle(cx, cy - 6, 34, BLUE)
    c.circle(cx + 36, cy + 8, 26, BLUE)
    c.rect(cx - 34, cy + 8, cx + 36, cy + 34, BLUE)


def laptop(c, x, y):
    c.rect(x + 8, y, x + 80, y + 48, BLUE_DARK, r=4)
    c.rect(x + 14, y + 6, x + 74, y + 42, WHITE)
    c.rect(x, y + 50, x + 88, y + 58, GREY, r=3)


def phone(c, x, y):
    c.rect(x, y, x + 30, y + 56, BLUE_DARK, r=5)
    c.rect(x + 4, y + 7, x + 26, y + 46, WHITE)
    c.circle(x + 15, y + 51, 2.5, GREY_LIGHT)


def arrow(c, xa, xb, y):
    """A two-headed arrow between xa and xb."""
    c.line(xa + 10, y, xb - 10, y, 4, TEAL)
    c.polygon([(xa, y), (xa + 14, y - 9), (xa + 14, y + 9)], TEAL)
    c.polygon([(xb, y), (xb - 14, y - 9), (xb - 14, y + 9)], TEAL)


def flowchart():
    c = Canvas(560, 200)
    nas(c, 30, 52)
    arrow(c, 118, 190, 100)
    cloud(c, 270, 96)
    arrow(c, 350, 410, 100)
    laptop(c, 428, 44)
    phone(c, 460, 116)
    return c


def dl_arrow():
    c = Canvas(32, 32)
    c.circle(16, 16, 15, BLUE)
    c.line(16, 7, 16, 19, 4, WHITE)
    c.polygon([(8, 16), (24, 16), (16, 25)], WHITE)
    return c


def world():
    c = Canvas(20, 20)
    c.circle(10, 10, 9, GREY)
    c.circle(10, 10, 7.6, WHITE)
    c.ellipse_ring(10, 10, 4, 8.5, 1.3, GREY)
    c.line(2, 10, 18, 10, 1.3, GREY)
    c.line(3.5, 6, 16.5, 6, 1.1, GREY)
    c.line(3.5, 14, 16.5, 14, 1.1, GREY)
    return c


def select_arrow(up):
    c = Canvas(10, 6)
    if up:
        c.polygon([(0, 6), (10, 6), (5, 0)], GREY)
    else:
        c.polygon([(0, 0), (10, 0), (5, 6)], GREY)
    return c


def ico(images):
    """An ICO file whose entries are PNG images (read by every current browser)."""
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, png in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32,
                               len(png), offset + len(data))
        data += png
    return head + entries + data


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_images.py OUTDIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {
        "zuLogo.png": logo().png(),
        "flowchart.png": flowchart().png(),
        "dl_arrow.png": dl_arrow().png(),
        "logo-small.png": badge(24).png(),
        "world.png": world().png(),
        "selectArrow.png": select_arrow(False).png(),
        "selectArrowUp.png": select_arrow(True).png(),
        "zuFavicon.ico": ico([(16, badge(16).png()), (32, badge(32).png())]),
    }
    for name, data in files.items():
        tmp = os.path.join(out, name + ".tmp")
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, os.path.join(out, name))


if __name__ == "__main__":
    main()
