#!/usr/bin/env python3
"""Draws the program's pictures: the window background (240 x 268, 8 bits per pixel), the About
picture (32 x 32) and the application icon (32 x 32 and 16 x 16).

    make_pictures.py OUTDIR [--png]

writes background.bmp, about.bmp and vorsend.ico into OUTDIR (with --png also PNG previews).
Standard library only, so that the build needs nothing but Python.
"""
import math
import struct
import sys
import zlib
from pathlib import Path

# --- The background ------------------------------------------------------------------------------
# One cool, light hue family: the picture varies only in lightness, so a 256-step ramp holds it
# without banding, and red values and black labels stay readable everywhere on it.
BG_WIDTH, BG_HEIGHT = 240, 268
RAMP_DARK = (140, 174, 214)
RAMP_LIGHT = (250, 252, 255)


def ramp_palette():
    return [tuple(round(d + (l - d) * i / 255) for d, l in zip(RAMP_DARK, RAMP_LIGHT))
            for i in range(256)]


def smoothstep(a, b, x):
    t = min(1.0, max(0.0, (x - a) / (b - a)))
    return t * t * (3 - 2 * t)


def background_tone(x, y):
    """Lightness 0..1 of the background at pixel centre (x, y)."""
    u, v = x / BG_WIDTH, y / BG_HEIGHT
    tone = 0.95 - 0.30 * v ** 1.4                      # light at the top, deeper towards the foot
    tone += 0.07 * math.exp(-((u * 0.8 + v - 0.45) / 0.16) ** 2)   # a soft diagonal sheen
    # Rings spreading from the lower right corner, like a signal going out; they fade inwards.
    r = math.hypot(x - BG_WIDTH * 1.08, y - BG_HEIGHT * 1.04)
    ring = 0.5 + 0.5 * math.cos(r / 11.0)
    tone -= 0.13 * smoothstep(0.55, 0.95, ring) * smoothstep(250, 60, r)
    # A pale band across the top where the state labels sit.
    tone += 0.05 * smoothstep(0.28, 0.0, v)
    return min(1.0, max(0.0, tone))


def make_background():
    rows = []
    for y in range(BG_HEIGHT):
        row = bytearray()
        for x in range(BG_WIDTH):
            # Average four samples so the rings have smooth edges.
            t = sum(background_tone(x + dx, y + dy) for dx in (0.25, 0.75) for dy in (0.25, 0.75))
            row.append(round(t / 4 * 255))
        rows.append(bytes(row))
    return rows


# --- The tile: a folder with up and down arrows on a blue rounded square -------------------------
def in_rounded_rect(px, py, x0, y0, x1, y1, r):
    if not (x0 <= px <= x1 and y0 <= py <= y1):
        return False
    cx = min(max(px, x0 + r), x1 - r)
    cy = min(max(py, y0 + r), y1 - r)
    return (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def in_polygon(px, py, points):
    inside = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def mix(a, b, t):
    return tuple(p + (q - p) * t for p, q in zip(a, b))


def arrow(up, x, top, bottom):
    """Polygon of a vertical arrow with its head at `top` (up) or `bottom` (down)."""
    half_shaft, half_head, head = 1.3, 3.4, 4.0
    if up:
        return [(x, top), (x + half_head, top + head), (x + half_shaft, top + head),
                (x + half_shaft, bottom), (x - half_shaft, bottom), (x - half_shaft, top + head),
                (x - half_head, top + head)]
    return [(x, bottom), (x - half_head, bottom - head), (x - half_shaft, bottom - head),
            (x - half_shaft, top), (x + half_shaft, top), (x + half_shaft, bottom - head),
            (x + half_head, bottom - head)]


UP_ARROW = arrow(True, 12.5, 14.5, 23.5)
DOWN_ARROW = arrow(False, 19.5, 14.5, 23.5)
FOLDER_FRONT = [(4.5, 13.0), (27.5, 13.0), (26.0, 25.5), (6.0, 25.5)]


def tile_sample(px, py, with_tile):
    """Colour (r, g, b, a) of the tile at a point of its 32-unit square."""
    colour = None
    if with_tile and in_rounded_rect(px, py, 1, 1, 31, 31, 6):
        colour = mix((74, 150, 236), (26, 78, 170), py / 32) + (1.0,)
    if in_rounded_rect(px, py, 6, 7.5, 14.5, 12, 1.5) or in_rounded_rect(px, py, 6, 9.5, 26, 24, 2):
        colour = (222, 150, 40, 1.0)
    if in_polygon(px, py, FOLDER_FRONT):
        colour = mix((255, 222, 120), (250, 190, 60), (py - 13) / 12.5) + (1.0,)
    if in_polygon(px, py, UP_ARROW) or in_polygon(px, py, DOWN_ARROW):
        colour = (32, 92, 190, 1.0)
    return colour


def render_tile(size, with_tile, backdrop=None):
    """size x size pixels of (r, g, b, a), 0..255; transparent outside the shapes unless a backdrop
    colour is given."""
    n = 4
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    px = (x + (sx + 0.5) / n) * 32 / size
                    py = (y + (sy + 0.5) / n) * 32 / size
                    c = tile_sample(px, py, with_tile) or ((backdrop + (1.0,)) if backdrop else None)
                    if c:
                        acc[0] += c[0] * c[3]
                        acc[1] += c[1] * c[3]
                        acc[2] += c[2] * c[3]
                        acc[3] += c[3]
            a = acc[3] / (n * n)
            if acc[3] > 0:
                row.append(tuple(round(v / acc[3]) for v in acc[:3]) + (round(a * 255),))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


# --- File formats --------------------------------------------------------------------------------
def info_header(width, height, bits, colours=0):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 2835, 2835, colours, 0)


def bmp_file(dib, bits_offset):
    return struct.pack("<2sIHHI", b"BM", 14 + len(dib), 0, 0, 14 + bits_offset) + dib


def write_bmp8(path, rows, palette):
    height, width = len(rows), len(rows[0])
    pad = b"\0" * ((4 - width % 4) % 4)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    bits = b"".join(row + pad for row in reversed(rows))
    dib = info_header(width, height, 8, 256) + pal + bits
    path.write_bytes(bmp_file(dib, 40 + len(pal)))


def write_bmp24(path, pixels):
    height, width = len(pixels), len(pixels[0])
    pad = b"\0" * ((4 - width * 3 % 4) % 4)
    bits = b"".join(b"".join(struct.pack("<BBB", p[2], p[1], p[0]) for p in row) + pad
                    for row in reversed(pixels))
    path.write_bytes(bmp_file(info_header(width, height, 24) + bits, 40))


def ico_image(pixels):
    size = len(pixels)
    xor = b"".join(b"".join(struct.pack("<BBBB", p[2], p[1], p[0], p[3]) for p in row)
                   for row in reversed(pixels))
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(pixels):
        line = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p[3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return info_header(size, size * 2, 32) + xor + bytes(mask)


def write_ico(path, images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for pixels in images:
        blob = ico_image(pixels)
        size = len(pixels)
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        data += blob
        offset += len(blob)
    path.write_bytes(header + entries + data)


def write_png(path, rgba_rows):
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rgba_rows)
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    ihdr = struct.pack(">IIBBBBB", len(rgba_rows[0]), len(rgba_rows), 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
                     chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    out = Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    palette = ramp_palette()
    background = make_background()
    write_bmp8(out / "background.bmp", background, palette)
    about = render_tile(32, True, backdrop=(255, 255, 255))
    write_bmp24(out / "about.bmp", about)
    icons = [render_tile(32, True), render_tile(16, True)]
    write_ico(out / "vorsend.ico", icons)
    if "--png" in argv:
        write_png(out / "background.png",
                  [[palette[i] + (255,) for i in row] for row in background])
        write_png(out / "about.png", about)
        write_png(out / "icon32.png", icons[0])


if __name__ == "__main__":
    main(sys.argv)
