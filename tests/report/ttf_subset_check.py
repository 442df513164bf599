#!/usr/bin/python3
"""Compares a subset TrueType font with the face it was cut from, with
fontTools: every character given must map (Unicode cmap) to a glyph whose
outline points, advance and side bearing equal the original glyph's; the
subset must hold no more glyphs than the missing glyph, those characters'
glyphs and their composite parts. Prints "ok" or one line per fault.

usage: ttf_subset_check.py SUBSET.ttf ORIGINAL.ttf CHARACTERS(UTF-8)
"""
import sys
from fontTools.ttLib import TTFont

subset = TTFont(sys.argv[1])
original = TTFont(sys.argv[2])
chars = sys.argv[3]
errors = []

sub_cmap = subset.getBestCmap()
orig_cmap = original.getBestCmap()
sub_glyf, orig_glyf = subset['glyf'], original['glyf']


def outline(font, glyf, name):
    coords, ends, flags = glyf[name].getCoordinates(glyf)
    return list(coords), list(ends), [f & 1 for f in flags]


expected = {'.notdef'} | {orig_cmap[ord(c)] for c in chars if ord(c) in orig_cmap}
closure = set(expected)
for name in list(expected):
    g = orig_glyf[name]
    if g.isComposite():
        closure |= set(g.getComponentNames(orig_glyf))
for c in chars:
    if ord(c) not in orig_cmap:
        continue
    if ord(c) not in sub_cmap:
        errors.append('U+%04X is not in the subset cmap' % ord(c))
        continue
    a, b = sub_cmap[ord(c)], orig_cmap[ord(c)]
    if outline(subset, sub_glyf, a) != outline(original, orig_glyf, b):
        errors.append('U+%04X outline differs' % ord(c))
    if subset['hmtx'][a] != original['hmtx'][b]:
        errors.append('U+%04X metrics %r, original %r' % (ord(c), subset['hmtx'][a], original['hmtx'][b]))
if len(subset.getGlyphOrder()) != len(closure):
    errors.append('%d glyphs, expected %d' % (len(subset.getGlyphOrder()), len(closure)))
print('\n'.join(errors) if errors else 'ok')
