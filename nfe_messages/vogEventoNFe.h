// The in-memory model of one NF-e event (what the issuer sends: TInfEvento
// with its type-specific TDetEvento) and of the authority's result for one
// event (TRetInfEvento), with the vocabulary of event types: the code, the
// description written into descEvento and the display description, and the
// fixed conditions-of-use texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/EventCodes.h"
#include "foundation/FiscalCodes.h"
#include "foundation/PaymentCodes.h"
#include "foundation/VrelBase.h"
#include "nfe_model/NFeCodes.h"
#include "nfe_model/vogNFe.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"

namespace vrel {

// Conditions of use of a correction letter (stored in xCondUso when it is
// assigned an empty text).
inline constexpr std::string_view kCondUsoCartaCorrecao =
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro de "
    "1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de documento fiscal, desde que o "
    "erro nao esteja relacionado com: I - as variaveis que determinam o valor do imposto tais como: base de "
    "calculo, aliquota, diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a correcao de "
    "dados cadastrais que implique mudanca do remetente ou do destinatario; III - a data de emissao ou de saida.";

// Conditions of use of the interested-party event when subcontracted
// carriers may download the invoice.
inline constexpr std::string_view kCondUsoAtorInteressado =
    "O emitente ou destinatário da NF-e, declara que permite o transportador declarado no campo CNPJ/CPF deste "
    "evento a autorizar os transportadores subcontratados ou redespachados a terem acesso ao download da NF-e";

// descEvento of a type ("" for a type without one).
std::string DescEventoDoTipo(TvogTpEvento tipo);
// Display description of a type ("Não Definido" for a type without one).
std::string DescricaoTipoEventoDoTipo(TvogTpEvento tipo);

// Recipient of a contingency pre-registration (EPEC).
struct TDestinatario {
    std::string UF;
    std::string CNPJCPF;
    std::string idEstrangeiro;
    std::string IE;
};

// One item of an extension request.
struct TitemPedidoCollectionItem {
    int numItem = 0;
    Currency qtdeItem;
};
class TitemPedidoCollection : public TVrelObjectList<TitemPedidoCollectionItem> {};

// The parties authorised to download the invoice are entries {CNPJCPF}: the
// same list class as the invoice model's autXML (nfe_model/vogNFe.h).

// The type-specific detail of an event; each field is used by the types that
// name it.
class TDetEvento {
public:
    TDetEvento() = default;
    TDetEvento(const TDetEvento&) = delete;
    TDetEvento& operator=(const TDetEvento&) = delete;

    std::string versao;
    std::string descEvento;
    std::string xCorrecao;
    // Conditions of use: assigning an empty text stores the fixed
    // correction-letter text; a new detail starts empty.
    const std::string& xCondUso() const { return FxCondUso; }
    void SetxCondUso(const std::string& value);
    std::string nProt;
    std::string xJust;
    int cOrgaoAutor = 0;
    TvogTipoAutor tpAutor = taEmpresaEmitente;
    std::string verAplic;
    std::string chNFeRef;
    TDateTime dhEmi = 0;
    TvogTipoNFe tpNF = tnEntrada;
    std::string IE;
    TDestinatario dest;
    Currency vNF;
    Currency vICMS;
    Currency vST;
    TitemPedidoCollection itemPedido;
    std::string idPedidoCancelado;
    TDateTime dhEntrega = 0;
    std::string nDoc;
    std::string xNome;
    double latGPS = 0;
    double longGPS = 0;
    std::string hashComprovante;
    TDateTime dhHashComprovante = 0;
    std::string nProtEvento;
    TautXMLCollection autXML;
    TAutorizacao tpAutorizacao = taNaoPermite;

private:
    std::string FxCondUso;
};

// One event as the issuer sends it.
class TInfEvento {
public:
    TInfEvento() = default;
    TInfEvento(const TInfEvento&) = delete;
    TInfEvento& operator=(const TInfEvento&) = delete;

    std::string id;
    // The stored authority code, or, when it is 0, the state code of the
    // first two digits of chNFe (0 when they are no number).
    int cOrgao() const;
    void SetcOrgao(int value) { FcOrgao = value; }
    TvogTipoAmbiente tpAmb = taProducao;
    std::string CNPJ;
    std::string chNFe;
    TDateTime dhEvento = 0;
    TvogTpEvento tpEvento = teNaoMapeado;
    int nSeqEvento = 0;
    std::string versaoEvento;
    TDetEvento detEvento;

    // descEvento of the type; "" for a type without description.
    std::string DescEvento() const { return DescEventoDoTipo(tpEvento); }
    // The six-digit code of the type; "" when it has none.
    std::string TipoEvento() const;
    std::string DescricaoTipoEvento(TvogTpEvento tipo) const { return DescricaoTipoEventoDoTipo(tipo); }

private:
    int FcOrgao = 0;
};

// A pending access key of an event result.
struct TRetchNFePendCollectionItem {
    std::string ChavePend;
};
class TRetchNFePendCollection : public TVrelObjectList<TRetchNFePendCollectionItem> {};

// The authority's result for one event.
class TRetInfEvento {
public:
    TRetInfEvento() = default;
    TRetInfEvento(const TRetInfEvento&) = delete;
    TRetInfEvento& operator=(const TRetInfEvento&) = delete;

    std::string Id;
    std::string NomeArquivo;
    TvogTipoAmbiente tpAmb = taProducao;
    std::string verAplic;
    int cOrgao = 0;
    int cStat = 0;
    std::string xMotivo;
    std::string chNFe;
    TvogTpEvento tpEvento = teNaoMapeado;
    std::string xEvento;
    int nSeqEvento = 0;
    std::string CNPJDest;
    std::string emailDest;
    int cOrgaoAutor = 0;
    TDateTime dhRegEvento = 0;
    std::string nProt;
    TRetchNFePendCollection chNFePend;
    // The result element as UTF-8 text with its declaration.
    std::string XML;
};

}  // namespace vrel
