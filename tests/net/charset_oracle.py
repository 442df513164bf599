#!/usr/bin/python3
"""Reference charset conversions from Python's codecs.

Reads commands from standard input, one per line, and answers each with one
line:
  table CODEC        -> the code points of bytes 128..255 in hex (FFFD where
                        the codec assigns nothing), space separated
  encode CODEC HEX   -> the UTF-8 text (hex) encoded with CODEC, in hex, or
                        "-" when the codec cannot represent the text
"""
import sys


def table(codec):
    out = []
    for b in range(128, 256):
        try:
            out.append("%04X" % ord(bytes([b]).decode(codec)))
        except UnicodeDecodeError:
            out.append("FFFD")
    return " ".join(out)


def encode(codec, hex_text):
    text = bytes.fromhex(hex_text).decode("utf-8")
    try:
        return text.encode(codec).hex() or "="
    except UnicodeEncodeError:
        return "-"


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    if words[0] == "table":
        print(table(words[1]))
    elif words[0] == "encode":
        print(encode(words[1], words[2] if len(words) > 2 else ""))
    else:
        print("?")
    sys.stdout.flush()
