#!/usr/bin/python3
"""The NF-e services table (dfe_core/data/VrelNFeServicos.ini): its layout,
its generation from the published endpoint lists, and its structure check.

  services_table.py generate ENDPOINTS_DIR OUTPUT.ini
      Writes the table: sections, keys and versions as in LAYOUT below, the
      addresses taken from the published lists in ENDPOINTS_DIR (current
      4.00 lists, the last published 3.10 lists under historical/, the
      authorising-authority map and the NFC-e consumer addresses). A key the
      lists cannot fill is written with an empty value.

  services_table.py check TABLE.ini
      Exits 0 when the table has exactly the sections of LAYOUT, in order
      ("_P" before "_H", the NF-e banner before the NF-e sections, the NFC-e
      banner before the NFC-e sections), each with exactly its "Usar",
      "SoapAction" and service keys with their versions; prints every
      difference and exits 1 otherwise. Values are not compared, except that
      the namespace and action sections must hold their derived values.
"""
import json
import os
import re
import sys
import xml.etree.ElementTree as ET

NS = "http://www.portalfiscal.inf.br/nfe"
BANNER_NFE = ";;;;;;;;;;;;;; ENDERECOS DA NFe ;;;;;;;;;;;;;;;;"
BANNER_NFCE = ";;;;;;;;;;;;;; ENDERECOS DA NFCe ;;;;;;;;;;;;;;;;"

# Service keys per kind of section: "Name v1 v2 ..." ("-" = unversioned key).
K_AM = "NfeStatusServico 2.00 3.10 4.00; NfeAutorizacao 3.10 4.00; NfeRetAutorizacao 3.10 4.00; NfeRecepcao 2.00; NfeRetRecepcao 2.00; NfeConsultaProtocolo 2.00 3.10 4.00; NfeInutilizacao 2.00 3.10 4.00; NfeConsultaCadastro 2.00 3.10; RecepcaoEvento 1.00 4.00"
K_BA = "NfeStatusServico 2.00 3.10 4.00; NfeAutorizacao 3.10 4.00; NfeRetAutorizacao 3.10 4.00; NfeRecepcao 2.00; NfeRetRecepcao 2.00; NfeConsultaProtocolo 2.00 3.10 4.00; NfeInutilizacao 2.00 3.10 4.00; NfeConsultaCadastro 2.00 4.00; RecepcaoEvento 1.00 4.00"
K_GO = "NfeStatusServico 2.00 3.10 4.00; NfeAutorizacao 3.10 4.00; NfeRetAutorizacao 3.10 4.00; NfeRecepcao 2.00; NfeRetRecepcao 2.00; NfeConsultaProtocolo 2.00 3.10 4.00; NfeInutilizacao 2.00 3.10 4.00; NfeConsultaCadastro 2.00 3.10 4.00; RecepcaoEvento 1.00 4.00"
K_MG = "NfeStatusServico 2.00 4.00; NfeAutorizacao 3.10 4.00; NfeRetAutorizacao 3.10 4.00; NfeRecepcao 2.00; NfeRetRecepcao 2.00; NfeConsultaProtocolo 2.00 4.00; NfeInutilizacao 2.00 4.00; NfeConsultaCadastro 2.00 4.00; RecepcaoEvento 1.00 4.00"
K_MS = K_BA
K_PE_H = "NfeStatusServico 2.00 3.10 4.00; NfeAutorizacao 3.10 4.00; NfeRetAutorizacao 3.10 4.00; NfeRecepcao 2.00; NfeRetRecepcao 2.00; NfeConsultaProtocolo 2.00 3.10 4.00; NfeInutilizacao 2.00 3.10 4.00; NfeConsultaCadastro 4.00; RecepcaoEvento 1.00 4.00"
K_PR = "NfeStatusServico 3.10 4.00; NfeAutorizacao 3.10 4.00; NfeRetAutorizacao 3.10 4.00; NfeConsultaProtocolo 3.10 4.00; NfeInutilizacao 3.10 4.00; NfeConsultaCadastro 2.00 4.00; RecepcaoEvento 1.00 4.00"
K_RS = "NfeStatusServico 2.00 3.10 4.00; NfeAutorizacao 3.10 4.00; NfeRetAutorizacao 3.10 4.00; NfeConsultaProtocolo 2.00 3.10 4.00; NfeInutilizacao 2.00 3.10 4.00; NfeConsultaCadastro 2.00 4.00; RecepcaoEvento 1.00 4.00"
K_SVAN = "NfeStatusServico 2.00 3.10 4.00; NfeAutorizacao 3.10 4.00; NfeRetAutorizacao 3.10 4.00; NfeRecepcao 2.00; NfeRetRecepcao 2.00; NfeConsultaProtocolo 2.00 3.10 4.00; NfeInutilizacao 2.00 3.10 4.00; RecepcaoEvento 1.00 4.00; NfeDownloadNF 1.00"
K_SVCAN = "NfeStatusServico 2.00 3.10 4.00; NfeAutorizacao 3.10 4.00; NfeRetAutorizacao 3.10 4.00; NfeRecepcao 2.00; NfeRetRecepcao 2.00; NfeConsultaProtocolo 2.00 3.10 4.00; RecepcaoEvento 1.00 4.00"
K_SVCRS = "NfeStatusServico 3.10 4.00; NfeAutorizacao 3.10 4.00; NfeRetAutorizacao 3.10 4.00; NfeConsultaProtocolo 3.10 4.00; NfeInutilizacao 3.10 4.00; RecepcaoEvento 1.00 4.00"
K_SVCRS_H = "NfeStatusServico 3.10 4.00; NfeAutorizacao 3.10 4.00; NfeRetAutorizacao 3.10 4.00; NfeConsultaProtocolo 3.10 4.00; NfeInutilizacao 3.10; RecepcaoEvento 1.00 4.00"
K_AN = "RecepcaoEvento 1.00 4.00; NFeDistribuicaoDFe 1.01"
C_SVRS = "URL-QRCode -; URL-ConsultaNFCe - 2.00"
C_AM = "NfeStatusServico 3.10 4.00; NfeAutorizacao 3.10 4.00; NfeRetAutorizacao 3.10 4.00; NfeRecepcao 3.10; NfeRetRecepcao 3.10; NfeConsultaProtocolo 3.10 4.00; NfeInutilizacao 3.10 4.00; RecepcaoEvento 1.00 4.00; AdministrarCSCNFCe 1.00; URL-QRCode -; URL-ConsultaNFCe - 2.00"
C_BA = "URL-QRCode - 1.00; URL-ConsultaNFCe - 1.00 2.00"
C_MS = "NfeStatusServico 3.10 4.00; NfeAutorizacao 3.10 4.00; NfeRetAutorizacao 3.10 4.00; NfeConsultaProtocolo 3.10 4.00; NfeInutilizacao 3.10 4.00; NfeConsultaCadastro 3.10 4.00; RecepcaoEvento 1.00 4.00; URL-QRCode -; URL-ConsultaNFCe - 2.00"
C_GO = "NfeStatusServico 2.00 3.10 4.00; NfeAutorizacao 3.10 4.00; NfeRetAutorizacao 3.10 4.00; NfeRecepcao 2.00; NfeRetRecepcao 2.00; NfeConsultaProtocolo 2.00 3.10 4.00; NfeInutilizacao 2.00 3.10 4.00; NfeConsultaCadastro 2.00 3.10 4.00; RecepcaoEvento 1.00 4.00; AdministrarCSCNFCe 1.00; URL-QRCode -; URL-ConsultaNFCe - 1.00 2.00"
C_MG = "NfeStatusServico 4.00; NfeAutorizacao 4.00; NfeRetAutorizacao 4.00; NfeConsultaProtocolo 4.00; NfeInutilizacao 4.00; NfeConsultaCadastro 4.00; RecepcaoEvento 4.00; URL-QRCode 2.00; URL-ConsultaNFCe 2.00"
C_MT = "NfeStatusServico 3.10 4.00; NfeAutorizacao 3.10 4.00; NfeRetAutorizacao 3.10 4.00; NfeConsultaProtocolo 3.10 4.00; NfeInutilizacao 3.10 4.00; RecepcaoEvento 1.00 4.00; URL-QRCode -; URL-ConsultaNFCe - 2.00"
C_PI = "URL-QRCode - 2.00; URL-ConsultaNFCe - 2.00"
C_PR = "NfeStatusServico 3.10 4.00; NfeAutorizacao 3.10 4.00; NfeRetAutorizacao 3.10 4.00; NfeConsultaProtocolo 3.10 4.00; NfeInutilizacao 3.10 4.00; NfeConsultaCadastro 4.00; RecepcaoEvento 1.00 4.00; URL-QRCode - 1.00 2.00; URL-ConsultaNFCe - 1.00 2.00"
C_SP = "NfeStatusServico 3.10 4.00; NfeAutorizacao 3.10 4.00; NfeRetAutorizacao 3.10 4.00; NfeConsultaProtocolo 3.10 4.00; NfeInutilizacao 3.10 4.00; NfeConsultaCadastro 3.10; RecepcaoEvento 1.00 4.00; EventoEPEC 1.00; URL-QRCode - 1.00; URL-ConsultaNFCe - 1.00"
V4 = "NfeStatusServico 4.00; NfeAutorizacao 4.00; NfeRetAutorizacao 4.00; NfeConsultaProtocolo 4.00; NfeInutilizacao 4.00; RecepcaoEvento 4.00; CadConsultaCadastro 4.00"

SVRS_STATES_NFE = "AC AL AP CE DF ES PA PB PI RJ RN RO RR SC SE TO".split()
# CE authorises its NFC-e through SVRS (the published authorisers' map).
SVRS_STATES_NFCE = "AC AL AP CE DF ES MA PA PB PE RJ RN RO RR SC SE".split()


def nfe_layout():
    """(state, usar, keys, extra) per NF-e authority, in table order."""
    own = {"AM": K_AM, "BA": K_BA, "GO": K_GO, "MS": K_MS, "MT": None, "PE": None, "PR": K_PR,
           "RS": K_RS, "SP": K_MS, "MG": None}
    out = []
    for st in "AC AL AM AP BA CE DF ES GO MA MG MS MT PA PB PE PI PR RJ RN RO RR RS SC SE SP TO".split():
        for env in "PH":
            sec = f"NFe_{st}_{env}"
            if st in SVRS_STATES_NFE:
                out.append((sec, f"NFe_SVRS_{env}", "", None))
            elif st == "MA":
                out.append((sec, f"NFe_SVAN_{env}",
                            "NfeConsultaCadastro 2.00" if env == "P" else "NfeConsultaCadastro 2.0", None))
            elif st == "MG":
                out.append((sec, None, K_MG if env == "P" else K_GO, None))
            elif st == "MT":
                out.append((sec, None, K_MS if env == "P" else K_MG, None))
            elif st == "PE":
                out.append((sec, None, K_GO if env == "P" else K_PE_H, None))
            elif st == "BA":
                out.append((sec, None, own[st], "SOAP_V4_BA"))
            else:
                out.append((sec, None, own[st], None))
    for st, keys in (("AN", K_AN), ("SVAN", K_SVAN), ("SVC-AN", K_SVCAN), ("SVC-RS", None), ("SVRS", K_RS)):
        for env in "PH":
            k = keys if keys is not None else (K_SVCRS if env == "P" else K_SVCRS_H)
            out.append((f"NFe_{st}_{env}", None, k, None))
    return out


def nfce_layout():
    own = {"AM": C_AM, "GO": C_GO, "MG": C_MG, "MS": C_MS, "MT": C_MT, "PR": C_PR, "RS": C_MT,
           "SP": C_SP}
    out = []
    for st in "AC AL AM AP BA CE DF ES GO MA MG MS MT PA PB PE PI PR RJ RN RO RR RS SC SE SP TO".split():
        for env in "PH":
            sec = f"NFCe_{st}_{env}"
            if st in SVRS_STATES_NFCE:
                out.append((sec, f"NFCe_SVRS_{env}", C_SVRS, None))
            elif st == "BA":
                out.append((sec, f"NFCe_SVRS_{env}", C_BA, None))
            elif st in ("PI", "TO"):
                out.append((sec, f"NFCe_SVRS_{env}", C_PI, None))
            else:
                out.append((sec, None, own[st], None))
    for st, keys in (("SVAN", ""), ("SVRS", K_SVCRS)):
        for env in "PH":
            out.append((f"NFCe_{st}_{env}", None, keys, None))
    return out


NAMESPACE_SECTIONS = ["WSDL_V4", "SOAP_V4", "WSDL_V4_SP", "SOAP_V4_SP", "SOAP_V4_BA"]
# key: (WSDL_V4 name, WSDL_V4_SP name, action SOAP_V4, action SOAP_V4_SP, action SOAP_V4_BA)
NAMESPACE_VALUES = {
    "NfeStatusServico_4.00": ("NFeStatusServico4", "NfeStatusServico4", "nfeStatusServicoNF", "nfeStatusServicoNF", "nfeStatusServicoNF"),
    "NfeAutorizacao_4.00": ("NFeAutorizacao4", "NfeAutorizacao4", "nfeAutorizacaoLote", "nfeAutorizacaoLote", "nfeAutorizacaoLote"),
    "NfeRetAutorizacao_4.00": ("NFeRetAutorizacao4", "NfeRetAutorizacao4", "nfeRetAutorizacaoLote", "nfeRetAutorizacaoLote", "nfeRetAutorizacaoLote"),
    "NfeConsultaProtocolo_4.00": ("NFeConsultaProtocolo4", "NfeConsulta4", "nfeConsultaNF", "nfeConsultaNF", "nfeConsultaNF"),
    "NfeInutilizacao_4.00": ("NFeInutilizacao4", "NfeInutilizacao4", "nfeInutilizacaoNF", "nfeInutilizacaoNF", "nfeInutilizacaoNF"),
    "RecepcaoEvento_4.00": ("NFeRecepcaoEvento4", "RecepcaoEvento4", "nfeRecepcaoEvento", "nfeRecepcaoEventoNF", "nfeRecepcaoEventoNF"),
    "CadConsultaCadastro_4.00": ("CadConsultaCadastro4", "CadConsultaCadastro4", "consultaCadastro", "consultaCadastro", "consultaCadastro"),
}


def namespace_value(section, key):
    w4, wsp, a4, asp, aba = NAMESPACE_VALUES[key]
    base = NS + "/wsdl/"
    if section == "WSDL_V4":
        return base + w4
    if section == "SOAP_V4":
        return base + w4 + "/" + a4
    if section == "WSDL_V4_SP":
        return base + wsp
    if section == "SOAP_V4_SP":
        return base + wsp + "/" + asp
    # SOAP_V4_BA: the WSDL_V4 name, but the protocol query's base is NFeConsulta4.
    name = "NFeConsulta4" if key == "NfeConsultaProtocolo_4.00" else w4
    return base + name + "/" + aba


def parse_keys(text):
    """[(name, version or None)] in order."""
    out = []
    for part in filter(None, (p.strip() for p in text.split(";"))):
        name, *vers = part.split()
        for v in vers:
            out.append((name, None if v == "-" else v))
    return out


def key_name(name, ver):
    return name if ver is None else f"{name}_{ver}"


def layout():
    """[(section, usar, soapaction, [(name, version)])] in table order."""
    out = []
    for sec, usar, keys, soap in nfe_layout() + nfce_layout():
        out.append((sec, usar, soap, parse_keys(keys)))
    for sec in NAMESPACE_SECTIONS:
        out.append((sec, None, None, parse_keys(V4)))
    return out


# ---- generation ---------------------------------------------------------------------------

ALIAS = {"SVC-AN": "SVCAN", "SVC-RS": "SVCRS"}
ENV = {"P": "producao", "H": "homologacao"}
CURRENT = {"NfeStatusServico", "NfeAutorizacao", "NfeRetAutorizacao", "NfeConsultaProtocolo", "NfeInutilizacao",
           "RecepcaoEvento"}


def load_list(path):
    d = {}
    for uf in ET.parse(path).getroot().findall("UF"):
        sigla = uf.findtext("sigla")
        for env in uf:
            if env.tag == "sigla":
                continue
            for svc in env:
                d.setdefault((sigla, env.tag), {}).setdefault(svc.tag, []).append(
                    (svc.get("version"), (svc.text or "").strip()))
    return d


def url_of(d, sigla, env, tag, ver=None):
    for v, u in d.get((sigla, env), {}).get(tag, []):
        if u and (ver is None or abs(float(v) - float(ver)) < 1e-9):
            return u
    return ""


class Sources:
    def __init__(self, folder):
        j = lambda *p: os.path.join(folder, *p)
        self.cur = {"NFe": load_list(j("wsnfe_4.00_mod55.xml")), "NFCe": load_list(j("wsnfe_4.00_mod65.xml"))}
        self.hist = {"NFe": load_list(j("historical", "wsnfe_3.10_mod55.xml")),
                     "NFCe": load_list(j("historical", "wsnfe_3.10_mod65.xml"))}
        with open(j("uri_consulta_nfce.json"), encoding="utf-8") as f:
            self.consulta = json.load(f)

    def value(self, model, state, envc, name, ver):
        sigla = ALIAS.get(state, state)
        env = ENV[envc]
        cur = self.cur[model]
        hist = self.hist[model]
        low = name.lower()
        if low == "url-qrcode":
            if ver in (None, "2.00"):
                return url_of(cur, sigla, env, "NfeConsultaQR")
            return url_of(hist, sigla, env, "NfeConsultaQR", "100")
        if low == "url-consultanfce":
            if ver == "2.00":
                # Host and path only, as the consumer address is printed.
                v = self.consulta.get("1" if envc == "P" else "2", {}).get(sigla, "")
                return re.sub(r"^https?://", "", v)
            return ""
        if ver == "4.00" and name in CURRENT:
            return url_of(cur, sigla, env, name)
        if ver == "4.00" and name == "NfeConsultaCadastro":
            # The registry query is one service for both models; NFC-e MG has none.
            if model == "NFCe" and sigla == "MG":
                return ""
            return url_of(self.cur["NFe"], sigla, env, "NfeConsultaCadastro")
        if name == "NFeDistribuicaoDFe":
            return url_of(cur, sigla, env, "NfeDistribuicaoDFe")
        if name == "AdministrarCSCNFCe":
            return url_of(cur, sigla, env, "CscNFCe")
        if name == "EventoEPEC":
            return url_of(cur, sigla, env, "RecepcaoEPEC")
        if ver is None:
            return ""
        return url_of(hist, sigla, env, name, ver)


HEADER = [
    "; Services table of the NF-e component: the address of every web service",
    "; of the tax authorities per model, state (or shared authority),",
    "; environment (P = production, H = homologation), service and layout version.",
    "; The addresses come from the published endpoint lists of the authorities",
    "; (the current 4.00 lists and, for older versions, the last published 3.10",
    "; lists); a key with an empty value has no published address.",
    "; A copy of this file named VrelNFeServicos.ini beside the program replaces",
    "; the table compiled into it.",
]


def generate(folder, output):
    src = Sources(folder)
    lines = list(HEADER) + [""]
    for sec, usar, soap, keys in layout():
        if sec == "NFe_AC_P":
            lines.append(BANNER_NFE)
            lines.append("")
        if sec == "NFCe_AC_P":
            lines.append(BANNER_NFCE)
            lines.append("")
        lines.append(f"[{sec}]")
        if usar:
            lines.append(f"Usar={usar}")
        if soap:
            lines.append(f"SoapAction={soap}")
        if sec in NAMESPACE_SECTIONS:
            for name, ver in keys:
                k = key_name(name, ver)
                lines.append(f"{k}={namespace_value(sec, k)}")
        else:
            model, rest = sec.split("_", 1)
            state, envc = rest.rsplit("_", 1)
            for name, ver in keys:
                lines.append(f"{key_name(name, ver)}={src.value(model, state, envc, name, ver)}")
        lines.append("")
    data = "\r\n".join(lines).encode("ascii")
    tmp = output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, output)


# ---- check -------------------------------------------------------------------------------------

def read_table(path):
    """[(section, [(key, value)])] and the comment lines with their positions."""
    with open(path, "rb") as f:
        raw = f.read()
    problems = []
    try:
        text = raw.decode("ascii")
    except UnicodeDecodeError:
        problems.append("the table is not ASCII")
        text = raw.decode("latin-1")
    if "\n" in text.replace("\r\n", ""):
        problems.append("line ends are not CR LF")
    sections = []
    order = []  # ("banner", text) / ("section", name)
    for line in text.replace("\r\n", "\n").split("\n"):
        s = line.strip()
        if not s:
            continue
        if s.startswith(";"):
            if s in (BANNER_NFE, BANNER_NFCE):
                order.append(("banner", s))
            continue
        if s.startswith("[") and s.endswith("]"):
            sections.append((s[1:-1], []))
            order.append(("section", s[1:-1]))
            continue
        if "=" not in s or not sections:
            problems.append(f"stray line: {s}")
            continue
        k, v = s.split("=", 1)
        sections[-1][1].append((k.strip(), v.strip()))
    return sections, order, problems


def check(path):
    sections, order, problems = read_table(path)
    want = layout()
    names = [s for s, _ in sections]
    want_names = [w[0] for w in want]
    if len(names) != len(want_names):
        problems.append(f"{len(names)} sections, expected {len(want_names)}")
    if names != want_names:
        for i, (a, b) in enumerate(zip(names, want_names)):
            if a != b:
                problems.append(f"section {i + 1} is [{a}], expected [{b}]")
                break
    # Banners right before the first NF-e and the first NFC-e section.
    expected_order = []
    for sec in want_names:
        if sec == "NFe_AC_P":
            expected_order.append(("banner", BANNER_NFE))
        if sec == "NFCe_AC_P":
            expected_order.append(("banner", BANNER_NFCE))
        expected_order.append(("section", sec))
    if order != expected_order and names == want_names:
        problems.append("the banner lines are missing or out of place")
    # "_P" before "_H" of every authority.
    seen = {}
    for i, n in enumerate(names):
        m = re.match(r"(.*)_([PH])$", n)
        if m:
            seen.setdefault(m.group(1), {})[m.group(2)] = i
    for base, pos in seen.items():
        if "P" in pos and "H" in pos and pos["P"] > pos["H"]:
            problems.append(f"{base}_H comes before {base}_P")
    got = dict(sections)
    for sec, usar, soap, keys in want:
        if sec not in got:
            continue
        entries = got[sec]
        lower = [k.lower() for k, _ in entries]
        if len(set(lower)) != len(lower):
            problems.append(f"[{sec}] repeats a key")
        d = {k.lower(): v for k, v in entries}
        exp = {key_name(n, v).lower() for n, v in keys}
        if usar:
            exp.add("usar")
        if soap:
            exp.add("soapaction")
        have = set(d)
        for k in sorted(exp - have):
            problems.append(f"[{sec}] lacks {k}")
        for k in sorted(have - exp):
            problems.append(f"[{sec}] has unexpected {k}")
        if usar and d.get("usar") != usar:
            problems.append(f"[{sec}] Usar={d.get('usar')}, expected {usar}")
        if soap and d.get("soapaction") != soap:
            problems.append(f"[{sec}] SoapAction={d.get('soapaction')}, expected {soap}")
        if sec in NAMESPACE_SECTIONS:
            for n, v in keys:
                k = key_name(n, v)
                if d.get(k.lower()) != namespace_value(sec, k):
                    problems.append(f"[{sec}] {k}={d.get(k.lower())}, expected {namespace_value(sec, k)}")
    for p in problems:
        print(p)
    if not problems:
        print(f"{path}: {len(names)} sections, structure as expected")
    return 0 if not problems else 1


def main(argv):
    if len(argv) == 4 and argv[1] == "generate":
        generate(argv[2], argv[3])
        return 0
    if len(argv) == 3 and argv[1] == "check":
        return check(argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
