#!/usr/bin/python3
"""Writes a copy of a PDF whose embedded TrueType font programs are dropped
and whose subset names lose their six-letter tag, so that a viewer falls back
to the installed faces: the document as it reads without embedded fonts, to
compare renderings and extracted texts with.

usage: pdf_unembed.py IN.pdf OUT.pdf
"""
import os
import re
import subprocess
import sys
import tempfile

source, target = sys.argv[1], sys.argv[2]
with tempfile.TemporaryDirectory() as tmp:
    qdf = os.path.join(tmp, 'qdf.pdf')
    subprocess.run(['qpdf', '--qdf', '--object-streams=disable', source, qdf], check=True)
    data = open(qdf, 'rb').read()
    data, dropped = re.subn(rb'/FontFile2 \d+ 0 R', b'', data)
    data = re.sub(rb'/[A-Z]{6}\+', b'/', data)
    edited = os.path.join(tmp, 'edited.pdf')
    open(edited, 'wb').write(data)
    fixed = subprocess.run(['fix-qdf', edited], check=True, stdout=subprocess.PIPE).stdout
    open(target, 'wb').write(fixed)
print(dropped)
