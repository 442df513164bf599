// The invoice INI form: one NF-e as INI sections named after the layout's
// groups, with numbered sections for lists ("Produto001", "NVE001002").
// Other programs hand an invoice to the library in this form instead of
// XML. The reader accepts the older key and section names (aliases) and
// supplies defaults; the writer writes one name only. Both work on an index
// of the text built once, so a large invoice reads and writes in linear time.
//
// The dialect: section and key names compare without regard to case; the
// first of repeated sections or keys wins; a key present with an empty value
// is the empty text (presence, not emptiness, decides); integers may be
// hexadecimal ("0x" or "$"); decimals accept "." and "," and are rounded half
// to even at the fourth place; dates are in the locale's short date and long
// time formats. A key whose value is "FIM" counts as absent.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "nfe_model/vogNFe.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"

namespace vrel {

// The number of a list entry left-padded with zeros to the width (a wider
// number is written in full): 7 at 3 gives "007", 1000 gives "1000".
std::string NumeroSecaoIni(int numero, int largura = 3);

// One section as read: what the reader's conversions need to name the
// section and key of a bad value.
class TSecaoIniLida {
public:
    TSecaoIniLida() = default;
    TSecaoIniLida(std::string nome, const TIniDocument::Section* secao) : FNome(std::move(nome)), FSecao(secao) {}

    bool Existe() const { return FSecao != nullptr; }
    const std::string& Nome() const { return FNome; }

    // The value of the first key of that name (any case), or nullptr.
    const std::string* Valor(std::string_view chave) const;
    // The key is there with a value other than "" and "FIM".
    bool Presente(std::string_view chave) const;
    bool AlgumPresente(std::initializer_list<const char*> chaves) const;

    // Alias chains: the names in falling precedence; the first present
    // name gives the value, else the default.
    std::string Texto(std::initializer_list<const char*> nomes, std::string_view padrao = {}) const;
    // Sets the target to the chain's text only when one of the names holds a
    // non-empty value (so a present empty first name still wins over a
    // filled alias, and with nothing filled the target is not touched).
    void TextoSePreenchido(std::initializer_list<const char*> nomes, std::string& destino) const;
    // The first present name whose text is an integer (decimal or
    // hexadecimal), else the default.
    std::int32_t Inteiro(std::initializer_list<const char*> nomes, std::int32_t padrao = 0) const;
    // A value that must be an integer: anything else raises
    // EVrelNFeException naming the section, the key and the value.
    std::int32_t InteiroEstrito(std::initializer_list<const char*> nomes) const;
    // The chain's text read leniently ("." and "," both decimal separators,
    // 0 when empty or unreadable) and rounded half to even at four places.
    Currency Decimal(std::initializer_list<const char*> nomes) const;
    double Float(std::initializer_list<const char*> nomes) const;
    // The same, but the default when the text is absent, empty or no number.
    Currency DecimalOu(std::initializer_list<const char*> nomes, Currency padrao) const;
    double FloatOu(std::initializer_list<const char*> nomes, double padrao) const;
    // "" and "0" give 0; a text that is no date raises EVrelNFeException
    // naming the section, the key and the value.
    TDateTime DataHora(std::initializer_list<const char*> nomes) const;
    // The chain's text (default as given) through the code conversion.
    template <typename E>
    E Codigo(std::initializer_list<const char*> nomes, std::string_view padrao,
             E (*conversao)(bool&, std::string_view)) const {
        bool ok = false;
        return conversao(ok, Texto(nomes, padrao));
    }
    // Raises EVrelNFeException naming the item, the section, the key and its
    // value: a code the conversion does not know.
    [[noreturn]] void CodigoRecusado(std::string_view chave, std::string_view item) const;
    // The same, also telling whether the code was in the conversion's table.
    template <typename E>
    E Codigo(std::initializer_list<const char*> nomes, std::string_view padrao, E (*conversao)(bool&, std::string_view),
             bool& reconhecido) const {
        return conversao(reconhecido, Texto(nomes, padrao));
    }

private:
    // The key and value of that name, or nullptr.
    const std::pair<std::string, std::string>* Par(std::string_view chave) const;
    // The first present name of the chain, or nullptr.
    const std::pair<std::string, std::string>* Primeira(std::initializer_list<const char*> nomes) const;
    [[noreturn]] void ValorInvalido(std::string_view chave, std::string_view valor, std::string_view esperado) const;

    std::string FNome;
    const TIniDocument::Section* FSecao = nullptr;
    mutable std::size_t FCursor = 0;  // where the next search starts
};

// The whole text, indexed by section name once.
class TIniNFeLeitura {
public:
    // AIniString is INI text or the name of an INI file (the platform's
    // rule): a text that cannot be either raises the loader's error.
    explicit TIniNFeLeitura(std::string_view AIniString);

    TSecaoIniLida Secao(std::string_view nome) const;
    // The first of the names whose section exists (the last one otherwise).
    TSecaoIniLida Secao(std::initializer_list<std::string_view> nomes) const;

private:
    std::vector<TIniDocument::Section> FSecoes;
    std::unordered_map<std::string, std::size_t> FIndice;  // upper-case name to position
};

// One section being written: keys in the order written, values as given.
class TSecaoIniGravada {
public:
    explicit TSecaoIniGravada(std::string nome) : FNome(std::move(nome)) {}
    const std::string& Nome() const { return FNome; }
    const std::vector<std::pair<std::string, std::string>>& Chaves() const { return FChaves; }

    // A line break in a value becomes a blank (the form has no escape for
    // it); a backslash that would start an escape ("\x41") is written as
    // "\x5C"; a value in a pair of quotes gets one more pair, which the
    // reader takes off again.
    void Texto(std::string_view chave, std::string_view valor);
    void Inteiro(std::string_view chave, std::int64_t valor);
    // Exact decimal text with the locale's decimal separator.
    void Decimal(std::string_view chave, Currency valor);
    // Up to 15 significant digits with the locale's decimal separator.
    void Float(std::string_view chave, double valor);
    // Short date, then a blank and the long time when the time is not zero.
    void DataHora(std::string_view chave, TDateTime valor);
    void Data(std::string_view chave, TDateTime valor);

private:
    std::string FNome;
    std::vector<std::pair<std::string, std::string>> FChaves;
};

class TIniNFeGravacao {
public:
    // A new section at the end (each section is written once).
    TSecaoIniGravada& Secao(std::string nome);
    // "[name]" and "key=value" lines, each ended by CR LF.
    std::string Texto() const;

private:
    std::vector<TSecaoIniGravada> FSecoes;
};

// The parts of the form, in reading and writing order. Reading fills the
// model given; unknown codes of the PIS, COFINS and IPI situations are
// reported in `alertas`, one line each.
struct TLeituraIniNFe {
    const TIniNFeLeitura& ini;
    TNFe& nfe;
    std::string& alertas;
};

void LerIniCabecalho(const TLeituraIniNFe& l, const std::string& versaoPadrao, const std::string& ambientePadrao,
                     const std::string& formaEmissaoPadrao);
void LerIniItens(const TLeituraIniNFe& l);
void LerIniImpostosItem(const TLeituraIniNFe& l, TDetCollectionItem& det, const std::string& i);
void LerIniTotaisEFechamento(const TLeituraIniNFe& l);

void GravarIniCabecalho(TIniNFeGravacao& ini, const TNFe& nfe);
void GravarIniItens(TIniNFeGravacao& ini, const TNFe& nfe);
void GravarIniImpostosItem(TIniNFeGravacao& ini, const TDetCollectionItem& det, const std::string& i);
void GravarIniTotaisEFechamento(TIniNFeGravacao& ini, const TNFe& nfe);

}  // namespace vrel
