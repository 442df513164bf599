#!/usr/bin/python3
"""Reads and writes report page storage files from their byte layout alone.

  storage_tool.py read FILE        prints one line per fact (see dump())
  storage_tool.py make CASE FILE   writes a hand-made fixture (see CASES)
"""
import struct
import sys

SIGS = {1: b"Tavrin Metafile\x1a", 2: b"RPF2\x1a", 3: b"RLGraphicStorage3\x1a", 4: b"RLGraphicStorage4\x1a"}
SURFACE_SIG = b"RLGraphicSurface3\x1a"


class Reader:
    def __init__(self, data, pos=0):
        self.data, self.pos = data, pos

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ValueError("past the end")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def i64(self):
        return struct.unpack("<q", self.take(8))[0]

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def string(self):
        return self.take(self.i32())

    def signature(self):
        sig = b""
        while len(sig) < 20 and self.pos < len(self.data):
            c = self.take(1)
            sig += c
            if c == b"\x1a":
                break
        return sig


def read_page_stream(r):
    if r.signature() != SURFACE_SIG:
        raise ValueError("bad surface signature")
    w, h = r.i32(), r.i32()
    macros = [r.string() for _ in range(r.i32())]
    fonts = [r.string() for _ in range(r.i32())]
    objects = []
    for _ in range(r.i32()):
        kind, length = r.u8(), r.i32()
        payload = Reader(r.take(length))
        bounds = [payload.i32() for _ in range(4)]
        group, generator = payload.i32(), payload.i32()
        extra = ""
        n = 0
        if kind == 4:
            align, layout = payload.u8(), payload.u8()
            ox, oy = payload.i32(), payload.i32()
            flags = payload.u16()
            text = payload.string()
            n = len(text)
            payload.take(4)
            ppi, charset = payload.i32(), payload.u8()
            payload.take(3)
            height, name_id, pitch, size, style = payload.i32(), payload.i32(), payload.u8(), payload.i32(), payload.u8()
            extra = f"text={text.decode('cp1252')}|align={align}|layout={layout}|origin={ox},{oy}|flags={flags}" \
                    f"|font={fonts[name_id].decode('cp1252')},{size},{height},{style}"
        elif kind in (7, 8):
            payload.take(9 + (4 if kind == 7 else 0))
            count = payload.i32()
            n = 8 * count
            pts = [f"{payload.i32()},{payload.i32()}" for _ in range(count)]
            extra = "points=" + ";".join(pts)
        elif kind == 9:
            data = payload.string()
            n = len(data)
            extra = f"image={data[:3].decode('latin-1')}:{len(data)}|parity={payload.u8()}"
        elif kind == 1:
            extra = "color=%02x%02x%02x" % tuple(payload.take(3))
        sizes = {1: 27, 2: 53, 3: 37, 4: 66, 5: 28, 6: 37, 7: 41, 8: 37, 9: 29, 10: 24, 11: 24, 12: 37}
        if kind in sizes and length != sizes[kind] + n:
            raise ValueError(f"kind {kind}: payload of {length} bytes, the layout gives {sizes[kind] + n}")
        objects.append(f"kind={kind}|bounds={','.join(map(str, bounds))}|{extra}")
    return w, h, macros, fonts, objects


def read_legacy_page(r):
    w, h = r.i32(), r.i32()
    strings = [r.string() for _ in range(r.i32())]
    count = r.i32()
    objects = []
    for _ in range(count):
        rec = r.take(120)
        kind = rec[28]
        bounds = struct.unpack("<4i", rec[0:16])
        objects.append(f"legacy={kind}|bounds={','.join(map(str, bounds))}")
    return w, h, [], strings, objects


def dump(path):
    data = open(path, "rb").read()
    r = Reader(data)
    sig = r.signature()
    version = [v for v, s in SIGS.items() if s == sig][0]
    print(f"version {version}")
    if version >= 2:
        for _ in range(r.i32()):
            print("macro " + r.string().decode("cp1252"))
    n = r.i32()
    offsets = [r.i64() if version == 4 else r.i32() for _ in range(n)]
    base = r.pos if version <= 2 else 0
    print(f"pages {n}")
    for i, off in enumerate(offsets):
        pr = Reader(data, off + base)
        if version >= 3:
            length = pr.i32()
            w, h, macros, fonts, objects = read_page_stream(Reader(pr.take(length)))
        else:
            w, h, macros, fonts, objects = read_legacy_page(pr)
        print(f"page {i} {w}x{h} objects {len(objects)}")
        for m in macros:
            print(f"page {i} macro {m.decode('cp1252')}")
        for o in objects:
            print(f"page {i} {o}")


def page_stream(objects, width=100, height=50, fonts=(b"Arial",)):
    out = SURFACE_SIG + struct.pack("<ii", width, height) + struct.pack("<i", 0)
    out += struct.pack("<i", len(fonts)) + b"".join(struct.pack("<i", len(f)) + f for f in fonts)
    out += struct.pack("<i", len(objects)) + b"".join(objects)
    return out


def record(kind, payload):
    return bytes([kind]) + struct.pack("<i", len(payload)) + payload


def prefix(l, t, r, b):
    return struct.pack("<6i", l, t, r, b, 0, 0)


def fill(l, t, r, b):
    return record(5, prefix(l, t, r, b) + bytes([255, 0, 0, 1]))


def storage(version, pages, macros=(b"Title=Teste",)):
    out = SIGS[version]
    if version >= 2:
        out += struct.pack("<i", len(macros)) + b"".join(struct.pack("<i", len(m)) + m for m in macros)
    out += struct.pack("<i", len(pages))
    entry = 8 if version == 4 else 4
    table_pos = len(out)
    out += b"\0" * (entry * len(pages))
    after = len(out)
    offsets = []
    for p in pages:
        offsets.append(len(out) - (after if version <= 2 else 0))
        out += (struct.pack("<i", len(p)) + p) if version >= 3 else p
    table = b"".join(struct.pack("<q" if version == 4 else "<i", o) for o in offsets)
    return out[:table_pos] + table + out[table_pos + len(table):]


def legacy_page(records, strings=(), width=100, height=50):
    out = struct.pack("<ii", width, height) + struct.pack("<i", len(strings))
    out += b"".join(struct.pack("<i", len(s)) + s for s in strings)
    return out + struct.pack("<i", len(records)) + b"".join(records)


def legacy_record(kind, bounds, **fields):
    rec = bytearray(120)
    rec[0:16] = struct.pack("<4i", *bounds)
    rec[28] = kind
    rec[112:116] = struct.pack("<i", fields.get("string", -1))
    for off, val in fields.get("bytes", {}).items():
        rec[off] = val
    for off, val in fields.get("ints", {}).items():
        rec[off:off + 4] = struct.pack("<i", val)
    return bytes(rec)


def legacy_text(kind, align, at_origin):
    return legacy_record(kind, (1, 2, 30, 12), string=1,
                         bytes={116: align, 117: at_origin, 64: 1, 52: 1},
                         ints={104: 0, 76: -11, 16: 1, 20: 2})


CASES = {
    "v1": lambda: storage(1, [legacy_page([legacy_text(4, 2, 0), legacy_text(3, 0, 0)], (b"Arial", b"Ol\xe1")),
                              legacy_page([legacy_record(5, (0, 0, 5, 5), bytes={52: 1})])]),
    "v2": lambda: storage(2, [legacy_page([legacy_record(13, (0, 0, 40, 40), bytes={36: 1}),
                                           legacy_record(13, (40, 20, 0, 20)),
                                           legacy_record(5, (1, 1, 2, 2), bytes={52: 1})])],
                          macros=(b"Orientation=1", b"PaperWidth=210.0000")),
    "v3": lambda: storage(3, [page_stream([fill(0, 0, 10, 10)]), page_stream([fill(1, 1, 2, 2), fill(3, 3, 4, 4)])]),
    "v4": lambda: storage(4, [page_stream([fill(0, 0, 10, 10)])]),
    "version5": lambda: b"RLGraphicStorage5\x1a" + b"\0" * 8,
    "no26": lambda: b"ABCDEFGHIJKLMNOPQRSTUVWXYZ",
    "unknownkind": lambda: storage(3, [page_stream([record(99, b"xyz" * 5), fill(0, 0, 10, 10)])]),
    "damagedpage2": lambda: storage(3, [page_stream([fill(0, 0, 1, 1)]),
                                        b"RLGraphicSurfaceX\x1a" + page_stream([])[18:],
                                        page_stream([fill(2, 2, 3, 3)])]),
    "pagepastend": lambda: storage(3, [page_stream([fill(0, 0, 1, 1)])])[:-10],
    "hugecount": lambda: storage(3, [SURFACE_SIG + struct.pack("<iii", 10, 10, 0x7FFFFFF0)]),
    "hugetext": lambda: storage(3, [page_stream([record(4, prefix(0, 0, 1, 1) + bytes([1, 1]) + struct.pack("<iiH", 0, 0, 5)
                                                        + struct.pack("<i", 0x7FFFFF00))])]),
    "hugemacros": lambda: SIGS[3] + struct.pack("<i", 0x40000000),
    "offsetpastend": lambda: SIGS[3] + struct.pack("<i", 0) + struct.pack("<i", 1) + struct.pack("<i", 1 << 30),
    "legacybadstring": lambda: storage(1, [legacy_page([legacy_text(4, 0, 0)], (b"Arial",))]),
}


def main():
    if sys.argv[1] == "read":
        dump(sys.argv[2])
    else:
        open(sys.argv[3], "wb").write(CASES[sys.argv[2]]())


if __name__ == "__main__":
    main()
