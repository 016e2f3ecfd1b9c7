#!/usr/bin/env python3
"""Draws the phonic marker pictograms (24 pt, 1x and 2x PNG) and writes the two JSON files.

Run once from this folder; the output is committed. Only the standard library is needed:
each shape is a distance test, sampled 4 x 4 per pixel for smooth edges.
"""
import json
import math
import struct
import zlib

SIDE = 24  # points; the stretched "hold" pictogram is 48 x 24

def png(path, width, height, alpha):
    rows = b"".join(b"\x00" + bytes(v for a in row for v in (0, 0, 0, a)) for row in alpha)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))

def seg(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy or 1)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)

# Shapes on a 24 x 24 point grid (y down); each answers whether a point is inked.
def disc(cx, cy, r): return lambda x, y: math.hypot(x - cx, y - cy) <= r
def ring(cx, cy, r, w): return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= w / 2
def line(ax, ay, bx, by, w): return lambda x, y: seg(x, y, ax, ay, bx, by) <= w / 2
def box(x0, y0, x1, y1): return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1
def tri(a, b, c):
    def inside(x, y):
        def side(p, q): return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
        s = [side(a, b), side(b, c), side(c, a)]
        return all(v >= 0 for v in s) or all(v <= 0 for v in s)
    return inside
def union(*shapes): return lambda x, y: any(s(x, y) for s in shapes)
def wave(y0, amp, w, x0=3, x1=21):
    return lambda x, y: x0 <= x <= x1 and abs(y - (y0 + amp * math.sin((x - x0) / (x1 - x0) * 2 * math.pi))) <= w / 2

# key, image name, shape, stretch; the alternative set draws the same sounds in outline, with a
# dot in the top right corner.
NORMAL = [
    ("g", "breath", union(line(4, 16, 10, 8, 2.5), line(10, 16, 16, 8, 2.5), line(16, 16, 20, 10, 2.5)), False),
    ("h", "open", ring(12, 12, 7.5, 3), False),
    ("j", "closed", line(3, 12, 21, 12, 4), False),
    ("k", "round", disc(12, 12, 8), False),
    ("l", "labial", union(line(4, 9, 20, 9, 3), line(4, 15, 20, 15, 3)), False),
    (";", "dental", union(box(5, 6, 19, 9), box(7, 9, 9, 16), box(11, 9, 13, 16), box(15, 9, 17, 16)), False),
    ("'", "click", tri((12, 3), (4, 20), (20, 20)), False),
    ("b", "hold", None, True),
    ("n", "nasal", union(line(12, 4, 12, 20, 3), line(6, 14, 12, 20, 3), line(18, 14, 12, 20, 3)), False),
    ("m", "mouth", union(ring(12, 12, 8, 2.5), line(6, 12, 18, 12, 2.5)), False),
    (",", "pause", union(box(6, 5, 10, 19), box(14, 5, 18, 19)), False),
    (".", "stop", box(5, 5, 19, 19), False),
    ("/", "rise", union(line(4, 20, 20, 4, 3), line(13, 4, 20, 4, 3), line(20, 4, 20, 11, 3)), False),
]

def outline(shape, width=2.0):
    """The shape's edge only: inked points that have an uninked point within width."""
    steps = [(math.cos(a) * width, math.sin(a) * width) for a in [i * math.pi / 4 for i in range(8)]]
    return lambda x, y: shape(x, y) and any(not shape(x + dx, y + dy) for dx, dy in steps)

def hold(alt):
    body = wave(12, 3, 2.5, 2, 46) if alt else line(3, 12, 45, 12, 3)
    return union(body, line(3, 6, 3, 18, 2.5), line(45, 6, 45, 18, 2.5))

def render(shape, width, scale):
    w, h = width * scale, SIDE * scale
    rows = []
    for j in range(h):
        row = []
        for i in range(w):
            hits = sum(shape((i + (a + 0.5) / 4) / scale, (j + (b + 0.5) / 4) / scale) for a in range(4) for b in range(4))
            row.append(round(255 * hits / 16))
        rows.append(row)
    return w, h, rows

def main():
    rules, keymap = [], {}
    for key, name, shape, stretch in NORMAL:
        for alt in (False, True):
            image = name + ("_alt" if alt else "")
            symbol_key = image
            if stretch:
                drawn, width = hold(alt), 2 * SIDE
            else:
                drawn, width = (union(outline(shape), disc(21, 3, 2.5)) if alt else shape), SIDE
            for scale, suffix in ((1, ""), (2, "@2x")):
                w, h, rows = render(drawn, width, scale)
                png("images/%s%s.png" % (image, suffix), w, h, rows)
            rule = {"key": symbol_key, "name": image}
            if stretch:
                rule["stretch"] = True
            rules.append(rule)
            keymap[("alt_" if alt else "") + "key_" + key] = {"key": symbol_key}
    with open("PhonicMarkerDrwainwRule_EN.json", "w") as f:
        json.dump(rules, f, indent=1)
        f.write("\n")
    with open("PhonicMarkerKeyMap_EN.json", "w") as f:
        json.dump(keymap, f, indent=1, sort_keys=True)
        f.write("\n")

if __name__ == "__main__":
    main()
