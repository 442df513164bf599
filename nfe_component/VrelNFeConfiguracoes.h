// Configuration tree of the NF-e component: the generic tree with an NF-e
// general part (document model and layout version, NFC-e token, writer
// switches) and an NF-e folder part (invoice, voiding and event folders).
// Its INI section is "NFe" and its services table "VrelNFeServicos".
#pragma once

#include <memory>
#include <string>

#include "dfe_core/VrelDFeConfiguracoes.h"
#include "foundation/EventCodes.h"
#include "foundation/FiscalCodes.h"
#include "nfe_model/NFeCodes.h"
#include "platform/DateTime.h"

namespace vrel {

class TGeralConfNFe : public TGeralConf {
public:
    explicit TGeralConfNFe(TConfiguracoes& AConfiguracoes);

    // From another TGeralConfNFe: the base part, then the NF-e settings.
    void Assign(const TGeralConf& DeGeralConf) override;
    void GravarIni(TCustomIniFile& AIni) const override;
    void LerIni(const TCustomIniFile& AIni) override;

    TvogModeloDF ModeloDF() const { return FModeloDF; }
    // Also sets ModeloDFCodigo (55 or 65).
    void SetModeloDF(TvogModeloDF value);
    int ModeloDFCodigo() const { return FModeloDFCodigo; }
    TvogVersaoDF VersaoDF() const { return FVersaoDF; }
    void SetVersaoDF(TvogVersaoDF value) { FVersaoDF = value; }
    bool AtualizarXMLCancelado() const { return FAtualizarXMLCancelado; }
    void SetAtualizarXMLCancelado(bool value) { FAtualizarXMLCancelado = value; }
    const std::string& IdCSC() const { return FIdCSC; }
    // Stored as the text's integer value (0 when it is none) with at least
    // six digits: "1" gives "000001".
    void SetIdCSC(const std::string& value);
    const std::string& CSC() const { return FCSC; }
    // Stored trimmed.
    void SetCSC(const std::string& value);
    TvogVersaoQrCode VersaoQRCode() const { return FVersaoQRCode; }
    void SetVersaoQRCode(TvogVersaoQrCode value) { FVersaoQRCode = value; }
    bool CamposFatObrigatorios() const { return FCamposFatObrigatorios; }
    void SetCamposFatObrigatorios(bool value) { FCamposFatObrigatorios = value; }
    TForcarGeracaoTag ForcarGerarTagRejeicao938() const { return FForcarGerarTagRejeicao938; }
    void SetForcarGerarTagRejeicao938(TForcarGeracaoTag value) { FForcarGerarTagRejeicao938 = value; }
    TForcarGeracaoTag ForcarGerarTagRejeicao906() const { return FForcarGerarTagRejeicao906; }
    void SetForcarGerarTagRejeicao906(TForcarGeracaoTag value) { FForcarGerarTagRejeicao906 = value; }

private:
    TvogModeloDF FModeloDF = moNFe;
    int FModeloDFCodigo = 55;
    TvogVersaoDF FVersaoDF = ve400;
    bool FAtualizarXMLCancelado = false;
    std::string FIdCSC;
    std::string FCSC;
    TvogVersaoQrCode FVersaoQRCode = veqr200;
    bool FCamposFatObrigatorios = true;
    TForcarGeracaoTag FForcarGerarTagRejeicao938 = fgtNunca;
    TForcarGeracaoTag FForcarGerarTagRejeicao906 = fgtNunca;
};

class TArquivosConfNFe : public TArquivosConf {
public:
    explicit TArquivosConfNFe(TConfiguracoes& AConfiguracoes);

    // From another TArquivosConfNFe: the base part, then the eight NF-e settings.
    void Assign(const TArquivosConf& DeArquivosConf) override;
    void GravarIni(TCustomIniFile& AIni) const override;
    void LerIni(const TCustomIniFile& AIni) override;

    // Folder of an invoice's XML file: model 55 "NFe", 65 "NFCe", 0 the
    // component's model name ("NFe" without a component), any other model
    // no literal.
    std::string GetPathNFe(TDateTime Data = 0, const std::string& CNPJ = "", const std::string& IE = "",
                           int Modelo = 0);
    // Folder of voiding XML files (current date).
    std::string GetPathInu(const std::string& CNPJ = "", const std::string& IE = "");
    // Folder of event XML files, with one sub-folder per event type when
    // AdicionarLiteral is on; created on disk (EInOutError when it cannot be).
    std::string GetPathEvento(TvogTpEvento tipoEvento, const std::string& CNPJ = "", const std::string& IE = "",
                              TDateTime Data = 0);

    bool EmissaoPathNFe = false;
    bool SalvarEvento = false;
    bool SalvarApenasNFeProcessadas = false;
    bool NormatizarMunicipios = false;
    std::string PathNFe;
    std::string PathInu;
    std::string PathEvento;
    std::string PathArquivoMunicipios;
};

class TConfiguracoesNFe : public TConfiguracoes {
public:
    // Made through TConfiguracoes::Criar<TConfiguracoesNFe>(owner): section
    // "NFe", services table "VrelNFeServicos".
    TConfiguracoesNFe(TChave, TVrelDFe* AOwner);

    // Geral, WebServices, Certificados, Arquivos, RespTec in this order.
    void Assign(const TConfiguracoes& DeConfiguracoes) override;

    TGeralConfNFe& Geral() const { return static_cast<TGeralConfNFe&>(TConfiguracoes::Geral()); }
    TArquivosConfNFe& Arquivos() const { return static_cast<TArquivosConfNFe&>(TConfiguracoes::Arquivos()); }

protected:
    std::unique_ptr<TGeralConf> CriarGeralConf() override;
    std::unique_ptr<TWebServicesConf> CriarWebServicesConf() override;
    std::unique_ptr<TArquivosConf> CriarArquivosConf() override;
};

}  // namespace vrel
