"""Cross-checks the JSON parser and writer against Python's json module.

dump SRC OUTDIR
    Writes Python's own texts of SRC: OUTDIR/ascii.json (compact, every
    non-ASCII character escaped, surrogate pairs included) and
    OUTDIR/pretty.json (indented, raw UTF-8).

check SRC --listing L... --written W...
    Each listing is the parser's view of a document with the content of SRC,
    one node per line: "<path>\t<kind>\t<value>". Paths are "$" then
    "/k<hex of the UTF-8 name>" or "/i<index>" per level; kinds: "o <count>",
    "a <count>", "s" (hex of the UTF-8 text), "i" (decimal integer), "f"
    (float with 17 significant digits), "b" (0/1), "n" (null). They must match
    Python's reading of SRC exactly, except that integers beyond the 64-bit
    kinds are floats there (the float must be the correctly rounded value).
    Each written file is a text the writer produced from SRC: Python must read
    it (any of its encodings) as SRC, floats within the writer's 15
    significant digits.
"""
import json
import math
import os
import sys


def listing(value, path="$", out=None):
    if out is None:
        out = []
    if isinstance(value, dict):
        out.append((path, "o", str(len(value))))
        for name, item in value.items():
            listing(item, path + "/k" + name.encode("utf-8").hex(), out)
    elif isinstance(value, list):
        out.append((path, "a", str(len(value))))
        for index, item in enumerate(value):
            listing(item, "%s/i%d" % (path, index), out)
    elif isinstance(value, bool):
        out.append((path, "b", "1" if value else "0"))
    elif value is None:
        out.append((path, "n", ""))
    elif isinstance(value, int):
        out.append((path, "i", str(value)))
    elif isinstance(value, float):
        out.append((path, "f", value))
    else:
        out.append((path, "s", value.encode("utf-8").hex()))
    return out


def same_float(a, b):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return a == b and math.copysign(1, a) == math.copysign(1, b)


def check_listing(expected, listing_file):
    with open(listing_file, encoding="utf-8") as f:
        lines = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    problems = []
    if len(lines) != len(expected):
        problems.append("%d nodes, expected %d" % (len(lines), len(expected)))
    for (path, kind, value), got in zip(expected, lines):
        if len(got) != 3:
            problems.append("malformed line %r" % (got,))
            continue
        gpath, gkind, gvalue = got
        if gpath != path:
            problems.append("path %s, expected %s" % (gpath, path))
            break
        if kind == "f":
            ok = gkind == "f" and same_float(float(gvalue), value)
        elif kind == "i" and gkind == "f":
            # Integers beyond the 64-bit kinds are read as floats.
            number = int(value)
            ok = (number >= 2**64 or number <= -2**63) and float(gvalue) == float(number)
        else:
            ok = gkind == kind and gvalue == value
        if not ok:
            problems.append("%s: %s %s, expected %s %r" % (path, gkind, gvalue, kind, value))
    return problems


def close(a, b, path, problems):
    number = (int, float)
    if isinstance(a, bool) or isinstance(b, bool):
        if a is not b:
            problems.append("%s: %r, expected %r" % (path, a, b))
    elif isinstance(a, number) and isinstance(b, number):
        if isinstance(a, int) and isinstance(b, int) and abs(b) < 2**63:
            if a != b:
                problems.append("%s: %r, expected %r" % (path, a, b))
        elif not math.isclose(a, b, rel_tol=1e-14, abs_tol=1e-322):
            problems.append("%s: %r, expected %r" % (path, a, b))
    elif isinstance(a, dict) and isinstance(b, dict):
        if list(a.keys()) != list(b.keys()):
            problems.append("%s: names %r, expected %r" % (path, list(a.keys()), list(b.keys())))
            return
        for name in b:
            close(a[name], b[name], path + "." + name, problems)
    elif isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            problems.append("%s: %d items, expected %d" % (path, len(a), len(b)))
            return
        for index, (x, y) in enumerate(zip(a, b)):
            close(x, y, "%s[%d]" % (path, index), problems)
    elif a != b or type(a) is not type(b):
        problems.append("%s: %r, expected %r" % (path, a, b))


def main(argv):
    if len(argv) == 3 and argv[0] == "dump":
        with open(argv[1], "rb") as f:
            value = json.loads(f.read())
        with open(os.path.join(argv[2], "ascii.json"), "w", encoding="ascii") as f:
            json.dump(value, f, separators=(",", ":"))
        with open(os.path.join(argv[2], "pretty.json"), "w", encoding="utf-8") as f:
            json.dump(value, f, ensure_ascii=False, indent=2)
        return 0
    if len(argv) >= 2 and argv[0] == "check":
        with open(argv[1], "rb") as f:
            value = json.loads(f.read())
        expected = listing(value)
        problems = []
        mode = None
        for arg in argv[2:]:
            if arg in ("--listing", "--written"):
                mode = arg
            elif mode == "--listing":
                problems += ["%s: %s" % (arg, p) for p in check_listing(expected, arg)]
            elif mode == "--written":
                with open(arg, "rb") as f:
                    written = json.loads(f.read())  # detects UTF-8/16 and a UTF-8 mark
                found = []
                close(written, value, "$", found)
                problems += ["%s: %s" % (arg, p) for p in found]
        for p in problems[:40]:
            print(p)
        return 1 if problems else 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
