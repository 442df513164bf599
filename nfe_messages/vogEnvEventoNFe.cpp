/*
 * Writes a batch of NF-e events as one envEvento text and fills the batch from an event's XML or
 * from INI text. GerarXML walks Evento and hands the author's document and the type's own fields
 * to helper methods. They append to the same FGerador, so the order of the calls is the order of
 * the elements. Problems in the data add alerts and writing goes on; the result is True when there
 * are none. Reading XML adds one event to the batch, while reading INI text replaces the batch.
 */
#include "nfe_messages/vogEnvEventoNFe.h"

#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_DateTime.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_messages/MessageFields.h"
#include "nfe_messages/vogRetEnvEventoNFe.h"
#include "nfe_model/NFeServiceLayouts.h"
#include "nfe_model/vogProcNFe.h"
#include "platform/IniFile.h"
#include "platform/StringList.h"

namespace vrel {

namespace {

// One text for the CPF and CNPJ alerts of both the event's author and the EPEC recipient.
const std::string kConteudoInvalido = "Conteúdo inválido";

// These four events come from the invoice's recipient, not its issuer, so the series inside the
// access key says nothing about the kind of document their author has. GerarDocumentoEmitente
// relies on this.
bool IsManifestacaoDestinatario(TvogTpEvento tipo) {
    return tipo == teManifDestConfirmacao || tipo == teManifDestCiencia || tipo == teManifDestDesconhecimento ||
           tipo == teManifDestOperNaoRealizada;
}

// "ID" + type code + key digits + sequence with at least two digits.
std::string IdentificadorEvento(const TInfEvento& evento) {
    // A six-digit type, a 44-digit key and sequence 1 give 2 + 6 + 44 + 2 = 54 characters, ending
    // in "01". Padding adds digits but never cuts them.
    std::string seq = std::to_string(evento.nSeqEvento);
    if (seq.size() < 2) seq.insert(0, 2 - seq.size(), '0');
    return "ID" + evento.TipoEvento() + DigitsOnly(evento.chNFe) + seq;
}

}  // namespace

// Needs idLote, Versao and the events filled in beforehand. It also changes the batch, because
// each event's id is computed again here.
bool TEventoNFe::GerarXML() {
    TGerador& g = FGerador;
    const std::string ns = AtributoXml("xmlns", std::string(kNFeNamespaceURI));
    const std::string versao = AtributoXml("versao", Versao);
    g.ArquivoFormatoXML.clear();
    g.wGrupo("envEvento" + ns + versao);
    g.wCampo(tcInt64, "HP03", "idLote", 1, 15, 1, idLote, "Numero do Lote");

    for (int i = 0; i < Evento.Count(); ++i) {
        TInfEventoCollectionItem& item = Evento[i];
        TInfEvento& e = item.InfEvento;
        // Replaces an id that was read or set earlier. A signature refers to the signed element by
        // this id, so changing the type, key or sequence of a signed event breaks that reference.
        e.id = IdentificadorEvento(e);
        // Each evento declares the namespace and version itself, so it stays a complete element
        // when taken out of the batch.
        g.wGrupo("evento" + ns + versao);
        g.wGrupo("infEvento" + AtributoXml("Id", e.id));
        // A shorter id means that one of its parts lacks digits, most likely the key.
        if (TextLength(e.id) < 54) g.wAlerta("HP07", "ID", "", "ID de Evento inválido");

        g.wCampo(tcInt, "HP08", "cOrgao", 1, 2, 1, e.cOrgao());
        g.wCampo(tcStr, "HP09", "tpAmb", 1, 1, 1, TipoAmbienteToCode(e.tpAmb), "Identificação do Ambiente");
        GerarDocumentoEmitente(e);
        g.wCampo(tcStr, "HP12", "chNFe", 44, 44, 1, e.chNFe, "Chave do DFe");
        if (!IsValidAccessKey(e.chNFe)) g.wAlerta("HP12", "chNFe", "Chave do DFe", "Chave de NFe inválida");
        // The time is formatted for the same organ code that was written as cOrgao above.
        g.wCampo(tcStr, "HP13", "dhEvento", 1, 50, 1, FormatStateDateTimeByCode(e.cOrgao(), e.dhEvento));
        g.wCampo(tcInt, "HP14", "tpEvento", 6, 6, 1, e.TipoEvento());
        g.wCampo(tcInt, "HP15", "nSeqEvento", 1, 2, 1, e.nSeqEvento);
        // The version here and in the versao attributes is the batch's; the versaoEvento of the
        // single event is not used for writing.
        g.wCampo(tcStr, "HP16", "verEvento", 1, 4, 1, Versao);

        g.wGrupo("detEvento" + versao);
        g.wCampo(tcStr, "HP19", "descEvento", 4, 60, 1, e.DescEvento());
        GerarDetalhe(e);
        g.wGrupo("/detEvento");
        g.wGrupo("/infEvento");

        // An empty URI marks an event not signed yet, which is written without a Signature. When
        // there is one, it must follow infEvento inside evento, and it takes over this writer's
        // indentation option so that both parts are laid out alike.
        if (!item.signature.URI.empty()) {
            item.signature.Gerador().Opcoes.IdentarXML = g.Opcoes.IdentarXML;
            item.signature.GerarXML();
            g.ArquivoFormatoXML += item.signature.Gerador().ArquivoFormatoXML;
        }
        g.wGrupo("/evento");
    }

    g.wGrupo("/envEvento");
    return g.ListaDeAlertas.Count() == 0;
}

// Writes the author's CNPJ or CPF. A document given in the event wins; otherwise it is taken from
// the access key, which suits events sent by the issuer.
void TEventoNFe::GerarDocumentoEmitente(const TInfEvento& evento) {
    TGerador& g = FGerador;
    std::string documento = DigitsOnly(evento.CNPJ);
    if (documento.empty()) documento = IssuerDocumentFromAccessKey(evento.chNFe);
    // Issuers of the series 910-969 are identified by CPF, except in the
    // recipient's manifestations.
    const int serie = SeriesFromAccessKey(evento.chNFe);
    // The key has 14 places for the issuer, so a CPF stands there behind three zeros:
    // "00012345678909" becomes "12345678909". The size test leaves a document that already has 11
    // digits alone.
    if (documento.size() == 14 && serie >= 910 && serie <= 969 && !IsManifestacaoDestinatario(evento.tpEvento))
        documento = documento.substr(3);

    // The length alone picks the element: 11 digits give CPF, 14 give CNPJ, and another length
    // writes neither.
    if (documento.size() == 11) {
        g.wCampo(tcStr, "HP11", "CPF", 11, 11, 1, documento, "CPF");
        if (!IsValidCpf(documento)) g.wAlerta("HP11", "CPF", "CPF", kConteudoInvalido);
    } else if (documento.size() == 14) {
        g.wCampo(tcStr, "HP10", "CNPJ", 14, 14, 1, documento, "CNPJ(MF)");
        if (!IsValidCnpj(documento)) g.wAlerta("HP10", "CNPJ", "CNPJ(MF)", kConteudoInvalido);
    }
}

// The opening fields shared by the EPEC, the proof of delivery, its cancellation and the
// interested-party event. Cancellation by substitution writes its own, because its field
// identifiers differ and its author type is fixed.
void TEventoNFe::GerarAutorEvento(const TDetEvento& det) {
    TGerador& g = FGerador;
    g.wCampo(tcInt, "P20", "cOrgaoAutor", 1, 2, 1, det.cOrgaoAutor);
    g.wCampo(tcStr, "P21", "tpAutor", 1, 1, 1, TipoAutorToCode(det.tpAutor));
    g.wCampo(tcStr, "P22", "verAplic", 1, 20, 1, det.verAplic);
}

// Writes what follows descEvento inside detEvento. The calls of each case stand in the order of
// the layout, so they must not be rearranged. A type without a case, such as teManifDestCiencia,
// has nothing beyond its description.
void TEventoNFe::GerarDetalhe(const TInfEvento& evento) {
    TGerador& g = FGerador;
    const TDetEvento& d = evento.detEvento;
    switch (evento.tpEvento) {
        case teCCe:
            g.wCampo(tcStr, "HP20", "xCorrecao", 15, 1000, 1, d.xCorrecao);
            g.wCampo(tcStr, "HP20a", "xCondUso", 1, 5000, 1, d.xCondUso());
            break;
        case teCancelamento:
            g.wCampo(tcStr, "HP20", "nProt", 15, 15, 1, d.nProt);
            g.wCampo(tcStr, "HP21", "xJust", 15, 255, 1, d.xJust);
            break;
        case teCancSubst:
            g.wCampo(tcInt, "HP20", "cOrgaoAutor", 1, 2, 1, d.cOrgaoAutor);
            // Written as 1 whatever tpAutor holds in the event.
            g.wCampo(tcInt, "HP21", "tpAutor", 1, 1, 1, "1");
            g.wCampo(tcStr, "HP22", "verAplic", 1, 20, 1, d.verAplic);
            g.wCampo(tcStr, "HP23", "nProt", 15, 15, 1, d.nProt);
            g.wCampo(tcStr, "HP30", "xJust", 15, 255, 1, d.xJust);
            g.wCampo(tcStr, "HP31", "chNFeRef", 44, 44, 1, d.chNFeRef, "Chave do DFe");
            if (!IsValidAccessKey(d.chNFeRef))
                g.wAlerta("HP31", "chNFeRef", "", "Chave de NFe Refenciada inválida");
            break;
        case teManifDestOperNaoRealizada:
            g.wCampo(tcStr, "HP21", "xJust", 15, 255, 1, d.xJust);
            break;
        case teEPECNFe:
            GerarAutorEvento(d);
            // The emission time follows the author's organ, whereas dhEvento in GerarXML follows
            // the event's cOrgao; the two codes may differ.
            g.wCampo(tcStr, "P23", "dhEmi", 1, 50, 1, FormatStateDateTimeByCode(d.cOrgaoAutor, d.dhEmi));
            g.wCampo(tcStr, "P24", "tpNF", 1, 1, 1, TipoNFeToCode(d.tpNF));
            g.wCampo(tcStr, "P25", "IE", 2, 14, 1, d.IE);
            GerarDestinatarioEPEC(evento);
            break;
        case tePedProrrog1:
        case tePedProrrog2:
            g.wCampo(tcStr, "P19", "nProt", 15, 15, 1, d.nProt);
            // One group for each item, with the item number as an attribute and the quantity as
            // its child. An empty list writes no group.
            for (int i = 0; i < d.itemPedido.Count(); ++i) {
                const TitemPedidoCollectionItem& item = d.itemPedido[i];
                g.wGrupo("itemPedido" + AtributoXml("numItem", std::to_string(item.numItem)));
                g.wCampo(tcDe2, "P22", "qtdeItem", 1, 15, 1, item.qtdeItem, "***");
                g.wGrupo("/itemPedido");
            }
            break;
        case teCanPedProrrog1:
        case teCanPedProrrog2:
            // The request being cancelled is named by its event id, hence the exact size of 54
            // that IdentificadorEvento produces.
            g.wCampo(tcStr, "P19", "idPedidoCancelado", 54, 54, 1, d.idPedidoCancelado);
            g.wCampo(tcStr, "P20", "nProt", 15, 15, 1, d.nProt);
            break;
        case teComprEntregaNFe:
            GerarAutorEvento(d);
            // The exact size of 25 fits a time with seconds and offset, such as
            // 2024-03-05T14:07:09-03:00.
            g.wCampo(tcStr, "P30", "dhEntrega", 25, 25, 1, FormatStateDateTimeByCode(d.cOrgaoAutor, d.dhEntrega),
                     "Data de emissão");
            g.wCampo(tcStr, "P31", "nDoc", 2, 20, 1, d.nDoc);
            g.wCampo(tcStr, "P32", "xNome", 2, 60, 1, d.xNome);
            g.wCampo(tcDe6, "P33", "latGPS", 1, 10, 0, d.latGPS);
            g.wCampo(tcDe6, "P34", "longGPS", 1, 11, 0, d.longGPS);
            g.wCampo(tcStr, "P35", "hashComprovante", 28, 28, 1, d.hashComprovante);
            g.wCampo(tcStr, "P36", "dhHashComprovante", 25, 25, 1,
                     FormatStateDateTimeByCode(d.cOrgaoAutor, d.dhHashComprovante), "Data de emissão");
            break;
        case teCancComprEntregaNFe:
            GerarAutorEvento(d);
            g.wCampo(tcStr, "P23", "nProtEvento", 15, 15, 1, d.nProtEvento);
            break;
        case teAtorInteressadoNFe:
            GerarAutorEvento(d);
            // Each party gets a group of its own, holding either a CNPJ or a CPF.
            for (int i = 0; i < d.autXML.Count(); ++i) {
                g.wGrupo("autXML");
                g.wCampoCNPJCPF("P24", "P25", d.autXML[i].CNPJCPF, true, true);
                g.wGrupo("/autXML");
            }
            // The terms of use below go along with taPermite alone; with another value the event
            // ends here.
            g.wCampo(tcStr, "P26", "tpAutorizacao", 1, 1, 1, AutorizacaoToCode(d.tpAutorizacao));
            // The fixed text must reach the authority exactly as its schema
            // lists it (accents included, whatever the writer's accent
            // option); it holds no markup character, so it needs no escaping.
            if (d.tpAutorizacao == taPermite)
                g.wCampo(tcStr, "P27", "xCondUso", 1, 255, 1, std::string(kCondUsoAtorInteressado), "", false);
            break;
        default:
            break;
    }
}

// Writes the recipient and the totals of an EPEC in one of two layouts. Model 55 requires dest and
// keeps the totals, vST included, inside it. For other models dest may be absent, and the totals
// come after it without vST.
void TEventoNFe::GerarDestinatarioEPEC(const TInfEvento& evento) {
    TGerador& g = FGerador;
    const TDetEvento& d = evento.detEvento;
    // The model: digits 21-22 of the key.
    const std::string chave = DigitsOnly(evento.chNFe);
    // The 20 digits before the model are state (2), year and month (4) and issuer (14). The size
    // test keeps substr from throwing on a short key, which then has no model and takes the second
    // layout.
    const std::string modelo = chave.size() >= 22 ? chave.substr(20, 2) : std::string();

    // A foreign id wins over CNPJCPF, and UF "EX" selects the foreign element even when the id is
    // empty. Otherwise the number of digits decides between CPF and CNPJ, as for the author.
    const auto documento = [&] {
        if (!d.dest.idEstrangeiro.empty() || d.dest.UF == "EX") {
            g.wCampo(tcStr, "P30", "idEstrangeiro", 5, 20, 1, d.dest.idEstrangeiro);
            return;
        }
        const std::string digits = DigitsOnly(d.dest.CNPJCPF);
        if (digits.size() == 11) {
            g.wCampo(tcStr, "P29", "CPF", 11, 11, 1, digits);
            if (!IsValidCpf(digits)) g.wAlerta("P29", "CPF", "", kConteudoInvalido);
        } else if (digits.size() == 14) {
            g.wCampo(tcStr, "P28", "CNPJ", 14, 14, 1, digits, "CNPJ(MF)");
            if (!IsValidCnpj(digits)) g.wAlerta("P28", "CNPJ", "CNPJ(MF)", kConteudoInvalido);
        }
    };
    // Appends at the current position, so the place of the call decides whether the totals land
    // inside dest or after it.
    const auto valores = [&](bool comST) {
        g.wCampo(tcDe2, "P32", "vNF", 1, 15, 1, d.vNF, "Valor Total do DF-e");
        g.wCampo(tcDe2, "P33", "vICMS", 1, 15, 1, d.vICMS, "Valor do ICMS");
        if (comST) g.wCampo(tcDe2, "P34", "vST", 1, 15, 1, d.vST, "Valor TOTAL Icms substituição Tributária");
    };

    if (modelo == "55") {
        g.wGrupo("dest");
        g.wCampo(tcStr, "P27", "UF", 2, 2, 1, d.dest.UF);
        documento();
        if (!d.dest.IE.empty()) g.wCampo(tcStr, "P31", "IE", 2, 14, 1, d.dest.IE);
        valores(true);
        g.wGrupo("/dest");
        return;
    }
    // Needs both the state and some document; with just one of them the whole group is left out.
    if (!d.dest.UF.empty() && (!d.dest.CNPJCPF.empty() || !d.dest.idEstrangeiro.empty())) {
        g.wGrupo("dest");
        g.wCampo(tcStr, "P27", "UF", 2, 2, 1, d.dest.UF);
        documento();
        g.wGrupo("/dest");
    }
    valores(false);
}

// The type comes from the argument, not from the events held. Corrections, cancellations and
// manifestations are named by batch number, so batch 12 gives "12-cce.xml"; EPEC and extension
// requests are named by the first event's key. Types without a case, such as teComprEntregaNFe,
// raise EventoException.
std::string TEventoNFe::ObterNomeArquivo(TvogTpEvento tpEvento) const {
    // Called just by the names that need a key, so an empty batch raises the exception for those
    // and not for the names built from idLote.
    const auto chaveDoPrimeiro = [this]() -> std::string {
        if (Evento.Count() == 0) throw EventoException("Obter nome do arquivo de Evento sem eventos no lote!");
        return Evento[0].InfEvento.chNFe;
    };
    switch (tpEvento) {
        case teCCe: return std::to_string(idLote) + "-cce.xml";
        case teCancelamento:
        case teCancSubst: return std::to_string(idLote) + "-can-eve.xml";
        case teManifDestConfirmacao:
        case teManifDestCiencia:
        case teManifDestDesconhecimento:
        case teManifDestOperNaoRealizada: return std::to_string(idLote) + "-man-des.xml";
        case teEPECNFe: return chaveDoPrimeiro() + "-ped-epec.xml";
        case tePedProrrog1:
        case tePedProrrog2: return chaveDoPrimeiro() + "-ped-prorr.xml";
        case teCanPedProrrog1:
        case teCanPedProrrog2: return chaveDoPrimeiro() + "-can-prorr.xml";
        default: throw EventoException("Obter nome do arquivo de Evento não Implementado!");
    }
}

// Loads the file and leaves the rest to LerXMLFromString, so it too adds to the batch.
bool TEventoNFe::LerXML(const std::string& CaminhoArquivo) {
    TStringList lines;
    lines.LoadFromFile(CaminhoArquivo);
    return LerXMLFromString(lines.Text());
}

// Reads an event through a temporary TRetEventoNFe and copies it field by field into a new item. A
// field added to the event must be copied here as well, or it is lost when the event is written
// again. Events already in the batch, idLote and Versao stay as they were.
bool TEventoNFe::LerXMLFromString(const std::string& AXML) {
    TRetEventoNFe lido;
    lido.Leitor().SetArquivo(AXML);
    const bool result = lido.LerXml();

    // The item is added before the outcome is considered: when the result is False, the batch
    // still holds an item with whatever could be read.
    TInfEventoCollectionItem& item = *Evento.New();
    item.XML = AXML;

    const TInfEvento& o = lido.InfEvento;
    TInfEvento& e = item.InfEvento;
    e.id = o.id;
    e.SetcOrgao(o.cOrgao());
    e.tpAmb = o.tpAmb;
    e.CNPJ = o.CNPJ;
    e.chNFe = o.chNFe;
    e.dhEvento = o.dhEvento;
    e.tpEvento = o.tpEvento;
    e.nSeqEvento = o.nSeqEvento;
    e.versaoEvento = o.versaoEvento;

    const TDetEvento& od = o.detEvento;
    TDetEvento& d = e.detEvento;
    d.descEvento = od.descEvento;
    d.xCorrecao = od.xCorrecao;
    d.SetxCondUso(od.xCondUso());
    d.nProt = od.nProt;
    d.xJust = od.xJust;
    d.chNFeRef = od.chNFeRef;
    d.cOrgaoAutor = od.cOrgaoAutor;
    d.tpAutor = od.tpAutor;
    d.verAplic = od.verAplic;
    d.dhEmi = od.dhEmi;
    d.tpNF = od.tpNF;
    d.IE = od.IE;
    d.dest = od.dest;
    d.vNF = od.vNF;
    d.vICMS = od.vICMS;
    d.vST = od.vST;
    d.dhEntrega = od.dhEntrega;
    d.nDoc = od.nDoc;
    d.xNome = od.xNome;
    d.latGPS = od.latGPS;
    d.longGPS = od.longGPS;
    d.hashComprovante = od.hashComprovante;
    d.dhHashComprovante = od.dhHashComprovante;
    d.nProtEvento = od.nProtEvento;
    d.tpAutorizacao = od.tpAutorizacao;
    // Every authorised party: an event written again with fewer parties
    // would no longer match its signature.
    for (int i = 0; i < od.autXML.Count(); ++i) d.autXML.New()->CNPJCPF = od.autXML[i].CNPJCPF;

    // With the signature's URI copied, GerarXML writes the Signature again. It stays valid just as
    // long as the signed content is written unchanged.
    item.signature.Assign(lido.signature);

    // An event document may come without a reply, in which case RetInfEvento keeps its initial
    // values. When there are several replies, the first is taken.
    if (lido.retEvento.Count() > 0) {
        const TRetInfEvento& r = lido.retEvento[0].RetInfEvento;
        TRetInfEvento& t = item.RetInfEvento;
        t.Id = r.Id;
        t.tpAmb = r.tpAmb;
        t.verAplic = r.verAplic;
        t.cOrgao = r.cOrgao;
        t.cStat = r.cStat;
        t.xMotivo = r.xMotivo;
        t.chNFe = r.chNFe;
        t.tpEvento = r.tpEvento;
        t.xEvento = r.xEvento;
        t.nSeqEvento = r.nSeqEvento;
        t.cOrgaoAutor = r.cOrgaoAutor;
        t.CNPJDest = r.CNPJDest;
        t.emailDest = r.emailDest;
        t.dhRegEvento = r.dhRegEvento;
        t.nProt = r.nProt;
        t.XML = r.XML;
    }
    return result;
}

// Accepts a file name or the INI text itself. The result is True even when no event section was
// found, so a caller that needs events must check Evento.Count().
bool TEventoNFe::LerFromIni(const std::string& AIniString, bool CCe) {
    TMemIniFile ini("");
    LoadIniFromFileOrText(AIniString, ini);

    // Cleared after loading, so an exception raised while loading leaves the previous batch in
    // place.
    Evento.Clear();
    // The inner read supplies the default: section EVENTO wins, then CCE, then 0.
    idLote = ini.ReadInt64("EVENTO", "idLote", ini.ReadInt64("CCE", "idLote", 0));

    const auto data = [&](const std::string& sec, const char* key) {
        return ParseDateTimeWithFormat(ini.ReadString(sec, key, ""));
    };
    // A missing or unreadable number counts as 0.
    const auto numero = [&](const std::string& sec, const char* key) {
        return ParseFloatDef(ini.ReadString(sec, key, ""), 0);
    };

    // Sections run EVENTO001, EVENTO002 and so on. The first one that is missing or has no chNFe
    // ends the loop, so with EVENTO002 absent an EVENTO003 is not reached.
    for (int n = 1;; ++n) {
        const std::string sec = "EVENTO" + IntToFixedWidth(n, 3);
        const std::string chave = ini.ReadString(sec, "chNFe", "FIM");
        if (chave == "FIM" || chave.empty()) break;

        TInfEvento& e = Evento.New()->InfEvento;
        TDetEvento& d = e.detEvento;
        bool ok = false;
        e.SetcOrgao(ini.ReadInteger(sec, "cOrgao", 0));
        e.CNPJ = ini.ReadString(sec, "CNPJ", "");
        e.chNFe = chave;
        e.dhEvento = data(sec, "dhEvento");
        // With CCe set, each section is taken as a correction letter and its tpEvento key is not
        // consulted.
        e.tpEvento = CCe ? teCCe : CodeToTpEventoNFe(ok, ini.ReadString(sec, "tpEvento", ""));
        e.nSeqEvento = ini.ReadInteger(sec, "nSeqEvento", 1);
        e.versaoEvento = ini.ReadString(sec, "versaoEvento", "1.00");

        if (e.tpEvento == teEPECNFe) {
            d.cOrgaoAutor = ini.ReadInteger(sec, "cOrgaoAutor", 0);
            d.tpAutor = CodeToTipoAutor(ok, ini.ReadString(sec, "tpAutor", "1"));
            d.verAplic = ini.ReadString(sec, "verAplic", "1.0");
            d.dhEmi = data(sec, "dhEmi");
            d.tpNF = CodeToTipoNFe(ok, ini.ReadString(sec, "tpNF", "1"));
            d.IE = ini.ReadString(sec, "IE", "");
            // Section DEST has no number, so each EPEC event in the text receives the same
            // recipient.
            d.dest.UF = ini.ReadString("DEST", "DestUF", "");
            d.dest.CNPJCPF = ini.ReadString("DEST", "DestCNPJCPF", "");
            d.dest.IE = ini.ReadString("DEST", "DestIE", "");
            d.vNF = Currency::FromDouble(static_cast<double>(numero(sec, "vNF")));
            d.vICMS = Currency::FromDouble(static_cast<double>(numero(sec, "vICMS")));
            d.vST = Currency::FromDouble(static_cast<double>(numero(sec, "vST")));
        } else {
            // These keys are read whatever the type; GerarDetalhe later writes just the ones that
            // belong to it, and absent keys take the defaults given here.
            d.xCorrecao = ini.ReadString(sec, "xCorrecao", "");
            d.SetxCondUso(ini.ReadString(sec, "xCondUso", ""));
            d.nProt = ini.ReadString(sec, "nProt", "");
            d.xJust = ini.ReadString(sec, "xJust", "");
            d.cOrgaoAutor = ini.ReadInteger(sec, "cOrgaoAutor", 0);
            d.verAplic = ini.ReadString(sec, "verAplic", "1.0");
            d.chNFeRef = ini.ReadString(sec, "chNFeRef", "");
            d.nProtEvento = ini.ReadString(sec, "nProtEvento", "");
        }

        // These three types open with GerarAutorEvento, which also needs tpAutor. The organ and
        // application version are read from the same keys as above and so come out the same.
        if (e.tpEvento == teComprEntregaNFe || e.tpEvento == teCancComprEntregaNFe ||
            e.tpEvento == teAtorInteressadoNFe) {
            d.cOrgaoAutor = ini.ReadInteger(sec, "cOrgaoAutor", 0);
            d.tpAutor = CodeToTipoAutor(ok, ini.ReadString(sec, "tpAutor", "1"));
            d.verAplic = ini.ReadString(sec, "verAplic", "1.0");
        }
        if (e.tpEvento == teComprEntregaNFe) {
            d.dhEntrega = data(sec, "dhEntrega");
            d.nDoc = ini.ReadString(sec, "nDoc", "");
            d.xNome = ini.ReadString(sec, "xNome", "");
            d.latGPS = static_cast<double>(numero(sec, "latGPS"));
            d.longGPS = static_cast<double>(numero(sec, "longGPS"));
            d.hashComprovante = ini.ReadString(sec, "hashComprovante", "");
            d.dhHashComprovante = data(sec, "dhHashComprovante");
        } else if (e.tpEvento == teCancComprEntregaNFe) {
            d.nProtEvento = ini.ReadString(sec, "nProtEvento", "");
        } else if (e.tpEvento == teAtorInteressadoNFe) {
            d.tpAutorizacao = CodeToAutorizacao(ok, ini.ReadString(sec, "tpAutorizacao", "0"));
            // Parties are numbered autXML01, autXML02 and so on across the whole text, not per
            // event, so each event of this type receives the same list.
            for (int m = 1;; ++m) {
                // The default "FIM" holds no digits, so DigitsOnly turns it into an empty text: a
                // missing section and an empty CNPJCPF end the list through the same test.
                const std::string parte = DigitsOnly(ini.ReadString("autXML" + IntToFixedWidth(m, 2), "CNPJCPF", "FIM"));
                if (parte.empty()) break;
                d.autXML.New()->CNPJCPF = parte;
            }
        }
    }
    return true;
}

}  // namespace vrel
