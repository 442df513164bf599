#!/usr/bin/python3
"""A loopback fake of the NF-e tax authorities' SOAP web services.

Usage:
  fake_authority.py PORT LOGFILE CERT KEY CLIENT_CA [BEHAVIOUR_JSON [FIRST_NUMBER]]

  PORT            TCP port on 127.0.0.1 (pick a free one; 0 lets the system
                  choose and the chosen port is printed).
  LOGFILE         every request is appended as one JSON line: method, path,
                  headers ([name, value] pairs as received), body (latin-1),
                  client certificate subject, service, reply status code.
                  Each POST body is also written as LOGFILE.d/NNNN-<service>.xml
                  (NNNN counts from 0001), so tests can run xmllint/xmlsec1 on it.
  CERT, KEY       the server's certificate and key (PEM).
  CLIENT_CA       PEM of the CA that issued the client certificates: a client
                  certificate is required (the handshake fails without one).
  BEHAVIOUR_JSON  optional JSON file, re-read on every request, so a test can
                  change the behaviour between two calls without a restart.
                  A missing or empty file means the defaults.
  FIRST_NUMBER    optional: where the sequence of protocol and receipt
                  numbers starts (default 0), so that several fakes run as
                  independent authorities never give out the same number.

Prints "READY <port>" on standard output once it listens. It serves until it
is killed (SIGTERM); it only ever binds 127.0.0.1. TLS 1.2 or later.

URLs: https://127.0.0.1:PORT/<AUTH>/<service>, one path per emulated
authority and service, e.g. /SP/NFeStatusServico4, /SVRS/NFeAutorizacao4,
/AN/NFeDistribuicaoDFe, /AN/NFeRecepcaoEvento4. The service is recognised in
the last path segment (case ignored): StatusServico, RetAutorizacao,
Autorizacao, ConsultaProtocolo (or NfeConsulta), Inutilizacao,
ConsultaCadastro, RecepcaoEvento, DistribuicaoDFe, CscNFCe. GET <url>?wsdl
returns a small WSDL. Replies are SOAP 1.2 (application/soap+xml) for a SOAP
1.2 request and SOAP 1.1 (text/xml) for a SOAP 1.1 one, told apart by the
envelope namespace.

Behaviour keys (all optional):
  "styles": {"SP": "aspnet", "PE": "axis", "SVRS": "lenient", ...}
      per-authority strictness; defaults: AN, SP, MG aspnet; PE, MT, GO axis;
      everything else lenient. aspnet: a SOAP 1.2 request without an action
      (Content-Type action= or SOAPAction) gets HTTP 500 soap:Sender "Unable
      to handle request without a valid action parameter"; a SOAP 1.1
      request with a SOAPAction naming another operation gets 500
      soap:Client "Server did not recognize the value of HTTP Header
      SOAPAction". axis: a SOAP 1.1 request without a SOAPAction header gets
      500 Client.NoSOAPAction. A body element of the wrong service gets 500.
  "prefix": "soap" | "soapenv" | "env" | "S"   envelope prefix of the replies
  "header": true        replies carry an (ignorable) SOAP header
  "status": {"cStat": 107, "xMotivo": "...", "tMed": 1}
  "tMed": 1             tMed of the send replies (seconds)
  "sync_as_async": true a synchronous batch is answered with 103 + nRec
  "async_as_sync": true an asynchronous batch is answered with 104 at once
  "reject_single_async": true
                        an asynchronous batch of one invoice gets 452
  "ret105": N           receipt queries answer 105 N times, then 104
  "in_process_hidden": true
                        the protocol query answers 217 for a key whose batch
                        (the one that authorised it) is still in process (its
                        receipt has 105 answers left), as an authority that
                        has not processed it yet; once a behaviour without it
                        is in force, the batches kept so are processed (their
                        receipts answer 104 at the next query)
  "rejections": {"<key>": [cStat, "reason"]}
                        the invoice of that key is refused with that status
  "events": {"<tpEvento>": cStat}   e.g. {"110111": 155, "110110": 596}
                        (default 135; 136 for a correction letter of a key
                        this authority does not hold; a repeated
                        key+type+sequence gets 573)
  "events_reversed": true   the results of a batch come in reverse order
  "digval": "..."       every protocol carries this digVal instead of the
                        invoice's DigestValue
  "no_duplicity": true  the same invoice or event may be authorised again
                        (no 204 or 573; for benchmarks)
  "prot_motivo": "..."  the reason text of an authorising protocol, written
                        as given (a raw "&" makes the protocol ill-formed)
  "nprot": "..."        every authorising protocol carries this nProt as
                        given (to test how clients treat a malformed one)
  "sign_protocols": false
                        authorising protocols are left unsigned (by default
                        their infProt is signed with the server's key through
                        xmlsec1 when the tool is there)
  "inut": cStat         voiding status (default 102; a range voided before
                        gets 563)
  "dist": {"cStat": 138|137|640, "docs": N}
                        distribution: N documents (max 50) from the NSU
                        cursor; 640 omits ultNSU/maxNSU; "extra_docs":
                        [[schema, xml], ...] are appended as given
  "throttle": {"rejections": 30, "key_queries": 10, "receipt_queries": 40,
               "event_rejections": 20, "inut_rejections": 20, "block_s": 3600}
                        656 counters per client certificate CNPJ (the
                        first 14-digit run of its subject, else the whole
                        subject) over one hour of the fake's clock: the same
                        invoice, event or voiding refused the same way more
                        than the limit blocks that service for block_s (a
                        request during the block restarts it); the same key
                        or receipt queried more than the limit in an hour
                        gets 656
  "blocked": true       every client is blocked as if throttled (656)
  "clock_offset": seconds added to the fake's clock (advance time)
  "weak_dh": true       read when a connection is accepted: its handshake is
                        TLS 1.2 with DHE key exchange only, over a 1024-bit
                        group (as an authority with an old server does),
                        which a client at the usual OpenSSL security level
                        refuses ("dh key too small")
  "remember_denials": true
                        a denied invoice (110, 301, 302, 303) is answered by
                        the protocol query with its denial and protocol,
                        and every event about it is refused (205)
  "prot_key": "<key>"   the protocols of the protocol query's and of the
                        synchronous send's replies name this key instead
                        of the invoice's (use unsigned protocols)
  "reply_namespace": "urn:..."
                        the reply element (retEnviNFe, retConsSitNFe...)
                        is declared in this namespace instead of the NF-e's
  "reply_form": F      the reply element re-dressed in a form real
                        authorities use (protocols re-signed where it
                        changes what they sign):
                        "dsig_prefix": the XML-DSig elements under the
                        prefix ns0, declared once on the reply element
                        (retEnviNFe, retConsSitNFe, ...), as GO and MT do;
                        an accepted voiding's infInut is signed that way too;
                        "dsig_prefix_envelope": the same, declared on the
                        SOAP envelope instead;
                        "escaped": the reply element sent as escaped text
                        inside the result element;
                        "nfe_prefix": every NF-e element under the prefix
                        ns2, declared on the SOAP envelope;
                        "nfe_prefix_signed": the same, with each protocol
                        signed again as it is then written;
                        "prot_prefix": only the protocols (protNFe) under
                        the prefix ns2, declared on each protocol and
                        signed as written;
                        "no_result": the reply element straight in the
                        SOAP body, with no result element around it (as a
                        3.10-era voiding reply came);
                        "result_310": the result element of the 3.10
                        services (nfeStatusServicoNF2Result,
                        nfeConsultaNF2Result, ... in their 3.10 WSDL
                        namespaces) and their nfeCabecMsg header; the
                        distribution and CSC services had no other;
                        "cdata": the reply element inside a CDATA section
                        of the result element
  "reply_attributes": N
                        N attributes more (a0="" a1="" ...) on the reply
                        element's start tag
  "soap_bodies": N      the SOAP body written N times over in the envelope,
                        each holding the whole answer (a broken gateway)
  "pad_bytes": N        N blanks before the end of the SOAP body (a reply
                        padded to any size, whose blanks go out a piece at
                        a time as the client reads)
  "cancel_elsewhere": ["<key>", ...]
                        each of these keys the fake has authorised is
                        cancelled behind the client's back (as another
                        system or the authority's portal would do it): the
                        fake registers a signed cancellation event of its
                        own before it answers the next request, so the
                        protocol query then answers 101 with that event
  "cancel_elsewhere_before": ["<service>", ...]
                        the cancellations of "cancel_elsewhere" happen only
                        before a request of these services (["evento"]: a
                        second installation registers its cancellation
                        between this one's query and its own event, which
                        is then answered 573 as a duplicate)
  "hostile": {"<service or *>": {"mode": M, "times": n, "delay_s": s}}
      M: "empty200" (HTTP 200, empty body), "http400" (400, empty body),
      "delay" (sleep delay_s before answering), "close" (close the
      connection half-way through the reply, after processing), "lost"
      (process the request, e.g. authorise the invoice, then close without a
      reply), "foreign" (process the request, then answer with the reply
      element declared in a namespace that is not the NF-e's, a whole reply
      the client's checks refuse). "times" (default 1) limits how many requests are hit; the
      service names are those above, lower case ("autorizacao", ...); the
      count is kept per service and mode, so a new mode starts afresh.
      "skip": n lets the first n requests of the service and mode through
      untouched (a fault in a later poll of the same receipt).
  "epoch": "<text>"    the hostile counts are kept per epoch: a behaviour
                        with a new epoch starts every count afresh (a test
                        that loses one reply after another of the same
                        service and mode)

The protocol query answers with every event registered for the key
(cancellation, correction letter, EPEC...) as procEventoNFe, as the
authorities do; a key it holds events for but no invoice (an EPEC registered
before the invoice is sent) is answered 217 with those events.

After every request the fake writes what it holds to LOGFILE.state
(written under another name and renamed), one line per fact: "A <key>
<nProt>" authorised, "C <key> <nProt>" cancelled (the cancellation's
protocol), "D <key> <cStat>" denied, "E <key> <tpEvento> <nProt>" another
registered event, "I <cnpj> <mod> <serie> <first> <last> <nProt>" a voided
range of numbers, "P <key> <nRec>" a key authorised in a batch still in
process that the query does not show yet ("in_process_hidden"); so a test
can compare its books with what the authority holds without asking it
(which would count as a query of the key).

Statuses produced: status 107 (or as configured); send 104+protNFe 100 (206 for a number voided here) with
digVal = the invoice's DigestValue, 103 + nRec, 452, 204 duplicity of an
authorised key (the protocol query then answers 100 with the original
protocol), rejections per key; receipt 105/104/106; protocol query
100/101/217; events 128 with one retEvento per event (135, 136, 155, 573, 596...);
voiding 102/563 (with the range's [nProt:...])/241 (a number of the range authorised here); register 111; CSC 150; distribution 138/137/640 with docZip
= base64(gzip(document)); 656 after the throttling thresholds.
"""
import base64
import gzip
import json
import os
import re
import shutil
import socket
import ssl
import subprocess
import tempfile
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

NS = "http://www.portalfiscal.inf.br/nfe"
WSDL = NS + "/wsdl/"
SOAP12 = "http://www.w3.org/2003/05/soap-envelope"
SOAP11 = "http://schemas.xmlsoap.org/soap/envelope/"

PORT, LOG, CERT, KEY, CLIENT_CA = sys.argv[1:6]
BEHAVIOUR = sys.argv[6] if len(sys.argv) > 6 else ""
FIRST_NUMBER = int(sys.argv[7]) if len(sys.argv) > 7 else 0
PORT = int(PORT)

LOCK = threading.Lock()

# Service id -> (wsdl name, operation, body root element, result element)
SERVICES = {
    "status": ("NFeStatusServico4", "nfeStatusServicoNF", "consStatServ", "nfeResultMsg"),
    "retautorizacao": ("NFeRetAutorizacao4", "nfeRetAutorizacaoLote", "consReciNFe", "nfeResultMsg"),
    "autorizacao": ("NFeAutorizacao4", "nfeAutorizacaoLote", "enviNFe", "nfeResultMsg"),
    "consulta": ("NFeConsultaProtocolo4", "nfeConsultaNF", "consSitNFe", "nfeResultMsg"),
    "inutilizacao": ("NFeInutilizacao4", "nfeInutilizacaoNF", "inutNFe", "nfeResultMsg"),
    "cadastro": ("CadConsultaCadastro4", "consultaCadastro", "ConsCad", "nfeResultMsg"),
    "evento": ("NFeRecepcaoEvento4", "nfeRecepcaoEvento", "envEvento", "nfeResultMsg"),
    "distribuicao": ("NFeDistribuicaoDFe", "nfeDistDFeInteresse", "distDFeInt", "nfeDistDFeInteresseResult"),
    "csc": ("CscNFCe", "admCscNFCe", "admCscNFCe", "cscNFCeResult"),
}

DEFAULT_STYLES = {"AN": "aspnet", "SP": "aspnet", "MG": "aspnet", "PE": "axis", "MT": "axis", "GO": "axis"}

STATE = {
    "seq": FIRST_NUMBER,
    "requests": 0,
    "authorised": {},       # key -> protNFe xml
    "receipts": {},         # nRec -> {"left105": n, "prots": [xml], "queries": [t]}
    "cancelled": {},        # key -> procEvento xml of the cancellation
    "key_events": {},       # key -> [procEvento xml] of its other registered events
    "events": set(),        # (key, tp, seq)
    "inut": set(),          # (cnpj, mod, serie, ini, fin)
    "inut_prot": {},        # (cnpj, mod, serie, ini, fin) -> nProt
    "nsu": 0,
    "hostile_used": {},
    "hostile_seen": {},
    "rejections": {},       # (cnpj, key, cStat) -> count
    "key_queries": {},      # (cnpj, key) -> [t]
    "blocked_until": {},    # cnpj -> t
}


def behaviour():
    if not BEHAVIOUR or not os.path.exists(BEHAVIOUR):
        return {}
    try:
        with open(BEHAVIOUR, encoding="utf-8") as f:
            text = f.read().strip()
        return json.loads(text) if text else {}
    except (OSError, ValueError):
        return {}


def clock(b):
    return time.time() + float(b.get("clock_offset", 0))


def dh(t):
    lt = time.gmtime(t - 3 * 3600)
    return time.strftime("%Y-%m-%dT%H:%M:%S-03:00", lt)


def next_seq():
    STATE["seq"] += 1
    return STATE["seq"]


def nprot(cuf):
    return "%02d%02d%011d" % (int(cuf or 35) % 100, time.gmtime().tm_year % 100, next_seq())


def tag(body, name):
    m = re.search(r"<(?:\w+:)?%s(?:\s[^>]*)?>(.*?)</(?:\w+:)?%s>" % (name, name), body, re.S)
    return m.group(1).strip() if m else ""


def service_of(path):
    last = path.split("?")[0].rstrip("/").split("/")[-1].lower()
    for key, word in (("retautorizacao", "retautorizacao"), ("status", "statusservico"),
                      ("autorizacao", "autorizacao"), ("consulta", "consultaprotocolo"),
                      ("cadastro", "consultacadastro"), ("consulta", "nfeconsulta"),
                      ("inutilizacao", "inutilizacao"), ("evento", "recepcaoevento"),
                      ("distribuicao", "distribuicaodfe"), ("csc", "csc")):
        if word in last:
            return key
    return ""


def authority_of(path):
    parts = [p for p in path.split("?")[0].split("/") if p]
    return parts[0].upper() if len(parts) > 1 else ""


def cert_cnpj(subject):
    m = re.search(r"\d{14}", subject or "")
    return m.group(0) if m else (subject or "-")


def envelope(soap12, prefix, inner, header):
    """The SOAP envelope of a reply; header: True for an ignorable one, or
    the header's content as text."""
    ns = SOAP12 if soap12 else SOAP11
    h = ""
    if isinstance(header, str) and header:
        h = "<%s:Header>%s</%s:Header>" % (prefix, header, prefix)
    elif header:
        h = ("<%s:Header><WSCorIDSOAPHeader xmlns=\"http://www.wilytech.com/\" CorID=\"fake\"/>"
             "<nfeCabecMsg xmlns=\"urn:ignored\"><cUF>SP</cUF></nfeCabecMsg></%s:Header>" % (prefix, prefix))
    return ('<?xml version="1.0" encoding="utf-8"?><%s:Envelope xmlns:%s="%s" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema">'
            '%s<%s:Body>%s</%s:Body></%s:Envelope>' % (prefix, prefix, ns, h, prefix, inner, prefix, prefix))


def fault(soap12, code, reason):
    if soap12:
        inner = ("<soap:Fault><soap:Code><soap:Value>soap:%s</soap:Value></soap:Code><soap:Reason>"
                 "<soap:Text xml:lang=\"en\">%s</soap:Text></soap:Reason></soap:Fault>" % (code, reason))
    else:
        inner = "<soap:Fault><faultcode>%s</faultcode><faultstring>%s</faultstring></soap:Fault>" % (code, reason)
    return envelope(soap12, "soap", inner, False)


# ---- Business answers ---------------------------------------------------------------------------

def throttled(b, cnpj, now):
    if b.get("blocked"):
        return True
    until = STATE["blocked_until"].get(cnpj, 0)
    return now < until


def block(b, cnpj, now):
    th = b.get("throttle", {})
    STATE["blocked_until"][cnpj] = now + float(th.get("block_s", 3600))


def ret656(root, versao, extra=""):
    return ('<%s versao="%s" xmlns="%s"><tpAmb>2</tpAmb><verAplic>FAKE</verAplic><cStat>656</cStat>'
            '<xMotivo>Rejeicao: Consumo Indevido%s</xMotivo><cUF>35</cUF><dhRecbto>%s</dhRecbto></%s>'
            % (root, versao, NS, extra, dh(time.time()), root))


def do_status(body, b, ctx):
    st = b.get("status", {})
    c = int(st.get("cStat", 107))
    motivo = st.get("xMotivo", {107: "Servico em Operacao", 108: "Servico Paralisado Momentaneamente",
                                 109: "Servico Paralisado sem Previsao"}.get(c, "Status"))
    cuf = tag(body, "cUF") or "35"
    now = clock(b)
    return ('<retConsStatServ versao="4.00" xmlns="%s"><tpAmb>%s</tpAmb><verAplic>FAKE-4.00</verAplic>'
            '<cStat>%d</cStat><xMotivo>%s</xMotivo><cUF>%s</cUF><dhRecbto>%s</dhRecbto><tMed>%d</tMed>'
            '</retConsStatServ>' % (NS, tag(body, "tpAmb") or "2", c, motivo, cuf, dh(now),
                                    int(st.get("tMed", 1))))


SIGNATURE_TEMPLATE = (
    '<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo><CanonicalizationMethod '
    'Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/><SignatureMethod '
    'Algorithm="http://www.w3.org/2000/09/xmldsig#rsa-sha1"/><Reference URI="#%s"><Transforms><Transform '
    'Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/><Transform '
    'Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/></Transforms><DigestMethod '
    'Algorithm="http://www.w3.org/2000/09/xmldsig#sha1"/><DigestValue/></Reference></SignedInfo><SignatureValue/>'
    '<KeyInfo><X509Data><X509Certificate/></X509Data></KeyInfo></Signature>')


def sign_protocol(xml, ident):
    """The protocol signed by the authority's key with xmlsec1 (unsigned
    when the tool is missing or fails)."""
    return sign_element(xml, "protNFe", "infProt", ident)


def sign_element(xml, root, id_node, ident):
    """The element `root` with an enveloped signature of its `id_node`
    (Id = ident) made with the authority's key by xmlsec1; as it was when
    the tool is missing or fails."""
    if not shutil.which("xmlsec1"):
        return xml
    tmpl = xml.replace("</%s>" % root, SIGNATURE_TEMPLATE % ident + "</%s>" % root)
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "doc.xml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(tmpl)
        r = subprocess.run(["xmlsec1", "--sign", "--privkey-pem", "%s,%s" % (KEY, CERT), "--id-attr:Id",
                            id_node, "--output", path + ".out", path], capture_output=True, timeout=20)
        if r.returncode != 0:
            return xml
        with open(path + ".out", encoding="utf-8") as f:
            signed = f.read()
    return signed[signed.index("<" + root):].rstrip()


DSIG = "http://www.w3.org/2000/09/xmldsig#"
NS0 = 'xmlns:ns0="%s"' % DSIG


def dsig_prefixed(signature):
    """A Signature element written with the default XML-DSig namespace,
    rewritten under the prefix ns0 (its declaration left to an ancestor)."""
    signature = signature.replace(' xmlns="%s"' % DSIG, "", 1)
    return re.sub(r"<(/?)([A-Za-z]\w*)", r"<\1ns0:\2", signature)


def sign_in_context(element, id_element, ident):
    """The element with a ns0-prefixed signature of its id_element (whose Id
    is ident) as its last child, made with xmlsec1 inside a parent declaring
    the NF-e namespace and ns0: what the element's in-scope namespaces are
    in a reply that declares ns0 once. Unchanged when the tool fails."""
    if not shutil.which("xmlsec1"):
        return element
    name = re.match(r"<(\w+)", element).group(1)
    tmpl = element[: element.rindex("</%s>" % name)] + dsig_prefixed(SIGNATURE_TEMPLATE % ident) + "</%s>" % name
    doc = '<contexto xmlns="%s" %s>%s</contexto>' % (NS, NS0, tmpl)
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "doc.xml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(doc)
        r = subprocess.run(["xmlsec1", "--sign", "--privkey-pem", "%s,%s" % (KEY, CERT), "--id-attr:Id",
                            id_element, "--output", path + ".out", path], capture_output=True, timeout=20)
        if r.returncode != 0:
            return element
        with open(path + ".out", encoding="utf-8") as f:
            signed = f.read()
    return signed[signed.index("<%s" % name): signed.rindex("</contexto>")].rstrip()


def nfe_prefixed(inner):
    """Every element of the NF-e namespace under the prefix ns2 (the
    XML-DSig subtrees keep their own default namespace)."""
    out, pos, depth = [], 0, 0
    for m in re.finditer(r"<(/?)([A-Za-z][\w.-]*)([^>]*?)(/?)>", inner):
        out.append(inner[pos:m.start()])
        closing, name, attrs, empty = m.groups()
        if depth == 0 and name == "Signature" and not closing:
            depth = 0 if empty else 1
            out.append(m.group(0))
        elif depth > 0:
            if name == "Signature" and closing:
                depth -= 1
            elif name == "Signature" and not empty:
                depth += 1
            out.append(m.group(0))
        else:
            attrs = attrs.replace(' xmlns="%s"' % NS, "")
            out.append("<%sns2:%s%s%s>" % (closing, name, attrs, empty))
        pos = m.end()
    out.append(inner[pos:])
    return "".join(out)


def sign_as_written(element, declarations, ident):
    """A protocol written under the prefix ns2 with a signature of its
    infProt (Id = ident) as written, made with xmlsec1 inside a parent
    carrying `declarations`. Unchanged when the tool fails."""
    if not shutil.which("xmlsec1"):
        return element
    end = element.rindex("</ns2:protNFe>")
    doc = "<contexto %s>%s%s%s</contexto>" % (declarations, element[:end], SIGNATURE_TEMPLATE % ident, element[end:])
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "doc.xml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(doc)
        r = subprocess.run(["xmlsec1", "--sign", "--privkey-pem", "%s,%s" % (KEY, CERT), "--id-attr:Id", "infProt",
                            "--output", path + ".out", path], capture_output=True, timeout=20)
        if r.returncode != 0:
            return element
        with open(path + ".out", encoding="utf-8") as f:
            signed = f.read()
    return signed[signed.index("<ns2:protNFe"): signed.rindex("</contexto>")].rstrip()


def resign_prefixed_protocols(inner, declarations):
    """Each ns2:protNFe of the reply element signed again as written."""
    def resign(m):
        prot = re.sub(r'<Signature xmlns="%s">.*?</Signature>' % re.escape(DSIG), "", m.group(0), flags=re.S)
        ident = re.search(r'<ns2:infProt Id="([^"]+)"', prot)
        return sign_as_written(prot, declarations, ident.group(1)) if ident else prot
    return re.sub(r"<ns2:protNFe\b.*?</ns2:protNFe>", resign, inner, flags=re.S)


def redress(inner, form):
    """The reply element in the form the behaviour's "reply_form" names, and
    the namespace declarations the SOAP envelope must then carry."""
    if form in ("dsig_prefix", "dsig_prefix_envelope"):
        inner = re.sub(r"^(<\w+)", r"\1 " + NS0, inner, count=1)
        inner = re.sub(r'<Signature xmlns="%s">.*?</Signature>' % re.escape(DSIG),
                       lambda m: dsig_prefixed(m.group(0)), inner, flags=re.S)

        def resign(m):
            prot = re.sub(r"<ns0:Signature>.*?</ns0:Signature>", "", m.group(0), flags=re.S)
            ident = re.search(r'<infProt Id="([^"]+)"', prot)
            return sign_in_context(prot, "infProt", ident.group(1)) if ident else prot
        inner = re.sub(r"<protNFe\b.*?</protNFe>", resign, inner, flags=re.S)
        if inner.startswith("<retInutNFe") and "<cStat>102</cStat>" in inner:
            ident = "ID" + tag(inner, "nProt")
            inner = sign_in_context(inner.replace("<infInut>", '<infInut Id="%s">' % ident, 1), "infInut", ident)
            inner = re.sub(r"^(<retInutNFe)", r"\1 " + NS0, inner.replace(" " + NS0, "", 1), count=1)
        if form == "dsig_prefix_envelope":
            return inner.replace(" " + NS0, "", 1), NS0
        return inner, ""
    if form == "escaped":
        return inner.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;"), ""
    if form == "nfe_prefix":
        return nfe_prefixed(inner), 'xmlns:ns2="%s"' % NS
    if form == "nfe_prefix_signed":
        return resign_prefixed_protocols(nfe_prefixed(inner), 'xmlns:ns2="%s"' % NS), 'xmlns:ns2="%s"' % NS
    if form == "prot_prefix":
        inner = re.sub(r"<protNFe\b.*?</protNFe>", lambda m: nfe_prefixed(m.group(0)).replace(
            "<ns2:protNFe", '<ns2:protNFe xmlns:ns2="%s"' % NS, 1), inner, flags=re.S)
        return resign_prefixed_protocols(inner, 'xmlns="%s"' % NS), ""
    return inner, ""


# Service id -> (3.10 WSDL name, 3.10 result element), for the "result_310" form.
RESULTS_310 = {
    "status": ("NfeStatusServico2", "nfeStatusServicoNF2Result"),
    "autorizacao": ("NfeAutorizacao", "nfeAutorizacaoLoteResult"),
    "retautorizacao": ("NfeRetAutorizacao", "nfeRetAutorizacaoLoteResult"),
    "consulta": ("NfeConsulta2", "nfeConsultaNF2Result"),
    "inutilizacao": ("NfeInutilizacao2", "nfeInutilizacaoNF2Result"),
    "cadastro": ("CadConsultaCadastro2", "consultaCadastro2Result"),
    "evento": ("RecepcaoEvento", "nfeRecepcaoEventoResult"),
}


def result_element(svc, auth, inner, form):
    """The SOAP body's content: the reply element inside the result element
    the service answers with (in the form the behaviour's "reply_form"
    names), and the SOAP header the form brings ("" for none)."""
    info = SERVICES[svc]
    if form == "no_result":
        return inner, ""
    if form == "cdata":
        inner = "<![CDATA[%s]]>" % inner.replace("]]>", "]]]]><![CDATA[>")
    if form == "result_310" and svc in RESULTS_310:
        wsdl, result = RESULTS_310[svc]
        versao = re.search(r'versao="([^"]+)"', inner)
        header = ('<nfeCabecMsg xmlns="%s%s"><cUF>35</cUF><versaoDados>%s</versaoDados></nfeCabecMsg>'
                  % (WSDL, wsdl, versao.group(1) if versao else "4.00"))
        return '<%s xmlns="%s%s">%s</%s>' % (result, WSDL, wsdl, inner, result), header
    if svc == "distribuicao":
        return ('<nfeDistDFeInteresseResponse xmlns="%s%s"><nfeDistDFeInteresseResult>%s'
                '</nfeDistDFeInteresseResult></nfeDistDFeInteresseResponse>' % (WSDL, info[0], inner)), ""
    if svc == "evento" and auth == "AN":
        return '<nfeRecepcaoEventoNFResult xmlns="%s%s">%s</nfeRecepcaoEventoNFResult>' % (WSDL, info[0], inner), ""
    return '<%s xmlns="%s%s">%s</%s>' % (info[3], WSDL, info[0], inner, info[3]), ""


def protocol(key, tpamb, cuf, digval, c, motivo, now, nprot_value=None, b=None):
    np = nprot_value or (nprot(cuf) if c in (100, 150, 110, 301, 302, 303) else "")
    ident = "ID" + np if np else ""
    xml = ('<protNFe versao="4.00" xmlns="%s"><infProt%s><tpAmb>%s</tpAmb><verAplic>FAKE-4.00</verAplic>'
           '<chNFe>%s</chNFe><dhRecbto>%s</dhRecbto>%s%s<cStat>%d</cStat><xMotivo>%s</xMotivo></infProt>'
           '</protNFe>' % (NS, (' Id="%s"' % ident) if ident else "", tpamb, key, dh(now),
                           ("<nProt>%s</nProt>" % np) if np else "",
                           ("<digVal>%s</digVal>" % digval) if digval else "", c, motivo))
    if ident and (b or {}).get("sign_protocols", True):
        xml = sign_protocol(xml, ident)
    return xml


def range_holds(faixa, key):
    """The voiding range (cnpj, mod, serie, first, last) holds the key's number."""
    if len(key) != 44 or not key.isdigit():
        return False
    doc, f_mod, f_serie, ini, fin = faixa
    try:
        return (doc == key[6:20] and int(f_mod) == int(key[20:22]) and int(f_serie) == int(key[22:25])
                and int(ini) <= int(key[25:34]) <= int(fin))
    except ValueError:
        return False


def voided(key):
    """The key's number lies in a range voided here."""
    return any(range_holds(faixa, key) for faixa in STATE["inut"])


def authorise(nfe, tpamb, cuf, b, cnpj, now):
    """The protocol of one invoice of a batch."""
    m = re.search(r'Id="NFe(\d{44})"', nfe)
    key = m.group(1) if m else ""
    digval = b.get("digval") or tag(nfe, "DigestValue")
    if key in STATE["authorised"] and not b.get("no_duplicity"):
        old = STATE["authorised"][key]
        return protocol(key, tpamb, cuf, digval, 204,
                        "Rejeicao: Duplicidade de NF-e [nProt:%s]" % tag(old, "nProt"), now)
    if voided(key):
        return protocol(key, tpamb, cuf, digval, 206, "Rejeicao: NF-e ja esta inutilizada na Base de dados da SEFAZ",
                        now)
    rej = b.get("rejections", {}).get(key)
    if rej:
        c, motivo = int(rej[0]), rej[1]
        if rejected_too_often(b, (cnpj, key, c), "rejections", 30):
            block(b, cnpj, now)
        prot = protocol(key, tpamb, cuf, digval, c, motivo, now)
        if b.get("remember_denials") and c in (110, 301, 302, 303):
            STATE.setdefault("denied", {})[key] = (c, motivo, prot)
        return prot
    prot = protocol(key, tpamb, cuf, digval, 100, b.get("prot_motivo", "Autorizado o uso da NF-e"), now,
                    nprot_value=b.get("nprot"), b=b)
    STATE["authorised"][key] = prot
    return prot


def do_autorizacao(body, b, ctx):
    now = clock(b)
    cnpj = ctx["cnpj"]
    if throttled(b, cnpj, now):
        block(b, cnpj, now)  # sending again during the block restarts it
        return ret656("retEnviNFe", "4.00")
    tpamb = "2"
    nfes = re.findall(r"<NFe\b.*?</NFe>", body, re.S)
    if nfes:
        tpamb = tag(nfes[0], "tpAmb") or "2"
    cuf = (tag(nfes[0], "cUF") if nfes else "") or "35"
    sinc = tag(body, "indSinc") == "1"
    head = ('<retEnviNFe versao="4.00" xmlns="%s"><tpAmb>%s</tpAmb><verAplic>FAKE-4.00</verAplic>' % (NS, tpamb))
    if not sinc and len(nfes) == 1 and b.get("reject_single_async"):
        return head + ('<cStat>452</cStat><xMotivo>Rejeicao: Solicitada resposta assincrona para Lote com somente '
                       '1 (uma) NF-e</xMotivo><cUF>%s</cUF><dhRecbto>%s</dhRecbto></retEnviNFe>' % (cuf, dh(now)))
    prots = [authorise(n, tpamb, cuf, b, cnpj, now) for n in nfes]
    as_async = (not sinc and not b.get("async_as_sync")) or (sinc and b.get("sync_as_async"))
    if as_async:
        nrec = "%02d%013d" % (int(cuf) % 100, next_seq())
        STATE["receipts"][nrec] = {"left105": int(b.get("ret105", 0)), "prots": prots, "queries": [],
                                   "hidden": bool(b.get("in_process_hidden"))}
        return head + ('<cStat>103</cStat><xMotivo>Lote recebido com sucesso</xMotivo><cUF>%s</cUF>'
                       '<dhRecbto>%s</dhRecbto><infRec><nRec>%s</nRec><tMed>%d</tMed></infRec></retEnviNFe>'
                       % (cuf, dh(now), nrec, int(b.get("tMed", 1))))
    return head + ('<cStat>104</cStat><xMotivo>Lote processado</xMotivo><cUF>%s</cUF><dhRecbto>%s</dhRecbto>%s'
                   '</retEnviNFe>' % (cuf, dh(now), with_prot_key("".join(prots), b)))


def do_retautorizacao(body, b, ctx):
    now = clock(b)
    nrec = tag(body, "nRec")
    tpamb = tag(body, "tpAmb") or "2"
    head = ('<retConsReciNFe versao="4.00" xmlns="%s"><tpAmb>%s</tpAmb><verAplic>FAKE-4.00</verAplic>'
            '<nRec>%s</nRec>' % (NS, tpamb, nrec))
    rec = STATE["receipts"].get(nrec)
    if rec is None:
        return head + ('<cStat>106</cStat><xMotivo>Lote nao localizado</xMotivo><cUF>35</cUF>'
                       '<dhRecbto>%s</dhRecbto></retConsReciNFe>' % dh(now))
    th = b.get("throttle", {})
    rec["queries"] = [t for t in rec["queries"] if t > now - 3600] + [now]
    if len(rec["queries"]) > int(th.get("receipt_queries", 40)):
        return head + ('<cStat>656</cStat><xMotivo>Rejeicao: Consumo Indevido</xMotivo><cUF>35</cUF>'
                       '<dhRecbto>%s</dhRecbto></retConsReciNFe>' % dh(now))
    if rec["left105"] > 0:
        rec["left105"] -= 1
        return head + ('<cStat>105</cStat><xMotivo>Lote em processamento</xMotivo><cUF>35</cUF>'
                       '<dhRecbto>%s</dhRecbto></retConsReciNFe>' % dh(now))
    return head + ('<cStat>104</cStat><xMotivo>Lote processado</xMotivo><cUF>35</cUF><dhRecbto>%s</dhRecbto>'
                   '%s</retConsReciNFe>' % (dh(now), "".join(rec["prots"])))


def with_prot_key(xml, b):
    """The protocols of a reply naming the behaviour's "prot_key" instead."""
    other = b.get("prot_key")
    return re.sub(r"<chNFe>\d{44}</chNFe>", "<chNFe>%s</chNFe>" % other, xml) if other else xml


def in_process(key):
    """The receipt of the batch that authorised the key, while that batch is
    still in process (105 answers left); a later batch refused as a
    duplicate does not hide a key authorised before."""
    prot = STATE["authorised"].get(key)
    for nrec, rec in STATE["receipts"].items():
        if rec["left105"] > 0 and prot in rec["prots"]:
            return nrec
    return ""


def finish_hidden_batches(b):
    """An authority that no longer keeps its batches in process
    ("in_process_hidden" off) has processed those it kept."""
    if b.get("in_process_hidden"):
        return
    for rec in STATE["receipts"].values():
        if rec.get("hidden"):
            rec["left105"] = 0
            rec["hidden"] = False


def do_consulta(body, b, ctx):
    now = clock(b)
    key = tag(body, "chNFe")
    tpamb = tag(body, "tpAmb") or "2"
    cnpj = ctx["cnpj"]
    th = b.get("throttle", {})
    k = (cnpj, key)
    STATE["key_queries"][k] = [t for t in STATE["key_queries"].get(k, []) if t > now - 3600] + [now]
    head = '<retConsSitNFe versao="4.00" xmlns="%s"><tpAmb>%s</tpAmb><verAplic>FAKE-4.00</verAplic>' % (NS, tpamb)
    if len(STATE["key_queries"][k]) > int(th.get("key_queries", 10)):
        return head + ('<cStat>656</cStat><xMotivo>Rejeicao: Consumo Indevido</xMotivo><cUF>35</cUF>'
                       '<dhRecbto>%s</dhRecbto><chNFe>%s</chNFe></retConsSitNFe>' % (dh(now), key))
    others = "".join(STATE["key_events"].get(key, []))
    if b.get("in_process_hidden") and in_process(key):
        return head + ('<cStat>217</cStat><xMotivo>Rejeicao: NF-e nao consta na base de dados da SEFAZ</xMotivo>'
                       '<cUF>%s</cUF><dhRecbto>%s</dhRecbto><chNFe>%s</chNFe></retConsSitNFe>'
                       % (key[:2], dh(now), key))
    denied = STATE.get("denied", {}).get(key)
    if denied:
        return head + ('<cStat>%d</cStat><xMotivo>%s</xMotivo><cUF>%s</cUF><dhRecbto>%s</dhRecbto><chNFe>%s</chNFe>'
                       '%s</retConsSitNFe>' % (denied[0], denied[1], key[:2], dh(now), key,
                                               with_prot_key(denied[2], b)))
    prot = STATE["authorised"].get(key)
    if prot is None:
        return head + ('<cStat>217</cStat><xMotivo>Rejeicao: NF-e nao consta na base de dados da SEFAZ</xMotivo>'
                       '<cUF>%s</cUF><dhRecbto>%s</dhRecbto><chNFe>%s</chNFe>%s</retConsSitNFe>'
                       % (key[:2], dh(now), key, others))
    canc = STATE["cancelled"].get(key)
    c, motivo = (101, "Cancelamento de NF-e homologado") if canc else (100, "Autorizado o uso da NF-e")
    return head + ('<cStat>%d</cStat><xMotivo>%s</xMotivo><cUF>%s</cUF><dhRecbto>%s</dhRecbto><chNFe>%s</chNFe>'
                   '%s%s%s</retConsSitNFe>' % (c, motivo, key[:2], dh(now), key, with_prot_key(prot, b), canc or "",
                                               others))


def do_inutilizacao(body, b, ctx):
    now = clock(b)
    f = {n: tag(body, n) for n in ("tpAmb", "cUF", "ano", "CNPJ", "CPF", "mod", "serie", "nNFIni", "nNFFin")}
    faixa = (f["CNPJ"] or f["CPF"], f["mod"], f["serie"], f["nNFIni"], f["nNFFin"])
    if throttled(b, "inu:" + ctx["cnpj"], now):
        block(b, "inu:" + ctx["cnpj"], now)
        c = 656
    else:
        c = int(b.get("inut", 102))
        if faixa in STATE["inut"]:
            c = 563
        elif any(range_holds(faixa, k) for k in STATE["authorised"]):
            c = 241
        if c != 102 and rejected_too_often(b, ("inu", ctx["cnpj"], faixa, c), "inut_rejections", 20):
            block(b, "inu:" + ctx["cnpj"], now)
    np = nprot(f["cUF"]) if c == 102 else ""
    if c == 102:
        STATE["inut"].add(faixa)
        STATE["inut_prot"][faixa] = np
    motivo = {102: "Inutilizacao de numero homologado", 656: "Rejeicao: Consumo Indevido",
              241: "Rejeicao: Um numero da faixa ja foi utilizado",
              563: "Rejeicao: Ja existe pedido de Inutilizacao com a mesma faixa de inutilizacao [nProt:%s]"
                   % STATE["inut_prot"].get(faixa, "")}.get(c, "Rejeicao")
    doc = "CNPJ" if f["CNPJ"] else "CPF"
    return ('<retInutNFe versao="4.00" xmlns="%s"><infInut><tpAmb>%s</tpAmb><verAplic>FAKE-4.00</verAplic>'
            '<cStat>%d</cStat><xMotivo>%s</xMotivo><cUF>%s</cUF><ano>%s</ano><%s>%s</%s><mod>%s</mod>'
            '<serie>%s</serie><nNFIni>%s</nNFIni><nNFFin>%s</nNFFin><dhRecbto>%s</dhRecbto>%s</infInut>'
            '</retInutNFe>' % (NS, f["tpAmb"] or "2", c, motivo, f["cUF"] or "35", f["ano"], doc, faixa[0], doc,
                               f["mod"], f["serie"], f["nNFIni"], f["nNFFin"], dh(now),
                               ("<nProt>%s</nProt>" % np) if np else ""))


def do_cadastro(body, b, ctx):
    now = clock(b)
    uf = tag(body, "UF") or "SP"
    ident = ""
    for n in ("CNPJ", "CPF", "IE"):
        v = tag(body, n)
        if v:
            ident = "<%s>%s</%s>" % (n, v, n)
            break
    cnpj = tag(body, "CNPJ") or "11222333000181"
    return ('<retConsCad versao="2.00" xmlns="%s"><infCons><verAplic>FAKE-4.00</verAplic><cStat>111</cStat>'
            '<xMotivo>Consulta cadastro com uma ocorrencia</xMotivo><UF>%s</UF>%s<dhCons>%s</dhCons><cUF>35</cUF>'
            '<infCad><IE>111222333444</IE><CNPJ>%s</CNPJ><UF>%s</UF><cSit>1</cSit><indCredNFe>1</indCredNFe>'
            '<indCredCTe>4</indCredCTe><xNome>EMPRESA CADASTRADA LTDA</xNome><xRegApur>NORMAL</xRegApur>'
            '<CNAE>4651601</CNAE><dIniAtiv>1995-11-06</dIniAtiv><dUltSit>1995-11-06</dUltSit><ender>'
            '<xLgr>RUA UM</xLgr><nro>1</nro><xBairro>CENTRO</xBairro><cMun>3550308</cMun><xMun>SAO PAULO</xMun>'
            '<CEP>01001000</CEP></ender></infCad></infCons></retConsCad>' % (NS, uf, ident, dh(now), cnpj, uf))


EVENT_NAMES = {"110110": "Carta de Correcao registrada", "110111": "Cancelamento registrado",
               "210200": "Confirmacao da Operacao registrada", "210210": "Ciencia da Operacao registrada"}


def rejected_too_often(b, key, limit_name, default):
    """Counts one more rejection of the same request; True past the limit."""
    th = b.get("throttle", {})
    STATE["rejections"][key] = STATE["rejections"].get(key, 0) + 1
    return STATE["rejections"][key] > int(th.get(limit_name, default))


def do_evento(body, b, ctx):
    now = clock(b)
    idlote = tag(body, "idLote")
    tpamb = tag(body, "tpAmb") or "2"
    if throttled(b, "ev:" + ctx["cnpj"], now):
        block(b, "ev:" + ctx["cnpj"], now)
        return ('<retEnvEvento versao="1.00" xmlns="%s"><idLote>%s</idLote><tpAmb>%s</tpAmb><verAplic>FAKE-EVENTOS'
                '</verAplic><cOrgao>35</cOrgao><cStat>656</cStat><xMotivo>Rejeicao: Consumo Indevido</xMotivo>'
                '</retEnvEvento>' % (NS, idlote, tpamb))
    rets = []
    corgao = "35"
    for ev in re.findall(r"<evento\b.*?</evento>", body, re.S):
        inf = tag(ev, "infEvento")
        key, tp, seq = tag(inf, "chNFe"), tag(inf, "tpEvento"), tag(inf, "nSeqEvento")
        corgao = tag(inf, "cOrgao") or corgao
        c = int(b.get("events", {}).get(tp, 135))
        # A correction letter for a key this authority does not hold (never
        # received, or refused) is registered without being linked to it.
        if tp == "110110" and tp not in b.get("events", {}) and key not in STATE["authorised"]:
            c = 136
        # Every event about a key the authority denied (remembered with
        # "remember_denials") is refused: a denied invoice is never cancelled.
        if key in STATE.get("denied", {}) and tp not in b.get("events", {}):
            c = 205
        if (key, tp, seq) in STATE["events"] and not b.get("no_duplicity"):
            c = 573
        motivo = {135: "Evento registrado e vinculado a NF-e", 136: "Evento registrado, mas nao vinculado a NF-e",
                  155: "Cancelamento homologado fora de prazo", 205: "Rejeicao: NF-e esta denegada na base de dados da SEFAZ",
                  573: "Rejeicao: Duplicidade de evento",
                  596: "Rejeicao: Evento apresentado apos o prazo permitido para o evento: [6 meses]"
                  }.get(c, "Rejeicao")
        np = nprot(corgao) if c in (135, 136, 155) else ""
        if not np and rejected_too_often(b, ("ev", ctx["cnpj"], key, tp, seq, c), "event_rejections", 20):
            block(b, "ev:" + ctx["cnpj"], now)
        ret = ('<retEvento versao="1.00"><infEvento><tpAmb>%s</tpAmb><verAplic>FAKE-EVENTOS</verAplic>'
               '<cOrgao>%s</cOrgao><cStat>%d</cStat><xMotivo>%s</xMotivo><chNFe>%s</chNFe><tpEvento>%s</tpEvento>'
               '<xEvento>%s</xEvento><nSeqEvento>%s</nSeqEvento><dhRegEvento>%s</dhRegEvento>%s</infEvento>'
               '</retEvento>' % (tpamb, corgao, c, motivo, key, tp, EVENT_NAMES.get(tp, "Evento"), seq, dh(now),
                                 ("<nProt>%s</nProt>" % np) if np else ""))
        rets.append(ret)
        if c in (135, 136, 155):
            STATE["events"].add((key, tp, seq))
            proc = '<procEventoNFe versao="1.00">%s%s</procEventoNFe>' % (ev, ret)
            if tp in ("110111", "110112"):
                STATE["cancelled"][key] = proc
            else:
                STATE["key_events"].setdefault(key, []).append(proc)
    if b.get("events_reversed"):
        rets.reverse()
    return ('<retEnvEvento versao="1.00" xmlns="%s"><idLote>%s</idLote><tpAmb>%s</tpAmb><verAplic>FAKE-EVENTOS'
            '</verAplic><cOrgao>%s</cOrgao><cStat>128</cStat><xMotivo>Lote de Evento Processado</xMotivo>%s'
            '</retEnvEvento>' % (NS, idlote, tpamb, corgao, "".join(rets)))


def dist_document(nsu, cnpj, now):
    key = "35%s%s55001%09d1%08d" % (time.strftime("%y%m", time.gmtime(now)), cnpj[:14].rjust(14, "0"), nsu, nsu)
    key = key[:43]
    # check digit (modulo 11)
    total, weight = 0, 2
    for ch in reversed(key):
        total += int(ch) * weight
        weight = 2 if weight == 9 else weight + 1
    dv = 11 - total % 11
    key += str(0 if dv >= 10 else dv)
    doc = ('<resNFe xmlns="%s" versao="1.01"><chNFe>%s</chNFe><CNPJ>%s</CNPJ><xNome>FORNECEDOR %d LTDA</xNome>'
           '<IE>111222333444</IE><dhEmi>%s</dhEmi><tpNF>1</tpNF><vNF>%d.00</vNF><digVal>'
           'AAAAAAAAAAAAAAAAAAAAAAAAAAA=</digVal><dhRecbto>%s</dhRecbto><nProt>1352%011d</nProt><cSitNFe>1</cSitNFe>'
           '</resNFe>' % (NS, key, cnpj[:14].rjust(14, "0"), nsu, dh(now), 100 + nsu, dh(now), nsu))
    return key, doc


def do_distribuicao(body, b, ctx):
    now = clock(b)
    d = b.get("dist", {})
    c = int(d.get("cStat", 138))
    tpamb = tag(body, "tpAmb") or "2"
    head = ('<retDistDFeInt versao="1.01" xmlns="%s"><tpAmb>%s</tpAmb><verAplic>FAKE-AN</verAplic>' % (NS, tpamb))
    if c == 640:
        return head + ('<cStat>640</cStat><xMotivo>Rejeicao: CNPJ/CPF do interessado nao possui permissao para '
                       'consultar DF-e</xMotivo><dhResp>%s</dhResp></retDistDFeInt>' % dh(now))
    n = min(int(d.get("docs", 3)), 50)
    if c == 137:
        n = 0
    cnpj = tag(body, "CNPJ") or tag(body, "CPF") or "11222333000181"
    start = STATE["nsu"]
    docs = []
    for i in range(n):
        nsu = start + i + 1
        _, doc = dist_document(nsu, "99888777000161" if i % 2 else "55444333000122", now)
        z = base64.b64encode(gzip.compress(doc.encode("utf-8"))).decode()
        docs.append('<docZip NSU="%015d" schema="resNFe_v1.01.xsd">%s</docZip>' % (nsu, z))
    for schema, xml in d.get("extra_docs", []):
        nsu = start + len(docs) + 1
        z = base64.b64encode(gzip.compress(xml.encode("utf-8"))).decode()
        docs.append('<docZip NSU="%015d" schema="%s">%s</docZip>' % (nsu, schema, z))
    n = len(docs)
    STATE["nsu"] = start + n
    if n == 0:
        return head + ('<cStat>137</cStat><xMotivo>Nenhum documento localizado</xMotivo><dhResp>%s</dhResp>'
                       '<ultNSU>%015d</ultNSU><maxNSU>%015d</maxNSU></retDistDFeInt>'
                       % (dh(now), STATE["nsu"], STATE["nsu"]))
    return head + ('<cStat>138</cStat><xMotivo>Documento(s) localizado(s)</xMotivo><dhResp>%s</dhResp>'
                   '<ultNSU>%015d</ultNSU><maxNSU>%015d</maxNSU><loteDistDFeInt>%s</loteDistDFeInt>'
                   '</retDistDFeInt>' % (dh(now), STATE["nsu"], STATE["nsu"], "".join(docs)))


def do_csc(body, b, ctx):
    tpamb = tag(body, "tpAmb") or "2"
    ind = tag(body, "indOp") or "1"
    return ('<retAdmCscNFCe versao="1.00" xmlns="%s"><tpAmb>%s</tpAmb><indOp>%s</indOp><cStat>150</cStat>'
            '<xMotivo>Consulta realizada com sucesso</xMotivo><dadosCsc><idCsc>000001</idCsc>'
            '<codigoCsc>A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6Q7R8</codigoCsc></dadosCsc></retAdmCscNFCe>'
            % (NS, tpamb, ind))


def cancel_elsewhere(b):
    """Cancels the keys of the behaviour's "cancel_elsewhere" list that were
    authorised here and are not cancelled yet, with an event the fake signs
    itself (the client never sent it)."""
    for key in b.get("cancel_elsewhere", []):
        prot = STATE["authorised"].get(key)
        if prot is None or key in STATE["cancelled"]:
            continue
        now = clock(b)
        tpamb = tag(prot, "tpAmb") or "2"
        ident = "ID110111%s01" % key
        ev = ('<evento versao="1.00" xmlns="%s"><infEvento Id="%s"><cOrgao>%s</cOrgao><tpAmb>%s</tpAmb>'
              '<CNPJ>%s</CNPJ><chNFe>%s</chNFe><dhEvento>%s</dhEvento><tpEvento>110111</tpEvento>'
              '<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao="1.00"><descEvento>'
              'Cancelamento</descEvento><nProt>%s</nProt><xJust>Cancelamento feito pelo portal da SEFAZ'
              '</xJust></detEvento></infEvento></evento>'
              % (NS, ident, key[:2], tpamb, key[6:20], key, dh(now), tag(prot, "nProt")))
        ev = sign_element(ev, "evento", "infEvento", ident)
        ret = ('<retEvento versao="1.00"><infEvento><tpAmb>%s</tpAmb><verAplic>FAKE-EVENTOS</verAplic>'
               '<cOrgao>%s</cOrgao><cStat>135</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo>'
               '<chNFe>%s</chNFe><tpEvento>110111</tpEvento><xEvento>Cancelamento registrado</xEvento>'
               '<nSeqEvento>1</nSeqEvento><dhRegEvento>%s</dhRegEvento><nProt>%s</nProt></infEvento>'
               '</retEvento>' % (tpamb, key[:2], key, dh(now), nprot(key[:2])))
        STATE["events"].add((key, "110111", "1"))
        STATE["cancelled"][key] = '<procEventoNFe versao="1.00">%s%s</procEventoNFe>' % (ev, ret)


def hostile_reply(inner, hostile):
    """The processed answer as a hostile mode delivers it: "foreign" puts
    the reply element in a namespace that is not the NF-e's."""
    if hostile == "foreign":
        return inner.replace('xmlns="%s"' % NS, 'xmlns="urn:fora-da-nfe"', 1)
    return inner


HANDLERS = {"status": do_status, "autorizacao": do_autorizacao, "retautorizacao": do_retautorizacao,
            "consulta": do_consulta, "inutilizacao": do_inutilizacao, "cadastro": do_cadastro,
            "evento": do_evento, "distribuicao": do_distribuicao, "csc": do_csc}


# ---- HTTP ----------------------------------------------------------------------------------------

def log(entry):
    with open(LOG, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


class Padded:
    """A reply with N blanks between its two parts, never held whole: its
    head goes out at once and the blanks follow a piece at a time, only as
    fast as the client reads them."""

    PIECE = b" " * 65536

    def __init__(self, before, blanks, after):
        self.before, self.blanks, self.after = before, blanks, after

    def __len__(self):
        return len(self.before) + self.blanks + len(self.after)

    def write_to(self, wfile):
        wfile.write(self.before)
        left = self.blanks
        while left > 0:
            n = min(left, len(self.PIECE))
            wfile.write(self.PIECE[:n])
            left -= n
        wfile.write(self.after)


def write_state(b):
    """What the authority holds, for the tests to compare with (caller holds LOCK)."""
    lines = ["A %s %s" % (k, tag(p, "nProt")) for k, p in STATE["authorised"].items()]
    if b.get("in_process_hidden"):
        lines += ["P %s %s" % (k, in_process(k)) for k in STATE["authorised"] if in_process(k)]
    lines += ["C %s %s" % (k, tag(p.split("<retEvento", 1)[-1], "nProt")) for k, p in STATE["cancelled"].items()]
    lines += ["D %s %d" % (k, v[0]) for k, v in STATE.get("denied", {}).items()]
    for key, procs in STATE["key_events"].items():
        lines += ["E %s %s %s" % (key, tag(p, "tpEvento"), tag(p.split("<retEvento", 1)[-1], "nProt")) for p in procs]
    lines += ["I %s %s %s %s %s %s" % (f + (np,)) for f, np in STATE["inut_prot"].items()]
    path = LOG + ".state"
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in lines))
    os.replace(path + ".tmp", path)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 30

    def log_message(self, *args):
        pass

    def subject(self):
        cert = self.connection.getpeercert() if hasattr(self.connection, "getpeercert") else None
        if not cert:
            return ""
        return ",".join("%s=%s" % kv for rdn in cert.get("subject", ()) for kv in rdn)

    def send(self, status, data, ctype):
        self.send_response(status)
        if ctype:
            self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if isinstance(data, Padded):
            data.write_to(self.wfile)
        else:
            self.wfile.write(data)
        self.wfile.flush()

    def do_GET(self):
        svc = service_of(self.path)
        info = SERVICES.get(svc)
        log({"method": "GET", "path": self.path, "headers": [[k, v] for k, v in self.headers.items()],
             "body": "", "client": self.subject(), "service": svc, "status": 200 if info else 404})
        if not info or "wsdl" not in self.path.lower():
            self.send(404, b"", "text/plain")
            return
        w = ('<?xml version="1.0" encoding="utf-8"?><wsdl:definitions xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/" '
             'targetNamespace="%s%s"><wsdl:portType name="%sSoap12"><wsdl:operation name="%s"/></wsdl:portType>'
             '</wsdl:definitions>' % (WSDL, info[0], info[0], info[1]))
        self.send(200, w.encode(), "text/xml; charset=utf-8")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length > 8 * 1024 * 1024:
            self.send(413, b"", "text/plain")
            return
        raw = self.rfile.read(length) if length else b""
        body = raw.decode("utf-8", "replace")
        b = behaviour()
        svc = service_of(self.path)
        auth = authority_of(self.path)
        subject = self.subject()
        entry = {"method": "POST", "path": self.path, "headers": [[k, v] for k, v in self.headers.items()],
                 "body": raw.decode("latin-1"), "client": subject, "service": svc}
        status, data, ctype, hostile = self.answer(body, b, svc, auth, subject)
        entry["status"] = status
        entry["hostile"] = hostile
        with LOCK:
            log(entry)
            write_state(b)
            STATE["requests"] += 1
            os.makedirs(LOG + ".d", exist_ok=True)
            with open(os.path.join(LOG + ".d", "%04d-%s.xml" % (STATE["requests"], svc or "unknown")), "wb") as f:
                f.write(raw)
        if hostile == "delay":
            spec = self.hostile_spec(b, svc)
            time.sleep(float(spec.get("delay_s", 5)))
        if hostile == "lost":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if hostile == "close":
            self.send_response(200)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.send(status, data, ctype)

    def hostile_spec(self, b, svc):
        h = b.get("hostile", {})
        return h.get(svc) or h.get("*") or {}

    def answer(self, body, b, svc, auth, subject):
        soap12 = SOAP11 not in body[:600] or SOAP12 in body[:600]
        ctype_in = self.headers.get("Content-Type", "")
        ctype = "application/soap+xml; charset=utf-8" if soap12 else "text/xml; charset=utf-8"
        info = SERVICES.get(svc)
        with LOCK:
            finish_hidden_batches(b)
            spec = self.hostile_spec(b, svc)
            hostile = ""
            if spec:
                k = "%s:%s:%s" % (b.get("epoch", ""), svc, spec.get("mode", ""))
                used = STATE["hostile_used"].get(k, 0)
                seen = STATE["hostile_seen"].get(k, 0)
                STATE["hostile_seen"][k] = seen + 1
                if seen >= int(spec.get("skip", 0)) and used < int(spec.get("times", 1)):
                    STATE["hostile_used"][k] = used + 1
                    hostile = spec.get("mode", "")
            if hostile == "empty200":
                return 200, b"", ctype, hostile
            if hostile == "http400":
                return 400, b"", "", hostile
            if not info:
                return 404, fault(soap12, "Sender" if soap12 else "Client", "Unknown service").encode(), ctype, ""
            style = b.get("styles", {}).get(auth, DEFAULT_STYLES.get(auth, "lenient"))
            m = re.search(r'action\s*=\s*"?([^";]+)', ctype_in)
            action = (m.group(1) if m else "") or self.headers.get("SOAPAction", "").strip().strip('"')
            if style == "aspnet":
                if soap12 and not action:
                    return 500, fault(True, "Sender", "System.Web.Services.Protocols.SoapException: Unable to handle "
                                      "request without a valid action parameter. Please supply a valid soap action."
                                      ).encode(), ctype, ""
                if action and not re.search(r"/%s(ZIP)?$" % info[1], action):
                    code = "Sender" if soap12 else "Client"
                    return 500, fault(soap12, code, "Server did not recognize the value of HTTP Header SOAPAction: "
                                      "%s." % action).encode(), ctype, ""
            if style == "axis" and not soap12 and self.headers.get("SOAPAction") is None:
                return 500, fault(False, "Client.NoSOAPAction", "no SOAPAction header!").encode(), ctype, ""
            if not re.search(r"<(?:\w+:)?(%s[\s>]|nfeDadosMsgZip)" % info[2], body):
                return 500, fault(soap12, "Sender" if soap12 else "Client",
                                  "Element of another service: %s expected" % info[2]).encode(), ctype, ""
            zip_body = re.search(r"<(?:\w+:)?nfeDadosMsgZip[^>]*>\s*([A-Za-z0-9+/=\s]+?)\s*</", body)
            if zip_body:
                try:
                    body = gzip.decompress(base64.b64decode(zip_body.group(1))).decode("utf-8", "replace")
                except (ValueError, OSError):
                    return 500, fault(soap12, "Sender", "Invalid nfeDadosMsgZip").encode(), ctype, ""
            ctx = {"cnpj": cert_cnpj(subject)}
            if svc in b.get("cancel_elsewhere_before", [svc]):
                cancel_elsewhere(b)
            inner = hostile_reply(HANDLERS[svc](body, b, ctx), hostile)
            if b.get("reply_namespace"):
                inner = inner.replace('xmlns="%s"' % NS, 'xmlns="%s"' % b["reply_namespace"], 1)
            extra = int(b.get("reply_attributes", 0))
            if extra > 0:
                inner = re.sub(r"^(\s*<[^\s>/]+)", lambda m: m.group(1) + "".join(' a%x=""' % i for i in range(extra)),
                               inner, count=1)
            inner, envelope_ns = redress(inner, b.get("reply_form", ""))
        wrapped, header = result_element(svc, auth, inner, b.get("reply_form", ""))
        prefix = b.get("prefix", "soap")
        data = envelope(soap12, prefix, wrapped, header or bool(b.get("header")))
        if envelope_ns:
            data = data.replace("<%s:Envelope " % prefix, "<%s:Envelope %s " % (prefix, envelope_ns), 1)
        bodies = int(b.get("soap_bodies", 1))
        if bodies > 1:
            start = data.index("<%s:Body>" % prefix)
            end = data.index("</%s:Body>" % prefix) + len("</%s:Body>" % prefix)
            data = data[:end] + data[start:end] * (bodies - 1) + data[end:]
        data = data.encode("utf-8")
        pad = int(b.get("pad_bytes", 0))
        if pad > 0:
            at = data.rindex(("</%s:Body>" % prefix).encode())
            data = Padded(data[:at], pad, data[at:])
        return 200, data, ctype, hostile


def context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(CERT, KEY)
    ctx.verify_mode = ssl.CERT_REQUIRED
    ctx.load_verify_locations(CLIENT_CA)
    return ctx


def weak_dh_context():
    """A server context whose only key exchange is DHE over a 1024-bit group.

    The group is made once per run with openssl (DSA-style generation is
    quick); the server's own security level is lowered so that it accepts
    to use it."""
    params = os.path.join(os.path.dirname(os.path.abspath(LOG)), "dh1024.pem")
    if not os.path.exists(params):
        subprocess.run(["openssl", "dhparam", "-dsaparam", "-out", params, "1024"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    ctx = context()
    ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    ctx.set_ciphers("DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:@SECLEVEL=0")
    ctx.load_dh_params(params)
    return ctx


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    weak_ctx = None

    def get_request(self):
        sock, addr = self.socket.accept()
        sock.settimeout(30)
        # Headers and body leave in separate writes: without this the
        # client's delayed acknowledgement holds every reply for 40 ms.
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            ctx = self.ctx
            if behaviour().get("weak_dh"):
                if self.weak_ctx is None:
                    self.weak_ctx = weak_dh_context()
                ctx = self.weak_ctx
            return ctx.wrap_socket(sock, server_side=True), addr
        except (ssl.SSLError, OSError):
            sock.close()
            raise
        except Exception as e:  # the weak group could not be made: refuse this connection only
            sock.close()
            raise OSError(str(e)) from e

    def handle_error(self, request, client_address):
        pass


def main():
    srv = Server(("127.0.0.1", PORT), Handler)
    srv.ctx = context()
    with LOCK:
        write_state(behaviour())
    print("READY %d" % srv.server_address[1], flush=True)
    srv.serve_forever()


if __name__ == "__main__":
    main()
