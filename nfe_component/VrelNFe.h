// The NF-e component: the fiscal component specialised for NF-e and NFC-e.
// It owns the NF-e configuration, the invoice collection, the event and
// voiding requests, the correction-letter holder and the web-service
// container; it links to one DANFE printer and publishes the status of the
// operation in progress. It also holds the NF-e rules shared by the
// operations and the printers: status-code sets, authorisation-service test,
// schema names, services-table lookups with the contingency states, the
// contingency key of a DANFE security form and the NFC-e QR-code URLs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dfe_core/VrelDFe.h"
#include "foundation/FiscalCodes.h"
#include "nfe_component/VrelNFeConfiguracoes.h"
#include "nfe_component/VrelNFeWebServices.h"
#include "nfe_messages/vogEnvEventoNFe.h"
#include "nfe_messages/vogInutNFe.h"
#include "nfe_model/NFeCodes.h"
#include "nfe_model/NFeServiceLayouts.h"
#include "nfe_model/vogNFe.h"

namespace vrel {

class TVrelDFeDANFeReport;
class TNotasFiscais;

// Holder of one correction-letter request.
class TCartaCorrecao {
public:
    TCartaCorrecao();
    ~TCartaCorrecao();
    TCartaCorrecao(const TCartaCorrecao&) = delete;
    TCartaCorrecao& operator=(const TCartaCorrecao&) = delete;

    TEventoNFe& CCe() const { return *FCCe; }

private:
    std::unique_ptr<TEventoNFe> FCCe;
};

// What the NFC-e QR-code text is made of (besides its base URL).
struct TDadosQRCode {
    TvogVersaoQrCode VersaoQRCode = veqr200;
    int CUF = 0;
    TvogTipoAmbiente TipoAmbiente = taProducao;
    std::string ChaveNFe;
    std::string Destinatario;
    TDateTime DataHoraEmissao = 0;
    double ValorTotalNF = 0;
    double ValorTotalICMS = 0;
    std::string DigestValue;
    std::string IdCSC;
    std::string CSC;
};

// The QR-code text of an NFC-e for a base URL taken from the services table:
// version 2 as "?p=" parameters joined by "|" with the token id and the
// SHA-1 hash; older versions as a query of named parameters.
std::string MontarURLQRCode(const std::string& URLBase, const TDadosQRCode& dados);

class TVrelNFe : public TVrelDFe {
public:
    // Made through TVrelDFe::Criar<TVrelNFe>().
    explicit TVrelNFe(TChave chave);
    ~TVrelNFe() override;

    TConfiguracoesNFe& Configuracoes() const { return static_cast<TConfiguracoesNFe&>(TVrelDFe::Configuracoes()); }

    // Two-way link: the printer's VrelNFe follows.
    TVrelDFeDANFeReport* DANFE() const { return FDANFE; }
    void SetDANFE(TVrelDFeDANFeReport* Value);

    // Made on first use (its operations read the finished configuration).
    TWebServices& WebServices() const;
    TNotasFiscais& NotasFiscais() const { return *FNotasFiscais; }
    TCartaCorrecao& CartaCorrecao() const { return *FCartaCorrecao; }
    TEventoNFe& EventoNFe() const { return *FEventoNFe; }
    TinutNFe& InutNFe() const { return *FInutNFe; }

    TStatusVrelNFe Status() const { return FStatus; }
    // A new value is stored and announced through OnStatusChange.
    void SetStatus(TStatusVrelNFe stNewStatus);

    // ---- Status codes --------------------------------------------------------------------
    // 100, 110, 150, 301, 302, 303 (denied invoices count as confirmed).
    static bool CstatConfirmada(int AValue);
    static bool CstatProcessado(int AValue);
    // 101, 135, 151, 155.
    static bool CstatCancelada(int AValue);

    // ---- Layouts and schemas ---------------------------------------------------------------
    // Version 3.10 or later, except an NFC-e of version 3.10 in state 13.
    static bool EhAutorizacao(TvogVersaoDF AVersao, TvogModeloDF AModelo, int AUFCodigo);
    static TSchemaNFe IdentificaSchema(const std::string& AXML);
    std::string NomeSchemaDoServico(const std::string& NomeServico) override;
    std::string GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico);
    std::string GerarNomeArqSchemaEvento(TSchemaNFe ASchemaEventoNFe, double VersaoServico);

    // ---- Services table ----------------------------------------------------------------------
    using TVrelDFe::LerServicoDeParams;
    using TVrelDFe::LerVersaoDeParams;
    // State of the configuration, or "SVC-AN"/"SVC-RS" under those
    // contingency forms; version starts at Geral.VersaoDF.
    void LerServicoDeParams(TLayOut LayOutServico, double& Versao, std::string& URL, std::string& Servico,
                            std::string& SoapAction);
    std::string LerVersaoDeParams(TLayOut LayOutServico);

    // ---- Contingency key and NFC-e URLs ------------------------------------------------------
    std::string GerarChaveContingencia(const TNFe& FNFe) const;
    static TvogVersaoQrCode AjustarVersaoQRCode(TvogVersaoQrCode AVersaoQRCode, TvogVersaoDF AVersaoXML);
    std::string GetURLConsultaNFCe(int CUF, TvogTipoAmbiente TipoAmbiente, double Versao);
    std::string GetURLQRCode(int CUF, TvogTipoAmbiente TipoAmbiente, const std::string& AChaveNFe,
                             const std::string& Destinatario, TDateTime DataHoraEmissao, double ValorTotalNF,
                             double ValorTotalICMS, const std::string& DigestValue, double Versao);

    // ---- Service entry points ---------------------------------------------------------------
    // Signs and validates the loaded invoices (at most 50), sends them as
    // one batch and polls the receipt unless the answer was final; prints
    // the confirmed ones when asked and a DANFE printer is linked.
    bool Enviar(std::int64_t ALote, bool Imprimir = true, bool Sincrono = false, bool Zipado = false);
    bool Enviar(const std::string& ALote, bool Imprimir = true, bool Sincrono = false, bool Zipado = false);
    // Queries each loaded invoice and cancels it by event. False when a
    // failure was taken by the log handler.
    bool Cancelamento(const std::string& AJustificativa, std::int64_t ALote = 0);
    // With a key: empties the collection and queries that key; without:
    // queries every loaded invoice. False when a failure was taken by the
    // log handler.
    bool Consultar(const std::string& AChave = "", bool AExtrairEventos = false);
    bool EnviarCartaCorrecao(std::int64_t idLote);
    // Sends the events of EventoNFe (at most 20), completing key, CNPJ and
    // the cancellation's protocol from the loaded invoices.
    bool EnviarEvento(std::int64_t idLote);
    // False when a failure was taken by the log handler.
    bool Inutilizar(const std::string& ACNPJ, const std::string& AJustificativa, int AAno, int ASerie,
                    int ANumInicial, int ANumFinal);
    bool AdministrarCSC(const std::string& ARaizCNPJ, TvogIndOperacao AIndOP, int AIdCSC,
                        const std::string& ACodigoCSC);
    bool DistribuicaoDFe(int AcUFAutor, const std::string& ACNPJCPF, const std::string& AultNSU,
                         const std::string& ANSU, const std::string& AchNFe = "");
    bool DistribuicaoDFePorUltNSU(int AcUFAutor, const std::string& ACNPJCPF, const std::string& AultNSU);
    bool DistribuicaoDFePorNSU(int AcUFAutor, const std::string& ACNPJCPF, const std::string& ANSU);
    bool DistribuicaoDFePorChaveNFe(int AcUFAutor, const std::string& ACNPJCPF, const std::string& AchNFe);
    // Printing of events and voidings through the linked DANFE printer.
    void ImprimirEvento();
    void ImprimirEventoPDF();
    void ImprimirInutilizacao();
    void ImprimirInutilizacaoPDF();
    // The event request's XML (generated when not yet) into the stream.
    bool GravarStream(TStream& AStream);
    void EnviarEmailEvento(const std::string& sPara, const std::string& sAssunto,
                           const TStringList* sMensagem = nullptr, const TStringList* sCC = nullptr,
                           const TStringList* Anexos = nullptr, const TStringList* sReplyTo = nullptr);

    // ---- Overrides ------------------------------------------------------------------------------
    std::string GetNomeModeloDFe() override;
    std::string GetNameSpaceURI() override;
    // Status stNFeEmail while the base sends, stIdle afterwards (also on failure).
    void EnviarEmail(const std::string& sPara, const std::string& sAssunto, const TStringList* sMensagem = nullptr,
                     const TStringList* sCC = nullptr, const TStringList* Anexos = nullptr,
                     TStream* StreamNFe = nullptr, const std::string& NomeArq = "",
                     const TStringList* sReplyTo = nullptr, const TStringList* sBCC = nullptr) override;

protected:
    std::unique_ptr<TConfiguracoes> CriarConfiguracoes() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TVrelDFeDANFeReport* FDANFE = nullptr;
    std::unique_ptr<TNotasFiscais> FNotasFiscais;
    std::unique_ptr<TCartaCorrecao> FCartaCorrecao;
    std::unique_ptr<TEventoNFe> FEventoNFe;
    std::unique_ptr<TinutNFe> FInutNFe;
    TStatusVrelNFe FStatus = stIdle;
    mutable std::unique_ptr<TWebServices> FWebServices;
    // Runs the distribution with the five request values.
    bool ExecutarDistribuicao(int AcUFAutor, const std::string& ACNPJCPF, const std::string& AultNSU,
                              const std::string& ANSU, const std::string& AchNFe);
};

}  // namespace vrel
