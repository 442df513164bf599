"""Reads a received message with Python's email package (policy.default) and
reports it as key=value lines for the mail tests.

Usage: mail_check.py MESSAGE.eml ENVELOPE.json PARTS_DIR

Keys: envelope.* (sender, recipients, options, TLS, user, EHLO name),
header.NAME (decoded header values; repeated fields joined by " | "),
defects (parser defects of the whole tree), tree (the part tree as
"type(child,child)"), part.N.* for each leaf part N (1-based, depth first):
type, charset, filename, disposition, cte, description, content_id, text
(decoded text of text parts) and size; the leaf's decoded bytes are written to
PARTS_DIR/part-N.bin. Line breaks in values are written as \\n, CR as \\r.
"""

import email
import json
import os
import sys
from email import policy


def esc(value):
    return str(value).replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n")


def out(key, value):
    print(f"{key}={esc(value)}")


def tree_of(part):
    if part.is_multipart():
        return part.get_content_type() + "(" + ",".join(tree_of(p) for p in part.iter_parts()) + ")"
    return part.get_content_type()


def report_envelope(env):
    out("envelope.from", env["mail_from"])
    out("envelope.rcpt", ",".join(env["rcpt_tos"]))
    out("envelope.mail_options", " ".join(env["mail_options"]))
    out("envelope.rcpt_options", ";".join(" ".join(o) for o in env["rcpt_options"]))
    out("envelope.tls", int(bool(env["tls"])))
    out("envelope.auth", env["auth_user"] or "")
    out("envelope.ehlo", env["ehlo"] or "")


def main():
    eml, envelope, parts_dir = sys.argv[1:4]
    if envelope != "-":
        with open(envelope, encoding="utf-8") as f:
            report_envelope(json.load(f))

    with open(eml, "rb") as f:
        raw = f.read()
    msg = email.message_from_bytes(raw, policy=policy.default)
    names = []
    for name in msg.keys():
        if name.lower() not in [n.lower() for n in names]:
            names.append(name)
    for name in names:
        out("header." + name.lower(), " | ".join(str(v) for v in msg.get_all(name)))

    defects = 0
    leaves = []
    for part in msg.walk():
        defects += len(part.defects)
        if not part.is_multipart():
            leaves.append(part)
    out("defects", defects)
    out("tree", tree_of(msg))
    os.makedirs(parts_dir, exist_ok=True)
    for n, part in enumerate(leaves, 1):
        key = f"part.{n}."
        out(key + "type", part.get_content_type())
        out(key + "charset", part.get_param("charset") or "")
        out(key + "filename", part.get_filename() or "")
        out(key + "disposition", part.get_content_disposition() or "")
        out(key + "cte", part.get("Content-Transfer-Encoding", ""))
        out(key + "description", part.get("Content-Description", ""))
        out(key + "content_id", part.get("Content-ID", ""))
        data = part.get_payload(decode=True) or b""
        out(key + "size", len(data))
        with open(os.path.join(parts_dir, f"part-{n}.bin"), "wb") as f:
            f.write(data)
        if part.get_content_maintype() == "text":
            try:
                out(key + "text", part.get_content())
            except Exception as error:  # an unknown charset label, for example
                out(key + "text_error", error)
    out("leaves", len(leaves))
    return 0


if __name__ == "__main__":
    sys.exit(main())
