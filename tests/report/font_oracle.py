#!/usr/bin/python3
"""Independent font measurements with fontTools for the font service tests.

For each family and style the face file is found with fc-match (which shows
the metric alias a family resolves to); widths follow the screen rule the
engine uses: each character's advance scaled to the pixel size and rounded,
halves away from zero; the cell height is the Windows ascent plus descent,
each scaled and rounded. Lines printed:
  FACE family|bold resolved-family file
  W family|bold|points cell w0 ... w255   (-1 for codes that are not printable)
  M family|bold key=value ...              (metrics at 1000 pixels per em)
"""
import subprocess
import sys
from fontTools.ttLib import TTFont

FAMILIES = ["Times New Roman", "Arial", "Courier New"]
POINTS = [6, 7, 8, 9, 10, 12]
UNDEFINED = {0x81, 0x8D, 0x8F, 0x90, 0x9D}


def rnd(units, ppem, upem):
    num = units * ppem
    mag = (abs(num) * 2 + upem) // (2 * upem)
    return -mag if num < 0 else mag


def muldiv(a, b, c):
    num = a * b
    mag = (abs(num) * 2 + abs(c)) // (2 * abs(c))
    return -mag if (num < 0) != (c < 0) else mag


def face_file(family, bold):
    pattern = family + (":bold" if bold else ":regular")
    out = subprocess.run(["fc-match", "-f", "%{family[0]}\t%{file}", pattern],
                         capture_output=True, text=True, check=True).stdout
    fam, path = out.split("\t")
    return fam, path


def main():
    for family in FAMILIES:
        for bold in (0, 1):
            fam, path = face_file(family, bold)
            print(f"FACE {family}|{bold} {fam}|{path}")
            font = TTFont(path)
            upem = font["head"].unitsPerEm
            os2 = font["OS/2"]
            cmap = font.getBestCmap()
            hmtx = font["hmtx"]

            def advance(code):
                ch = bytes([code]).decode("cp1252")
                return hmtx[cmap.get(ord(ch), ".notdef")][0]

            for pt in POINTS:
                ppem = muldiv(pt, 96, 72)
                cell = rnd(os2.usWinAscent, ppem, upem) + rnd(os2.usWinDescent, ppem, upem)
                widths = []
                for code in range(256):
                    if code < 32 or code == 127 or code in UNDEFINED:
                        widths.append(-1)
                    else:
                        widths.append(rnd(advance(code), ppem, upem))
                print(f"W {family}|{bold}|{pt} {cell} " + " ".join(map(str, widths)))
            head = font["head"]
            hhea = font["hhea"]
            ppem = 1000
            asc = rnd(os2.usWinAscent, ppem, upem)
            desc = rnd(os2.usWinDescent, ppem, upem)
            values = {
                "bboxLeft": rnd(head.xMin, ppem, upem), "bboxTop": rnd(head.yMax, ppem, upem),
                "bboxRight": rnd(head.xMax, ppem, upem), "bboxBottom": rnd(head.yMin, ppem, upem),
                "ascent": asc, "descent": desc, "leading": asc + desc - ppem,
                "capHeight": rnd(os2.sCapHeight, ppem, upem), "xHeight": rnd(os2.sxHeight, ppem, upem),
                "avgWidth": rnd(os2.xAvgCharWidth, ppem, upem), "maxWidth": rnd(hhea.advanceWidthMax, ppem, upem),
                "italicAngle": round(font["post"].italicAngle * 10),
            }
            widths = [rnd(advance(code), ppem, upem) if code >= 32 and code not in UNDEFINED else -1
                      for code in range(256)]
            print(f"M {family}|{bold} " + " ".join(f"{k}={v}" for k, v in values.items()) +
                  " widths=" + ",".join(map(str, widths)))


if __name__ == "__main__":
    sys.exit(main())
