// The NF-e component: the fiscal component specialised for NF-e and NFC-e.
// It owns the NF-e configuration, the invoice collection, the event and
// voiding requests, the correction-letter holder and the web-service
// container; it links to one DANFE printer and publishes the status of the
// operation in progress. It also holds the NF-e rules shared by the
// operations and the printers: status-code sets, authorisation-service test,
// schema names, services-table lookups with the contingency states, the
// contingency key of a DANFE security form and the NFC-e QR-code URLs.
#pragma once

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

    TWebServices& WebServices() const { return *FWebServices; }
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
    std::unique_ptr<TWebServices> FWebServices;
};

}  // namespace vrel
