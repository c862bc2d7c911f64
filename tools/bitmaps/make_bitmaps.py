#!/usr/bin/env python3
"""Draws the programs' bitmaps and icons from resources/bitmaps.table.

    make_bitmaps.py TABLE PROGRAM OUT_DIR

Writes OUT_DIR/<number>.bmp (24-bit) for every bitmap row of PROGRAM, OUT_DIR/<number>.ico for
every icon row, and OUT_DIR/images.rc naming them for the resource compiler. Shapes are drawn
from signed distances, so edges are smooth at any size; the colours that the kit treats as
transparent (black, white, magenta) never appear inside a shape except where they are meant to.
"""
import math
import os
import struct
import sys

MAGENTA = (255, 0, 255)


def rgb(text):
    return (int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16))


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def lighten(c, t):
    return mix(c, (255, 255, 255), t)


def darken(c, t):
    return mix(c, (0, 0, 0), t)


class Canvas:
    def __init__(self, w, h, fill):
        self.w, self.h = w, h
        self.px = [[tuple(map(float, fill)) for _ in range(w)] for _ in range(h)]

    def fill_rows(self, colour_of_row, x0=0, x1=None):
        x1 = self.w if x1 is None else x1
        for y in range(self.h):
            c = colour_of_row(y)
            row = self.px[y]
            for x in range(x0, x1):
                row[x] = c

    def shape(self, sdf, colour, box=None, hard_edge=False):
        """Blends colour (a tuple or a function of x, y) where sdf(x, y) < 0, smoothly; with
        hard_edge, edge pixels are either the shape or left as they were (no blend with a
        transparent key colour, which would show as a fringe on other backgrounds)."""
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        for y in range(max(0, int(y0)), min(self.h, int(math.ceil(y1)))):
            row = self.px[y]
            for x in range(max(0, int(x0)), min(self.w, int(math.ceil(x1)))):
                d = sdf(x + 0.5, y + 0.5)
                a = 0.5 - d
                if a <= 0:
                    continue
                if hard_edge and a < 0.5:
                    continue
                c = colour(x, y) if callable(colour) else colour
                row[x] = c if a >= 1 or hard_edge else mix(row[x], c, a)

    def hard(self, inside, colour):
        for y in range(self.h):
            row = self.px[y]
            for x in range(self.w):
                if inside(x + 0.5, y + 0.5):
                    row[x] = colour

    def bgr_rows(self, avoid=()):
        rows = []
        for y in range(self.h - 1, -1, -1):
            out = bytearray()
            for c in self.px[y]:
                b = tuple(min(255, max(0, int(round(v)))) for v in c)
                out += bytes((b[2], b[1], b[0]))
            rows.append(out)
        return rows


def rounded_rect_sdf(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0), max(qy, 0))
        return outside + min(max(qx, qy), 0) - r
    return sdf


def capsule_sdf(ax, ay, bx, by, r):
    def sdf(x, y):
        px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
        h = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy or 1)))
        return math.hypot(px - dx * h, py - dy * h) - r
    return sdf


def circle_sdf(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring_sdf(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2


def keep_off(c, avoid):
    """Moves a colour one step away from a transparent key it would otherwise equal."""
    b = tuple(int(round(v)) for v in c)
    return tuple(float(v) + (1 if v < 128 else -1) for v in b) if b in avoid else c


# --- looks -----------------------------------------------------------------------------------

def look_lockscreen(w, h, base):
    c = Canvas(w, h, base)
    top, bottom = lighten(base, 0.22), darken(base, 0.25)
    for y in range(h):
        t = y / (h - 1)
        row_c = mix(top, bottom, t)
        row = c.px[y]
        for x in range(w):
            dx, dy = (x - w / 2) / (w / 2), (y - h * 0.42) / (h * 0.6)
            v = 1.0 - 0.10 * (dx * dx + dy * dy)
            row[x] = tuple(ch * v for ch in row_c)
    # A soft lighter band behind the countdown and the password fields.
    band = rounded_rect_sdf(24, 250, w - 24, 520, 18)
    c.shape(band, lambda x, y: lighten(c.px[y][x], 0.10))
    return c


def look_button(w, h, colour):
    c = Canvas(w, h, (0, 0, 0))
    # A gentle gradient and a shine kept above the middle, where the label sits: the label is
    # white and needs the pill's own colour behind it (tests/native/ui/contrast_test.cpp).
    top, bottom = lighten(colour, 0.08), darken(colour, 0.18)
    body = rounded_rect_sdf(1, 1, w - 1, h - 1, (h - 2) / 2)
    c.shape(body, lambda x, y: keep_off(mix(top, bottom, y / (h - 1)), [(0, 0, 0)]), hard_edge=True)
    shine = rounded_rect_sdf(6, 3, w - 6, h / 3, (h / 3 - 3) / 2)
    c.shape(shine, lambda x, y: mix(c.px[y][x], (255, 255, 255), 0.18))
    return c


def look_face(w, h, colour):
    if colour == (255, 255, 255):
        return Canvas(w, h, colour)
    c = Canvas(w, h, (255, 255, 255))
    body = rounded_rect_sdf(1, 1, w - 1, h - 1, (h - 2) / 2)
    c.shape(body, lambda x, y: keep_off(mix(lighten(colour, 0.12), colour, y / (h - 1)),
                                        [(255, 255, 255)]), hard_edge=True)
    return c


def rounded_window(c, w, h, r, edge):
    """Magenta outside rounded corners (see-through with the colour key)."""
    corner = rounded_rect_sdf(0, 0, w, h, r)
    for y in range(h):
        for x in list(range(0, r + 1)) + list(range(w - r - 1, w)):
            if 0 <= x < w and (y <= r or y >= h - r - 1):
                d = corner(x + 0.5, y + 0.5)
                if d > 0.5:
                    c.px[y][x] = MAGENTA
                elif d > -0.5:
                    c.px[y][x] = mix(c.px[y][x], edge, 0.5 + d)


def look_message(w, h, colour):
    """The message dialog is not colour-keyed: square corners, a hairline frame, a top stripe."""
    deep_top, deep_bottom = darken(colour, 0.45), darken(colour, 0.70)
    c = Canvas(w, h, deep_top)
    c.fill_rows(lambda y: colour if y < 5 else mix(deep_top, deep_bottom, y / (h - 1)))
    for y in range(h):
        for x in (0, w - 1):
            c.px[y][x] = lighten(c.px[y][x], 0.25)
    for x in range(w):
        c.px[h - 1][x] = lighten(c.px[h - 1][x], 0.25)
    return c


BODY = {"light": (243, 245, 248), "dark": (38, 40, 51)}
FOOTER = {"light": (226, 230, 236), "dark": (28, 29, 38)}


def look_window(w, h, colour, backdrop):
    body, footer = BODY[backdrop], FOOTER[backdrop]
    c = Canvas(w, h, body)
    header = 104  # the page (a child window) starts 106 pixels down
    top, bottom = lighten(colour, 0.18), darken(colour, 0.18)

    def row_colour(y):
        if y < header:
            return mix(top, bottom, y / header)
        if y < header + 3:
            return lighten(colour, 0.35)
        if y >= h - 32:
            return footer
        return body
    c.fill_rows(row_colour)
    # Faint circles in the header give it some depth.
    for cx, cy, r in ((430, 30, 80), (475, 95, 50)):
        c.shape(circle_sdf(cx, cy, r), lambda x, y: lighten(c.px[y][x], 0.07),
                (cx - r - 1, cy - r - 1, cx + r + 1, min(header, cy + r + 1)))
    rounded_window(c, w, h, 10, darken(colour, 0.3))
    return c


def look_page(w, h, backdrop):
    return Canvas(w, h, BODY[backdrop])


def look_padlock(w, h, colour, state, outside):
    outside = rgb(outside)
    c = Canvas(w, h, outside)
    cx, cy, r = w / 2, h / 2, min(w, h) / 2 - 2
    c.shape(circle_sdf(cx, cy, r),
            lambda x, y: keep_off(mix(lighten(colour, 0.25), darken(colour, 0.1), y / h),
                                  [outside]), hard_edge=True)
    white = (255, 255, 255) if outside != (255, 255, 255) else (250, 250, 250)
    bx0, by0, bx1, by1 = cx - 11, cy - 2, cx + 11, cy + 15
    shackle_cx = cx + (7 if state == "open" else 0)
    shackle_cy = cy - 8 - (4 if state == "open" else 0)
    arc = ring_sdf(shackle_cx, shackle_cy, 7, 3.2)
    legs_bottom = by0 + 1
    left = capsule_sdf(shackle_cx - 7, shackle_cy, shackle_cx - 7,
                       legs_bottom if state != "open" else shackle_cy + 3, 1.6)
    right = capsule_sdf(shackle_cx + 7, shackle_cy, shackle_cx + 7, legs_bottom, 1.6)

    def shackle(x, y):
        d = arc(x, y) if y <= shackle_cy else 1e9
        return min(d, left(x, y), right(x, y))
    c.shape(shackle, white)
    c.shape(rounded_rect_sdf(bx0, by0, bx1, by1, 3), white)
    c.shape(circle_sdf(cx, cy + 5, 2.3), darken(colour, 0.1))
    c.shape(capsule_sdf(cx, cy + 5, cx, cy + 10, 1.1), darken(colour, 0.1))
    return c


def look_caption(w, h, kind, glyph, fill=None):
    c = Canvas(w, h, (0, 0, 0))
    glyph = keep_off(rgb(glyph), [(0, 0, 0)])
    if fill:
        c.shape(rounded_rect_sdf(0.5, 0.5, w - 0.5, h - 0.5, 4), keep_off(rgb(fill), [(0, 0, 0)]),
                hard_edge=True)
    cx, cy = w / 2, h / 2
    if kind == "minimize":
        c.shape(capsule_sdf(cx - 5, cy + 3, cx + 5, cy + 3, 1.0), glyph)
    else:
        c.shape(lambda x, y: min(capsule_sdf(cx - 4.5, cy - 4.5, cx + 4.5, cy + 4.5, 1.0)(x, y),
                                 capsule_sdf(cx - 4.5, cy + 4.5, cx + 4.5, cy - 4.5, 1.0)(x, y)),
                glyph)
    return c


def look_title(w, h, kind, colour):
    c = Canvas(w, h, BODY["light"])
    ink = rgb(colour)
    c.shape(rounded_rect_sdf(1.5, 2.5, w - 1.5, h - 1.5, 3), ink)
    c.shape(rounded_rect_sdf(3, 7, w - 3, h - 3, 1.5), (255, 255, 255))
    c.shape(capsule_sdf(7, 1.5, 7, 4, 1), ink)
    c.shape(capsule_sdf(w - 7, 1.5, w - 7, 4, 1), ink)
    filled = {"weekday": [1, 2, 3, 4, 5], "weekend": [0, 6],
              "weekday1": [0, 1, 2, 3, 4], "weekend1": [5, 6]}[kind]
    for i in range(7):
        x = 4.5 + (i % 4) * 4
        y = 9 + (i // 4) * 4.5
        c.shape(rounded_rect_sdf(x, y, x + 2.6, y + 2.6, 0.6), ink if i in filled else lighten(ink, 0.65))
    return c


def look_switch(w, h, colour, backdrop):
    colour = rgb(colour)
    c = Canvas(w, h, (255, 255, 255))
    neutral = colour in ((125, 125, 125), (180, 180, 180))
    c.shape(rounded_rect_sdf(0.5, 0.5, w - 0.5, h - 0.5, (h - 1) / 2),
            keep_off(colour, [(255, 255, 255)]), hard_edge=True)
    knob_x = 1 + (h - 2) / 2 if neutral else w - 1 - (h - 2) / 2
    knob = (250, 250, 250) if backdrop == "light" else (236, 236, 240)
    c.shape(circle_sdf(knob_x, h / 2, (h - 4) / 2), knob)
    return c


def look_icon(size, colour):
    c = Canvas(size, size, (0, 0, 0))
    alpha = [[0.0] * size for _ in range(size)]
    s = size / 32
    body = rounded_rect_sdf(1 * s, 1 * s, 31 * s, 31 * s, 7 * s)
    top, bottom = lighten(colour, 0.25), darken(colour, 0.15)
    for y in range(size):
        for x in range(size):
            a = max(0.0, min(1.0, 0.5 - body(x + 0.5, y + 0.5)))
            alpha[y][x] = a
            c.px[y][x] = mix(top, bottom, y / size)
    white = (255, 255, 255)
    c.shape(ring_sdf(16 * s, 16 * s, 9.5 * s, 2.4 * s), white)
    c.shape(capsule_sdf(16 * s, 16 * s, 16 * s, 9.5 * s, 1.3 * s), white)
    c.shape(capsule_sdf(16 * s, 16 * s, 20.5 * s, 18.5 * s, 1.3 * s), white)
    return c, alpha


# --- files -----------------------------------------------------------------------------------

def write_bmp(path, canvas):
    rows = canvas.bgr_rows()
    stride = (canvas.w * 3 + 3) & ~3
    pixels = b"".join(bytes(r) + b"\0" * (stride - len(r)) for r in rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.w, canvas.h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def icon_image(size, colour):
    canvas, alpha = look_icon(size, colour)
    data = bytearray()
    for y in range(size - 1, -1, -1):
        for x in range(size):
            r, g, b = (min(255, max(0, int(round(v)))) for v in canvas.px[y][x])
            data += bytes((b, g, r, int(round(alpha[y][x] * 255))))
    mask_stride = ((size + 31) // 32) * 4
    data += b"\0" * (mask_stride * size)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return info + bytes(data)


def write_ico(path, colour):
    images = [(size, icon_image(size, colour)) for size in (32, 16, 48)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(d for _, d in images))


def draw(look, w, h, args):
    if look == "lockscreen":
        return look_lockscreen(w, h, rgb(args[0]))
    if look == "button":
        return look_button(w, h, rgb(args[0]))
    if look == "face":
        return look_face(w, h, rgb(args[0]))
    if look == "message":
        return look_message(w, h, rgb(args[0]))
    if look == "window":
        return look_window(w, h, rgb(args[0]), args[1])
    if look == "page":
        return look_page(w, h, args[0])
    if look == "padlock":
        return look_padlock(w, h, rgb(args[0]), args[1], args[2])
    if look == "caption":
        return look_caption(w, h, *args)
    if look == "title":
        return look_title(w, h, *args)
    if look == "switch":
        return look_switch(w, h, *args)
    raise SystemExit("unknown look " + look)


def main():
    table, program, out_dir = sys.argv[1:4]
    os.makedirs(out_dir, exist_ok=True)
    seen = {}
    lines = ["// Generated by tools/bitmaps/make_bitmaps.py from resources/bitmaps.table."]
    with open(table, encoding="utf-8") as f:
        for number_line, line in enumerate(f, 1):
            fields = line.split("#", 1)[0].split()
            if not fields or fields[0] != program:
                continue
            _, number, w, h, look, *args = fields
            kind = "ICON" if look == "icon" else "BITMAP"
            if (kind, number) in seen:
                raise SystemExit(f"{table}:{number_line}: {kind} {number} listed twice")
            seen[(kind, number)] = True
            if look == "icon":
                name = f"{number}.ico"
                write_ico(os.path.join(out_dir, name), rgb(args[0]))
            else:
                name = f"{number}.bmp"
                write_bmp(os.path.join(out_dir, name), draw(look, int(w), int(h), args))
            lines.append(f'{number} {kind} "{name}"')
    with open(os.path.join(out_dir, "images.rc"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
