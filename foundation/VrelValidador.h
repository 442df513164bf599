// Checking and formatting of Brazilian document numbers: taxpayer numbers of
// persons (CPF) and companies (CNPJ), CAEPF, state registrations (IE), state
// abbreviations, postal codes (CEP), PIS, cheques, payment cards, SUFRAMA,
// GTIN barcodes and their prefixes, RENAVAM, e-mail addresses, driving
// licences (CNH), vehicle plates and national health cards (CNS).
//
// TVrelValidador cleans the number, dispatches on its kind and reports one
// Portuguese error text; TVrelCalcDigito is the general weighted-sum check
// digit calculator behind most kinds. The free functions below give the
// fiscal layers one-call checks (an empty text means valid) and the display
// masks of the document numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/VrelBase.h"

namespace vrel {

enum TVrelValTipoDocto : std::uint8_t {
    docCPF,
    docCNPJ,
    docUF,
    docInscEst,
    docNumCheque,
    docPIS,
    docCEP,
    docCartaoCredito,
    docSuframa,
    docGTIN,
    docRenavam,
    docEmail,
    docCNH,
    docPrefixoGTIN,
    docCAEPF,
    docPlacaMercosul,
    docCNS
};

enum TVrelCalcDigFormula : std::uint8_t { frModulo11, frModulo10PIS, frModulo10 };

// Called with the error text of a failed validation.
using TVrelValidadorMsg = std::function<void(const std::string& Mensagem)>;

// Weighted-sum check digit: the digits of Documento, from the last to the
// first, are multiplied by multipliers that run from MultiplicadorInicial to
// MultiplicadorFinal (and wrap), then reduced by FormulaDigito.
class TVrelCalcDigito {
public:
    TVrelCalcDigito() = default;

    // Multipliers 2 to 9, current multiplier 0, modulus 11.
    void CalculoPadrao();
    // Computes SomaDigitos, ModuloFinal and DigitoFinal; a character that is
    // not a digit weighs as 0. Never throws.
    void Calcular();

    int MultiplicadorInicial() const { return fsMultIni; }
    void SetMultiplicadorInicial(int value) { fsMultIni = value; }
    int MultiplicadorFinal() const { return fsMultFim; }
    void SetMultiplicadorFinal(int value) { fsMultFim = value; }
    int MultiplicadorAtual() const { return fsMultAtu; }
    void SetMultiplicadorAtual(int value) { fsMultAtu = value; }
    TVrelCalcDigFormula FormulaDigito() const { return fsFormulaDigito; }
    void SetFormulaDigito(TVrelCalcDigFormula value) { fsFormulaDigito = value; }
    const std::string& Documento() const { return fsDocto; }
    void SetDocumento(std::string value) { fsDocto = std::move(value); }

    int DigitoFinal() const { return fsDigitoFinal; }
    int SomaDigitos() const { return fsSomaDigitos; }
    int ModuloFinal() const { return fsModuloFinal; }

private:
    int fsMultIni = 2;
    int fsMultFim = 9;
    int fsMultAtu = 0;
    TVrelCalcDigFormula fsFormulaDigito = frModulo11;
    std::string fsDocto;
    int fsDigitoFinal = 0;
    int fsSomaDigitos = 0;
    int fsModuloFinal = 0;
};

// The validator component. Set TipoDocto, Documento (and Complemento, the
// state abbreviation, for docInscEst and docCEP), then call Validar.
class TVrelValidador : public TVrelComponent {
public:
    explicit TVrelValidador(TComponent* AOwner = nullptr);
    ~TVrelValidador() override;

    // Checks the cleaned number for TipoDocto. Returns false (or throws
    // Exception with MsgErro when RaiseExcept is set) when it is invalid.
    bool Validar();
    // The cleaned number in the customary written form of its kind; does not
    // validate.
    std::string Formatar();

    const std::string& IgnorarChar() const { return fsIgnorarChar; }
    void SetIgnorarChar(std::string value) { fsIgnorarChar = std::move(value); }
    const std::string& Documento() const { return fsDocumento; }
    void SetDocumento(const std::string& value);
    const std::string& Complemento() const { return fsComplemento; }
    void SetComplemento(std::string value) { fsComplemento = std::move(value); }
    const std::string& DoctoValidado() const { return fsDocto; }
    const std::string& MsgErro() const { return fsMsgErro; }
    bool RaiseExcept() const { return fsRaiseExcept; }
    void SetRaiseExcept(bool value) { fsRaiseExcept = value; }
    const TVrelValidadorMsg& OnMsgErro() const { return fsOnMsgErro; }
    void SetOnMsgErro(TVrelValidadorMsg value) { fsOnMsgErro = std::move(value); }
    TVrelValTipoDocto TipoDocto() const { return fsTipoDocto; }
    void SetTipoDocto(TVrelValTipoDocto value) { fsTipoDocto = value; }
    bool PermiteVazio() const { return fsPermiteVazio; }
    void SetPermiteVazio(bool value) { fsPermiteVazio = value; }
    bool AjustarTamanho() const { return fsAjustarTamanho; }
    void SetAjustarTamanho(bool value) { fsAjustarTamanho = value; }
    TVrelCalcDigito& Modulo() { return *fsModulo; }
    const TVrelCalcDigito& Modulo() const { return *fsModulo; }
    bool ExibeDigitoCorreto() const { return fsExibeDigitoCorreto; }
    void SetExibeDigitoCorreto(bool value) { fsExibeDigitoCorreto = value; }
    const std::string& DigitoCalculado() const { return fsDigitoCalculado; }

private:
    std::string LimpaDocto(const std::string& docto) const;
    // Left-pads fsDocto with "0" to `width` characters (or cuts it) when
    // AjustarTamanho is set.
    void AjustaTamanho(std::size_t width);
    // Runs the calculator over `digits` with the given multipliers and formula.
    int CalcDigito(std::string digits, int multIni, int multFim, TVrelCalcDigFormula formula);
    std::string SufixoDigito(std::string_view label) const;

    void ValidarCPF();
    void ValidarCNPJ();
    void ValidarCAEPF();
    void ValidarUF(const std::string& uf);
    void ValidarIE();
    void ValidarCheque();
    void ValidarPIS();
    void ValidarCEP();
    void ValidarCartaoCredito();
    void ValidarSuframa();
    bool ValidarGTIN();
    void ValidarPrefixoGTIN();
    void ValidarRenavam();
    void ValidarEmail();
    void ValidarCNH();
    void ValidarPlaca();
    void ValidarCNS();

    std::string fsIgnorarChar = "./-";
    std::string fsDocumento;
    std::string fsComplemento;
    std::string fsDocto;
    std::string fsMsgErro;
    bool fsRaiseExcept = false;
    TVrelValidadorMsg fsOnMsgErro;
    TVrelValTipoDocto fsTipoDocto = docCPF;
    bool fsPermiteVazio = false;
    bool fsAjustarTamanho = false;
    std::unique_ptr<TVrelCalcDigito> fsModulo;
    bool fsExibeDigitoCorreto = false;
    std::string fsDigitoCalculado;
};

// The modulus-11 check digit of `digits` with the given multipliers, as text.
std::string Modulo11CheckDigit(const std::string& digits, int firstMultiplier, int lastMultiplier);

// One-call checks: the empty text when the number is valid, else the error.
// Empty numbers are refused; nothing is thrown for an invalid number.
std::string DocumentValidationError(TVrelValTipoDocto kind, const std::string& document,
                                    const std::string& complement = "");
std::string CpfValidationError(const std::string& document);
std::string CnpjValidationError(const std::string& document);
// CNPJ when the document holds more than 11 digits, else CPF.
std::string CpfOrCnpjValidationError(const std::string& document);
std::string StateRegistrationValidationError(const std::string& document, const std::string& uf);
std::string GtinValidationError(const std::string& document);
std::string GtinPrefixValidationError(const std::string& document);

// ---- Display masks (they rearrange characters, they do not validate) ------

// Fills the "*" placeholders of `mask` from the right with the characters of
// the trimmed text ("0" once the text runs out); other characters are copied.
std::string ApplyMask(const std::string& text, const std::string& mask);
std::string FormatPhoneNumber(const std::string& phone, const std::string& defaultAreaCode = "");
std::string FormatCpf(const std::string& cpf);
std::string FormatCnpj(const std::string& cnpj);
std::string FormatCaepf(const std::string& caepf);
std::string FormatCpfOrCnpj(const std::string& number);
std::string FormatPlate(const std::string& plate);
std::string FormatCheque(const std::string& number);
std::string FormatPis(const std::string& pis);
std::string FormatCep(const std::string& cep);
std::string FormatCepNumber(std::int64_t cep);
std::string FormatSuframa(const std::string& number);

// The display mask of a state registration for a state abbreviation, and the
// registration formatted with it ("ISENTO" stays as it is).
std::string StateRegistrationMask(const std::string& ie, const std::string& uf);
std::string FormatStateRegistration(const std::string& ie, const std::string& uf);

}  // namespace vrel
