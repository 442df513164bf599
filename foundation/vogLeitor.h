// The reader of every fiscal XML document. It builds no tree: it keeps the
// document as one text and finds groups, fields and attributes by searching
// for literal tag texts. Callers walk a document from the outside in: they
// extract a group into a numbered level (rExtrai), read the fields of the
// current group (rCampo, rAtributo), extract a sub-group into the next level,
// and so on. Comments, processing instructions and CDATA sections are taken
// out of the document when it is set (see Arquivo). Reading is lenient: a
// missing group, field or attribute reads as "", 0 or the zero date.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/FieldKinds.h"
#include "foundation/FieldValue.h"

namespace vrel {

class TStringStream;

class TLeitor {
public:
    static constexpr int kNiveis = 11;  // levels 0 (the document) to 10

    TLeitor() = default;
    // A reader of documents whose elements of the namespace given are found
    // by their local names, whatever prefix a document writes them with: a
    // document set is held with those elements written without a prefix
    // (XmlWithoutPrefixesOf), every element in the namespace it had.
    explicit TLeitor(std::string namespaceSemPrefixo) : FNamespaceSemPrefixo(std::move(namespaceSemPrefixo)) {}
    virtual ~TLeitor() = default;
    TLeitor(const TLeitor&) = delete;
    TLeitor& operator=(const TLeitor&) = delete;

    // The whole document text, as the searches see it: a document set with
    // comments, processing instructions or CDATA sections is held without
    // them (XmlWithoutMarkup), so that nothing inside them is found as an
    // element or attribute and a CDATA section reads as its text; and for a
    // reader made with a namespace, without the prefixes of its elements.
    const std::string& Arquivo() const { return *FDocumento; }
    void SetArquivo(std::string value);
    // The document text itself, to be set again later with SetDocumento
    // without copying it (a reader that works on another text for a while;
    // a text without markup is held as it is, not copied).
    std::shared_ptr<const std::string> Documento() const { return FDocumento; }
    void SetDocumento(std::shared_ptr<const std::string> documento);

    // The current group: the scope of rCampo, rCampoCNPJCPF and rAtributo.
    std::string Grupo;
    // Decimal fields hold digits only, with implied decimals (12345 as tcDe2
    // is 123.45).
    bool FloatIsIntString = false;

    // Level 0 is the document; levels 1 to 10 hold the groups extracted into
    // them. Raises EListError outside 0..10.
    const std::string& Nivel(int index) const;
    // The same text without copying it out of the document: valid until that
    // level changes (and level 0 until the document changes).
    std::string_view NivelView(int index) const;
    // The stack of groups saved by GroupStore.
    const std::vector<std::string>& Group() const { return FGroup; }

    // Reads the file as lines of text (encoding from its byte-order mark,
    // else UTF-8, else code page 1252), each line followed by CR LF. A file
    // that cannot be opened raises EFOpenError. Returns True.
    bool CarregarArquivo(const std::string& CaminhoArquivo);
    // The stream's whole data string. Returns True.
    bool CarregarArquivo(const TStringStream& Stream);

    // Extracts the item-th (1 = first) group from the first start tag
    // TagInicio (exact, or followed by a blank or a colon) to the first
    // closing tag TagFim (empty: TagInicio) out of level nivel - 1, and stores
    // it in level nivel and in Grupo. "" when absent (the level keeps its
    // text, Grupo becomes ""). Raises EListError when nivel is outside 1..10.
    std::string rExtrai(int nivel, const std::string& TagInicio, const std::string& TagFim = "", int item = 1);
    // rExtrai without the copy of the result: the group as a view of level
    // nivel, valid until that level changes. Grupo is set as by rExtrai.
    std::string_view rExtraiView(int nivel, std::string_view TagInicio, std::string_view TagFim = {},
                                 int item = 1);

    // Reads the field TAG of Grupo (tag names compared without regard to
    // ASCII case) and converts it by kind. With TAGparada, a field that occurs
    // only after the first start tag TAGparada reads as "". Empty dates read
    // as the integer 0. tcBoolStr, tcStrOrig, tcNumStr and tcDe1 are not
    // readable and raise Exception; malformed dates raise EConvertError.
    TFieldValue rCampo(TvogTipoCampo Tipo, const std::string& TAG, const std::string& TAGparada = "") const;
    // The CNPJ field, or the CPF field when the CNPJ is blank.
    std::string rCampoCNPJCPF(const std::string& TAGparada = "") const;
    // The value of an attribute in Grupo (of the element Tag when given),
    // un-escaped; "" when absent.
    std::string rAtributo(const std::string& Atributo, const std::string& Tag = "") const;
    // The attribute as rAtributo reads it, in the given group text.
    static std::string AtributoEm(std::string_view grupo, const std::string& Atributo, const std::string& Tag = "");
    // The conversion of rCampo applied to a field's text (trimmed, not
    // decoded); TAG only names the field in the error of an unreadable kind.
    static TFieldValue ValorCampo(TvogTipoCampo Tipo, std::string_view texto, bool FloatIsIntString,
                                  std::string_view TAG);
    // Position (1-based, in characters) of the last occurrence of SubStr in S; 0 when none.
    int PosLast(const std::string& SubStr, const std::string& S) const;

    // Pushes Grupo on the stack.
    void GroupStore();
    // Grupo becomes the top of the stack (removed with ARemoveLast), or
    // Arquivo when the stack is empty.
    void GroupRestore(bool ARemoveLast = true);

private:
    // Where the last skip over repeated groups of a level ended, so that
    // walking items 1, 2, 3 ... continues from there instead of searching
    // the level from its start again.
    struct TSkipMemo {
        std::uint64_t generation = 0;
        std::string closingTag;
        int skipped = -1;
        std::size_t offset = 0;
    };
    // A level is a stretch of a document text, never a copy of it: every
    // group lies inside the level it was cut from, and so inside the
    // document. The level keeps that document alive, so that it stays the
    // same text when Arquivo is replaced (levels are independent texts).
    struct TNivelTexto {
        std::shared_ptr<const std::string> documento;
        std::string_view texto;
    };

    TNivelTexto LevelText(int index) const {
        return index == 0 ? TNivelTexto{FDocumento, *FDocumento} : FNivel[static_cast<std::size_t>(index)];
    }
    void Touch(int index) { ++FGeneration[static_cast<std::size_t>(index)]; }
    // The text as it is held: without markup, and without the prefixes of
    // the elements of FNamespaceSemPrefixo.
    std::shared_ptr<const std::string> Held(std::shared_ptr<const std::string> documento) const;

    std::string FNamespaceSemPrefixo;
    std::shared_ptr<const std::string> FDocumento = std::make_shared<const std::string>();
    std::array<TNivelTexto, kNiveis> FNivel;  // index 0 unused: level 0 is the document
    // Copies handed out by Nivel(), made on demand.
    mutable std::array<std::string, kNiveis> FNivelCopia;
    mutable std::array<bool, kNiveis> FNivelCopiado{};
    std::array<std::uint64_t, kNiveis> FGeneration{};
    std::array<TSkipMemo, kNiveis> FSkipMemo;
    std::vector<std::string> FGroup;
};

}  // namespace vrel
