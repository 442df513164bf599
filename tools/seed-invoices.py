#!/usr/bin/env python3
"""Writes the business-database rows of each NF-e (model 55) XML file of a
folder into an SQLite database built by app/sql/schema-sqlserver.sql,
sqlite-catalogue.sql and seed-reference.sql, so that the e-mail road can run
on it: the invoice data, its complement with the access key and protocol, the
invoice header, the recipient as a person with an e-mail contact, and on
request a cancellation protocol, the carrier with its e-mail and a
registered correction letter. Standard library only.

    seed-invoices.py DATABASE FOLDER [--status 1] [--first-numord 1000]
                     [--filial 01] [--cancelled] [--carrier] [--correction]
"""
import argparse
import pathlib
import sqlite3
import sys
import xml.etree.ElementTree as ET

NS = {"n": "http://www.portalfiscal.inf.br/nfe"}
EMAIL_CONTACT = 32979
CORRECTION_REGISTERED = 35914


def text(node, path):
    found = node.find(path, NS) if node is not None else None
    return found.text.strip() if found is not None and found.text else ""


def formatted_tax_number(digits):
    if len(digits) == 14:
        return f"{digits[:2]}.{digits[2:5]}.{digits[5:8]}/{digits[8:12]}-{digits[12:]}"
    if len(digits) == 11:
        return f"{digits[:3]}.{digits[3:6]}.{digits[6:9]}-{digits[9:]}"
    return digits


def iso_date(value):
    # "2023-12-18T14:05:09-03:00" -> "2023-12-18 14:05:09.000" (local time as written)
    if not value:
        return None
    value = value.replace("T", " ")[:19]
    return value + (".000" if len(value) == 19 else " 00:00:00.000")


def person(db, oid, tax_number, name, email):
    db.execute("INSERT OR IGNORE INTO pessoa (oid, identificador, nome) VALUES (?, ?, ?)",
               (oid, formatted_tax_number(tax_number), name[:60]))
    if email:
        next_oid = db.execute("SELECT COALESCE(MAX(oid), 0) + 1 FROM comunicacao").fetchone()[0]
        db.execute("INSERT INTO comunicacao (oid, ritem, rtipo, valor) VALUES (?, ?, ?, ?)",
                   (next_oid, oid, EMAIL_CONTACT, email))


def seed(db, path, numord, args):
    root = ET.parse(path).getroot()
    inf = root.find(".//n:infNFe", NS)
    if inf is None or text(inf, "n:ide/n:mod") != "55":
        return False
    key = inf.get("Id", "")[3:]
    tpnf = int(text(inf, "n:ide/n:tpNF") or "1")
    nnf = int(text(inf, "n:ide/n:nNF") or "0")
    serie = int(text(inf, "n:ide/n:serie") or "0")
    emitted = iso_date(text(inf, "n:ide/n:dhEmi") or text(inf, "n:ide/n:dEmi"))
    prot = root.find(".//n:protNFe/n:infProt", NS)
    protocol = int(text(prot, "n:nProt") or "0")
    received = iso_date(text(prot, "n:dhRecbto"))
    status = args.status if tpnf == 1 or args.status != 1 else 7
    db.execute("INSERT INTO dadosnotanfe (numord, tpnf, femail, nnf, serie, vnf, demi, EMITIRGNRE) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, 0)",
               (numord, tpnf, status, nnf, serie, float(text(inf, "n:total/n:ICMSTot/n:vNF") or 0), emitted))
    complement = "complementonfsaida" if tpnf == 1 else "complementonfentra"
    db.execute(f"INSERT INTO {complement} (numord, chavedeacessonfe, situacaonfe, numeroprotocolo, dhprotocolo, "
               "numeroprotocolocancelamento, dhcancelamento) VALUES (?, ?, ?, ?, ?, ?, ?)",
               (numord, key, "C" if args.cancelled else "A", protocol, received,
                int("1" + key[-14:]) if args.cancelled else None, received if args.cancelled else None))
    party_doc = text(inf, "n:dest/n:CNPJ") or text(inf, "n:dest/n:CPF")
    party_oid = 100000 + numord
    person(db, party_oid, party_doc, text(inf, "n:dest/n:xNome"), text(inf, "n:dest/n:email"))
    if tpnf == 1:
        db.execute("INSERT INTO nfsaidacad (numord, filial, numnota, modelonf, codclie, numped, tpo) "
                   "VALUES (?, ?, ?, '55', ?, 0, '2.01')", (numord, args.filial, nnf, party_oid))
    else:
        db.execute("INSERT INTO nfentracad (numord, filial, numnota, modelonf, codfor, tpo) "
                   "VALUES (?, ?, ?, '55', ?, '6.01')", (numord, args.filial, nnf, party_oid))
    carrier_cnpj = text(inf, "n:transp/n:transporta/n:CNPJ")
    carrier_cpf = text(inf, "n:transp/n:transporta/n:CPF")
    if args.carrier and (carrier_cnpj or carrier_cpf):
        db.execute("INSERT INTO dadostransportenfe (numord, cnpj, cpf) VALUES (?, ?, ?)",
                   (numord, carrier_cnpj, carrier_cpf))
        person(db, 200000 + numord, carrier_cnpj or carrier_cpf, text(inf, "n:transp/n:transporta/n:xNome"),
               f"transportadora{numord}@example.invalid")
    if args.correction:
        db.execute("INSERT INTO CARTACORRECAO (OID, TWNUMORDNFS, CHAVENFE, NOME, CODIGO, PROTOCOLO, DATAPROTOCOLO, "
                   "CORRECAO, EMAIL, RSITUACAO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?)",
                   (numord, numord, key, str(nnf), "1", str(protocol), received,
                    "Correcao do endereco do destinatario.", CORRECTION_REGISTERED))
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("database")
    parser.add_argument("folder")
    parser.add_argument("--status", type=int, default=1, help="e-mail status (femail) of every invoice")
    parser.add_argument("--first-numord", type=int, default=1000)
    parser.add_argument("--filial", default="01")
    parser.add_argument("--cancelled", action="store_true", help="add a cancellation protocol")
    parser.add_argument("--carrier", action="store_true", help="add the carrier and its e-mail")
    parser.add_argument("--correction", action="store_true", help="add a registered correction letter")
    args = parser.parse_args()
    database = pathlib.Path(args.database)
    if not database.is_file():
        sys.exit(f"seed-invoices: no database {database} (build it with the scripts of app/sql first)")
    db = sqlite3.connect(database)
    numord = args.first_numord
    written = 0
    with db:
        for path in sorted(pathlib.Path(args.folder).glob("*.xml")):
            try:
                if seed(db, path, numord, args):
                    print(f"{numord} {path.name}")
                    numord += 1
                    written += 1
            except ET.ParseError as error:
                print(f"skipped {path.name}: {error}", file=sys.stderr)
    print(f"{written} invoices written")


if __name__ == "__main__":
    main()
