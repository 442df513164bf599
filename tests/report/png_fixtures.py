#!/usr/bin/python3
"""Writes PNG files of every colour type and bit depth and prints PIL's pixels.

  png_fixtures.py FOLDER    prints per file: NAME WIDTH HEIGHT rrggbbaa,... (row by row)

Most files come from a small encoder here (all depths, Adam7, every filter,
transparency chunks); a few are written by PIL itself. The pixels printed are
always PIL's reading of the file.
"""
import os
import struct
import sys
import zlib

from PIL import Image

W, H = 11, 9


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def sample(x, y, c, maxv):
    base = x * 7 + y * 13 + c * 29 + x * y
    return (base * 2311 if maxv > 255 else base) % (maxv + 1)


def pack_row(values, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in values)
    if depth == 8:
        return bytes(values)
    out, acc, bits = bytearray(), 0, 0
    for v in values:
        acc = (acc << depth) | v
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def filter_rows(rows, bpp):
    out, prior = bytearray(), bytes(len(rows[0])) if rows else b""
    for i, row in enumerate(rows):
        ftype = i % 5
        f = bytearray([ftype])
        for j, v in enumerate(row):
            a = row[j - bpp] if j >= bpp else 0
            b = prior[j]
            c = prior[j - bpp] if j >= bpp else 0
            pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][ftype]
            f.append((v - pred) & 0xFF)
        out += f
        prior = row
    return bytes(out)


def encode(path, color_type, depth, interlace=False, trns=None, palette=None):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type]
    maxv = (1 << depth) - 1
    if color_type == 3:
        maxv = min(maxv, len(palette) - 1)

    def pixel(x, y):
        return [sample(x, y, c, maxv) for c in range(channels)]

    bpp = max(1, channels * depth // 8)
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)] \
        if interlace else [(0, 0, 1, 1)]
    data = b""
    for x0, y0, dx, dy in passes:
        xs, ys = list(range(x0, W, dx)), list(range(y0, H, dy))
        if not xs or not ys:
            continue
        rows = [pack_row([v for x in xs for v in pixel(x, y)], depth) for y in ys]
        data += filter_rows(rows, bpp)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, depth, color_type, 0, 0, int(interlace)))
    if palette:
        png += chunk(b"PLTE", b"".join(bytes(p) for p in palette))
    if trns is not None:
        png += chunk(b"tRNS", trns)
    png += chunk(b"tEXt", b"Comment\0ancillary chunks are skipped")
    png += chunk(b"IDAT", zlib.compress(data)[:40]) + chunk(b"IDAT", zlib.compress(data)[40:])
    png += chunk(b"IEND", b"")
    open(path, "wb").write(png)


def dump(name, path):
    img = Image.open(path)
    img.load()
    if img.mode in ("I", "I;16", "I;16B"):
        vals = [img.getpixel((x, y)) >> 8 for y in range(img.height) for x in range(img.width)]
        pixels = ",".join("%02x%02x%02xff" % (v, v, v) for v in vals)
    else:
        rgba = img.convert("RGBA")
        pixels = ",".join("%02x%02x%02x%02x" % rgba.getpixel((x, y)) for y in range(img.height) for x in range(img.width))
    print(f"{name} {img.width} {img.height} {pixels}")


def main():
    folder = sys.argv[1]
    palette = [((i * 40) % 256, (i * 90) % 256, (255 - i * 30) % 256) for i in range(16)]
    cases = []
    for depth in (1, 2, 4, 8, 16):
        cases.append((f"gray{depth}", 0, depth, {}))
    for depth in (8, 16):
        cases += [(f"rgb{depth}", 2, depth, {}), (f"graya{depth}", 4, depth, {}), (f"rgba{depth}", 6, depth, {})]
    for depth in (1, 2, 4, 8):
        cases.append((f"pal{depth}", 3, depth, {"palette": palette[: 1 << min(depth, 4)]}))
    cases += [
        ("pal4trns", 3, 4, {"palette": palette, "trns": bytes([0, 128, 255, 7])}),
        ("gray8trns", 0, 8, {"trns": struct.pack(">H", 20)}),
        ("rgb8trns", 2, 8, {"trns": struct.pack(">HHH", 7, 36, 65)}),
    ]
    for name, ct, depth, extra in list(cases):
        cases.append((name + "_adam7", ct, depth, dict(extra, interlace=True)))
    for name, ct, depth, extra in cases:
        path = os.path.join(folder, name + ".png")
        encode(path, ct, depth, **extra)
        dump(name + ".png", path)
    # Written by PIL itself.
    base = Image.new("RGB", (W, H))
    for y in range(H):
        for x in range(W):
            base.putpixel((x, y), (x * 20, y * 25, (x + y) * 9))
    for name, img in {"pil_rgb": base, "pil_rgba": base.convert("RGBA"), "pil_l": base.convert("L"),
                      "pil_p": base.convert("P", palette=Image.ADAPTIVE, colors=12)}.items():
        path = os.path.join(folder, name + ".png")
        img.save(path)
        dump(name + ".png", path)


if __name__ == "__main__":
    main()
