#!/usr/bin/python3
"""Prints the values of an NF-e document as path=value lines, one per field.

An extraction independent of the library's reader: the document is parsed by
xml.etree and every element present in the groups of interest is printed
under a path named after the layout's tags (ide.cUF, det[3].prod.vProd,
det[3].imposto.ICMS.vBC, dup[2].dVenc ...). Values are canonical so that the
test can compare them with the in-memory model:
  - texts are stripped of surrounding white space;
  - integers are printed as decimal numbers;
  - decimal values are rounded half away from zero to four places (the
    model's fixed point) and printed without trailing zeros; unit prices and
    the sugar-cane totals (doubles in the model) to ten places;
  - dates as yyyy-mm-dd and date-times as yyyy-mm-ddThh:nn:ss (the wall-clock
    time as written, without applying the offset);
  - codes as they stand in the document;
  - a backslash, CR and LF inside a value are written \\, \r and \n.
Only elements present in the document are printed, plus the few values the
reading rules fill in for absent ones (country of the addresses, the recipient
indicator without a recipient, the IPI situation without a sub-group).
"""

import sys
import xml.etree.ElementTree as ET
from decimal import Decimal, ROUND_HALF_UP, InvalidOperation

# Kinds of the fields that are not plain texts.
INT, DEC4, DEC10, DATE, DATETIME, TIME, CODE = range(7)

IDE = {
    'cUF': INT, 'cNF': INT, 'mod': INT, 'serie': INT, 'nNF': INT, 'dhEmi': DATETIME,
    'dhSaiEnt': DATETIME, 'dEmi': DATE, 'dSaiEnt': DATE, 'hSaiEnt': TIME, 'cMunFG': INT, 'cDV': INT,
    'dhCont': DATETIME, 'indPag': CODE, 'tpNF': CODE, 'idDest': CODE, 'tpImp': CODE, 'tpEmis': CODE,
    'tpAmb': CODE, 'finNFe': CODE, 'indFinal': CODE, 'indPres': CODE, 'indIntermed': CODE,
    'procEmi': CODE,
}
ENDER = {'cMun': INT, 'CEP': INT, 'cPais': INT}
PLACE = {'cMun': INT, 'CEP': INT, 'cPais': INT}
PROD = {
    'qCom': DEC4, 'vUnCom': DEC10, 'vProd': DEC4, 'qTrib': DEC4, 'vUnTrib': DEC10, 'vFrete': DEC4,
    'vSeg': DEC4, 'vDesc': DEC4, 'vOutro': DEC4, 'indTot': CODE, 'indEscala': CODE,
}
PROD_LISTS = {'NVE', 'DI', 'detExport', 'rastro', 'veicProd', 'med', 'arma', 'comb'}
ICMS_CODES = {'orig', 'CST', 'CSOSN', 'modBC', 'modBCST', 'motDesICMS', 'motDesICMSST', 'motRedAdRem'}
TOTAL_DATES = {'dCompet': DATE}


def local(tag):
    return tag.split('}', 1)[-1]


def child(element, name):
    if element is None:
        return None
    for c in element:
        if local(c.tag) == name:
            return c
    return None


def children(element, name):
    if element is None:
        return []
    return [c for c in element if local(c.tag) == name]


def find_path(element, *names):
    for name in names:
        element = child(element, name)
        if element is None:
            return None
    return element


def descendant(element, name):
    if element is None:
        return None
    for e in element.iter():
        if local(e.tag) == name:
            return e
    return None


def text(element):
    return (element.text or '').strip() if element is not None else ''


def decimal(value, places):
    try:
        d = Decimal(value)
    except InvalidOperation:
        return '0'
    q = d.quantize(Decimal(1).scaleb(-places), rounding=ROUND_HALF_UP)
    s = format(q, 'f')
    if '.' in s:
        s = s.rstrip('0').rstrip('.')
    return '0' if s in ('-0', '') else s


def canonical(value, kind):
    if kind == INT:
        digits = ''.join(ch for ch in value if ch.isdigit())
        return str(int(digits)) if digits else '0'
    if kind == DEC4:
        return decimal(value, 4)
    if kind == DEC10:
        return decimal(value, 10)
    if kind == DATE:
        return value[:10]
    if kind == DATETIME:
        return value[:19]
    if kind == TIME:
        return value[:8]
    return value


class Printer:
    def __init__(self):
        self.lines = []

    def put(self, path, value):
        # One line per field: line breaks inside a value are escaped.
        value = value.replace('\\', '\\\\').replace('\r', '\\r').replace('\n', '\\n')
        self.lines.append('%s=%s' % (path, value))

    def leaves(self, prefix, element, kinds=None, default_kind=None, skip=()):
        """Prints every child element of `element` that has no children."""
        kinds = kinds or {}
        for c in element:
            name = local(c.tag)
            if name in skip or len(c):
                continue
            kind = kinds.get(name, default_kind)
            self.put('%s.%s' % (prefix, name), canonical(text(c), kind))


def dump(root):
    p = Printer()
    inf = descendant(root, 'infNFe')
    if inf is None:
        return p.lines
    p.put('infNFe.Id', inf.get('Id', ''))
    p.put('infNFe.versao', decimal(inf.get('versao', '0'), 4))

    ide = child(inf, 'ide')
    tpNF = '1'
    if ide is not None:
        p.leaves('ide', ide, IDE)
        cnf = child(ide, 'cNF')
        if cnf is not None and canonical(text(cnf), INT) == '0':
            p.put('ide.cNF', '-2')
        tpNF = text(child(ide, 'tpNF'))
        for k, ref in enumerate(children(ide, 'NFref'), 1):
            dump_nfref(p, 'ide.NFref[%d]' % k, ref)

    emit = child(inf, 'emit')
    if emit is not None:
        p.leaves('emit', emit, {'CRT': CODE})
        dump_address(p, 'emit.enderEmit', child(emit, 'enderEmit'))
    avulsa = child(inf, 'avulsa')
    if avulsa is not None:
        p.leaves('avulsa', avulsa, {'dEmi': DATE, 'dPag': DATE, 'vDAR': DEC4})
    dest = child(inf, 'dest')
    if dest is not None:
        p.leaves('dest', dest, {'indIEDest': CODE})
        dump_address(p, 'dest.enderDest', child(dest, 'enderDest'))
    else:
        p.put('dest.indIEDest', '9')
    for name in ('retirada', 'entrega'):
        place = child(inf, name)
        if place is not None:
            p.leaves(name, place, PLACE)
    for k, aut in enumerate(children(inf, 'autXML'), 1):
        p.leaves('autXML[%d]' % k, aut)

    for k, det in enumerate(children(inf, 'det'), 1):
        dump_det(p, 'det[%d]' % k, det, tpNF)

    dump_total(p, child(inf, 'total'))
    dump_transp(p, child(inf, 'transp'))
    dump_cobr(p, child(inf, 'cobr'))
    dump_pag(p, inf)
    for name in ('infIntermed', 'exporta', 'compra', 'infRespTec'):
        group = child(inf, name)
        if group is not None:
            p.leaves(name, group, {'idCSRT': INT})
    dump_infadic(p, child(inf, 'infAdic'))
    dump_cana(p, child(inf, 'cana'))

    supl = descendant(root, 'infNFeSupl')
    if supl is not None:
        p.leaves('infNFeSupl', supl)
    signature = descendant(root, 'Signature')
    if signature is not None:
        reference = descendant(signature, 'Reference')
        p.put('Signature.URI', reference.get('URI', '') if reference is not None else '')
        for name in ('DigestValue', 'SignatureValue', 'X509Certificate'):
            p.put('Signature.' + name, text(descendant(signature, name)))
    prot = descendant(root, 'infProt')
    if prot is not None:
        p.leaves('protNFe', prot, {'dhRecbto': DATETIME, 'cStat': INT, 'cMsg': INT, 'tpAmb': CODE})
    return p.lines


def dump_address(p, prefix, ender):
    if ender is None:
        return
    p.leaves(prefix, ender, ENDER)
    if child(ender, 'cPais') is None or canonical(text(child(ender, 'cPais')), INT) == '0':
        p.put(prefix + '.cPais', '1058')
    if text(child(ender, 'xPais')) == '':
        p.put(prefix + '.xPais', 'BRASIL')


def dump_nfref(p, prefix, ref):
    for name in ('refNFe', 'refNFeSig', 'refCTe'):
        if child(ref, name) is not None:
            p.put('%s.%s' % (prefix, name), text(child(ref, name)))
    for name in ('refNF', 'refNFP', 'refECF'):
        group = child(ref, name)
        if group is not None:
            kinds = {'cUF': INT, 'mod': CODE if name == 'refECF' else INT, 'serie': INT, 'nNF': INT}
            p.leaves('%s.%s' % (prefix, name), group, kinds)


def dump_det(p, prefix, det, tpNF):
    p.put(prefix + '.nItem', canonical(det.get('nItem', ''), INT))
    if child(det, 'infAdProd') is not None:
        p.put(prefix + '.infAdProd', text(child(det, 'infAdProd')))
    prod = child(det, 'prod')
    if prod is not None:
        p.leaves(prefix + '.prod', prod, PROD, skip=PROD_LISTS)
        dump_prod_lists(p, prefix + '.prod', prod)
    imposto = child(det, 'imposto')
    if imposto is not None:
        dump_imposto(p, prefix + '.imposto', imposto, tpNF)
    devol = child(det, 'impostoDevol')
    if devol is not None:
        p.put(prefix + '.pDevol', decimal(text(child(devol, 'pDevol')), 4))
        ipi = child(devol, 'IPI')
        if ipi is not None:
            p.put(prefix + '.vIPIDevol', decimal(text(child(ipi, 'vIPIDevol')), 4))
    obs = child(det, 'obsItem')
    if obs is not None:
        for name in ('obsCont', 'obsFisco'):
            group = child(obs, name)
            if group is not None:
                p.put('%s.%s.xCampo' % (prefix, name), group.get('xCampo', ''))
                p.put('%s.%s.xTexto' % (prefix, name), text(child(group, 'xTexto')))


def dump_prod_lists(p, prefix, prod):
    for k, nve in enumerate(children(prod, 'NVE'), 1):
        p.put('%s.NVE[%d]' % (prefix, k), text(nve))
    for k, di in enumerate(children(prod, 'DI'), 1):
        di_prefix = '%s.DI[%d]' % (prefix, k)
        p.leaves(di_prefix, di, {'dDI': DATE, 'dDesemb': DATE, 'tpViaTransp': CODE, 'vAFRMM': DEC4,
                                 'tpIntermedio': CODE})
        for j, adi in enumerate(children(di, 'adi'), 1):
            p.leaves('%s.adi[%d]' % (di_prefix, j), adi, {'nAdicao': INT, 'nSeqAdic': INT, 'vDescDI': DEC4})
    for k, exp in enumerate(children(prod, 'detExport'), 1):
        exp_prefix = '%s.detExport[%d]' % (prefix, k)
        p.leaves(exp_prefix, exp)
        ind = child(exp, 'exportInd')
        if ind is not None:
            p.leaves(exp_prefix, ind, {'qExport': DEC4})
    for k, rastro in enumerate(children(prod, 'rastro'), 1):
        p.leaves('%s.rastro[%d]' % (prefix, k), rastro, {'qLote': DEC4, 'dFab': DATE, 'dVal': DATE})
    veic = child(prod, 'veicProd')
    if veic is not None:
        p.leaves(prefix + '.veicProd', veic, {'anoMod': INT, 'anoFab': INT, 'tpVeic': INT, 'espVeic': INT,
                                             'lota': INT, 'tpRest': INT, 'tpOp': CODE, 'condVeic': CODE})
    for k, med in enumerate(children(prod, 'med'), 1):
        p.leaves('%s.med[%d]' % (prefix, k), med, {'qLote': DEC4, 'dFab': DATE, 'dVal': DATE, 'vPMC': DEC4})
    for k, arma in enumerate(children(prod, 'arma'), 1):
        p.leaves('%s.arma[%d]' % (prefix, k), arma, {'tpArma': CODE})
    comb = child(prod, 'comb')
    if comb is not None:
        c = prefix + '.comb'
        p.leaves(c, comb, {'cProdANP': INT, 'pMixGN': DEC4, 'pGLP': DEC4, 'pGNn': DEC4, 'pGNi': DEC4,
                           'vPart': DEC4, 'qTemp': DEC4, 'pBio': DEC4})
        for name, kinds in (('CIDE', {}), ('encerrante', {'nBico': INT, 'nBomba': INT, 'nTanque': INT}),
                            ('ICMSComb', {}), ('ICMSInter', {}), ('ICMSCons', {})):
            group = child(comb, name)
            if group is not None:
                p.leaves('%s.%s' % (c, name), group, kinds, default_kind=DEC4, skip=('UFCons',))
                if child(group, 'UFCons') is not None:
                    p.put('%s.%s.UFCons' % (c, name), text(child(group, 'UFCons')))
        for k, orig in enumerate(children(comb, 'origComb'), 1):
            p.leaves('%s.origComb[%d]' % (c, k), orig, {'indImport': CODE, 'cUFOrig': INT, 'pOrig': DEC4})


def flat(p, prefix, group, kinds=None, default_kind=DEC4):
    """Prints the leaves of a tax group and of its variant sub-groups."""
    kinds = kinds or {}
    for c in group.iter():
        if c is group or len(c):
            continue
        name = local(c.tag)
        p.put('%s.%s' % (prefix, name), canonical(text(c), kinds.get(name, default_kind)))


def dump_imposto(p, prefix, imposto, tpNF):
    if child(imposto, 'vTotTrib') is not None:
        p.put(prefix + '.vTotTrib', decimal(text(child(imposto, 'vTotTrib')), 4))
    icms = child(imposto, 'ICMS')
    if icms is not None:
        kinds = {name: CODE for name in ICMS_CODES}
        kinds['UFST'] = None
        flat(p, prefix + '.ICMS', icms, kinds)
    ipi = child(imposto, 'IPI')
    if ipi is not None:
        if child(ipi, 'IPITrib') is None and child(ipi, 'IPINT') is None:
            p.put(prefix + '.IPI.CST', '53' if tpNF == '0' else '03')
        flat(p, prefix + '.IPI', ipi, {'clEnq': None, 'CNPJProd': None, 'cSelo': None, 'qSelo': INT,
                                        'cEnq': None, 'CST': CODE})
    for name, kinds in (('II', {}), ('ICMSUFDest', {}), ('PIS', {'CST': CODE}), ('PISST', {'indSomaPISST': CODE}),
                        ('COFINS', {'CST': CODE}), ('COFINSST', {'indSomaCOFINSST': CODE}),
                        ('ISSQN', {'cMunFG': INT, 'cListServ': None, 'cSitTrib': CODE, 'indISS': CODE,
                                   'cServico': None, 'cMun': INT, 'cPais': INT, 'nProcesso': None,
                                   'indIncentivo': CODE})):
        group = child(imposto, name)
        if group is not None:
            flat(p, '%s.%s' % (prefix, name), group, kinds)


def dump_total(p, total):
    if total is None:
        return
    for name in ('ICMSTot', 'ISSQNtot', 'retTrib'):
        group = child(total, name)
        if group is not None:
            kinds = {'dCompet': DATE, 'cRegTrib': CODE}
            p.leaves('total.' + name, group, kinds, default_kind=DEC4)


def dump_transp(p, transp):
    if transp is None:
        return
    p.leaves('transp', transp, {'modFrete': CODE})
    for name in ('transporta', 'veicTransp'):
        group = child(transp, name)
        if group is not None:
            p.leaves('transp.' + name, group)
    ret = child(transp, 'retTransp')
    if ret is not None:
        p.leaves('transp.retTransp', ret, {'CFOP': None, 'cMunFG': INT}, default_kind=DEC4)
    for k, reboque in enumerate(children(transp, 'reboque'), 1):
        p.leaves('transp.reboque[%d]' % k, reboque)
    for k, vol in enumerate(children(transp, 'vol'), 1):
        p.leaves('transp.vol[%d]' % k, vol, {'qVol': INT, 'pesoL': DEC4, 'pesoB': DEC4})
        for j, lacre in enumerate(children(vol, 'lacres'), 1):
            p.leaves('transp.vol[%d].lacres[%d]' % (k, j), lacre)


def dump_cobr(p, cobr):
    if cobr is None:
        return
    fat = child(cobr, 'fat')
    if fat is not None:
        p.leaves('cobr.fat', fat, {'vOrig': DEC4, 'vDesc': DEC4, 'vLiq': DEC4})
    for k, dup in enumerate(children(cobr, 'dup'), 1):
        p.leaves('cobr.dup[%d]' % k, dup, {'dVenc': DATE, 'vDup': DEC4})


def dump_pag(p, inf):
    k = 0
    for pag in children(inf, 'pag'):
        if child(pag, 'vTroco') is not None:
            p.put('pag.vTroco', decimal(text(child(pag, 'vTroco')), 4))
        for det in children(pag, 'detPag'):
            k += 1
            p.leaves('pag[%d]' % k, det, {'indPag': CODE, 'tPag': CODE, 'vPag': DEC4})
            card = child(det, 'card')
            if card is not None:
                p.leaves('pag[%d].card' % k, card, {'tpIntegra': CODE, 'tBand': CODE})


def dump_infadic(p, infadic):
    if infadic is None:
        return
    p.leaves('infAdic', infadic)
    for name in ('obsCont', 'obsFisco'):
        for k, obs in enumerate(children(infadic, name), 1):
            p.put('infAdic.%s[%d].xCampo' % (name, k), obs.get('xCampo', ''))
            p.put('infAdic.%s[%d].xTexto' % (name, k), text(child(obs, 'xTexto')))
    for k, proc in enumerate(children(infadic, 'procRef'), 1):
        p.leaves('infAdic.procRef[%d]' % k, proc, {'indProc': CODE, 'tpAto': CODE})


def dump_cana(p, cana):
    if cana is None:
        return
    p.leaves('cana', cana, {'qTotMes': DEC10, 'qTotAnt': DEC10, 'qTotGer': DEC10, 'vFor': DEC4,
                            'vTotDed': DEC4, 'vLiqFor': DEC4})
    for k, day in enumerate(children(cana, 'forDia'), 1):
        p.put('cana.forDia[%d].dia' % k, canonical(day.get('dia', ''), INT))
        p.put('cana.forDia[%d].qtde' % k, decimal(text(child(day, 'qtde')), 4))
    for k, deduc in enumerate(children(cana, 'deduc'), 1):
        p.leaves('cana.deduc[%d]' % k, deduc, {'vDed': DEC4})


def main(argv):
    if len(argv) != 2:
        sys.stderr.write('usage: nfe_fields.py FILE\n')
        return 2
    root = ET.parse(argv[1]).getroot()
    sys.stdout.write(''.join(line + '\n' for line in dump(root)))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
