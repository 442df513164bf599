#!/usr/bin/env python3
"""Writes the business-database rows of each NF-e (model 55) XML file of a
folder into an SQLite database built by app/sql/schema-sqlserver.sql,
sqlite-catalogue.sql and seed-reference.sql, so that the e-mail road can run
on it: the invoice data, its complement with the access key and protocol, the
invoice header, the recipient as a person with an e-mail contact, and on
request a cancellation protocol, the carrier with its e-mail and a
registered correction letter. Standard library only.

With --for-builder the invoice is written as the business system leaves one
that is still to be created: every column the invoice builder reads (header,
parties, totals, items with their taxes and batches, transport and volumes,
payments, instalments, observations, places and authorised parties), a
complement row without key or protocol and a transmission queue entry, so
that a creation command rebuilds the invoice from the rows.

    seed-invoices.py DATABASE FOLDER [--status 1] [--first-numord 1000]
                     [--filial 01] [--cancelled] [--carrier] [--correction]
                     [--for-builder]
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


def invoice_header(db, numord, filial, nnf, tpnf, party_oid):
    if tpnf == 1:
        db.execute("INSERT INTO nfsaidacad (numord, filial, numnota, modelonf, codclie, numped, tpo) "
                   "VALUES (?, ?, ?, '55', ?, 0, '2.01')", (numord, filial, nnf, party_oid))
    else:
        db.execute("INSERT INTO nfentracad (numord, filial, numnota, modelonf, codfor, tpo) "
                   "VALUES (?, ?, ?, '55', ?, '6.01')", (numord, filial, nnf, party_oid))


def number(node, path):
    value = text(node, path)
    return float(value) if value else 0.0


def integer(node, path):
    value = text(node, path)
    return int(value) if value else None


def insert(db, table, row):
    columns = ", ".join(row)
    marks = ", ".join("?" for _ in row)
    db.execute(f"INSERT INTO {table} ({columns}) VALUES ({marks})", list(row.values()))


def first_of(node, *paths):
    for path in paths:
        value = text(node, path)
        if value:
            return value
    return ""


def icms_group(imposto):
    icms = imposto.find("n:ICMS", NS) if imposto is not None else None
    return list(icms)[0] if icms is not None and len(icms) else None


TOTALS = ["vBC", "vICMS", "vFCPUFDest", "vICMSUFDest", "vICMSUFRemet", "vBCST", "vST", "vProd", "vFrete", "vSeg",
          "vDesc", "vII", "vIPI", "vPIS", "vCOFINS", "vOutro", "vICMSDeson", "vFCP", "vFCPST", "vFCPSTRet",
          "vIPIDevol"]
ICMS_VALUES = {"vbc": "vBC", "picms": "pICMS", "vicms": "vICMS", "predbc": "pRedBC", "pmvast": "pMVAST",
               "predbcst": "pRedBCST", "vbcst": "vBCST", "picmsst": "pICMSST", "vicmsst": "vICMSST",
               "vicmsdeson": "vICMSDeson", "vbcstret": "vBCSTRet", "vicmsstret": "vICMSSTRet", "pst": "pST",
               "vicmssubstituto": "vICMSSubstituto", "predbcefet": "pRedBCEfet", "vbcefet": "vBCEfet",
               "picmsefet": "pICMSEfet", "VICMSEFET": "vICMSEfet", "vbcfcp": "vBCFCP", "pfcp": "pFCP",
               "vfcp": "vFCP", "vbcfcpst": "vBCFCPST", "pfcpst": "pFCPST", "vfcpst": "vFCPST",
               "vbcfcpstret": "vBCFCPSTRet", "pfcpstret": "pFCPSTRet", "vfcpstret": "vFCPSTRet",
               "pcredsn": "pCredSN", "vcredicmssn": "vCredICMSSN", "vicmsop": "vICMSOp", "vicmsdif": "vICMSDif",
               "pdif": "pDif"}


def seed_builder_rows(db, inf, numord, filial):
    """The rows the invoice builder reads, from the invoice's XML."""
    ide, emit, dest = inf.find("n:ide", NS), inf.find("n:emit", NS), inf.find("n:dest", NS)
    tot = inf.find("n:total/n:ICMSTot", NS)
    tpnf = int(text(ide, "n:tpNF") or "1")
    row = {
        "numord": numord, "tpnf": tpnf, "femail": 0, "nnf": int(text(ide, "n:nNF")),
        "serie": int(text(ide, "n:serie")), "vnf": number(tot, "n:vNF"), "EMITIRGNRE": 0,
        "demi": iso_date(first_of(ide, "n:dhEmi", "n:dEmi")), "dsaient": iso_date(text(ide, "n:dhSaiEnt")),
        "tpemis": int(text(ide, "n:tpEmis") or "1"), "natop": text(ide, "n:natOp"), "mod": int(text(ide, "n:mod")),
        "iddest": integer(ide, "n:idDest"), "indfinal": integer(ide, "n:indFinal"),
        "indpres": integer(ide, "n:indPres"), "finnfe": text(ide, "n:finNFe"), "cuf": int(text(ide, "n:cUF")),
        "cmunfg": int(text(ide, "n:cMunFG")), "xjust": text(ide, "n:xJust"),
        "dhcont": iso_date(text(ide, "n:dhCont")),
        "cnpj": first_of(emit, "n:CNPJ", "n:CPF"), "ie": text(emit, "n:IE"), "im": text(emit, "n:IM"),
        "cnae": text(emit, "n:CNAE"), "xnome": text(emit, "n:xNome"), "xfan": text(emit, "n:xFant"),
        "iest": text(emit, "n:IEST"), "crt": text(emit, "n:CRT"), "fone": text(emit, "n:enderEmit/n:fone"),
        "cep": text(emit, "n:enderEmit/n:CEP"), "xlgr": text(emit, "n:enderEmit/n:xLgr"),
        "nro": text(emit, "n:enderEmit/n:nro"), "xcpl": text(emit, "n:enderEmit/n:xCpl"),
        "xbairro": text(emit, "n:enderEmit/n:xBairro"), "cmun": integer(emit, "n:enderEmit/n:cMun"),
        "xmun": text(emit, "n:enderEmit/n:xMun"), "uf": text(emit, "n:enderEmit/n:UF"),
        "cpais": 55, "xpais": text(emit, "n:enderEmit/n:xPais"),
        "cnpjd": first_of(dest, "n:CNPJ", "n:CPF"), "idestrangeiro": text(dest, "n:idEstrangeiro"),
        "ied": text(dest, "n:IE"), "xnomed": text(dest, "n:xNome"), "email": text(dest, "n:email"),
        "indiedest": integer(dest, "n:indIEDest"), "isuf": text(dest, "n:ISUF"),
        "cepd": text(dest, "n:enderDest/n:CEP"), "xlgrd": text(dest, "n:enderDest/n:xLgr"),
        "nrod": text(dest, "n:enderDest/n:nro"), "xcpld": text(dest, "n:enderDest/n:xCpl"),
        "xbairrod": text(dest, "n:enderDest/n:xBairro"), "cmund": integer(dest, "n:enderDest/n:cMun"),
        "xmund": text(dest, "n:enderDest/n:xMun"), "ufd": text(dest, "n:enderDest/n:UF"),
        "cpaisd": 55, "xpaisd": text(dest, "n:enderDest/n:xPais"), "foned": text(dest, "n:enderDest/n:fone"),
        "infcpl": text(inf, "n:infAdic/n:infCpl"), "infadfisco": text(inf, "n:infAdic/n:infAdFisco"),
    }
    for name in TOTALS:
        row[name.lower() if name not in ("vFCPUFDest", "vICMSUFDest", "vICMSUFRemet") else name] = number(tot, "n:" + name)
    insert(db, "dadosnotanfe", row)
    complement = "complementonfsaida" if tpnf == 1 else "complementonfentra"
    insert(db, complement, {"numord": numord})
    insert(db, "filanfe", {"filial": filial, "numord": numord, "tipoNfe": "S" if tpnf == 1 else "E"})
    for det in inf.findall("n:det", NS):
        prod, imposto = det.find("n:prod", NS), det.find("n:imposto", NS)
        item = int(det.get("nItem"))
        group = icms_group(imposto)
        ipi = imposto.find("n:IPI", NS)
        ipi_group = list(ipi)[-1] if ipi is not None and len(ipi) else None
        pis = imposto.find("n:PIS", NS)
        pis_group = list(pis)[0] if pis is not None and len(pis) else None
        cofins = imposto.find("n:COFINS", NS)
        cofins_group = list(cofins)[0] if cofins is not None and len(cofins) else None
        irow = {
            "NUMORD": numord, "NITEM": item, "cprod": text(prod, "n:cProd"), "cean": text(prod, "n:cEAN"),
            "ceantrib": text(prod, "n:cEANTrib"), "xprod": text(prod, "n:xProd"), "NCM": text(prod, "n:NCM"),
            "CEST": text(prod, "n:CEST"), "cbenef": text(prod, "n:cBenef"), "cfop": text(prod, "n:CFOP"),
            "ucom": text(prod, "n:uCom"), "qcom": number(prod, "n:qCom"), "vuncom": number(prod, "n:vUnCom"),
            "vprod": number(prod, "n:vProd"), "utrib": text(prod, "n:uTrib"), "qtrib": number(prod, "n:qTrib"),
            "vuntrib": number(prod, "n:vUnTrib"), "vfrete": number(prod, "n:vFrete"),
            "vseg": number(prod, "n:vSeg"), "vdesc": number(prod, "n:vDesc"), "voutro": number(prod, "n:vOutro"),
            "xped": text(prod, "n:xPed"), "nitemped": text(prod, "n:nItemPed"),
            "infadprod": text(det, "n:infAdProd"),
            "cstipi": text(ipi_group, "n:CST"), "cenqipi": text(ipi, "n:cEnq"),
            "vbcipi": number(ipi_group, "n:vBC"), "pipi": number(ipi_group, "n:pIPI"),
            "vipi": number(ipi_group, "n:vIPI"),
            "cstpis": text(pis_group, "n:CST"), "vbcpis": number(pis_group, "n:vBC"),
            "ppis": number(pis_group, "n:pPIS"), "vpis": number(pis_group, "n:vPIS"),
            "cstcofins": text(cofins_group, "n:CST"), "vbcofins": number(cofins_group, "n:vBC"),
            "pcofins": number(cofins_group, "n:pCOFINS"), "vcofins": number(cofins_group, "n:vCOFINS"),
        }
        if group is not None:
            irow["orig"] = text(group, "n:orig")
            if text(group, "n:CST"):
                irow["CST"] = int(text(group, "n:CST"))
            if text(group, "n:CSOSN"):
                irow["CSOSN"] = int(text(group, "n:CSOSN"))
            irow["modbc"] = text(group, "n:modBC")
            irow["modbcst"] = integer(group, "n:modBCST")
            irow["motdesicms"] = text(group, "n:motDesICMS")
            for column, tag in ICMS_VALUES.items():
                irow[column] = number(group, "n:" + tag)
        insert(db, "dadositemnfe", irow)
        for rastro in prod.findall("n:rastro", NS):
            insert(db, "dadoslotenfe", {"numord": numord, "ritem": item, "nlote": text(rastro, "n:nLote"),
                                         "qlote": number(rastro, "n:qLote"), "dfab": iso_date(text(rastro, "n:dFab")),
                                         "dval": iso_date(text(rastro, "n:dVal"))})
    transp = inf.find("n:transp", NS)
    if transp is not None:
        carrier = transp.find("n:transporta", NS)
        vols = transp.findall("n:vol", NS) or [None]
        for vol in vols:
            insert(db, "dadostransportenfe", {
                "numord": numord, "cnpj": text(carrier, "n:CNPJ"), "cpf": text(carrier, "n:CPF"),
                "modFrete": text(transp, "n:modFrete"), "xnome": text(carrier, "n:xNome"),
                "ie": text(carrier, "n:IE"), "xender": text(carrier, "n:xEnder"), "xmun": text(carrier, "n:xMun"),
                "uf": text(carrier, "n:UF"), "qVol": integer(vol, "n:qVol") or 0, "esp": text(vol, "n:esp"),
                "marca": text(vol, "n:marca"), "nVol": text(vol, "n:nVol"), "pesol": number(vol, "n:pesoL"),
                "pesob": number(vol, "n:pesoB"), "nlacre": text(vol, "n:lacres/n:nLacre")})
    for pag in inf.findall("n:pag/n:detPag", NS):
        insert(db, "dadospagamentonfe", {"numord": numord, "indpag": text(pag, "n:indPag"),
                                          "tpag": text(pag, "n:tPag"), "vPag": number(pag, "n:vPag"),
                                          "cnpj": text(pag, "n:card/n:CNPJ"), "tband": text(pag, "n:card/n:tBand"),
                                          "caut": text(pag, "n:card/n:cAut"),
                                          "tpintegra": integer(pag, "n:card/n:tpIntegra")})
    for dup in inf.findall("n:cobr/n:dup", NS):
        insert(db, "dadoscobrancanfe", {"numord": numord, "ndup": text(dup, "n:nDup"),
                                         "dvenc": iso_date(text(dup, "n:dVenc")), "vliq": number(dup, "n:vDup")})
    for obs in inf.findall("n:infAdic/n:obsCont", NS):
        insert(db, "dadosobservacao", {"NUMORD": numord, "xcampo": obs.get("xCampo"), "xtexto": text(obs, "n:xTexto")})
    for aut in inf.findall("n:autXML", NS):
        insert(db, "dadosautorizacaoxml", {"NUMORD": numord, "cpf_cnpj": first_of(aut, "n:CNPJ", "n:CPF")})
    for tag, kind in (("n:entrega", "E"), ("n:retirada", "R")):
        place = inf.find(tag, NS)
        if place is not None:
            insert(db, "dadoslocalnfe", {
                "numord": numord, "tipolocal": kind, "cnpj": first_of(place, "n:CNPJ", "n:CPF"),
                "xnome": text(place, "n:xNome"), "ie": text(place, "n:IE"), "xlgr": text(place, "n:xLgr"),
                "nro": text(place, "n:nro"), "xcpl": text(place, "n:xCpl"), "xbairro": text(place, "n:xBairro"),
                "cmun": integer(place, "n:cMun"), "xmun": text(place, "n:xMun"), "uf": text(place, "n:UF"),
                "cep": text(place, "n:CEP"), "cpais": text(place, "n:cPais") or "1058",
                "xpais": text(place, "n:xPais"), "fone": text(place, "n:fone"), "email": text(place, "n:email")})
    return tpnf


def seed(db, path, numord, args):
    root = ET.parse(path).getroot()
    inf = root.find(".//n:infNFe", NS)
    if inf is None or text(inf, "n:ide/n:mod") != "55":
        return False
    if args.for_builder:
        tpnf = seed_builder_rows(db, inf, numord, args.filial)
        party_oid = 100000 + numord
        person(db, party_oid, text(inf, "n:dest/n:CNPJ") or text(inf, "n:dest/n:CPF"),
               text(inf, "n:dest/n:xNome"), text(inf, "n:dest/n:email") or f"cliente{numord}@example.invalid")
        invoice_header(db, numord, args.filial, int(text(inf, "n:ide/n:nNF")), tpnf, party_oid)
        return True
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
    invoice_header(db, numord, args.filial, nnf, tpnf, party_oid)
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
    parser.add_argument("--for-builder", action="store_true",
                        help="write the rows the invoice builder reads, for an invoice still to be created")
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
