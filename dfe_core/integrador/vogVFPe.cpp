// Writers and readers of the payment-validator messages.
#include "dfe_core/integrador/vogVFPe.h"

#include <functional>

#include "dfe_core/integrador/VrelIntegrador.h"
#include "foundation/VrelUtil_Base.h"
#include "foundation/vogGerador.h"
#include "foundation/vogLeitor.h"
#include "platform/Convert.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// The command envelope of one validator method: the validator key as the
// constructor argument, then the method's parameters.
std::string GerarComando(std::int64_t identificador, const std::string& metodo, const std::string& chave,
                         const std::function<void(TParametro&)>& parametros) {
    // The writer is local, so each command starts from an empty text and nothing of an earlier
    // message can slip in.
    TGerador gerador;
    gerador.Opcoes.IdentarXML = false;
    TMetodo m(gerador);
    // Off while the method is opened, because the constructor has to come before the Parametros
    // group, which is then opened by hand below.
    m.AdicionarParametros = false;
    m.GerarMetodo(identificador, "VFP-e", metodo);
    TConstrutor(gerador).GerarConstructor("chaveAcessoValidador", chave);
    gerador.wGrupo("Parametros");
    TParametro parametro(gerador);
    // The callback runs here, between the opening of the group and its end, so whatever it writes
    // lands inside Parametros. It has finished before this function returns, which is why the
    // callers' lambdas may capture by reference.
    parametros(parametro);
    // Back on before the end is written: the group opened by hand above is still open, and no
    // other call here closes it.
    m.AdicionarParametros = true;
    m.FinalizarMetodo();
    return gerador.ArquivoFormatoXML;
}

// A decimal written with "." or ",".
double LerDecimal(const std::string& texto) {
    // Both "12,50" and "12.50" give 12.5, whatever the regional settings of the machine, because
    // the comma is turned into a point and the parsing uses the invariant format. Empty text or
    // text that is not a number gives 0.
    std::string t = Trim(texto);
    for (char& c : t)
        if (c == ',') c = '.';
    return StrToFloatDef(t, 0, InvariantFormatSettings());
}

// Empty or non-numeric text gives 0, so a caller cannot tell a missing field from a real zero.
std::int64_t LerInteiro(const std::string& texto) { return StrToInt64Def(Trim(texto), 0); }

bool ContemSemCaixa(const std::string& texto, std::string_view trecho) {
    // Only texto is lowered, so trecho must be passed in lower case or it will not match.
    return LowerCase(texto).find(trecho) != std::string::npos;
}

}  // namespace

// ---- Requests ---------------------------------------------------------------------------------

void TEnviarPagamento::Clear() {
    Identificador = 0;
    ChaveAcessoValidador.clear();
    ChaveRequisicao.clear();
    Estabelecimento.clear();
    SerialPOS.clear();
    CNPJ.clear();
    IcmsBase = 0;
    ValorTotalVenda = 0;
}

std::string TEnviarPagamento::ComandoXML() const {
    // The session number and the validator key go into the envelope; the lambda writes just the
    // method's own parameters, in this order.
    return GerarComando(Identificador, "EnviarPagamento", ChaveAcessoValidador, [&](TParametro& p) {
        p.GerarParametro("ChaveRequisicao", ChaveRequisicao, tcStr);
        p.GerarParametro("Estabelecimento", Estabelecimento, tcStr);
        p.GerarParametro("SerialPos", SerialPOS, tcStr);
        p.GerarParametro("Cnpj", CNPJ, tcStr);
        p.GerarParametro("IcmsBase", IcmsBase, tcDe2);
        // One validator key takes the total as text with a comma as separator; any other key gets
        // it as a two-decimal number. LerDecimal reads both forms back.
        if (ChaveAcessoValidador == kChaveValidadorValorTexto)
            p.GerarParametro("ValorTotalVenda", FormatFloatWithSeparator(ValorTotalVenda, ','), tcStr);
        else
            p.GerarParametro("ValorTotalVenda", ValorTotalVenda, tcDe2);
        p.GerarParametro("HabilitarMultiplosPagamentos", HabilitarMultiplosPagamentos, tcBoolStr);
        p.GerarParametro("HabilitarControleAntiFraude", HabilitarControleAntiFraude, tcBoolStr);
        p.GerarParametro("CodigoMoeda", CodigoMoeda, tcStr);
        p.GerarParametro("EmitirCupomNFCE", EmitirCupomNFCE, tcBoolStr);
        p.GerarParametro("OrigemPagamento", OrigemPagamento, tcStr);
    });
}

void TEnviarPagamento::SetComandoXML(const std::string& AValue) {
    // Accepts two shapes of document: the command envelope that ComandoXML writes, or a flat one
    // with a tag per field. The presence of a Metodo group decides which reading is used.
    Clear();
    TLeitor leitor;
    leitor.SetArquivo(AValue);
    leitor.Grupo = AValue;
    if (!leitor.rExtrai(1, "Metodo").empty()) {
        // The command envelope: Identificador/Valor, the constructor's key and
        // one Parametro (Nome, Valor) per field.
        leitor.Grupo = AValue;
        if (!leitor.rExtrai(1, "Identificador").empty())
            Identificador = LerInteiro(leitor.rCampo(tcStr, "Valor").AsString());
        // Groups are counted from 1 and the loop ends at the first index that is not found. With
        // eleven Parametro groups, the twelfth request comes back empty and stops it.
        for (int i = 1;; ++i) {
            if (leitor.rExtrai(1, "Parametro", "", i).empty()) break;
            const std::string nome = leitor.rCampo(tcStr, "Nome").AsString();
            const std::string valor = leitor.rCampo(tcStr, "Valor").AsString();
            // Names are compared without regard to case, so "SerialPos" and "SERIALPOS" fill the
            // same field. A name that matches no branch is skipped, and if a name is repeated the
            // last value stays.
            const auto igual = [&](const char* n) { return SameText(nome, n); };
            // The key is matched in the same loop as the ordinary parameters, although ComandoXML
            // writes it through the constructor.
            if (igual("chaveAcessoValidador")) ChaveAcessoValidador = valor;
            else if (igual("ChaveRequisicao")) ChaveRequisicao = valor;
            else if (igual("Estabelecimento")) Estabelecimento = valor;
            else if (igual("SerialPos")) SerialPOS = valor;
            else if (igual("Cnpj")) CNPJ = valor;
            else if (igual("IcmsBase")) IcmsBase = LerDecimal(valor);
            else if (igual("ValorTotalVenda")) ValorTotalVenda = LerDecimal(valor);
            else if (igual("HabilitarMultiplosPagamentos")) HabilitarMultiplosPagamentos = SameText(valor, "true");
            else if (igual("HabilitarControleAntiFraude")) HabilitarControleAntiFraude = SameText(valor, "true");
            else if (igual("CodigoMoeda")) CodigoMoeda = valor;
            else if (igual("EmitirCupomNFCE")) EmitirCupomNFCE = SameText(valor, "true");
            else if (igual("OrigemPagamento")) OrigemPagamento = valor;
        }
        // Leaving here keeps the flat reading below from overwriting the fields just filled.
        return;
    }
    // A flat request document.
    leitor.Grupo = AValue;
    // The flat form supplies these eight fields only; the flags, currency and payment origin keep
    // the values they had before the call. A missing tag gives an empty string or 0.
    Identificador = LerInteiro(leitor.rCampo(tcStr, "identificador").AsString());
    ChaveAcessoValidador = leitor.rCampo(tcStr, "chaveAcessoValidador").AsString();
    ChaveRequisicao = leitor.rCampo(tcStr, "chaveRequisicao").AsString();
    Estabelecimento = leitor.rCampo(tcStr, "Estabelecimento").AsString();
    CNPJ = leitor.rCampo(tcStr, "CNPJ").AsString();
    SerialPOS = leitor.rCampo(tcStr, "SerialPOS").AsString();
    IcmsBase = LerDecimal(leitor.rCampo(tcStr, "IcmsBase").AsString());
    ValorTotalVenda = LerDecimal(leitor.rCampo(tcStr, "ValorTotalVenda").AsString());
}

std::string TStatusPagamento::ComandoXML() const {
    return GerarComando(Identificador, "EnviarStatusPagamento", ChaveAcessoValidador, [&](TParametro& p) {
        p.GerarParametro("CodigoAutorizacao", CodigoAutorizacao, tcStr);
        p.GerarParametro("Bin", Bin, tcStr);
        p.GerarParametro("DonoCartao", DonoCartao, tcStr);
        p.GerarParametro("DataExpiracao", DataExpiracao, tcStr);
        p.GerarParametro("InstituicaoFinanceira", InstituicaoFinanceira, tcStr);
        p.GerarParametro("Parcelas", Parcelas, tcInt);
        p.GerarParametro("CodigoPagamento", CodigoPagamento, tcStr);
        p.GerarParametro("ValorPagamento", ValorPagamento, tcDe2);
        p.GerarParametro("idFila", IDFila, tcInt);
        p.GerarParametro("Tipo", Tipo, tcStr);
        p.GerarParametro("UltimosQuatroDigitos", UltimosQuatroDigitos, tcInt);
    });
}

std::string TVerificarStatusValidador::ComandoXML() const {
    return GerarComando(Identificador, "VerificarStatusValidador", ChaveAcessoValidador, [&](TParametro& p) {
        // The tax number is spelled "cnpj" here, "Cnpj" in EnviarPagamento and "CNPJ" in
        // RespostaFiscal. The names are passed on as written, so keep each spelling.
        p.GerarParametro("idFila", IDFila, tcInt);
        p.GerarParametro("cnpj", CNPJ, tcStr);
    });
}

std::string TRespostaFiscal::ComandoXML() const {
    return GerarComando(Identificador, "RespostaFiscal", ChaveAcessoValidador, [&](TParametro& p) {
        p.GerarParametro("idFila", IDFila, tcInt);
        p.GerarParametro("ChaveAcesso", ChaveAcesso, tcStr);
        p.GerarParametro("Nsu", Nsu, tcStr);
        p.GerarParametro("NumerodeAprovacao", NumerodeAprovacao, tcStr);
        p.GerarParametro("Bandeira", Bandeira, tcStr);
        p.GerarParametro("Adquirente", Adquirente, tcStr);
        p.GerarParametro("CNPJ", CNPJ, tcStr);
        p.GerarParametro("ImpressaoFiscal", ImpressaoFiscal, tcStr);
        p.GerarParametro("NumeroDocumento", NumeroDocumento, tcStr);
    });
}

// ---- Replies ----------------------------------------------------------------------------------

void TRespostaPagamento::Clear() {
    IntegradorResposta.Clear();
    IDPagamento = 0;
    Mensagem.clear();
    StatusPagamento.clear();
    Retorno.clear();
}

void TRespostaPagamento::SetXML(const std::string& AValue) {
    // Clear does not touch FXML, so the raw text can be stored first and survives the reset.
    // AValue must not refer to another field of this object, since Clear empties those before the
    // text is read.
    FXML = AValue;
    Clear();
    TLeitor leitor;
    leitor.SetArquivo(AValue);
    leitor.Grupo = AValue;
    IDPagamento = LerInteiro(leitor.rCampo(tcStr, "IDPagamento").AsString());
    Mensagem = leitor.rCampo(tcStr, "Mensagem").AsString();
    StatusPagamento = leitor.rCampo(tcStr, "StatusPagamento").AsString();
    Retorno = leitor.rCampo(tcStr, "retorno").AsString();
    // The header is read by a separate reader from the whole text. A reply without an Integrador
    // group leaves it as Clear set it.
    IntegradorResposta.LerResposta(AValue);
}

void TRespostaStatusPagamento::Clear() {
    IntegradorResposta.Clear();
    Retorno.clear();
}

void TRespostaStatusPagamento::SetXML(const std::string& AValue) {
    FXML = AValue;
    Clear();
    // A reply containing neither word, in any letter case, is taken as a bare answer: "12345"
    // becomes Retorno as it stands and the header stays cleared. With either word present, the
    // text is read as XML.
    if (!ContemSemCaixa(AValue, "retorno") && !ContemSemCaixa(AValue, "integrador")) {
        Retorno = AValue;
        return;
    }
    TLeitor leitor;
    leitor.SetArquivo(AValue);
    leitor.Grupo = AValue;
    Retorno = leitor.rCampo(tcStr, "retorno").AsString();
    IntegradorResposta.LerResposta(AValue);
}

void TRespostaVerificarStatusValidador::Clear() {
    IntegradorResposta.Clear();
    CodigoAutorizacao.clear();
    Bin.clear();
    DonoCartao.clear();
    DataExpiracao.clear();
    InstituicaoFinanceira.clear();
    Parcelas = 0;
    UltimosQuatroDigitos = 0;
    CodigoPagamento.clear();
    ValorPagamento = 0;
    IDFila = 0;
    Tipo.clear();
    Retorno.clear();
}

void TRespostaVerificarStatusValidador::SetXML(const std::string& AValue) {
    FXML = AValue;
    Clear();
    TLeitor leitor;
    leitor.SetArquivo(AValue);
    leitor.Grupo = AValue;
    // Searches the whole reply for each tag; the numeric fields below pass the text on to
    // LerInteiro or LerDecimal.
    const auto texto = [&](const char* tag) { return leitor.rCampo(tcStr, tag).AsString(); };
    CodigoAutorizacao = texto("CodigoAutorizacao");
    Bin = texto("Bin");
    DonoCartao = texto("DonoCartao");
    DataExpiracao = texto("DataExpiracao");
    InstituicaoFinanceira = texto("InstituicaoFinanceira");
    // LerInteiro returns 64 bits and the field is an int, hence the cast; "3" gives 3 and a
    // missing tag gives 0.
    Parcelas = static_cast<int>(LerInteiro(texto("Parcelas")));
    UltimosQuatroDigitos = static_cast<int>(LerInteiro(texto("UltimosQuatroDigitos")));
    CodigoPagamento = texto("CodigoPagamento");
    // "150,75" and "150.75" both give 150.75.
    ValorPagamento = LerDecimal(texto("ValorPagamento"));
    IDFila = static_cast<int>(LerInteiro(texto("idFila")));
    Tipo = texto("Tipo");
    Retorno = texto("retorno");
    IntegradorResposta.LerResposta(AValue);
}

void TRetornoRespostaFiscal::Clear() {
    IntegradorResposta.Clear();
    IdRespostaFiscal.clear();
}

void TRetornoRespostaFiscal::SetXML(const std::string& AValue) {
    FXML = AValue;
    Clear();
    // The same test as in TRespostaStatusPagamento, but here the bare text is itself the
    // identifier.
    if (!ContemSemCaixa(AValue, "retorno") && !ContemSemCaixa(AValue, "integrador")) {
        IdRespostaFiscal = AValue;
        return;
    }
    TLeitor leitor;
    leitor.SetArquivo(AValue);
    leitor.Grupo = AValue;
    // In an XML reply the identifier is the content of the retorno tag, so "<retorno>77</retorno>"
    // gives "77".
    IdRespostaFiscal = leitor.rCampo(tcStr, "retorno").AsString();
    IntegradorResposta.LerResposta(AValue);
}

}  // namespace vrel
