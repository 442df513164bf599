// The NF-e reader: fills a TNFe from an NF-e document or a processed invoice
// (nfeProc holding the NF-e and its protNFe). It walks the text group by
// group in the order of the national layout and stores each field in the
// model field of the same layout name, converting coded fields with the code
// conversions (an unlisted code stores the conversion's fallback value).
// Groups and fields are found by the rules of the XML reader TLeitor, over a
// tag index of the text built once per read (TXmlTagIndex) instead of
// searches of the text; the values are converted as TLeitor converts them.
//
// Reading is lenient: a missing group keeps the model's values, a missing
// field inside a found group reads as "", 0 or the zero date, and so does a
// field whose text is malformed (an impossible date, a municipality code
// that is no number). The only errors are a root element without an Id
// holding digits ("Não encontrei o atributo: Id") or without a readable
// version ("Não encontrei o atributo: versao"), raised as the platform's
// Exception before anything but infNFe.ID has changed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/FieldKinds.h"
#include "foundation/XmlTagIndex.h"
#include "foundation/vogLeitor.h"
#include "nfe_model/vogNFe.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"

namespace vrel {

class TNFeR {
public:
    // A reader bound to the model it fills; the model is not owned.
    explicit TNFeR(TNFe* AOwner);
    TNFeR(const TNFeR&) = delete;
    TNFeR& operator=(const TNFeR&) = delete;

    // Holds the document text in Arquivo and the reading state.
    TLeitor& Leitor() { return FLeitor; }
    const TLeitor& Leitor() const { return FLeitor; }
    TNFe* NFe() const { return FNFe; }

    // Reads Leitor().Arquivo() into NFe() and returns True (errors are
    // raised, never returned). A read overwrites only what the document
    // holds; lists of the groups it holds are rebuilt. Afterwards Arquivo
    // holds the same text again (the same shared text). The read leaves the
    // reader's levels as they were and sets Grupo only to read a signature
    // written under a namespace prefix.
    bool LerXml();

private:
    // Groups outside the invoice lines.
    void LerIde();
    void LerNFref();
    void LerEmit();
    void LerAvulsa();
    void LerDest();
    void LerRetirada();
    void LerEntrega();
    void LerAutXML();
    template <typename TEnder>
    void LerEndereco(TEnder& ender);
    template <typename TLocal>
    void LerLocal(TLocal& place);
    void LerTotal();
    void LerTransp();
    void LerCobr();
    void LerPag();
    void LerInfIntermed();
    void LerInfAdic();
    void LerExporta();
    void LerCompra();
    void LerCana();
    void LerInfRespTec();
    void LerSignature();
    void LerInfNFeSupl();
    void LerProtNFe();
    void LerCancelamentoRegistrado();

    // Where the invoice lines lie in the document: from the first line start
    // up to the totals group (or the end). `outside` tells that nothing in
    // that range can be found by the searches of groups, fields and tags
    // made outside the lines (no tag of their names, no text between the
    // lines), so that those searches give the same results in the document
    // without its lines. (Attribute texts are looked for in the whole
    // document.)
    struct TLinesCut {
        std::size_t begin = std::string::npos;
        std::size_t end = std::string::npos;
        bool outside = false;
    };
    // Tokenises the lines into FIndiceLinhas.
    TLinesCut CutLines(std::string_view documento);

    // The invoice lines (det), each read from its own stretch of the lines.
    void LerDet(const std::string& documento, const TLinesCut& cut);
    void LerItem(TDetCollectionItem& item);
    void LerProd(TProd& prod);
    void LerProdDI(TProd& prod);
    void LerProdVeicProd(TveicProd& veic);
    void LerProdComb(TComb& comb);
    void LerImposto(TImposto& imposto);
    void LerICMS(TICMS& icms);
    void LerIPI(TIPI& ipi);

    // A level of the read: a stretch of one of the indexed texts (level 0
    // is the text being read, the others the groups extracted into them).
    struct TNivel {
        const TXmlTagIndex* index = nullptr;  // none: nothing extracted in this read
        TXmlSpan span;
    };

    // Extracts the item-th group `tag` of level nivel - 1 into level nivel,
    // as TLeitor::rExtrai does: the current group becomes that group, or
    // empty when it is absent (the level then keeps its stretch). Returns the
    // group's text.
    std::string_view Extrai(int nivel, const TXmlName& tag, int item = 1);
    // The current group becomes the whole text being read.
    void GrupoArquivo() { FGrupo = &FNiveis[0]; }
    // The current group's text ("" when empty).
    std::string_view GrupoTexto() const;
    // The trimmed, undecoded text of a field of the current group.
    std::string_view Campo(const TXmlName& tag) const {
        return FGrupo == nullptr ? std::string_view() : FGrupo->index->FieldText(FGrupo->span, tag);
    }
    std::string CNPJCPF() const;

    // Typed reads of a field of the current group. A malformed date, or a
    // decimal out of the fixed-point range, reads as the field's empty value.
    // An absent field (the usual case in groups with many optional fields)
    // is told here, without a call.
    std::string Str(const TXmlName& tag) const {
        const std::string_view text = Campo(tag);
        return text.empty() ? std::string() : StrOf(text);
    }
    std::string Esp(const TXmlName& tag) const { return EspOf(Campo(tag)); }
    int Int(const TXmlName& tag) const {
        const std::string_view text = Campo(tag);
        return text.empty() ? 0 : IntOf(text, tag);
    }
    std::int64_t Int64(const TXmlName& tag) const {
        const std::string_view text = Campo(tag);
        return text.empty() ? 0 : Int64Of(text, tag);
    }
    Currency Dec(TvogTipoCampo kind, const TXmlName& tag) const {
        const std::string_view text = Campo(tag);
        return text.empty() ? Currency() : DecOf(kind, text, tag);
    }
    double Dbl(TvogTipoCampo kind, const TXmlName& tag) const {
        const std::string_view text = Campo(tag);
        return text.empty() ? 0 : DblOf(kind, text, tag);
    }
    TDateTime Dat(TvogTipoCampo kind, const TXmlName& tag) const {
        const std::string_view text = Campo(tag);
        return text.empty() ? TDateTime(0) : DatOf(kind, text, tag);
    }
    // The conversions of a field's text that is not empty.
    static std::string StrOf(std::string_view text);
    static std::string EspOf(std::string_view text);
    int IntOf(std::string_view text, const TXmlName& tag) const;
    std::int64_t Int64Of(std::string_view text, const TXmlName& tag) const;
    Currency DecOf(TvogTipoCampo kind, std::string_view text, const TXmlName& tag) const;
    double DblOf(TvogTipoCampo kind, std::string_view text, const TXmlName& tag) const;
    TDateTime DatOf(TvogTipoCampo kind, std::string_view text, const TXmlName& tag) const;
    // The value of a code conversion, whatever its ok flag says: an unlisted
    // code stores the conversion's fallback value.
    template <typename E>
    static E Converted(E (*conversion)(bool&, std::string_view), const std::string& code) {
        bool ok = false;
        return conversion(ok, code);
    }
    // True when the document's layout version is `version` or later.
    bool AtLeastVersion(double version) const;

    TLeitor FLeitor;
    TNFe* FNFe;
    // The texts read, each tokenised once: the document (without its lines
    // when they can be left out, see CutLines) and the lines.
    TXmlTagIndex FIndiceDocumento;
    TXmlSpan FDocumentoInteiro;
    std::string FSemLinhas;       // the document without its lines, when they can be left out
    std::string_view FTexto;      // the text read outside the lines: the document or FSemLinhas
    std::string FLinhas;          // the lines without CR LF, when they hold any
    TXmlTagIndex FIndiceLinhas;   // the lines
    std::array<TNivel, TLeitor::kNiveis> FNiveis;
    std::array<TXmlTagIndex::TSkipMemo, TLeitor::kNiveis> FSaltos;  // per source level
    const TNivel* FGrupo = nullptr;  // the current group; none: empty
};

}  // namespace vrel
