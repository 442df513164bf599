// The writer behind every fiscal XML document: it appends groups and fields
// to one output text, applies the layout rules of each field kind (number and
// date formats, sizes, required fields) and records an alert for every rule a
// field breaks. Beside the XML it can fill a TXT twin of the document from a
// layout of record templates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/FieldKinds.h"
#include "foundation/FieldValue.h"
#include "platform/StringList.h"

namespace vrel {

// Options of the writer. The owner of a configuration copies FormatoAlerta,
// RetirarAcentos, RetirarEspacos, IdentarXML (and QuebraLinha for service
// messages) in before writing; changes take effect from the next call.
struct TGeradorOpcoes {
    char DecimalChar = '.';
    // Fields are checked and alerts raised, but nothing is written.
    bool SomenteValidar = false;
    // One element per line, indented by TamanhoIdentacao blanks per level.
    bool IdentarXML = false;
    // Text fields: runs of blanks collapse to one.
    bool RetirarEspacos = true;
    // Text fields: accents removed.
    bool RetirarAcentos = true;
    // Current indentation depth, moved by the groups written.
    int NivelIdentacao = 0;
    int TamanhoIdentacao = 3;
    // Whole decimal values are written without decimals.
    bool SuprimirDecimais = false;
    // Empty required elements are written self-closing ("<x/>") rather than
    // as a start and an end tag.
    bool TagVaziaNoFormatoResumido = true;
    // Template of an alert: %TAGNIVEL%, %TAG%, %ID%, %MSG% and %DESCRICAO%
    // are replaced by the open groups, tag, layout id, message and description.
    std::string FormatoAlerta = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";
    // Replacement for line breaks inside text fields (empty: removed).
    std::string QuebraLinha;
};

class TGerador {
public:
    TGerador();
    virtual ~TGerador();
    TGerador(const TGerador&) = delete;
    TGerador& operator=(const TGerador&) = delete;

    // The output. The writer never clears these: the caller empties
    // ArquivoFormatoXML, ArquivoFormatoTXT and ListaDeAlertas before a new
    // document. The TXT twin keeps its records indexed beside
    // ArquivoFormatoTXT and reads the text again when its length, beginning
    // or end differ from what the twin left (the caller cleared or replaced
    // it): edit it only by clearing it or assigning a new text.
    std::string ArquivoFormatoXML;
    std::string ArquivoFormatoTXT;
    // Record templates of the TXT twin ("<ID>" + record name + "|FIELD¨"...);
    // empty: no TXT twin is built.
    TStringList LayoutArquivoTXT;
    // One formatted text per broken layout rule, in the order raised.
    TStringList ListaDeAlertas;
    // Start tags of the open groups, concatenated (shown in alerts).
    std::string TagNivel;
    // Identifier of the last group written, upper case (selects TXT records).
    std::string IDNivel;
    TGeradorOpcoes Opcoes;
    // Put before every tag name written (a namespace prefix with its colon).
    std::string Prefixo;
    // Lists of tag beginnings between vertical bars ("|NFe xmlns|obsCont|"):
    // tags kept out of TagNivel, and tags written one indentation level less.
    std::string IgnorarTagNivel;
    std::string IgnorarTagIdentacao;

    // A start tag, or a closing tag when TAG begins with "/". TAG may carry
    // attributes after the name; a text ending in "/" gives a self-closing
    // element. ID is the group's layout reference (selects TXT records).
    void wGrupo(std::string_view TAG, std::string_view ID = "", bool Identar = true);

    // Formats, checks and writes one element. ocorrencias: 1 required (an
    // empty value gives an empty element), 0 optional (an empty value is left
    // out), negative: nothing at all. min and max are sizes in characters.
    // ParseTextoXML escapes the text (and removes accents, collapses blanks
    // and line breaks as the options say); Atributo goes into the start tag.
    void wCampo(TvogTipoCampo Tipo, std::string_view ID, std::string_view TAG, std::int16_t min, std::int16_t max,
                std::int16_t ocorrencias, const TFieldValue& valor, std::string_view Descricao = "",
                bool ParseTextoXML = true, std::string_view Atributo = "");

    // CNPJ or CPF, chosen by the number of digits (1 to 11: CPF).
    void wCampoCNPJCPF(const std::string& ID1, const std::string& ID2, const std::string& CNPJCPF,
                       bool obrigatorio = true, bool PreencheZeros = true);
    // A CNPJ (CPF) element for Brazil (cPais 1058); an empty element for any
    // other country.
    void wCampoCNPJ(const std::string& ID, const std::string& CNPJ, int cPais, bool obrigatorio);
    void wCampoCPF(const std::string& ID, const std::string& CPF, int cPais, bool obrigatorio);

    // Adds the alert, formatted by Opcoes.FormatoAlerta, unless Alerta is blank.
    void wAlerta(const std::string& ID, const std::string& TAG, const std::string& Descricao,
                 const std::string& Alerta);
    // Appends the text unchanged (declarations, CDATA, embedded documents).
    void wTexto(const std::string& Texto);

    // TXT twin (works only while LayoutArquivoTXT holds lines).
    // Selects the records of a group: IDNivel becomes the upper-cased ID and
    // every template line of that group is appended.
    void gtNivel(std::string_view ID);
    // Fills the first placeholder of the field in every record of the
    // current group that still holds it, among the records copied since that
    // group was last opened: a record of an earlier opening under the same
    // identifier that never received this field stays unfilled. The records
    // are indexed by group marker and field, so a field costs time in
    // proportion to the records it fills, not to the whole text.
    void gtCampo(const std::string& Tag, const std::string& ConteudoProcessado);
    // Final clean-up: unfilled records dropped, "^ID^" replaced by ID, empty
    // fields blanked, group markers removed.
    void gtAjustarRegistros(const std::string& ID);

    // Writes ArquivoFormatoXML (fgXML) or ArquivoFormatoTXT (fgTXT) followed by
    // CR LF; file errors reach the caller. Returns True.
    bool SalvarArquivo(const std::string& CaminhoArquivo, TvogFormatoGravacao FormatoGravacao = fgXML);

private:
    std::string Indentation() const;

    // The records of the TXT twin, indexed by group marker and field
    // (vogGerador_TXT.cpp); created with the first TXT call.
    class TTxtRecords;
    std::unique_ptr<TTxtRecords> FTxtRecords;
    TTxtRecords& TxtRecords();
};

}  // namespace vrel
