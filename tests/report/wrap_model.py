#!/usr/bin/python3
"""A model of the memo line-breaking rule fed by fontTools widths.

  wrap_model.py FAMILY BOLD POINTS MAXWIDTH HEXTEXT [MAXWIDTH HEXTEXT ...]
prints, for each text at its width, one line per laid-out line:
WRAPPED(0/1) WIDTH HEX-OF-LINE, then a line "--" that ends the case (the
font is loaded once for all the cases).
"""
import subprocess
import sys
from fontTools.ttLib import TTFont

SEPARATORS = b"\t "


def rnd(units, ppem, upem):
    return (units * ppem * 2 + upem) // (2 * upem)


def main():
    family, bold, points = sys.argv[1:4]
    cases = sys.argv[4:]
    path = subprocess.run(["fc-match", "-f", "%{file}", family + (":bold" if bold == "1" else ":regular")],
                          capture_output=True, text=True, check=True).stdout
    font = TTFont(path)
    upem = font["head"].unitsPerEm
    ppem = (int(points) * 96 * 2 + 72) // (2 * 72)
    cmap = font.getBestCmap()
    hmtx = font["hmtx"]
    widths = [rnd(hmtx[cmap.get(ord(bytes([c]).decode("cp1252", errors="replace")), ".notdef")][0], ppem, upem)
              for c in range(256)]
    for i in range(0, len(cases) - 1, 2):
        lay_out(widths, int(cases[i]), bytes.fromhex(cases[i + 1]))
        print("--")


def lay_out(widths, max_width, text):
    def width(a, b):
        return sum(widths[c] for c in text[a:b])

    pos = 0
    n = len(text)
    while pos < n:
        start = pos
        taken = False
        while True:
            if pos >= n:
                print(0, width(start, n), text[start:].hex())
                break
            c = text[pos]
            if c in SEPARATORS:
                if width(start, pos) > max_width and taken:
                    print(1, width(start, pos), text[start:pos].hex())
                    while pos < n and text[pos] in SEPARATORS:
                        pos += 1
                    break
                pos += 1
            elif c in b"\r\n":
                print(0, width(start, pos), text[start:pos].hex())
                pos += 1
                if pos < n and text[pos] == 10:
                    pos += 1
                break
            else:
                word = pos
                while pos < n and text[pos] not in SEPARATORS and text[pos] not in b"\r\n":
                    pos += 1
                if width(start, pos) > max_width and taken:
                    # the width reported is the last piece measured: the one
                    # that did not fit
                    measured = width(start, pos)
                    pos = word
                    print(1, measured, text[start:pos].hex())
                    while pos < n and text[pos] in SEPARATORS:
                        pos += 1
                    break
                taken = True


if __name__ == "__main__":
    main()
