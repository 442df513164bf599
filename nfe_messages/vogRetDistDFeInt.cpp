/*
 * Turns a distribution reply into a list of typed records. LerXml reads the status values, then
 * walks the docZip elements, and LerDocumento unpacks each one and picks the record to fill by the
 * elements found inside. Every document gets a reader of its own, while the count of bytes the
 * reply may still unpack is passed from one document to the next. The methods that fill a record
 * expect the caller to have made the right group current, except LerDocumentoCompleto, which looks
 * for its groups itself.
 */
#include "nfe_messages/vogRetDistDFeInt.h"

#include "foundation/Quibcode.h"
#include "foundation/VrelCompress.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "foundation/XmlMarkup.h"
#include "foundation/VrelZLibEx.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_messages/MessageFields.h"
#include "platform/StringList.h"
#include "platform/Text.h"

#include <zlib.h>

#include <algorithm>

namespace vrel {

namespace {

constexpr std::string_view kDeclaracaoUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Output of a decompression that refuses to grow past a bound: the bytes
// beyond it are never stored, and the decompression stops with a data error
// that names what the bound is for.
class TSaidaLimitada : public TMemoryStream {
public:
    TSaidaLimitada(std::int64_t limite, std::string excesso) : FLimite(limite), FExcesso(std::move(excesso)) {}
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        // Compares with the room left instead of adding count to the position, so a huge count
        // cannot overflow the sum. With a limit of 10 and 8 bytes written, 2 more are accepted and
        // 3 raise the error before anything is stored.
        if (count > FLimite - Position()) {
            EZDecompressionError erro(Z_DATA_ERROR);
            erro.SetMessage("Data error: " + FExcesso);
            throw erro;
        }
        return TMemoryStream::Write(buffer, count);
    }

private:
    std::int64_t FLimite;
    std::string FExcesso;
};

// Raises the same exception type as the size bound above, so content problems and size problems
// reach LerXml in one form.
[[noreturn]] void ErroDeDados(const std::string& detalhe) {
    EZDecompressionError erro(Z_DATA_ERROR);
    erro.SetMessage("Data error: " + detalhe);
    throw erro;
}

// base64, then gzip or zlib, with the size bound of one document and what
// the reply may still unpack. Base64 decoding skips characters outside its
// alphabet, so a content without any decodes to nothing: that, like a stream
// that unpacks to nothing, is no document.
std::string Descompactar(const std::string& base64, std::int64_t restanteResposta) {
    const RawByteString bytes = Base64Decode(base64);
    if (bytes.empty()) ErroDeDados("the docZip holds no base64 data");
    TStringStream compactado(bytes);
    // The smaller bound wins and the message names the one that applied. With 14 MiB left for the
    // reply, the document may take 14 MiB and the error speaks of the reply's total; with 16 MiB
    // or more left, the limit of a single document applies.
    TSaidaLimitada saida(
        std::min(kDocZipMaxBytes, restanteResposta),
        restanteResposta < kDocZipMaxBytes
            ? "the reply's documents unpack to more than " + std::to_string(kDistDFeMaxTotalBytes) + " bytes"
            : "the document unpacks to more than " + std::to_string(kDocZipMaxBytes) + " bytes");
    DecompressStream(compactado, saida);
    if (saida.Size() == 0) ErroDeDados("the docZip unpacks to no document");
    return saida.Bytes();
}

// A text field of the current group turned into UTF-8 (code page 1252 when
// its bytes are not UTF-8), then decoded as the invoice reader decodes its
// fields: entities and character references ("&#231;", "&#xE7;") once,
// CDATA sections as they stand.
std::string LerDecodificado(const TLeitor& l, const std::string& tag) {
    // The conversion to UTF-8 has to come before the decoding. Decoding "&#231;" first would put
    // UTF-8 bytes among code page 1252 bytes, and the mixture could no longer be recognised as
    // either. A single decoding pass turns "&amp;lt;" into "&lt;", not into "<".
    return DecodeXmlText(AnsiToUtf8(ExtractTagContent(l.Grupo, tag, false, false, true)));
}

// The family takes part in the lookup, so the code is interpreted for the kind of document this
// reader was created for.
TvogTpEvento LerTpEventoFamilia(const TLeitor& l, const std::string& familia) {
    bool ok = false;
    return CodeToTpEventoForDFe(ok, LerStr(l, "tpEvento"), familia);
}

}  // namespace

TRetDistDFeInt::TRetDistDFeInt(std::string AtpDFe) : FtpDFe(std::move(AtpDFe)) {}

bool TRetDistDFeInt::LerXMLFromFile(const std::string& CaminhoArquivo) {
    TStringList lines;
    // Loading happens outside the try block of LerXml, so an exception raised here reaches the
    // caller with its own type.
    lines.LoadFromFile(CaminhoArquivo);
    FLeitor.SetArquivo(lines.Text());
    return LerXml();
}

bool TRetDistDFeInt::LerXml() {
    try {
        TLeitor& l = FLeitor;
        // Set before the root is checked, so the text is available even when the result is False.
        XML = l.Arquivo();
        if (l.rExtrai(1, "retDistDFeInt").empty()) return false;
        versao = l.rAtributo("versao");
        tpAmb = LerTipoAmbiente(l);
        verAplic = LerStr(l, "verAplic");
        cStat = LerInt(l, "cStat");
        xMotivo = LerStr(l, "xMotivo");
        dhResp = LerDataHora(l, "dhResp");
        ultNSU = LerStr(l, "ultNSU");
        maxNSU = LerStr(l, "maxNSU");

        // Starts afresh with each read and is shared by all its documents. After 50 MiB have been
        // unpacked, 14 MiB remain, which is then less than the limit for a single document.
        std::int64_t restante = kDistDFeMaxTotalBytes;
        for (int i = 1;; ++i) {
            // Positions count from 1, and the first one without an element ends the read
            // successfully; a reply with no docZip at all therefore gives True.
            const std::string_view elemento = l.rExtraiView(2, "docZip", "", i);
            if (elemento.empty()) return true;
            // The item joins the list before it is read, so a document that fails leaves its
            // partly filled item as the last entry. Nothing empties the list, so a second read
            // appends to it.
            TdocZipCollectionItem& item = *docZip.New();
            item.NSU = l.rAtributo("NSU");
            // Recorded for the caller only: which record gets filled depends on the unpacked
            // elements, not on this schema.
            item.schema = SchemaNameToSchemaDFe(l.rAtributo("schema"));
            // The content lies between the end of the start tag and the last closing tag: <docZip
            // NSU="1">H4sI</docZip> gives "H4sI". An element without a closing tag leaves InfZip
            // empty, and the unpacking then raises the error for missing base64 data.
            const std::size_t inicio = elemento.find('>');
            const std::size_t fim = elemento.rfind("</docZip");
            if (inicio != std::string_view::npos && fim != std::string_view::npos && fim > inicio)
                item.InfZip = std::string(elemento.substr(inicio + 1, fim - inicio - 1));
            LerDocumento(item, restante);
        }
    } catch (const std::exception& e) {
        throw Exception(e.what());
    }
}

void TRetDistDFeInt::LerDocumento(TdocZipCollectionItem& item, std::int64_t& restante) {
    // The document is kept as unpacked, without comments and with CDATA as
    // text (the same canonical form, and so the same signatures); only the
    // reading finds the NF-e's elements under whatever prefix it uses.
    std::string unpacked = Descompactar(item.InfZip, restante);
    if (XmlHoldsMarkup(unpacked)) unpacked = XmlWithoutMarkup(unpacked);
    // Shared ownership keeps the text alive for the reader as well as for the uses below.
    const auto documento = std::make_shared<const std::string>(std::move(unpacked));
    TLeitorNFe doc;
    doc.SetDocumento(documento);
    restante -= static_cast<std::int64_t>(documento->size());
    // A declaration is added only when the document has none, so item.XML does not end up with
    // two.
    const std::string xml =
        GetXmlDeclaration(*documento).empty() ? std::string(kDeclaracaoUtf8) + *documento : *documento;

    // The four checks are independent, not alternatives. Each lookup leaves the group it found as
    // the current one, so the method that reads it must follow directly. A document matching none
    // of them raises no error and leaves item.XML empty.
    if (!doc.rExtraiView(1, "res" + FtpDFe).empty()) {
        item.XML = xml;
        LerResumoDocumento(doc, item);
    }
    if (!doc.rExtraiView(1, "resEvento").empty()) {
        item.XML = xml;
        LerResumoEvento(doc, item);
    }
    if (LerDocumentoCompleto(doc, item)) item.XML = xml;
    if (!doc.rExtraiView(1, "procEvento" + FtpDFe).empty()) {
        item.XML = xml;
        LerEventoProcessado(doc, item);
    }
}

// Expects the summary element to be the current group. The key and the situation have tags that
// vary with the family: "NFe" reads chNFe and cSitNFe.
void TRetDistDFeInt::LerResumoDocumento(TLeitor& doc, TdocZipCollectionItem& item) {
    TresDFe& r = item.resDFe;
    bool ok = false;
    r.chDFe = LerStr(doc, "ch" + FtpDFe);
    r.CNPJCPF = doc.rCampoCNPJCPF();
    r.xNome = LerDecodificado(doc, "xNome");
    r.IE = LerStr(doc, "IE");
    r.dhEmi = LerDataHora(doc, "dhEmi");
    r.tpNF = CodeToTipoNFe(ok, LerStr(doc, "tpNF"));
    r.vNF = LerDe2(doc, "vNF");
    r.digVal = LerStr(doc, "digVal");
    r.dhRecbto = LerDataHora(doc, "dhRecbto");
    r.nProt = LerStr(doc, "nProt");
    r.cSitDFe = CodeToSituacaoDFe(ok, LerStr(doc, "cSit" + FtpDFe));
}

// Expects resEvento to be the current group. Its root name is the same for every family; only the
// key's tag and the event code lookup depend on FtpDFe.
void TRetDistDFeInt::LerResumoEvento(TLeitor& doc, TdocZipCollectionItem& item) {
    TresEvento& r = item.resEvento;
    r.cOrgao = LerInt(doc, "cOrgao");
    r.CNPJCPF = doc.rCampoCNPJCPF();
    r.chDFe = LerStr(doc, "ch" + FtpDFe);
    r.dhEvento = LerDataHora(doc, "dhEvento");
    r.tpEvento = LerTpEventoFamilia(doc, FtpDFe);
    r.nSeqEvento = static_cast<std::int8_t>(LerInt(doc, "nSeqEvento"));
    r.xEvento = LerDecodificado(doc, "xEvento");
    r.dhRecbto = LerDataHora(doc, "dhRecbto");
    r.nProt = LerStr(doc, "nProt");
}

// Looks for the root itself because several names are possible: for "CTe" these are cteProc,
// cteOSProc and GTVeProc. False means none was found and the item is untouched. The record filled
// is the one also used for summaries, so callers find both in resDFe.
bool TRetDistDFeInt::LerDocumentoCompleto(TLeitor& doc, TdocZipCollectionItem& item) {
    const std::string familia = LowerCase(FtpDFe);
    if (doc.rExtraiView(1, familia + "Proc").empty() && doc.rExtraiView(1, familia + "OSProc").empty() &&
        doc.rExtraiView(1, "GTVeProc").empty())
        return false;

    TresDFe& r = item.resDFe;
    bool ok = false;
    // The group name for CTe is written with a lower-case "te", so it cannot be built from the
    // family word as "infNFe" is.
    const std::string inf = FtpDFe == "CTe" ? "infCte" : "inf" + FtpDFe;
    if (!doc.rExtraiView(1, inf).empty()) {
        const std::string marca = "Id=\"" + FtpDFe;
        const std::size_t pos = doc.Grupo.find(marca);
        // The Id attribute is the family word followed by the 44-digit access key. For
        // Id="NFe35..." the 7 characters up to and including "NFe" are skipped and the next 44 are
        // taken.
        if (pos != std::string::npos) r.chDFe = doc.Grupo.substr(pos + marca.size(), 44);
    }
    // Narrowing to the issuer's group keeps the recipient's name and tax number from being taken
    // instead.
    if (!doc.rExtraiView(1, "emit").empty()) {
        r.CNPJCPF = doc.rCampoCNPJCPF();
        r.xNome = LerDecodificado(doc, "xNome");
        r.IE = LerStr(doc, "IE");
    }
    if (!doc.rExtraiView(1, "ide").empty()) {
        r.dhEmi = LerDataHora(doc, "dhEmi");
        // Zero means no dhEmi was found; dEmi, which carries a date without a time, is tried
        // instead.
        if (r.dhEmi == 0) r.dhEmi = LerData(doc, "dEmi");
        r.tpNF = CodeToTipoNFe(ok, LerStr(doc, "tpNF"));
    }
    if (!doc.rExtraiView(1, "total").empty()) {
        r.vNF = LerDe2(doc, "vNF");
        if (r.vNF == Currency() && !doc.rExtraiView(1, "vPrest").empty()) r.vNF = LerDe2(doc, "vTPrest");
    }
    if (!doc.rExtraiView(1, "infProt").empty()) {
        r.digVal = LerStr(doc, "digVal");
        r.dhRecbto = LerDataHora(doc, "dhRecbto");
        r.nProt = LerStr(doc, "nProt");
        // A status not listed leaves the situation unchanged, which for a new item is
        // snAutorizado.
        switch (LerInt(doc, "cStat")) {
            case 100: r.cSitDFe = snAutorizado; break;
            case 101: r.cSitDFe = snCancelado; break;
            case 110: r.cSitDFe = snDenegado; break;
            case 132: r.cSitDFe = snEncerrado; break;
            default: break;
        }
    }
    return true;
}

// Expects the processed event to be the current group. The event's own fields are read first,
// because the lookups of detEvento and the result further down move the reader to narrower groups.
void TRetDistDFeInt::LerEventoProcessado(TLeitor& doc, TdocZipCollectionItem& item) {
    TprocEvento& p = item.procEvento;
    bool ok = false;
    p.Id = doc.rAtributo("Id");
    p.cOrgao = LerInt(doc, "cOrgao");
    p.tpAmb = LerTipoAmbiente(doc);
    p.CNPJ = LerStr(doc, "CNPJ");
    p.chDFe = LerStr(doc, "ch" + FtpDFe);
    p.dhEvento = LerDataHora(doc, "dhEvento");
    p.tpEvento = LerTpEventoFamilia(doc, FtpDFe);
    p.nSeqEvento = LerInt(doc, "nSeqEvento");
    p.verEvento = LerStr(doc, "verEvento");

    if (!doc.rExtraiView(2, "detEvento").empty()) {
        TprocEvento_DetEvento& d = p.detEvento;
        d.versao = doc.rAtributo("versao");
        // The values directly under detEvento are taken before the level 3 lookups, which would
        // otherwise leave the reader inside CTe or emit, where nProt and xNome mean something
        // else.
        d.nProt = LerStr(doc, "nProt");
        d.xJust = LerDecodificado(doc, "xJust");
        d.xCorrecao = LerDecodificado(doc, "xCorrecao");
        d.descEvento = LerDecodificado(doc, "descEvento");
        d.tpAutor = LerInt(doc, "tpAutor");
        d.verAplic = LerStr(doc, "verAplic");
        if (!doc.rExtraiView(3, "CTe").empty()) {
            d.CTe.chCTe = LerStr(doc, "chCTe");
            d.CTe.modal = CodeToModal(ok, LerStr(doc, "modal"));
            d.CTe.dhEmi = LerDataHora(doc, "dhEmi");
            d.CTe.nProt = LerStr(doc, "nProt");
            d.CTe.dhRecbto = LerDataHora(doc, "dhRecbto");
        }
        if (!doc.rExtraiView(3, "emit").empty()) {
            d.emit.CNPJ = LerStr(doc, "CNPJ");
            d.emit.IE = LerStr(doc, "IE");
            d.emit.xNome = LerDecodificado(doc, "xNome");
        }
        // Counts from 1 and stops at the first missing position; each element found becomes the
        // current group and gives one new entry.
        for (int j = 1; !doc.rExtraiView(3, "itensAverbados", "", j).empty(); ++j) {
            TitensAverbadosCollectionItem& a = *d.itensAverbados.New();
            a.dhEmbarque = LerDataHora(doc, "dhEmbarque");
            a.dhAverbacao = LerDataHora(doc, "dhAverbacao");
            a.nDue = LerStr(doc, "nDue");
            a.nItem = LerInt(doc, "nItem");
            a.nItemDue = LerInt(doc, "nItemDue");
            a.qItem = LerInt(doc, "qItem");
            a.motAlteracao = LerInt(doc, "motAlteracao");
        }
    }

    // The result element may be named with or without the family, such as retEvento or
    // retEventoCTe. The second name is tried only when the first is missing, so the group found
    // stays current. Without either, RetinfEvento keeps its defaults.
    if (!doc.rExtraiView(2, "retEvento").empty() || !doc.rExtraiView(2, "retEvento" + FtpDFe).empty()) {
        TprocEvento_RetInfEvento& r = p.RetinfEvento;
        r.Id = doc.rAtributo("Id");
        r.tpAmb = LerTipoAmbiente(doc);
        r.verAplic = LerStr(doc, "verAplic");
        r.cOrgao = LerInt(doc, "cOrgao");
        r.cStat = LerInt(doc, "cStat");
        r.xMotivo = LerDecodificado(doc, "xMotivo");
        r.chDFe = LerStr(doc, "ch" + FtpDFe);
        r.tpEvento = LerTpEventoFamilia(doc, FtpDFe);
        r.xEvento = LerDecodificado(doc, "xEvento");
        r.nSeqEvento = LerInt(doc, "nSeqEvento");
        r.CNPJDest = LerStr(doc, "CNPJDest");
        r.dhRegEvento = LerDataHora(doc, "dhRegEvento");
        r.nProt = LerStr(doc, "nProt");
    }
}

}  // namespace vrel
