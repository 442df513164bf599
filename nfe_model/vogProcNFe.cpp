/*
 * Joins an invoice's XML and its authorization protocol into one nfeProc document. GerarXML reads
 * the invoice, takes the access key from its Id and has the protocol built from a receipt reply, a
 * status reply or the object's own fields. The protocol methods leave their result in XML_prot and
 * report trouble through the generator's alert list. An empty alert list is a condition for
 * composing the document and also the return value. The key must be known before the protocol
 * step, since the receipt reply is searched by it.
 */
#include "nfe_model/vogProcNFe.h"

#include "foundation/VrelUtil_Strings.h"
#include "foundation/XmlNamespaceScope.h"
#include "foundation/vogAuxiliar.h"
#include "foundation/vogLeitor.h"
#include "platform/Convert.h"
#include "platform/FileSystem.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace vrel {

namespace {

const std::string kArquivoNaoEncontrado = "Arquivo não encontrado";
const std::string kNenhumValor = "Nenhum valor informado";

// A text file as lines of text, each followed by CR LF (as the XML reader loads files).
std::string ReadTextLines(const std::string& path) {
    TStringList lines;
    lines.LoadFromFile(path);
    return lines.Text();
}

std::string Between(std::string_view text, const std::string& start, const std::string& end) {
    return TextBetweenMarkers(text, start, end, false);
}

// "<name>" + the text between the first start tag of that name and the next
// closing tag + "</name>"; an absent element is written empty.
std::string CopyElement(std::string_view text, const std::string& name) {
    // The marker includes the closing bracket, so a start tag with attributes is not matched by
    // it.
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    return open + Between(text, open, close) + close;
}

std::string QuotedVersion(const std::string& versao) { return "\"" + versao + "\""; }

}  // namespace

// Copies the input paths, the protocol fields and both XML texts. The generator is left alone, so
// the target keeps its own alerts and generated XML. A new field has to be added by hand here.
void TProcNFe::Assign(const TProcNFe& Source) {
    if (&Source == this) return;
    PathNFe = Source.PathNFe;
    PathRetConsReciNFe = Source.PathRetConsReciNFe;
    PathRetConsSitNFe = Source.PathRetConsSitNFe;
    tpAmb = Source.tpAmb;
    verAplic = Source.verAplic;
    chNFe = Source.chNFe;
    dhRecbto = Source.dhRecbto;
    dhRecbtoOffset = Source.dhRecbtoOffset;
    nProt = Source.nProt;
    digVal = Source.digVal;
    cStat = Source.cStat;
    xMotivo = Source.xMotivo;
    Versao = Source.Versao;
    cMsg = Source.cMsg;
    xMsg = Source.xMsg;
    CancelamentoRegistrado = Source.CancelamentoRegistrado;
    XML_NFe = Source.XML_NFe;
    XML_prot = Source.XML_prot;
}

void TProcNFe::ProtocolFromReceiptReply() {
    if (!FileExists(PathRetConsReciNFe)) {
        FGerador.wAlerta("XR06", "PROTOCOLO", "PROTOCOLO", ToNativeText(kArquivoNaoEncontrado));
        return;
    }
    // The reply's elements are found under whatever prefix it writes them.
    TLeitor leitor{std::string(kNFeNamespaceURI)};
    leitor.CarregarArquivo(PathRetConsReciNFe);
    for (int item = 1;; ++item) {
        const std::string group = leitor.rExtrai(1, "protNFe", "", item);
        if (group.empty()) break;
        // A reply may cover a batch of invoices; nProt is taken from the group whose key equals
        // chNFe. With nProt empty at the start and the match in the third group, the first two
        // each leave an alert, and these are cleared on success so that they do not block
        // GerarXML.
        if (leitor.rCampo(tcStr, "chNFe").AsString() == chNFe) nProt = leitor.rCampo(tcStr, "nProt").AsString();
        if (!Trim(nProt).empty()) {
            XML_prot = group;
            FGerador.ListaDeAlertas.Clear();
            break;
        }
        FGerador.wAlerta("XR01", "PROTOCOLO/NFe", "Numero do protocolo", ToNativeText(kNenhumValor));
    }
}

void TProcNFe::ProtocolFromSituationReply() {
    if (!FileExists(PathRetConsSitNFe)) {
        FGerador.wAlerta("XR06", ToNativeText("SITUAÇÃO"), ToNativeText("SITUAÇÃO"),
                         ToNativeText(kArquivoNaoEncontrado));
        return;
    }
    const std::string reply = XmlWithoutPrefixesOf(ReadTextLines(PathRetConsSitNFe), kNFeNamespaceURI);
    const std::string status = Trim(Between(reply, "<cStat>", "</cStat>"));
    const bool cancelled = status == "101" || status == "151" || status == "155";
    // For the three statuses treated as cancelled, date and protocol number come from infCanc,
    // otherwise from infProt. The start marker has no closing bracket, so it also matches a tag
    // with attributes.
    const std::string group =
        cancelled ? Between(reply, "<infCanc", "</infCanc>") : Between(reply, "<infProt", "</infProt>");
    const std::string protocol = Between(group, "<nProt>", "</nProt>");

    XML_prot = "<protNFe versao=" + QuotedVersion(Versao) + ">" + "<infProt Id=\"ID" + protocol + "\">" +
               CopyElement(reply, "tpAmb") + CopyElement(reply, "verAplic") + CopyElement(reply, "chNFe") +
               CopyElement(group, "dhRecbto") + CopyElement(group, "nProt") + CopyElement(reply, "digVal") +
               CopyElement(reply, "cStat") + CopyElement(reply, "xMotivo") + CopyElement(reply, "cMsg") +
               CopyElement(reply, "xMsg") + "</infProt>" + "</protNFe>";
}

void TProcNFe::ProtocolFromOwnFields() {
    // The state whose zone dates the receipt: the authoriser's prefix of
    // verAplic, or for a virtual authoriser ("SV...") the state of the key.
    std::string uf = Copy(verAplic, 1, 2);
    if (uf == "SV") uf = UfCodeToAbbrev(StrToIntDef(Copy(chNFe, 1, 2), 0));
    const std::string id = Pos("ID", nProt) > 0 ? nProt : "ID" + nProt;
    std::string receipt = FormatIsoDateTime(dhRecbto);
    // The versions are compared as text, which works while the part before the point has a single
    // digit. Below 3.10 the date has no offset; from 3.10 a stored one has priority over the one
    // worked out from the state.
    if (CompareStr(Versao, "3.10") >= 0)
        receipt += dhRecbtoOffset.empty() ? TimeZoneOffsetForState(uf, dhRecbto) : dhRecbtoOffset;

    XML_prot = "<protNFe versao=" + QuotedVersion(Versao) + ">" + "<infProt Id=\"" + id + "\">" + "<tpAmb>" +
               TipoAmbienteToCode(tpAmb) + "</tpAmb>" + "<verAplic>" + verAplic + "</verAplic>" + "<chNFe>" +
               chNFe + "</chNFe>" + "<dhRecbto>" + receipt + "</dhRecbto>" + "<nProt>" + nProt + "</nProt>" +
               "<digVal>" + digVal + "</digVal>" + "<cStat>" + IntToStr(cStat) + "</cStat>" + "<xMotivo>" +
               xMotivo + "</xMotivo>" + "<cMsg>" + IntToStr(cMsg) + "</cMsg>" + "<xMsg>" + xMsg + "</xMsg>" +
               "</infProt>" + "</protNFe>";
}

bool TProcNFe::GerarXML() {
    TGerador& g = FGerador;
    g.ListaDeAlertas.Clear();

    // Files are read only when both texts are empty. Once filled they are reused by later calls,
    // so clear both before pointing the object at another invoice.
    if (XML_NFe.empty() && XML_prot.empty()) {
        std::string nfe;
        if (FileExists(PathNFe))
            nfe = ReadTextLines(PathNFe);
        else
            g.wAlerta("XR04", "NFE", "NFE", ToNativeText(kArquivoNaoEncontrado));
        chNFe = Between(nfe, "Id=\"NFe", "\"");
        if (Trim(chNFe).empty()) g.wAlerta("XR01", "ID/NFE", "Numero da chave da NFe", ToNativeText(kNenhumValor));

        const bool receipt = !PathRetConsReciNFe.empty();
        const bool situation = !PathRetConsSitNFe.empty();
        if (!receipt && !situation) {
            if (!chNFe.empty() || !nProt.empty())
                ProtocolFromOwnFields();
            else
                g.wAlerta("XR06", ToNativeText("RECIBO/SITUAÇÃO"), ToNativeText("RECIBO/SITUAÇÃO"),
                          ToNativeText(kArquivoNaoEncontrado));
        } else if (receipt && !situation) {
            ProtocolFromReceiptReply();
        } else if (situation && !receipt) {
            ProtocolFromSituationReply();
        }
        XML_NFe = nfe;
    }

    // One alert is enough to stop the composing; ArquivoFormatoXML then keeps what it held.
    if (g.ListaDeAlertas.Count() == 0 && !XML_NFe.empty() && !XML_prot.empty()) {
        g.ArquivoFormatoXML.clear();
        g.wGrupo("?xml version=\"1.0\" encoding=\"UTF-8\"?", "", false);
        g.wGrupo("nfeProc versao=" + QuotedVersion(Versao) + " xmlns=\"" + std::string(kNFeNamespaceURI) + "\"");
        // Cutting from the NFe start tag drops an XML declaration at the top of the invoice, which
        // may not appear inside another element. The text is copied, not rebuilt, because the
        // invoice's signature covers its content.
        g.wTexto("<NFe xmlns" + Between(XML_NFe, "<NFe xmlns", "</NFe>") + "</NFe>");
        g.wTexto(XML_prot);
        g.wGrupo("/nfeProc");
    }
    return g.ListaDeAlertas.Count() == 0;
}

}  // namespace vrel
