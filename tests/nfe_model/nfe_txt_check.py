#!/usr/bin/python3
"""Checks that the TXT twin of an NF-e carries every value of the XML.

usage: nfe_txt_check.py XML TXT LAYOUT

LAYOUT is the text of the record templates the twin was built from
("<ID>  RECORD|FIELD\u00a8|FIELD\u00a8..."): it names the fields of every record,
position by position. Every text of a leaf element inside infNFe (and the
nItem, xCampo and dia attributes) must appear in the TXT as the value of a
field named like its tag (case aside), as often as it appears in the XML.
The values missing from the TXT are printed with their element paths; the
exit code is 1 when any is missing.
"""
import sys
import xml.etree.ElementTree as ET
from collections import Counter, defaultdict

ATTRIBUTES = {"nItem", "xCampo", "dia"}
PLACEHOLDER_END = "\u00a8"


def local(tag):
    return tag.split("}", 1)[1] if "}" in tag else tag


def read_layout(text):
    """Record name -> the field-name lists of its templates (upper case)."""
    records = defaultdict(list)
    for line in text.replace("\r", "\n").split("\n"):
        if not line.startswith("<") or ">" not in line:
            continue
        body = line[line.index(">") + 1:].strip()
        parts = body.split("|")
        names = [p[:-len(PLACEHOLDER_END)] for p in parts[1:] if p.endswith(PLACEHOLDER_END)]
        records[parts[0].upper()].append([n.upper() for n in names])
    return records


def main():
    root = ET.parse(sys.argv[1]).getroot()
    infnfe = next(el for el in root.iter() if local(el.tag) == "infNFe")
    with open(sys.argv[3], encoding="utf-8") as f:
        layout = read_layout(f.read())

    wanted = []

    def walk(el, path):
        for name, value in el.attrib.items():
            if name in ATTRIBUTES and value.strip():
                wanted.append((name.upper(), value, f"{path}/@{name}"))
        children = list(el)
        if not children:
            text = (el.text or "").strip()
            if text:
                wanted.append((local(el.tag).upper(), text, path))
        for child in children:
            walk(child, f"{path}/{local(child.tag)}")

    walk(infnfe, "infNFe")

    # (field name, value) of every filled field of the TXT, through the
    # templates of its record (a record whose templates differ in their
    # field counts is matched by the count of its fields).
    fields = Counter()
    unknown = []
    with open(sys.argv[2], encoding="utf-8") as f:
        for line in f.read().splitlines():
            if not line:
                continue
            parts = line.split("|")
            values = parts[1:]
            candidates = [names for names in layout.get(parts[0].upper(), []) if len(names) == len(values)]
            if not candidates:
                if any(v for v in values) and parts[0].upper() not in layout:
                    unknown.append(line)
                continue
            for position, value in enumerate(values):
                if not value:
                    continue
                for name in {names[position] for names in candidates}:
                    fields[(name, value)] += 1

    missing = []
    for name, value, path in wanted:
        if fields[(name, value)] > 0:
            fields[(name, value)] -= 1
        else:
            missing.append(f"{path}: {value!r}")
    for line in unknown:
        print(f"record without a template: {line!r}")
    for line in missing:
        print(line)
    sys.exit(1 if missing or unknown else 0)


if __name__ == "__main__":
    main()
