/*
 * Looks up the texts of event types and derives the values of an event that are computed rather
 * than stored. Both text functions go through one search over a constant table, which yields a
 * null pointer for a type it does not hold, and each turns that into its own fallback. The model's
 * getters compute their result on each call from the fields as they stand, so changing the key or
 * the type later changes what they return.
 */
#include "nfe_messages/vogEventoNFe.h"

#include <array>


namespace vrel {

namespace {

// The views point at string literals, so entries and pointers to them stay valid for the whole
// run.
struct TTipoEventoTexto {
    TvogTpEvento tipo;
    std::string_view descEvento;
    // Empty: the same as descEvento.
    std::string_view descricao;
};

// The array size must match the number of entries: a size too small does not compile, and one too
// large adds zero-filled entries at the end. Several types share a text, so a text does not lead
// back to one type.
constexpr std::array<TTipoEventoTexto, 38> kTiposEvento{{
    {teCCe, "Carta de Correcao", "CARTA DE CORREÇÃO ELETRÔNICA"},
    {teCancelamento, "Cancelamento", "CANCELAMENTO DE NF-e"},
    {teManifDestConfirmacao, "Confirmacao da Operacao", "CONFIRMAÇÃO DA OPERAÇÃO"},
    {teManifDestCiencia, "Ciencia da Operacao", "CIÊNCIA DA OPERAÇÃO"},
    {teManifDestDesconhecimento, "Desconhecimento da Operacao", "DESCONHECIMENTO DA OPERAÇÃO"},
    {teManifDestOperNaoRealizada, "Operacao nao Realizada", "OPERAÇÃO NÃO REALIZADA"},
    {teEncerramento, "Encerramento", "ENCERRAMENTO"},
    {teEPEC, "EPEC", "EPEC"},
    {teInclusaoCondutor, "Inclusao Condutor", "INCLUSAO CONDUTOR"},
    {teMultiModal, "Registro Multimodal", "REGISTRO MULTIMODAL"},
    {teRegistroPassagem, "Registro de Passagem", "REGISTRO DE PASSAGEM"},
    {teRegistroPassagemBRId, "Registro de Passagem BRId", "REGISTRO DE PASSAGEM BRId"},
    {teEPECNFe, "EPEC", "EPEC"},
    {teRegistroCTe, "CT-e Autorizado para NF-e", ""},
    {teRegistroPassagemNFeCancelado, "Registro de Passagem para NF-e Cancelado", ""},
    {teRegistroPassagemNFeRFID, "Registro de Passagem para NF-e RFID", ""},
    {teCTeCancelado, "CT-e Cancelado", ""},
    {teMDFeCancelado, "MDF-e Cancelado", ""},
    {teVistoriaSuframa, "Vistoria SUFRAMA", ""},
    {tePedProrrog1, "Pedido de Prorrogacao", ""},
    {tePedProrrog2, "Pedido de Prorrogacao", ""},
    {teCanPedProrrog1, "Cancelamento de Pedido de Prorrogacao", ""},
    {teCanPedProrrog2, "Cancelamento de Pedido de Prorrogacao", ""},
    {teEventoFiscoPP1, "Evento Fisco", ""},
    {teEventoFiscoPP2, "Evento Fisco", ""},
    {teEventoFiscoCPP1, "Evento Fisco", ""},
    {teEventoFiscoCPP2, "Evento Fisco", ""},
    {teRegistroPassagemNFe, "Registro de Passagem NF-e", "REGISTRO DE PASSAGEM NF-e"},
    {teConfInternalizacao, "Confirmacao de Internalizacao da Mercadoria na SUFRAMA", ""},
    {teCTeAutorizado, "CT-e Autorizado", ""},
    {teMDFeAutorizado, "MDF-e Autorizado", ""},
    {teMDFeAutorizado2, "MDF-e Autorizado", ""},
    {teMDFeCancelado2, "MDF-e Cancelado", ""},
    {teCancSubst, "Cancelamento por substituicao", ""},
    {teComprEntrega, "Comprovante de Entrega do CT-e", ""},
    {teComprEntregaNFe, "Comprovante de Entrega da NF-e", ""},
    {teCancComprEntregaNFe, "Cancelamento Comprovante de Entrega da NF-e", ""},
    {teAtorInteressadoNFe, "Ator interessado na NF-e", ""},
}};

// Null for a type outside the table, such as teNaoMapeado, so callers test the pointer before use.
const TTipoEventoTexto* TextoDoTipo(TvogTpEvento tipo) {
    for (const TTipoEventoTexto& entry : kTiposEvento)
        if (entry.tipo == tipo) return &entry;
    return nullptr;
}

}  // namespace

std::string DescEventoDoTipo(TvogTpEvento tipo) {
    const TTipoEventoTexto* entry = TextoDoTipo(tipo);
    return entry ? std::string(entry->descEvento) : std::string();
}

std::string DescricaoTipoEventoDoTipo(TvogTpEvento tipo) {
    const TTipoEventoTexto* entry = TextoDoTipo(tipo);
    if (!entry) return "Não Definido";
    // teRegistroCTe has an empty descricao and so shows "CT-e Autorizado para NF-e"; teCCe shows
    // its own accented text in capitals.
    return std::string(entry->descricao.empty() ? entry->descEvento : entry->descricao);
}

void TDetEvento::SetxCondUso(const std::string& value) {
    FxCondUso = value.empty() ? std::string(kCondUsoCartaCorrecao) : value;
}

int TInfEvento::cOrgao() const {
    if (FcOrgao != 0) return FcOrgao;
    // The key's first two characters, when both are digits.
    if (chNFe.size() < 2) return 0;
    const char a = chNFe[0];
    const char b = chNFe[1];
    // Testing both characters before the arithmetic keeps letters out of the result: "3A" gives 0,
    // while "35" gives 3 * 10 + 5 = 35.
    if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
    return (a - '0') * 10 + (b - '0');
}

std::string TInfEvento::TipoEvento() const {
    try {
        return TpEventoToCode(tpEvento);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace vrel
