#!/usr/bin/python3
"""Checks that the TXT twin of an NF-e carries every value of the XML.

usage: nfe_txt_check.py XML TXT [PATH ...]

Every text of a leaf element inside infNFe (and the nItem, xCampo and dia
attributes) must appear as a field of some TXT record, as often as it
appears in the XML. The values missing from the TXT are printed with their
element paths (except the PATHs given, exact element paths such as
infNFe/transp/vagao); the exit code is 1 when any is missing.
"""
import sys
import xml.etree.ElementTree as ET
from collections import Counter

ATTRIBUTES = {"nItem", "xCampo", "dia"}


def local(tag):
    return tag.split("}", 1)[1] if "}" in tag else tag


def main():
    root = ET.parse(sys.argv[1]).getroot()
    infnfe = next(el for el in root.iter() if local(el.tag) == "infNFe")
    wanted = []

    def walk(el, path):
        for name, value in el.attrib.items():
            if name in ATTRIBUTES and value.strip():
                wanted.append((value, f"{path}/@{name}"))
        children = list(el)
        if not children:
            text = (el.text or "").strip()
            if text:
                wanted.append((text, path))
        for child in children:
            walk(child, f"{path}/{local(child.tag)}")

    walk(infnfe, "infNFe")
    fields = Counter()
    with open(sys.argv[2], encoding="utf-8") as f:
        for line in f.read().splitlines():
            for field in line.split("|")[1:]:
                fields[field] += 1
    excused = set(sys.argv[3:])
    missing = []
    for value, path in wanted:
        if path in excused:
            continue
        if fields[value] > 0:
            fields[value] -= 1
        else:
            missing.append(f"{path}: {value!r}")
    for line in missing:
        print(line)
    sys.exit(1 if missing else 0)


if __name__ == "__main__":
    main()
