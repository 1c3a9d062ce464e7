#!/usr/bin/env python3
"""Draws the programs' icons and writes them as .ico files.

Each icon holds three images, 48, 32 and 16 pixels square, as 256-colour palette bitmaps
(8 bits per pixel) with a 1-bit transparency mask, the form every Windows version shows.
The pictures are described in coordinates from 0 to 1 and sampled 4 x 4 times per pixel,
so each size is drawn from the same description; details that would blur away are made
coarser at the small sizes.

    python3 tools/draw_icons.py                    # writes resources/*/app.ico
    python3 tools/draw_icons.py --preview /tmp/p   # also writes PNG previews there

Only the Python standard library is used; the output is the same on every run.
"""

import argparse
import math
import os
import struct
import zlib

SIZES = (48, 32, 16)
SUBSAMPLES = 4

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


# Shape helpers: each takes a point and says whether it lies inside.

def in_circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_rounded_rect(x, y, left, top, right, bottom, r):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + r), right - r)
    cy = min(max(y, top + r), bottom - r)
    return in_circle(x, y, cx, cy, r)


# The game controller: a body with two grips, a direction pad on the left and four
# coloured buttons on the right.

PAD_BODY = rgb("#3b4556")
PAD_HIGHLIGHT = rgb("#56627a")
PAD_OUTLINE = rgb("#161a22")
PAD_CROSS = rgb("#dde2ea")
PAD_BUTTONS = (rgb("#3cc35a"), rgb("#e8424f"), rgb("#4a78e0"), rgb("#f2c419"))
PAD_CENTRE = rgb("#9aa4b6")


def controller_body(x, y, inset):
    if in_rounded_rect(x, y, 0.06 + inset, 0.28 + inset, 0.94 - inset, 0.64 - inset,
                       0.15 - inset):
        return True
    grip_r = 0.19 - inset
    return in_circle(x, y, 0.25, 0.64, grip_r) or in_circle(x, y, 0.75, 0.64, grip_r)


def draw_controller(size):
    px = 1.0 / size
    outline = max(1.0, size * 0.04) * px
    # The small image keeps the pad and buttons large enough to be seen at all.
    small = size <= 16
    arm = 0.15 if small else 0.12
    arm_width = 0.075 if small else 0.05
    button_r = 0.07 if small else 0.048
    button_off = 0.09 if small else 0.085
    pad_cx, pad_cy = 0.28, 0.47
    btn_cx, btn_cy = 0.72, 0.47
    buttons = [(btn_cx, btn_cy - button_off), (btn_cx + button_off, btn_cy),
               (btn_cx, btn_cy + button_off), (btn_cx - button_off, btn_cy)]

    def sample(x, y):
        y += 0.05  # centres the picture vertically
        if not controller_body(x, y, 0.0):
            return None
        if not controller_body(x, y, outline):
            return PAD_OUTLINE
        dx, dy = x - pad_cx, y - pad_cy
        if (abs(dx) <= arm and abs(dy) <= arm_width) or (abs(dy) <= arm and abs(dx) <= arm_width):
            return PAD_CROSS
        for (cx, cy), colour in zip(buttons, PAD_BUTTONS):
            if in_circle(x, y, cx, cy, button_r):
                return colour
        if not small and (in_rounded_rect(x, y, 0.42, 0.36, 0.48, 0.39, 0.012)
                          or in_rounded_rect(x, y, 0.52, 0.36, 0.58, 0.39, 0.012)):
            return PAD_CENTRE
        # A lighter band along the top edge gives the body some depth.
        if y < 0.28 + outline + 0.07 and controller_body(x, y - 0.07, outline):
            return PAD_BODY
        if y < 0.28 + outline + 0.07:
            return PAD_HIGHLIGHT
        return PAD_BODY

    return sample


# The firewall: a shield whose face is a brick wall.

SHIELD_RIM = rgb("#24324d")
SHIELD_RIM_LIGHT = rgb("#4a5f86")
BRICK = (rgb("#c4532d"), rgb("#b0472a"), rgb("#d26236"))
MORTAR = rgb("#eadfcb")


def shield(x, y, inset):
    top = 0.06 + inset
    shoulder = 0.48
    half = 0.40 - inset
    point = 0.96 - inset * 2.2
    if y < top or y > point:
        return False
    if y <= shoulder:
        return abs(x - 0.5) <= half
    t = (y - shoulder) / (point - shoulder)
    return abs(x - 0.5) <= half * (1.0 - t * t)


def draw_shield(size):
    px = 1.0 / size
    rim = max(1.0, size * 0.06) * px
    rows = {48: 6, 32: 4, 16: 3}[size]
    # Mortar lines one pixel wide, on whole pixels so they stay sharp.
    face_top = 0.06 + rim
    face_bottom = 0.96
    row_height = round((face_bottom - face_top) * size / rows) / size
    brick_width = row_height * 2.0

    def sample(x, y):
        if not shield(x, y, 0.0):
            return None
        if not shield(x, y, rim):
            return SHIELD_RIM_LIGHT if x < 0.5 and y < 0.5 else SHIELD_RIM
        row = math.floor((y - face_top) / row_height)
        in_row = y - face_top - row * row_height
        if in_row < px:
            return MORTAR
        shift = brick_width / 2 if row % 2 else 0.0
        column = math.floor((x - 0.5 + shift) / brick_width)
        in_column = x - 0.5 + shift - column * brick_width
        if in_column < px:
            return MORTAR
        return BRICK[(row * 7 + column * 3) % len(BRICK)]

    return sample


ICONS = {
    "velmora": draw_controller,
    "tarquent": draw_shield,
}


def render(draw, size):
    """Returns rows of (r, g, b) or None for transparent pixels."""
    sample = draw(size)
    n = SUBSAMPLES
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            hits = []
            for sy in range(n):
                for sx in range(n):
                    colour = sample((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    if colour is not None:
                        hits.append(colour)
            if len(hits) * 2 < n * n:
                row.append(None)
            else:
                row.append(tuple(round(sum(c[i] for c in hits) / len(hits)) for i in range(3)))
        pixels.append(row)
    return pixels


def median_cut(colours, count):
    """Reduces a list of colours to at most count representative colours."""
    boxes = [list(colours)]
    while len(boxes) < count:
        spans = []
        for box in boxes:
            if len(set(box)) < 2:
                spans.append(-1)
                continue
            spans.append(max(max(c[i] for c in box) - min(c[i] for c in box) for i in range(3)))
        widest = max(range(len(boxes)), key=lambda i: spans[i])
        if spans[widest] <= 0:
            break
        box = boxes.pop(widest)
        channel = max(range(3), key=lambda i: max(c[i] for c in box) - min(c[i] for c in box))
        box.sort(key=lambda c: c[channel])
        half = len(box) // 2
        boxes += [box[:half], box[half:]]
    return [tuple(round(sum(c[i] for c in box) / len(box)) for i in range(3)) for box in boxes]


def palettise(pixels):
    """Returns a 256-entry palette and rows of indices; index 0 (black) is transparent."""
    opaque = [c for row in pixels for c in row if c is not None]
    unique = sorted(set(opaque))
    palette = unique if len(unique) <= 255 else median_cut(opaque, 255)
    palette = [(0, 0, 0)] + palette

    def nearest(colour):
        return min(range(1, len(palette)),
                   key=lambda i: sum((palette[i][k] - colour[k]) ** 2 for k in range(3)))

    cache = {}
    indices = []
    for row in pixels:
        out = []
        for colour in row:
            if colour is None:
                out.append(0)
            else:
                if colour not in cache:
                    cache[colour] = nearest(colour)
                out.append(cache[colour])
        indices.append(out)
    palette += [(0, 0, 0)] * (256 - len(palette))
    return palette, indices


def dib(pixels):
    """An icon image: BITMAPINFOHEADER, palette, 8-bit colour rows and the 1-bit mask."""
    size = len(pixels)
    palette, indices = palettise(pixels)
    colour_stride = (size + 3) & ~3
    mask_stride = ((size + 31) // 32) * 4
    colour_rows = b""
    mask_rows = b""
    for y in reversed(range(size)):  # bottom-up
        colour_rows += bytes(indices[y]) + b"\0" * (colour_stride - size)
        mask = bytearray(mask_stride)
        for x in range(size):
            if pixels[y][x] is None:
                mask[x // 8] |= 0x80 >> (x % 8)
        mask_rows += bytes(mask)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0,
                         len(colour_rows) + len(mask_rows), 0, 0, 256, 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    return header + table + colour_rows + mask_rows


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    data = b""
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 8, len(image),
                               offset + len(data))
        data += image
    return header + entries + data


def read_ico(blob):
    """Decodes an .ico written by ico() back to rows of (r, g, b) or None, per image."""
    _, kind, count = struct.unpack_from("<HHH", blob, 0)
    assert kind == 1
    images = []
    for i in range(count):
        w, _, _, _, _, bits, length, offset = struct.unpack_from("<BBBBHHII", blob, 6 + 16 * i)
        size = w or 256
        assert bits == 8
        header_size = struct.unpack_from("<I", blob, offset)[0]
        table = offset + header_size
        palette = [struct.unpack_from("<BBB", blob, table + 4 * k)[::-1] for k in range(256)]
        colour = table + 1024
        colour_stride = (size + 3) & ~3
        mask = colour + colour_stride * size
        mask_stride = ((size + 31) // 32) * 4
        rows = []
        for y in range(size):
            src = size - 1 - y
            row = []
            for x in range(size):
                if blob[mask + src * mask_stride + x // 8] & (0x80 >> (x % 8)):
                    row.append(None)
                else:
                    row.append(palette[blob[colour + src * colour_stride + x]])
            rows.append(row)
        images.append(rows)
    return images


def png(rows):
    """A PNG of rows of (r, g, b)."""
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(v for c in row for v in c) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2,
                                                               0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def preview(images, scale=6):
    """All images side by side, enlarged, on a light and on a dark checkerboard."""
    gap = 8
    width = sum(len(img) * scale for img in images) + gap * (len(images) + 1)
    band = max(len(img) for img in images) * scale + 2 * gap
    rows = []
    for background in ((236, 236, 236), (200, 200, 200)), ((40, 40, 48), (70, 70, 80)):
        canvas = [[background[((x // 8) + (y // 8)) % 2] for x in range(width)]
                  for y in range(band)]
        left = gap
        for img in images:
            for y, row in enumerate(img):
                for x, colour in enumerate(row):
                    if colour is None:
                        continue
                    for dy in range(scale):
                        line = canvas[gap + y * scale + dy]
                        for dx in range(scale):
                            line[left + x * scale + dx] = colour
            left += len(img) * scale + gap
        rows += canvas
    return png(rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--preview", metavar="DIR", help="also write <program>.png there")
    args = parser.parse_args()
    for program, draw in ICONS.items():
        images = [(size, dib(render(draw, size))) for size in SIZES]
        blob = ico(images)
        path = os.path.join(ROOT, "resources", program, "app.ico")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(blob)
        print(path)
        if args.preview:
            os.makedirs(args.preview, exist_ok=True)
            target = os.path.join(args.preview, program + ".png")
            with open(target, "wb") as out:
                out.write(preview(read_ico(blob)))
            print(target)


if __name__ == "__main__":
    main()
