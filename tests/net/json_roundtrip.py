"""Cross-checks the JSON parser and writer against Python's json module.

dump SRC OUTDIR
    Writes Python's own texts of SRC: OUTDIR/ascii.json (compact, every
    non-ASCII character escaped, surrogate pairs included) and
    OUTDIR/pretty.json (indented, raw UTF-8).

dates ZONE DATES READ WRITTEN
    DATES is the corpus of date-time texts (tests/data/json/dates.json).
    READ has one line per text of its "instants", "dates" and "notDates":
    "<group>\t<hex of the text>\t<ms>\t<local ms>", the parser's reading of
    the text without and with conversion to local time, as milliseconds
    since 1970-01-01 of the value taken as a wall-clock time. WRITTEN is a
    JSON document the writer produced in the time zone ZONE: "local" holds
    the "localTimes" (wall-clock times of ZONE) written as date-time values,
    "offset" the same texts with their UTC offset, "utc" the "utcTimes"
    written as UTC date-time values. Python's datetime and zoneinfo are the
    judges.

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
import datetime
import json
import math
import os
import re
import sys
import zoneinfo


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


EPOCH = datetime.datetime(1970, 1, 1)
# The zero date-time (1899-12-30), which unreadable texts give.
ZERO_MS = (datetime.datetime(1899, 12, 30) - EPOCH) // datetime.timedelta(milliseconds=1)
WRITTEN_FORM = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)$")
SLASH_DATE = re.compile(r"^/Date\((\d+)(?:[+-]\d+)?\)/$")


def naive_ms(moment):
    """Milliseconds since 1970 of a naive (wall-clock) date-time, cut to the millisecond."""
    return (moment - EPOCH) // datetime.timedelta(milliseconds=1)


def instant(text):
    """The aware UTC moment of a date-time text."""
    found = SLASH_DATE.match(text)
    if found:
        start = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
        return start + datetime.timedelta(milliseconds=int(found.group(1)))
    return datetime.datetime.fromisoformat(text).astimezone(datetime.timezone.utc)


def wall(text):
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S.%f")


def check_dates(zone_name, corpus_file, read_file, written_file):
    zone = zoneinfo.ZoneInfo(zone_name)
    with open(corpus_file, encoding="utf-8") as f:
        corpus = json.load(f)
    problems = []

    expected = []
    for text in corpus["instants"]:
        moment = instant(text)
        utc = naive_ms(moment.replace(tzinfo=None))
        local = naive_ms(moment.astimezone(zone).replace(tzinfo=None))
        expected.append(("instants", text, utc, local))
    for text in corpus["dates"]:
        day = naive_ms(datetime.datetime.fromisoformat(text))
        expected.append(("dates", text, day, day))
    for text in corpus["notDates"]:
        expected.append(("notDates", text, ZERO_MS, ZERO_MS))
    with open(read_file, encoding="utf-8") as f:
        read = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    if len(read) != len(expected):
        problems.append("%d readings, expected %d" % (len(read), len(expected)))
    for (group, text, utc, local), got in zip(expected, read):
        want = [group, text.encode("utf-8").hex(), str(utc), str(local)]
        if got != want:
            problems.append("%s %r: read %s, expected %s" % (group, text, got[2:], want[2:]))

    with open(written_file, "rb") as f:
        written = json.loads(f.read())
    for key in ("local", "offset", "utc"):
        for text in written.get(key, []):
            if not WRITTEN_FORM.match(text):
                problems.append("%s: %r is not in the written form" % (key, text))
    if len(written.get("local", [])) != len(corpus["localTimes"]):
        problems.append("local: %d texts" % len(written.get("local", [])))
    for source, as_utc, with_offset in zip(corpus["localTimes"], written.get("local", []), written.get("offset", [])):
        moment = wall(source).replace(tzinfo=zone)
        if not as_utc.endswith("Z") or instant(as_utc) != moment:
            problems.append("local %s written as %r, expected %s" % (source, as_utc, moment.astimezone(datetime.timezone.utc)))
        parsed = datetime.datetime.fromisoformat(with_offset)
        offset = moment.utcoffset()
        offset_ok = with_offset.endswith("Z") if offset == datetime.timedelta(0) else parsed.utcoffset() == offset
        if parsed != moment or not offset_ok:
            problems.append("local %s written with offset as %r, expected %s" % (source, with_offset, moment.isoformat()))
    if len(written.get("utc", [])) != len(corpus["utcTimes"]):
        problems.append("utc: %d texts" % len(written.get("utc", [])))
    for source, text in zip(corpus["utcTimes"], written.get("utc", [])):
        moment = wall(source).replace(tzinfo=datetime.timezone.utc)
        if not text.endswith("Z") or instant(text) != moment:
            problems.append("utc %s written as %r" % (source, text))
    return problems


def main(argv):
    if len(argv) == 5 and argv[0] == "dates":
        problems = check_dates(*argv[1:])
        for p in problems[:40]:
            print(p)
        return 1 if problems else 0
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
