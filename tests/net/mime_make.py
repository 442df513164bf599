#!/usr/bin/python3
"""Writes an e-mail message built by Python's email package (CRLF line ends).

Usage: mime_make.py OUTPUT_FILE BODY_TEXT_FILE XML_FILE PDF_FILE

Subject, sender and recipients are fixed (see the test that calls it); the
body is the UTF-8 text of BODY_TEXT_FILE; the XML and PDF files are attached
as "nota.xml" (text/xml, UTF-8) and "danfe.pdf" (application/pdf).
"""
import sys
from email import policy
from email.message import EmailMessage
from email.headerregistry import Address


def main():
    out, body, xml, pdf = sys.argv[1:5]
    msg = EmailMessage(policy=policy.SMTP)
    msg["Subject"] = "Nota fiscal eletrônica nº 123: emissão"
    msg["From"] = Address("João da Silva", "joao", "empresa.com.br")
    msg["To"] = [Address("Maria, Financeiro", "maria", "cliente.com.br"), Address("", "fiscal", "cliente.com.br")]
    msg["Date"] = "Tue, 05 Mar 2024 14:03:09 -0300"
    msg["X-Priority"] = "1 (Highest)"
    msg["X-Custom"] = "valor"
    msg.set_content(open(body, encoding="utf-8").read())
    msg.add_attachment(open(xml, "rb").read(), maintype="text", subtype="xml", filename="nota.xml")
    msg.add_attachment(open(pdf, "rb").read(), maintype="application", subtype="pdf", filename="danfe.pdf")
    with open(out, "wb") as f:
        f.write(msg.as_bytes())


if __name__ == "__main__":
    main()
