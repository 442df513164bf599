#!/usr/bin/python3
"""Reads a PDF written by the report engine's writer (one pass)
and checks its structure: every xref entry points at its object header
(offsets counted from the writer's first byte, which starts after `skip`
bytes of the file), every stream's /Length is an indirect object holding the
byte count of its data (which a line end and "endstream" follow), and prints one line per object: number and role.

usage: pdf_structure.py FILE SKIP
"""
import re
import sys

data = open(sys.argv[1], 'rb').read()
skip = int(sys.argv[2])
doc = data[skip:]
errors = []

startxref = int(re.search(rb'startxref\r\n(\d+)\r\n%%EOF\r\n$', doc).group(1))
if not doc[startxref:].startswith(b'xref\r\n'):
    errors.append('startxref does not point at xref')
m = re.match(rb'xref\r\n0 (\d+)\r\n', doc[startxref:])
count = int(m.group(1))
table = doc[startxref + m.end():]
offsets = {}
for n in range(count):
    entry = table[n * 20:(n + 1) * 20]
    if len(entry) != 20 or not entry.endswith(b'\r\n'):
        errors.append('xref entry %d is not 20 bytes' % n)
        continue
    if n == 0:
        continue
    offsets[n] = int(entry[:10])
    if not doc[offsets[n]:].startswith(b'%d 0 obj' % n):
        errors.append('xref entry %d points at %r' % (n, doc[offsets[n]:offsets[n] + 12]))


def body(n):
    start = offsets[n]
    end = doc.index(b'endobj', start)
    return doc[start:end]


roles = {}
for n in sorted(offsets):
    b = body(n)
    header_end = b.index(b'\r\n') + 2
    text = b[header_end:]
    if b'stream\r\n' in b:
        length_ref = int(re.search(rb'/Length (\d+) 0 R', b).group(1))
        length = int(body(length_ref).split(b'\r\n')[1])
        start = offsets[n] + b.index(b'stream\r\n') + len(b'stream\r\n')
        if not doc[start + length:].startswith(b'\r\nendstream\r\n'):
            errors.append('stream %d: no line end and endstream after the %d bytes of its length object %d'
                          % (n, length, length_ref))
        if b'/Subtype/Image' in b:
            roles[n] = 'image'
        elif b'/Length1 ' in b:
            roles[n] = 'font file'
        else:
            roles[n] = 'content'
        roles[length_ref] = 'length'
    elif b'/Type/Catalog' in text:
        roles[n] = 'catalog'
    elif b'/Type/Pages' in text:
        roles[n] = 'pages'
    elif b'/Type/Page' in text:
        roles[n] = 'page'
    elif b'/Type/FontDescriptor' in text:
        roles[n] = 'descriptor'
    elif b'/Type/Font' in text:
        roles[n] = 'font'
    elif b'/ProcSet' in text:
        roles[n] = 'resources'
    elif b'/CreationDate' in text:
        roles[n] = 'info'
for n in sorted(offsets):
    print(n, roles.get(n, '?'))
for e in errors:
    print('ERROR', e)
sys.exit(1 if errors else 0)
