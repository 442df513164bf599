#!/usr/bin/python3
"""Checks a composed e-mail message with Python's email package.

Usage: mime_check.py MESSAGE_FILE EXPECT_JSON

EXPECT_JSON holds what the message must carry:
  headers:  {name: decoded text}
  from:     [display name, address]
  to:       [[display name, address], ...]
  shape:    the part tree, e.g. "multipart/mixed(text/plain,text/xml)"
  parts:    one entry per leaf part, in order, with any of
            content_type, charset, filename, disposition,
            text (the decoded text), file (a file whose bytes the payload must equal)
  no_line_starts: header names that must not start any line of the message
Prints "OK" and exits 0, or prints every mismatch and exits 1.
"""
import json
import sys
from email import policy
from email.parser import BytesParser

problems = []


def check(what, got, want):
    if got != want:
        problems.append(f"{what}: got {got!r}, want {want!r}")


def shape(part):
    if part.is_multipart():
        return part.get_content_type() + "(" + ",".join(shape(p) for p in part.iter_parts()) + ")"
    return part.get_content_type()


def leaves(part):
    if part.is_multipart():
        for p in part.iter_parts():
            yield from leaves(p)
    else:
        yield part


def main():
    raw = open(sys.argv[1], "rb").read()
    expect = json.load(open(sys.argv[2], encoding="utf-8"))
    msg = BytesParser(policy=policy.default).parsebytes(raw)

    for line in raw.split(b"\r\n"):
        for name in expect.get("no_line_starts", []):
            if line.lower().startswith(name.lower().encode() + b":"):
                problems.append(f"line starting with {name}: {line!r}")
    if b"\n" in raw.replace(b"\r\n", b""):
        problems.append("bare LF in the message")
    for line in raw.split(b"\r\n"):
        if len(line) > 998:
            problems.append(f"line of {len(line)} bytes")

    for name, want in expect.get("headers", {}).items():
        header = msg[name]
        check(f"header {name}", None if header is None else str(header), want)
        if header is not None and getattr(header, "defects", ()):
            problems.append(f"header {name} defects: {header.defects}")
    if "from" in expect:
        addresses = msg["From"].addresses
        check("From", [[a.display_name, a.addr_spec] for a in addresses], [expect["from"]])
    if "to" in expect:
        addresses = msg["To"].addresses
        check("To", [[a.display_name, a.addr_spec] for a in addresses], expect["to"])
    if "shape" in expect:
        check("shape", shape(msg), expect["shape"])

    parts = list(leaves(msg))
    wanted = expect.get("parts", [])
    if "parts" in expect:
        check("leaf count", len(parts), len(wanted))
    for index, (part, want) in enumerate(zip(parts, wanted)):
        where = f"part {index}"
        if "content_type" in want:
            check(f"{where} content type", part.get_content_type(), want["content_type"])
        if "charset" in want:
            check(f"{where} charset", part.get_content_charset(), want["charset"])
        if "filename" in want:
            check(f"{where} filename", part.get_filename(), want["filename"])
        if "disposition" in want:
            check(f"{where} disposition", part.get_content_disposition(), want["disposition"])
        if "text" in want:
            check(f"{where} text", part.get_content(), want["text"])
        if "file" in want:
            payload = part.get_payload(decode=True)
            original = open(want["file"], "rb").read()
            if payload != original:
                problems.append(f"{where} bytes differ ({len(payload)} vs {len(original)} bytes)")
    if msg.defects:
        problems.append(f"message defects: {msg.defects}")

    if problems:
        print("\n".join(problems))
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
