"""Reference sender for the mail benchmarks: builds and sends COUNT messages
with Python's email package and smtplib, one connection each, and prints the
seconds the sending loop took, wall clock then this process's CPU
(interpreter start-up excluded).

Usage: smtplib_send.py PORT COUNT XML_FILE [BIN_FILE]
       smtplib_send.py --stored PORT COUNT FOLDER [FIRST]

Without BIN_FILE the messages carry the XML only. With --stored it resends
COUNT messages an SMTP test server stored in FOLDER (msg-NNN.eml with the
envelope in msg-NNN.json), from number FIRST (1 by default), bytes and
envelopes unchanged (smtplib adds the SIZE option itself). Messages the
client sent over one connection (the same "conn" in their envelopes, one
after another) go over one connection again, so the resend opens the
connections the client opened; without "conn" each message has its own.
The files are read before the timing starts.
"""

import json
import os
import smtplib
import sys
import time
from email.message import EmailMessage


def resend_stored(port, count, folder, first=1):
    sessions = []  # [(conn, [(envelope, bytes), ...]), ...]
    for n in range(first, first + count):
        base = os.path.join(folder, f"msg-{n:03d}")
        with open(base + ".json", encoding="utf-8") as f:
            envelope = json.load(f)
        with open(base + ".eml", "rb") as f:
            content = f.read()
        conn = envelope.get("conn")
        if conn is None or not sessions or sessions[-1][0] != conn:
            sessions.append((conn, []))
        sessions[-1][1].append((envelope, content))
    start, cpu = time.perf_counter(), time.process_time()
    for _, messages in sessions:
        with smtplib.SMTP("127.0.0.1", port, timeout=30) as smtp:
            for envelope, content in messages:
                refused = smtp.sendmail(envelope["mail_from"], envelope["rcpt_tos"], content,
                                        mail_options=[o for o in envelope.get("mail_options") or []
                                                      if not o.upper().startswith("SIZE=")])
                if refused:
                    raise RuntimeError(f"recipients refused: {refused}")
    print(f"{time.perf_counter() - start:.6f} {time.process_time() - cpu:.6f}")
    return 0


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--stored":
        first = int(sys.argv[5]) if len(sys.argv) > 5 else 1
        return resend_stored(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], first)
    port, count, xml_file = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    bin_file = sys.argv[4] if len(sys.argv) > 4 else None
    with open(xml_file, "rb") as f:
        xml = f.read()
    binary = None
    if bin_file:
        with open(bin_file, "rb") as f:
            binary = f.read()
    start, cpu = time.perf_counter(), time.process_time()
    for n in range(count):
        msg = EmailMessage()
        msg["From"] = '"Empresa" <nfe@empresa.test>'
        msg["To"] = "cliente@x.test"
        msg["Subject"] = f"NF-e {n} \u2013 Cer\u00e2mica"
        msg.set_content("Segue a NF-e em anexo.\n", charset="utf-8", cte="base64")
        msg.add_attachment(xml, maintype="text", subtype="xml", filename="nota.xml")
        if binary is not None:
            msg.add_attachment(binary, maintype="application", subtype="pdf", filename="danfe.pdf")
        with smtplib.SMTP("127.0.0.1", port, timeout=30) as smtp:
            smtp.send_message(msg, from_addr="nfe@empresa.test", to_addrs=["cliente@x.test"])
    print(f"{time.perf_counter() - start:.6f} {time.process_time() - cpu:.6f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
