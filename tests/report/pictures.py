#!/usr/bin/python3
"""Writes BMP, ICO and JPEG fixtures with PIL and prints PIL's pixels.

  pictures.py make FOLDER   BMP and ICO files
  pictures.py jpeg FOLDER   JPEG files (baseline, progressive, gray, CMYK)
  pictures.py upright FILE...  the pictures of JPEG files turned upright as
                               their Exif orientation says (PIL's own turn)
with, per file, a line NAME WIDTH HEIGHT rrggbb,rrggbb,... (row by row)
"""
import os
import sys
from PIL import Image


def pattern(w, h):
    img = Image.new("RGB", (w, h))
    for y in range(h):
        for x in range(w):
            img.putpixel((x, y), ((x * 37 + y * 11) % 256, (x * 5 + y * 60) % 256, (x * y * 3 + 90) % 256))
    return img


def dump(name, img):
    img = img.convert("RGB")
    pixels = ",".join("%02x%02x%02x" % img.getpixel((x, y)) for y in range(img.height) for x in range(img.width))
    print(f"{name} {img.width} {img.height} {pixels}")


def main():
    folder = sys.argv[2]
    base = pattern(13, 7)
    cases = {
        "rgb24.bmp": base,
        "rgba32.bmp": base.convert("RGBA"),
        "pal8.bmp": base.convert("P", palette=Image.ADAPTIVE, colors=200),
        "pal4.bmp": base.convert("P", palette=Image.ADAPTIVE, colors=16),
        "mono1.bmp": base.convert("1"),
        "gray8.bmp": base.convert("L"),
    }
    for name, img in cases.items():
        path = os.path.join(folder, name)
        img.save(path)
        dump(name, Image.open(path))
    icon = pattern(16, 16)
    ico = os.path.join(folder, "icon.ico")
    icon.save(ico, sizes=[(16, 16)], bitmap_format="bmp")
    dump("icon.ico", Image.open(ico))




def jpegs(folder):
    """JPEG files written by PIL, each followed by PIL's decoded pixels."""
    base = pattern(24, 16)
    cases = {
        "baseline.jpg": (base, {"quality": 90}),
        "progressive.jpg": (base, {"quality": 85, "progressive": True}),
        "gray.jpg": (base.convert("L"), {"quality": 90}),
        "cmyk.jpg": (base.convert("CMYK"), {"quality": 95}),
    }
    for name, (img, options) in cases.items():
        path = os.path.join(folder, name)
        img.save(path, **options)
        dump(name, Image.open(path))


def upright(paths):
    from PIL import ImageOps
    for path in paths:
        dump(os.path.basename(path), ImageOps.exif_transpose(Image.open(path)))


if __name__ == "__main__":
    if sys.argv[1] == "jpeg":
        jpegs(sys.argv[2])
    elif sys.argv[1] == "upright":
        upright(sys.argv[2:])
    else:
        main()
