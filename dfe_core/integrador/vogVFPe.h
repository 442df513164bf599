// Payment-validator messages carried through the middleware: the four
// requests (each renders its command envelope in ComandoXML) and their
// replies (each parses the text written into XML).
#pragma once

#include <cstdint>
#include <string>

#include "dfe_core/integrador/VrelIntegradorResposta.h"

namespace vrel {

// The validator key whose sale total is written as text with a decimal comma.
inline constexpr const char* kChaveValidadorValorTexto = "7A41C0D2-95E3-4B18-A6F0-3D92E1B7C548";

// Unlike the other three requests, this one can also be filled back from a document, through
// SetComandoXML.
class TEnviarPagamento {
public:
    // The default member initializers run before this body, so the options already hold false when
    // Clear, which leaves them alone, is called.
    TEnviarPagamento() { Clear(); }
    std::int64_t Identificador = 0;
    std::string ChaveAcessoValidador, ChaveRequisicao, Estabelecimento, SerialPOS, CNPJ;
    double IcmsBase = 0, ValorTotalVenda = 0;
    // These survive Clear: an object reused for a second payment keeps the choices of the first
    // unless the caller sets them again.
    bool HabilitarMultiplosPagamentos = false, HabilitarControleAntiFraude = false;
    std::string CodigoMoeda;
    bool EmitirCupomNFCE = false;
    std::string OrigemPagamento;
    // Empties the identification and values; the options keep theirs.
    void Clear();
    // Built from the fields at each call and returned by value; no member stores the text, so it
    // cannot go stale.
    std::string ComandoXML() const;
    // Reads a request document (flat, or the command envelope ComandoXML gives).
    void SetComandoXML(const std::string& AValue);
};

class TStatusPagamento {
public:
    std::int64_t Identificador = 0;
    std::string ChaveAcessoValidador, CodigoAutorizacao, Bin, DonoCartao, DataExpiracao, InstituicaoFinanceira;
    int Parcelas = 0;
    std::string CodigoPagamento;
    double ValorPagamento = 0;
    int IDFila = 0;
    std::string Tipo;
    // An int drops leading zeros: a card ending in 0042 is held as 42 and needs padding to four
    // digits when shown.
    int UltimosQuatroDigitos = 0;
    // Assigns a newly built object, so a field added later is reset too, with no change here.
    void Clear() { *this = TStatusPagamento(); }
    std::string ComandoXML() const;
};

class TVerificarStatusValidador {
public:
    std::int64_t Identificador = 0;
    std::string ChaveAcessoValidador;
    int IDFila = 0;
    std::string CNPJ;
    void Clear() { *this = TVerificarStatusValidador(); }
    std::string ComandoXML() const;
};

// Sent, not received, despite its name: it renders a command and parses nothing.
class TRespostaFiscal {
public:
    std::int64_t Identificador = 0;
    std::string ChaveAcessoValidador;
    int IDFila = 0;
    std::string ChaveAcesso, Nsu, NumerodeAprovacao, Bandeira, Adquirente, CNPJ, ImpressaoFiscal, NumeroDocumento;
    void Clear() { *this = TRespostaFiscal(); }
    std::string ComandoXML() const;
};

// ---- Replies -------------------------------------------------------------------------------

class TRespostaPagamento {
public:
    TIntegradorResposta IntegradorResposta;
    std::int64_t IDPagamento = 0;
    std::string Mensagem, StatusPagamento, Retorno;
    void Clear();
    // Refers to the member itself: copy the text if it must outlive the object or the next SetXML.
    const std::string& XML() const { return FXML; }
    void SetXML(const std::string& AValue);

private:
    // Changing the public fields does not alter this text.
    std::string FXML;
};

class TRespostaStatusPagamento {
public:
    TIntegradorResposta IntegradorResposta;
    std::string Retorno;
    void Clear();
    const std::string& XML() const { return FXML; }
    void SetXML(const std::string& AValue);

private:
    std::string FXML;
};

// Repeats the payment fields of TStatusPagamento with the same types but no shared base, so a
// change to one must be made in the other by hand.
class TRespostaVerificarStatusValidador {
public:
    TIntegradorResposta IntegradorResposta;
    std::string CodigoAutorizacao, Bin, DonoCartao, DataExpiracao, InstituicaoFinanceira;
    int Parcelas = 0, UltimosQuatroDigitos = 0;
    std::string CodigoPagamento;
    double ValorPagamento = 0;
    int IDFila = 0;
    std::string Tipo, Retorno;
    void Clear();
    const std::string& XML() const { return FXML; }
    void SetXML(const std::string& AValue);

private:
    std::string FXML;
};

class TRetornoRespostaFiscal {
public:
    TIntegradorResposta IntegradorResposta;
    std::string IdRespostaFiscal;
    void Clear();
    const std::string& XML() const { return FXML; }
    // Passing this object's own XML() makes AValue an alias of FXML, so changing FXML while
    // parsing would change the input.
    void SetXML(const std::string& AValue);

private:
    std::string FXML;
};

}  // namespace vrel
