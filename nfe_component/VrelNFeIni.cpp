// The INI dialect of the invoice form (an index of the text, alias chains,
// presence tests, conversions that name the bad value) and the invoice's
// two entry points, LerArqIni and GerarNFeIni.
#include "nfe_component/VrelNFeIni.h"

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

constexpr std::string_view kFim = "FIM";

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

}  // namespace

std::string NumeroSecaoIni(int numero, int largura) {
    std::string texto = IntToStr(numero);
    if (static_cast<int>(texto.size()) < largura) texto.insert(0, static_cast<std::size_t>(largura) - texto.size(), '0');
    return texto;
}

// ---- Reading ------------------------------------------------------------------------------------

TIniNFeLeitura::TIniNFeLeitura(std::string_view AIniString) {
    TMemIniFile ini("");
    LoadIniFromFileOrText(AIniString, ini);
    FSecoes = ini.ReadAll();
    FIndice.reserve(FSecoes.size());
    for (std::size_t k = 0; k < FSecoes.size(); ++k) FIndice.emplace(UpperCase(FSecoes[k].Name), k);
}

TSecaoIniLida TIniNFeLeitura::Secao(std::string_view nome) const {
    const auto it = FIndice.find(UpperCase(nome));
    return TSecaoIniLida(std::string(nome), it == FIndice.end() ? nullptr : &FSecoes[it->second]);
}

TSecaoIniLida TIniNFeLeitura::Secao(std::initializer_list<std::string_view> nomes) const {
    TSecaoIniLida secao;
    for (std::string_view nome : nomes) {
        secao = Secao(nome);
        if (secao.Existe()) break;
    }
    return secao;
}

const std::string* TSecaoIniLida::Valor(std::string_view chave) const {
    if (!FSecao) return nullptr;
    for (const auto& par : FSecao->Values)
        if (MesmoNome(par.first, chave)) return &par.second;
    return nullptr;
}

bool TSecaoIniLida::Presente(std::string_view chave) const {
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
        for (const auto& par : FSecao->Values)
            if (MesmoNome(par.first, nome)) return &par;
    return nullptr;
}

std::string TSecaoIniLida::Texto(std::initializer_list<const char*> nomes, std::string_view padrao) const {
    const auto* par = Primeira(nomes);
    return par ? par->second : std::string(padrao);
}

void TSecaoIniLida::TextoSePreenchido(std::initializer_list<const char*> nomes, std::string& destino) const {
    for (const char* nome : nomes) {
        const std::string* valor = Valor(nome);
        if (valor && !valor->empty()) {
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
        if (valor && TryStrToInt(*valor, numero)) return numero;
    }
    return padrao;
}

void TSecaoIniLida::ValorInvalido(std::string_view chave, std::string_view valor, std::string_view esperado) const {
    throw EVrelNFeException("INI da NF-e: seção [" + FNome + "], chave \"" + std::string(chave) + "\": valor \"" +
                            std::string(valor) + "\" não é " + std::string(esperado));
}

std::int32_t TSecaoIniLida::InteiroEstrito(std::initializer_list<const char*> nomes) const {
    const auto* par = Primeira(nomes);
    const std::string chave = par ? par->first : std::string(*nomes.begin());
    const std::string valor = par ? par->second : std::string();
    int numero = 0;
    if (!TryStrToInt(valor, numero)) ValorInvalido(chave, valor, "um número inteiro");
    return numero;
}

namespace {

// The number of a text read leniently; NaN when there is none.
long double NumeroLeniente(const std::pair<std::string, std::string>* par) {
    if (!par || par->second.empty()) return std::numeric_limits<long double>::quiet_NaN();
    return ParseFloatDef(par->second, std::numeric_limits<double>::quiet_NaN());
}

}  // namespace

Currency TSecaoIniLida::DecimalOu(std::initializer_list<const char*> nomes, Currency padrao) const {
    const long double valor = NumeroLeniente(Primeira(nomes)) * Currency::kScale;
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
        ValorInvalido(par->first, par->second, "uma data válida");
    }
}

// ---- Writing -------------------------------------------------------------------------------------

void TSecaoIniGravada::Texto(std::string_view chave, std::string_view valor) {
    std::string texto(valor);
    for (char& c : texto)
        if (c == '\r' || c == '\n') c = ' ';
    const std::size_t n = texto.size();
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
    FAlertas = alertas + FAlertas;
    return true;
}

std::string NotaFiscal::GerarNFeIni() {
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
