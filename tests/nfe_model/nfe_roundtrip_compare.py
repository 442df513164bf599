#!/usr/bin/python3
"""Compares the infNFe element of two NF-e documents element by element.

usage: nfe_roundtrip_compare.py ORIGINAL WRITTEN [ALLOWANCE ...]

Both documents are first put into canonical form by `xmllint --c14n` (when
xmllint is installed) and then parsed by xml.etree, whitespace-only text
dropped. Elements must match in tag, order,
attributes and text; texts that are both decimal numbers compare by value
(the writer formats each field with its kind's decimals). An ALLOWANCE is a
path pattern ("*" matches any text: infNFe/@Id, infNFe/det*/prod/cEAN,
infNFe/det[1]/prod/xProd) whose value may
differ, or a pattern followed by "=missing-if-zero" naming optional elements
that the writer leaves out when their value is zero.
Differences are printed one per line; the exit code is 1 when any remains.
"""
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
from decimal import Decimal

NUMBER = re.compile(r"^-?\d+(\.\d+)?$")


def local(tag):
    return tag.split("}", 1)[1] if "}" in tag else tag


def find_infnfe(root):
    for el in root.iter():
        if local(el.tag) == "infNFe":
            return el
    raise SystemExit("no infNFe in document")


def text_of(el):
    t = el.text or ""
    return "" if t.strip() == "" else t


def same_value(a, b):
    if a == b:
        return True
    if NUMBER.match(a) and NUMBER.match(b):
        return Decimal(a) == Decimal(b)
    return False


def is_zero(text):
    return bool(NUMBER.match(text.strip())) and Decimal(text.strip()) == 0


def pattern(text):
    return re.compile("^" + ".*".join(re.escape(part) for part in text.split("*")) + "$")


class Allowances:
    def __init__(self, entries):
        self.differ = [pattern(e) for e in entries if "=" not in e]
        self.zero = [pattern(e.split("=", 1)[0]) for e in entries if e.endswith("=missing-if-zero")]

    def may_differ(self, path):
        return any(p.match(path) for p in self.differ)

    def may_be_missing(self, path, element):
        if not any(p.match(path) for p in self.zero):
            return False
        # A leaf whose value is zero, or a group holding only such leaves.
        leaves = [e for e in element.iter() if len(e) == 0]
        return all(is_zero(text_of(e)) for e in leaves)


def compare(a, b, path, allowed, out):
    if local(a.tag) != local(b.tag):
        out.append(f"{path}: element {local(a.tag)} written as {local(b.tag)}")
        return
    for name in sorted(set(a.attrib) | set(b.attrib)):
        p = f"{path}/@{name}"
        va, vb = a.attrib.get(name), b.attrib.get(name)
        if allowed.may_differ(p):
            continue
        if va is None or vb is None or not same_value(va, vb):
            out.append(f"{p}: {va!r} written as {vb!r}")
    if not allowed.may_differ(path) and not same_value(text_of(a), text_of(b)):
        out.append(f"{path}: {text_of(a)!r} written as {text_of(b)!r}")
    ca, cb = list(a), list(b)
    # Children are matched in order; a missing or extra child is reported by
    # its name and the rest is compared by position after it.
    i = j = 0
    counts = {}

    def child_path(el):
        name = local(el.tag)
        counts[name] = counts.get(name, 0) + 1
        if sum(1 for c in ca if local(c.tag) == name) > 1:
            return f"{path}/{name}[{counts[name]}]"
        return f"{path}/{name}"

    while i < len(ca) or j < len(cb):
        if i < len(ca) and j < len(cb) and local(ca[i].tag) == local(cb[j].tag):
            compare(ca[i], cb[j], child_path(ca[i]), allowed, out)
            i += 1
            j += 1
        elif i < len(ca) and (j >= len(cb) or local(ca[i].tag) not in [local(c.tag) for c in cb[j:]]):
            p = child_path(ca[i])
            if not allowed.may_be_missing(p, ca[i]):
                out.append(f"{p}: missing in the written document")
            i += 1
        else:
            out.append(f"{path}/{local(cb[j].tag)}: not in the original document")
            j += 1


def canonical_root(path):
    if shutil.which("xmllint"):
        c14n = subprocess.run(["xmllint", "--c14n", path], check=True, capture_output=True).stdout
        return ET.fromstring(c14n)
    return ET.parse(path).getroot()


def main():
    original = find_infnfe(canonical_root(sys.argv[1]))
    written = find_infnfe(canonical_root(sys.argv[2]))
    allowed = Allowances(sys.argv[3:])
    out = []
    compare(original, written, "infNFe", allowed, out)
    for line in out:
        print(line)
    sys.exit(1 if out else 0)


if __name__ == "__main__":
    main()
