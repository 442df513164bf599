// The INI dialect of the invoice form (an index of the text, alias chains,
// presence tests, conversions that name the bad value) and the invoice's
// two entry points, LerArqIni and GerarNFeIni.
#include "nfe_component/VrelNFeIni.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_DateTime.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/Convert.h"
#include "platform/FormatDateTime.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Presente compares a value with this text exactly, so "fim" in lower case still counts as
// present. Valor, Texto and the alias chains do not look for it and hand back "FIM" like other
// text.
constexpr std::string_view kFim = "FIM";

// Folds only the ASCII letters; other bytes, such as those of accented letters, must match
// exactly. HashNome has to fold the same way: if two names were equal here but hashed differently,
// SemChavesRepetidas would miss the repetition.
bool MesmoNome(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        char x = a[k], y = b[k];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

std::uint64_t HashNome(std::string_view nome) {
    std::uint64_t h = 1469598103934665603ULL;
    for (char c : nome) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        // The cast to unsigned char keeps bytes above 127 from being sign-extended before the xor.
        // The product wraps at 64 bits, which is defined for unsigned numbers. A collision does no
        // harm, because equal hashes are only a hint that the caller checks by name.
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return h;
}

// Keeps only the first of repeated keys (the one the INI rules read), so a
// lookup may stop at any occurrence it finds.
void SemChavesRepetidas(TIniDocument::Section& secao) {
    auto& valores = secao.Values;
    std::vector<std::uint64_t> hashes;
    hashes.reserve(valores.size());
    for (const auto& par : valores) hashes.push_back(HashNome(par.first));
    std::sort(hashes.begin(), hashes.end());
    // With the hashes sorted, equal ones are neighbours. No equal pair proves that no name
    // repeats, so the usual section leaves here untouched, without comparing every name with every
    // other one.
    if (std::adjacent_find(hashes.begin(), hashes.end()) == hashes.end()) return;
    std::vector<std::pair<std::string, std::string>> unicos;
    for (auto& par : valores) {
        bool repetida = false;
        // Equal hashes may come from different names, so the names themselves decide. Entries are
        // taken in written order and the earlier one stays: "CFOP=1" followed by "cfop=2" keeps
        // the value 1.
        for (const auto& visto : unicos) repetida = repetida || MesmoNome(visto.first, par.first);
        if (!repetida) unicos.push_back(std::move(par));
    }
    valores = std::move(unicos);
}

}  // namespace

std::string NumeroSecaoIni(int numero, int largura) {
    std::string texto = IntToStr(numero);
    // The comparison comes first because the subtraction is unsigned: with a text longer than the
    // width it would wrap to a huge count of zeros.
    if (static_cast<int>(texto.size()) < largura) texto.insert(0, static_cast<std::size_t>(largura) - texto.size(), '0');
    return texto;
}

// ---- Reading ------------------------------------------------------------------------------------

TIniNFeLeitura::TIniNFeLeitura(std::string_view AIniString) {
    TMemIniFile ini("");
    LoadIniFromFileOrText(AIniString, ini);
    // The sections are held here because each TSecaoIniLida points into this vector. It must not
    // change after the constructor, or those pointers and the positions in FIndice would go wrong.
    FSecoes = ini.ReadAll();
    FIndice.reserve(FSecoes.size());
    for (std::size_t k = 0; k < FSecoes.size(); ++k) {
        SemChavesRepetidas(FSecoes[k]);
        // emplace leaves an existing entry alone, which is what makes the first of repeated
        // sections win: with "[Emitente]" and later "[EMITENTE]", the index keeps the position of
        // the former.
        FIndice.emplace(UpperCase(FSecoes[k].Name), k);
    }
}

TSecaoIniLida TIniNFeLeitura::Secao(std::string_view nome) const {
    const auto it = FIndice.find(UpperCase(nome));
    // A missing section still gives a usable object, whose reads yield the defaults. It keeps the
    // name as asked for, for use in error texts. The result points into this reader and must not
    // outlive it.
    return TSecaoIniLida(std::string(nome), it == FIndice.end() ? nullptr : &FSecoes[it->second]);
}

TSecaoIniLida TIniNFeLeitura::Secao(std::initializer_list<std::string_view> nomes) const {
    TSecaoIniLida secao;
    for (std::string_view nome : nomes) {
        // Existing sections are not merged: the first one found answers for all keys, even those
        // it lacks. When none exists, the object carries the last name tried.
        secao = Secao(nome);
        if (secao.Existe()) break;
    }
    return secao;
}

const std::pair<std::string, std::string>* TSecaoIniLida::Par(std::string_view chave) const {
    if (!FSecao) return nullptr;
    // The keys are mostly read in the order they were written: the search
    // starts where the last one was found and wraps around, so a section
    // read in order costs one comparison per key.
    const auto& valores = FSecao->Values;
    // Moving FCursor changes the object although the method is const, so one section object must
    // not be read by two threads at once. The cursor affects only speed: names are unique after
    // SemChavesRepetidas, so each starting point finds the same entry.
    const std::size_t n = valores.size();
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t i = FCursor + k;
        // FCursor stays below n, so one subtraction is enough to wrap around. With 5 keys and the
        // cursor at 3, k = 4 gives 7 and then position 2.
        if (i >= n) i -= n;
        if (MesmoNome(valores[i].first, chave)) {
            FCursor = i + 1 < n ? i + 1 : 0;
            return &valores[i];
        }
    }
    return nullptr;
}

const std::string* TSecaoIniLida::Valor(std::string_view chave) const {
    const auto* par = Par(chave);
    return par ? &par->second : nullptr;
}

bool TSecaoIniLida::Presente(std::string_view chave) const {
    // Valor tells an absent key (nullptr) from an empty one (a pointer to empty text). Here both
    // count as not present.
    const std::string* valor = Valor(chave);
    return valor && !valor->empty() && *valor != kFim;
}

bool TSecaoIniLida::AlgumPresente(std::initializer_list<const char*> chaves) const {
    for (const char* chave : chaves)
        if (Presente(chave)) return true;
    return false;
}

const std::pair<std::string, std::string>* TSecaoIniLida::Primeira(std::initializer_list<const char*> nomes) const {
    if (!FSecao) return nullptr;
    for (const char* nome : nomes)
        if (const auto* par = Par(nome)) return par;
    return nullptr;
}

std::string TSecaoIniLida::Texto(std::initializer_list<const char*> nomes, std::string_view padrao) const {
    // Presence alone ends the chain. With "xMun=" and "Cidade=Recife", the names {"xMun",
    // "Cidade"} give the empty text, and the default is not used either.
    const auto* par = Primeira(nomes);
    return par ? par->second : std::string(padrao);
}

void TSecaoIniLida::TextoSePreenchido(std::initializer_list<const char*> nomes, std::string& destino) const {
    for (const char* nome : nomes) {
        const std::string* valor = Valor(nome);
        if (valor && !valor->empty()) {
            // The whole chain is read again instead of taking the value just found, to keep the
            // precedence of the names: "nro=" with "Numero=12" passes the test through the alias,
            // yet sets the target to the empty text.
            destino = Texto(nomes);
            return;
        }
    }
}

std::int32_t TSecaoIniLida::Inteiro(std::initializer_list<const char*> nomes, std::int32_t padrao) const {
    if (!FSecao) return padrao;
    for (const char* nome : nomes) {
        const std::string* valor = Valor(nome);
        int numero = 0;
        // Unlike the text and decimal chains, this one goes on past a name whose value is no
        // integer: "cNF=abc" with "Codigo=15" gives 15. Unreadable text therefore ends in the
        // default and raises nothing.
        if (valor && TryStrToInt(*valor, numero)) return numero;
    }
    return padrao;
}

void TSecaoIniLida::ValorInvalido(std::string_view chave, std::string_view valor, std::string_view esperado) const {
    throw EVrelNFeException("INI da NF-e: seção [" + FNome + "], chave \"" + std::string(chave) + "\": valor \"" +
                            std::string(valor) + "\" não é " + std::string(esperado));
}

void TSecaoIniLida::CodigoRecusado(std::string_view chave, std::string_view item) const {
    const std::string* valor = Valor(chave);
    throw EVrelNFeException("INI da NF-e: item " + std::string(item) + ", seção [" + FNome + "], chave \"" +
                            std::string(chave) + "\": código \"" + (valor ? *valor : std::string()) +
                            "\" desconhecido");
}

std::int32_t TSecaoIniLida::InteiroEstrito(std::initializer_list<const char*> nomes) const {
    const auto* par = Primeira(nomes);
    // When no name is present, the first one stands in with an empty value, so a failure names the
    // preferred key. The list must hold at least one name, since its first element is read without
    // a test.
    const std::string chave = par ? par->first : std::string(*nomes.begin());
    const std::string valor = par ? par->second : std::string();
    int numero = 0;
    if (!TryStrToInt(valor, numero)) ValorInvalido(chave, valor, "um número inteiro");
    return numero;
}

namespace {

// The number of a text read leniently; NaN when there is none.
long double NumeroLeniente(const std::pair<std::string, std::string>* par) {
    // NaN marks "no number", because 0 is a valid value. It survives the multiplication by the
    // scale, and the callers' isfinite test turns it into their default.
    if (!par || par->second.empty()) return std::numeric_limits<long double>::quiet_NaN();
    return ParseFloatDef(par->second, std::numeric_limits<double>::quiet_NaN());
}

// The usual decimal text (sign, digits, one "." or "," and at most four
// decimals) read exactly; false for any other text.
bool DecimalSimples(std::string_view texto, std::int64_t& raw) {
    std::size_t k = 0;
    const bool negativo = !texto.empty() && texto[0] == '-';
    if (!texto.empty() && (texto[0] == '-' || texto[0] == '+')) ++k;
    std::int64_t inteiro = 0;
    std::size_t digitos = 0;
    for (; k < texto.size() && texto[k] >= '0' && texto[k] <= '9'; ++k, ++digitos) {
        // At most 14 whole digits keep the scaled value below 10^18, well inside 64 bits. Longer
        // numbers go to the lenient path, which checks the range itself.
        if (digitos >= 14) return false;
        inteiro = inteiro * 10 + (texto[k] - '0');
    }
    std::int64_t fracao = 0;
    int decimais = 0;
    if (k < texto.size() && (texto[k] == '.' || texto[k] == ',')) {
        for (++k; k < texto.size() && texto[k] >= '0' && texto[k] <= '9'; ++k) {
            // A fifth decimal needs rounding, which is left to the lenient path; that includes a
            // trailing zero, as in "1.23450".
            if (++decimais > 4) return false;
            fracao = fracao * 10 + (texto[k] - '0');
            ++digitos;
        }
    }
    // Leftover text (a second separator, a blank, an exponent) or no digit at all means the form
    // is not the simple one. ".5" and "5." both pass.
    if (k != texto.size() || digitos == 0) return false;
    // Brings the fraction to four places: "-12,5" has whole part 12 and fraction 5, which becomes
    // 5000, so raw is 125000 and then -125000.
    for (int d = decimais; d < 4; ++d) fracao *= 10;
    raw = inteiro * Currency::kScale + fracao;
    if (negativo) raw = -raw;
    return true;
}

}  // namespace

Currency TSecaoIniLida::DecimalOu(std::initializer_list<const char*> nomes, Currency padrao) const {
    const auto* par = Primeira(nomes);
    std::int64_t raw = 0;
    // The exact integer path comes first, so ordinary amounts never pass through floating point.
    if (par && DecimalSimples(par->second, raw)) return Currency::FromRaw(raw);
    const long double valor = NumeroLeniente(par) * Currency::kScale;
    // The limit lies just under the largest 64-bit integer, so the cast below stays defined. After
    // it, 0.03125 scales to 312.5 and rounds to 312, while 0.09375 scales to 937.5 and rounds to
    // 938.
    if (!std::isfinite(valor) || std::fabs(valor) > 9.2e18L) return padrao;
    // Half to even at the fourth place (the default rounding mode).
    return Currency::FromRaw(static_cast<std::int64_t>(std::nearbyintl(valor)));
}

Currency TSecaoIniLida::Decimal(std::initializer_list<const char*> nomes) const { return DecimalOu(nomes, Currency()); }

double TSecaoIniLida::FloatOu(std::initializer_list<const char*> nomes, double padrao) const {
    const long double valor = NumeroLeniente(Primeira(nomes));
    return std::isfinite(valor) ? static_cast<double>(valor) : padrao;
}

double TSecaoIniLida::Float(std::initializer_list<const char*> nomes) const { return FloatOu(nomes, 0.0); }

TDateTime TSecaoIniLida::DataHora(std::initializer_list<const char*> nomes) const {
    const auto* par = Primeira(nomes);
    if (!par) return 0;
    try {
        return ParseDateTimeWithFormat(par->second);
    } catch (const std::exception&) {
        // The parser's own exception says nothing of where the text stood, so it is replaced by
        // one that names section and key. ValorInvalido does not return, hence no result after it.
        ValorInvalido(par->first, par->second, "uma data válida");
    }
}

// ---- Writing -------------------------------------------------------------------------------------

void TSecaoIniGravada::Texto(std::string_view chave, std::string_view valor) {
    std::string texto;
    texto.reserve(valor.size());
    for (std::size_t k = 0; k < valor.size(); ++k) {
        const char c = valor[k];
        if (c == '\r' || c == '\n') {
            texto += ' ';
        } else if (c == '\\' && k + 3 < valor.size() && valor[k + 1] == 'x' &&
                   std::isxdigit(static_cast<unsigned char>(valor[k + 2])) &&
                   std::isxdigit(static_cast<unsigned char>(valor[k + 3]))) {
            // The reader decodes "\x" and two hexadecimal digits: a backslash
            // that would start one is written as its own escape.
            texto += "\\x5C";
        } else {
            texto += c;
        }
    }
    const std::size_t n = texto.size();
    // A lone quote is no pair, hence the length test. Without the extra pair the reader would
    // strip quotes that belong to the value: "abc" in quotes would come back bare.
    if (n >= 2 && (texto[0] == '"' || texto[0] == '\'') && texto[n - 1] == texto[0])
        texto = texto[0] + texto + texto[0];
    FChaves.emplace_back(std::string(chave), std::move(texto));
}

void TSecaoIniGravada::Inteiro(std::string_view chave, std::int64_t valor) {
    FChaves.emplace_back(std::string(chave), IntToStr(valor));
}

void TSecaoIniGravada::Decimal(std::string_view chave, Currency valor) {
    std::string texto = valor.ToString();
    const char separador = DefaultFormatSettings().DecimalSeparator;
    // Currency gives a point, and the locale's separator replaces it. The decimal readers take
    // both signs, so an amount also reads back under another locale.
    for (char& c : texto)
        if (c == '.') c = separador;
    FChaves.emplace_back(std::string(chave), std::move(texto));
}

void TSecaoIniGravada::Float(std::string_view chave, double valor) {
    FChaves.emplace_back(std::string(chave), FloatToStr(valor));
}

void TSecaoIniGravada::DataHora(std::string_view chave, TDateTime valor) {
    FChaves.emplace_back(std::string(chave), DateTimeToStr(valor));
}

void TSecaoIniGravada::Data(std::string_view chave, TDateTime valor) {
    FChaves.emplace_back(std::string(chave), DateToStr(valor));
}

// The reference points into a vector, and the next call may move its elements. Finish writing one
// section before asking for another.
TSecaoIniGravada& TIniNFeGravacao::Secao(std::string nome) { return FSecoes.emplace_back(std::move(nome)); }

std::string TIniNFeGravacao::Texto() const {
    std::string texto;
    for (const TSecaoIniGravada& secao : FSecoes) {
        texto += '[';
        texto += secao.Nome();
        texto += "]\r\n";
        for (const auto& [chave, valor] : secao.Chaves()) {
            texto += chave;
            texto += '=';
            texto += valor;
            texto += "\r\n";
        }
    }
    return texto;
}

// ---- The invoice's entry points -------------------------------------------------------------------

bool NotaFiscal::LerArqIni(const std::string& AIniString) {
    const TIniNFeLeitura ini(AIniString);
    const TConfiguracoesNFe& conf = Configuracoes();
    // The form is read into a copy: a bad value stops the load and leaves
    // the invoice as it was.
    TNFe lida;
    // Starting from the current contents matters: whatever the readers do not set, such as an
    // address number with no filled key, keeps its earlier value.
    lida.Assign(*FNFe);
    std::string alertas;
    const TLeituraIniNFe leitura{ini, lida, alertas};
    LerIniCabecalho(leitura, VersaoDFToCode(conf.Geral().VersaoDF()),
                    TipoAmbienteToCode(conf.WebServices().Ambiente()),
                    IntToStr(conf.Geral().FormaEmissaoCodigo()));
    LerIniItens(leitura);
    LerIniTotaisEFechamento(leitura);
    FNFe->Assign(lida);
    GerarXML();
    // The reader's alerts are placed ahead of whatever FAlertas holds once GerarXML has run.
    // Failures arrive as exceptions, so the return value is true whenever the method returns.
    FAlertas = alertas + FAlertas;
    return true;
}

std::string NotaFiscal::GerarNFeIni() {
    // Checked before anything is built, so an invoice without a valid access key yields an
    // exception and no partial text.
    if (!IsValidAccessKey(FNFe->infNFe.ID))
        throw EVrelNFeException(ModeloDFToDocPrefix(Configuracoes().Geral().ModeloDF()) +
                                " Inconsistente para gerar INI. Chave Inválida.");
    TIniNFeGravacao ini;
    GravarIniCabecalho(ini, *FNFe);
    GravarIniItens(ini, *FNFe);
    GravarIniTotaisEFechamento(ini, *FNFe);
    return ini.Texto();
}

}  // namespace vrel
