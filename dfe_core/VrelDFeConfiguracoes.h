// Configuration tree of a fiscal component: the root TConfiguracoes and its
// five parts (general options and back-end choice, web services, certificate
// source, folders, technical contact), their INI form and the document
// folder builders. Setters that matter to the cryptography facade pass their
// new value to the owning component's facade at once; a root without a
// fiscal component is plain storage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dfe_core/ssl/VrelDFeSSL.h"
#include "foundation/EventCodes.h"
#include "foundation/FiscalCodes.h"
#include "foundation/VrelBase.h"
#include "foundation/vogAuxiliar.h"
#include "platform/Component.h"
#include "platform/IniFile.h"
#include "platform/StringList.h"

namespace vrel {

class TVrelDFe;
class TConfiguracoes;

// The default pattern of the XML writer's field warnings.
inline constexpr const char* kFormatoAlertaPadrao = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";

// ---- General part ------------------------------------------------------------------

class TGeralConf : public TComponent {
public:
    explicit TGeralConf(TConfiguracoes& AConfiguracoes);

    virtual void Assign(const TGeralConf& DeGeralConf);
    virtual void GravarIni(TCustomIniFile& AIni) const;
    virtual void LerIni(const TCustomIniFile& AIni);

    TSSLLib SSLLib() const { return FSSLLib; }
    // Applies the preset's three back-ends (libCustom changes none).
    void SetSSLLib(TSSLLib value);
    // Each sets the facade first (a refusal keeps the old value), then
    // recalculates SSLLib from the trio.
    TSSLCryptLib SSLCryptLib() const { return FSSLCryptLib; }
    void SetSSLCryptLib(TSSLCryptLib value);
    TSSLHttpLib SSLHttpLib() const { return FSSLHttpLib; }
    void SetSSLHttpLib(TSSLHttpLib value);
    TSSLXmlSignLib SSLXmlSignLib() const { return FSSLXmlSignLib; }
    void SetSSLXmlSignLib(TSSLXmlSignLib value);

    TvogTipoEmissao FormaEmissao() const { return FFormaEmissao; }
    void SetFormaEmissao(TvogTipoEmissao value) { FFormaEmissao = value; }
    int FormaEmissaoCodigo() const;
    bool Salvar() const { return FSalvar; }
    void SetSalvar(bool value) { FSalvar = value; }
    bool ExibirErroSchema() const { return FExibirErroSchema; }
    void SetExibirErroSchema(bool value) { FExibirErroSchema = value; }
    // The stored pattern, or the default when it holds no placeholder.
    std::string FormatoAlerta() const;
    void SetFormatoAlerta(std::string value) { FFormatoAlerta = std::move(value); }
    bool RetirarAcentos() const { return FRetirarAcentos; }
    void SetRetirarAcentos(bool value) { FRetirarAcentos = value; }
    bool RetirarEspacos() const { return FRetirarEspacos; }
    void SetRetirarEspacos(bool value) { FRetirarEspacos = value; }
    bool IdentarXML() const { return FIdentarXML; }
    void SetIdentarXML(bool value) { FIdentarXML = value; }
    bool ValidarDigest() const { return FValidarDigest; }
    void SetValidarDigest(bool value) { FValidarDigest = value; }

protected:
    TConfiguracoes& fpConfiguracoes;

private:
    void CalcularSSLLib();

    TSSLLib FSSLLib = libNone;
    TSSLCryptLib FSSLCryptLib = cryNone;
    TSSLHttpLib FSSLHttpLib = httpNone;
    TSSLXmlSignLib FSSLXmlSignLib = xsNone;
    TvogTipoEmissao FFormaEmissao = teNormal;
    bool FSalvar = true;
    bool FExibirErroSchema = true;
    std::string FFormatoAlerta = kFormatoAlertaPadrao;
    bool FRetirarAcentos = true;
    bool FRetirarEspacos = true;
    bool FIdentarXML = false;
    bool FValidarDigest = true;
    bool FCalcSSLLib = true;
};

// ---- Web-services part ----------------------------------------------------------------

class TWebServicesConf : public TComponent {
public:
    explicit TWebServicesConf(TConfiguracoes& AConfiguracoes);

    // Bytes of the services file named by Arquivos.IniServicos.
    virtual std::string LerArquivoServicos();
    // Bytes of the embedded services table named ResourceName.
    virtual std::string LerRecursoServicos();
    virtual void Assign(const TWebServicesConf& DeWebServicesConf);
    virtual void GravarIni(TCustomIniFile& AIni) const;
    virtual void LerIni(const TCustomIniFile& AIni);
    // Fills Params with the services table text.
    virtual void LerParams();

    const std::string& UF() const { return FUF; }
    // Only one of the 27 state abbreviations is taken (case-sensitive);
    // anything else changes nothing.
    void SetUF(const std::string& value);
    int UFCodigo() const { return FUFCodigo; }
    TvogTipoAmbiente Ambiente() const { return FAmbiente; }
    void SetAmbiente(TvogTipoAmbiente value) { FAmbiente = value; }
    int AmbienteCodigo() const;
    const std::string& ProxyHost() const { return FProxyHost; }
    void SetProxyHost(const std::string& value);
    const std::string& ProxyPort() const { return FProxyPort; }
    void SetProxyPort(const std::string& value);
    const std::string& ProxyUser() const { return FProxyUser; }
    void SetProxyUser(const std::string& value);
    const std::string& ProxyPass() const { return FProxyPass; }
    void SetProxyPass(const std::string& value);
    std::uint32_t AguardarConsultaRet() const { return FAguardarConsultaRet; }
    void SetAguardarConsultaRet(std::uint32_t value) { FAguardarConsultaRet = value; }
    int Tentativas() const { return FTentativas; }
    // 0 or less becomes 5.
    void SetTentativas(int value);
    std::uint32_t IntervaloTentativas() const { return FIntervaloTentativas; }
    // Never below 1000.
    void SetIntervaloTentativas(std::uint32_t value);
    bool AjustaAguardaConsultaRet() const { return FAjustaAguardaConsultaRet; }
    void SetAjustaAguardaConsultaRet(bool value) { FAjustaAguardaConsultaRet = value; }
    bool Salvar() const { return FSalvar; }
    void SetSalvar(bool value) { FSalvar = value; }
    TStringList& Params() { return FParams; }
    const TStringList& Params() const { return FParams; }
    void SetParams(const TStringList& value);
    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int value);
    bool TimeOutPorThread() const { return FTimeOutPorThread; }
    void SetTimeOutPorThread(bool value);
    const std::string& QuebradeLinha() const { return FQuebradeLinha; }
    void SetQuebradeLinha(std::string value) { FQuebradeLinha = std::move(value); }
    TTimeZoneConf& TimeZoneConf() { return FTimeZoneConf; }
    const TTimeZoneConf& TimeZoneConf() const { return FTimeZoneConf; }
    TSSLType SSLType() const { return FSSLType; }
    void SetSSLType(TSSLType value);
    // The HTTPS server's certificate is checked against the system's store
    // and the PEM files of PastaCertificadosCA, with its host name; switched
    // off only by explicit choice, which every connection logs as a warning.
    bool VerificarCertificadoServidor() const { return FVerificarCertificadoServidor; }
    void SetVerificarCertificadoServidor(bool value);
    // Folder of further trusted authorities (PEM files); empty: "CA/" beside
    // the program.
    const std::string& PastaCertificadosCA() const { return FPastaCertificadosCA; }
    void SetPastaCertificadosCA(const std::string& value);
    bool Visualizar() const { return FVisualizar; }
    void SetVisualizar(bool value) { FVisualizar = value; }
    const std::string& ResourceName() const { return FResourceName; }
    void SetResourceName(std::string value) { FResourceName = std::move(value); }

protected:
    TConfiguracoes& fpConfiguracoes;
    std::string FResourceName = "VrelServicos";

private:
    std::string FUF = "SP";
    int FUFCodigo = 35;
    TvogTipoAmbiente FAmbiente = taHomologacao;
    std::string FProxyHost, FProxyPort, FProxyUser, FProxyPass;
    std::uint32_t FAguardarConsultaRet = 0;
    int FTentativas = 5;
    std::uint32_t FIntervaloTentativas = 1000;
    bool FAjustaAguardaConsultaRet = false;
    bool FSalvar = false;
    TStringList FParams;
    int FTimeOut = 5000;
    bool FTimeOutPorThread = false;
    std::string FQuebradeLinha = "|";
    TTimeZoneConf FTimeZoneConf;
    TSSLType FSSLType = LT_TLSv1_2;
    bool FVerificarCertificadoServidor = true;
    std::string FPastaCertificadosCA;
    bool FVisualizar = false;
};

// ---- Certificate part ---------------------------------------------------------------------

class TCertificadosConf : public TComponent {
public:
    explicit TCertificadosConf(TConfiguracoes& AConfiguracoes);

    virtual void Assign(const TCertificadosConf& DeCertificadosConf);
    virtual void GravarIni(TCustomIniFile& AIni) const;
    virtual void LerIni(const TCustomIniFile& AIni);

    const std::string& URLPFX() const { return FURLPFX; }
    void SetURLPFX(const std::string& value);
    const std::string& ArquivoPFX() const { return FArquivoPFX; }
    void SetArquivoPFX(const std::string& value);
    const std::string& DadosPFX() const { return FDadosPFX; }
    void SetDadosPFX(const std::string& value);
    const std::string& NumeroSerie() const { return FNumeroSerie; }
    // Stored without blanks, upper-cased and trimmed.
    void SetNumeroSerie(const std::string& value);
    // The plain password; it is kept only XOR-scrambled with a time key.
    std::string Senha() const;
    void SetSenha(const std::string& value);
    bool VerificarValidade() const { return FVerificarValidade; }
    void SetVerificarValidade(bool value) { FVerificarValidade = value; }

protected:
    TConfiguracoes& fpConfiguracoes;

private:
    std::string FURLPFX, FArquivoPFX, FDadosPFX, FNumeroSerie;
    std::string FSenha, FK;
    bool FVerificarValidade = true;
};

// ---- Folder part ----------------------------------------------------------------------------

enum TTagOrdenacaoPath : std::uint8_t { opNenhum, opCNPJ, opModelo, opData, opLiteral, opIE };

class TOrdenacaoPathItem {
public:
    TOrdenacaoPathItem() = default;
    void Assign(const TOrdenacaoPathItem& Source) { FItem = Source.FItem; }
    TTagOrdenacaoPath Item() const { return FItem; }
    void SetItem(TTagOrdenacaoPath value) { FItem = value; }
    // "(nenhum)", "CNPJ", "Modelo", "Data", "Literal", "IE".
    std::string GetDisplayName() const;

private:
    TTagOrdenacaoPath FItem = opNenhum;
};

class TOrdenacaoPath : public TVrelObjectList<TOrdenacaoPathItem> {};

class TDownloadConf : public TPersistent {
public:
    TDownloadConf() = default;
    // From another TDownloadConf; any other source raises EConvertError
    // "Cannot assign a <class> to a TDownloadConf".
    void Assign(const TPersistent& Source) override;

    const std::string& PathDownload() const { return FPathDownload; }
    void SetPathDownload(std::string value) { FPathDownload = std::move(value); }
    bool SepararPorNome() const { return FSepararPorNome; }
    void SetSepararPorNome(bool value) { FSepararPorNome = value; }

private:
    std::string FPathDownload;
    bool FSepararPorNome = false;
};

class TArquivosConf : public TComponent {
public:
    explicit TArquivosConf(TConfiguracoes& AConfiguracoes);

    virtual void Assign(const TArquivosConf& DeArquivosConf);
    virtual void GravarIni(TCustomIniFile& AIni) const;
    virtual void LerIni(const TCustomIniFile& AIni);
    // The folder of one document, created on disk.
    virtual std::string GetPath(const std::string& APath, const std::string& ALiteral, const std::string& CNPJ = "",
                                const std::string& IE = "", TDateTime Data = 0, const std::string& ModeloDescr = "");
    std::string GetPathDownload(const std::string& xNome = "", const std::string& CNPJ = "",
                                const std::string& IE = "", TDateTime Data = 0);
    std::string GetPathDownloadEvento(TvogTpEvento tipoEvento, const std::string& xNome = "",
                                      const std::string& CNPJ = "", const std::string& IE = "", TDateTime Data = 0);

    // Getters fill the program-folder defaults (and keep them) when the
    // configuration belongs to a fiscal component.
    std::string PathSalvar() const;
    void SetPathSalvar(std::string value) { FPathSalvar = std::move(value); }
    std::string PathSchemas() const;
    void SetPathSchemas(std::string value) { FPathSchemas = std::move(value); }
    std::string IniServicos() const;
    void SetIniServicos(std::string value) { FIniServicos = std::move(value); }
    bool Salvar() const { return FSalvar; }
    void SetSalvar(bool value) { FSalvar = value; }
    bool AdicionarLiteral() const { return FAdicionarLiteral; }
    void SetAdicionarLiteral(bool value) { FAdicionarLiteral = value; }
    bool SepararPorCNPJ() const { return FSepararPorCNPJ; }
    void SetSepararPorCNPJ(bool value) { FSepararPorCNPJ = value; }
    bool SepararPorIE() const { return FSepararPorIE; }
    void SetSepararPorIE(bool value) { FSepararPorIE = value; }
    bool SepararPorModelo() const { return FSepararPorModelo; }
    void SetSepararPorModelo(bool value) { FSepararPorModelo = value; }
    bool SepararPorAno() const { return FSepararPorAno; }
    void SetSepararPorAno(bool value) { FSepararPorAno = value; }
    bool SepararPorMes() const { return FSepararPorMes; }
    // False also clears SepararPorDia.
    void SetSepararPorMes(bool value);
    bool SepararPorDia() const { return FSepararPorDia; }
    // True also sets SepararPorMes.
    void SetSepararPorDia(bool value);
    TOrdenacaoPath& OrdenacaoPath() { return FOrdenacaoPath; }
    const TOrdenacaoPath& OrdenacaoPath() const { return FOrdenacaoPath; }
    TDownloadConf& DownloadDFe() { return FDownloadDFe; }
    const TDownloadConf& DownloadDFe() const { return FDownloadDFe; }

protected:
    TConfiguracoes& fpConfiguracoes;

private:
    // Trimmed, ending in one "/" (empty stays empty).
    static std::string ComBarraFinal(const std::string& path);

    mutable std::string FPathSalvar, FPathSchemas, FIniServicos;
    bool FSalvar = true;
    bool FAdicionarLiteral = false;
    bool FSepararPorCNPJ = false;
    bool FSepararPorIE = false;
    bool FSepararPorModelo = false;
    bool FSepararPorAno = false;
    bool FSepararPorMes = false;
    bool FSepararPorDia = false;
    TOrdenacaoPath FOrdenacaoPath;
    TDownloadConf FDownloadDFe;
};

// ---- Technical contact part ------------------------------------------------------------------

class TRespTecConf : public TComponent {
public:
    explicit TRespTecConf(TConfiguracoes& AConfiguracoes);

    virtual void Assign(const TRespTecConf& DeRespTecConf);
    virtual void GravarIni(TCustomIniFile& AIni) const;
    virtual void LerIni(const TCustomIniFile& AIni);

    int IdCSRT() const { return FIdCSRT; }
    void SetIdCSRT(int value) {
        if (value != FIdCSRT) FIdCSRT = value;
    }
    const std::string& CSRT() const { return FCSRT; }
    void SetCSRT(const std::string& value) {
        if (value != FCSRT) FCSRT = value;
    }

protected:
    TConfiguracoes& fpConfiguracoes;

private:
    int FIdCSRT = 0;
    std::string FCSRT;
};

// ---- Root -------------------------------------------------------------------------------------

class TConfiguracoes : public TComponent {
protected:
    // Passed only by Criar, so that a configuration is never used before
    // its parts exist.
    class TChave {
        friend class TConfiguracoes;
        TChave() = default;
    };

public:
    // A configuration of class T (TConfiguracoes or a derived one) for the
    // fiscal component AOwner (nullptr: plain storage), its parts made by
    // the factories T overrides. An owner that is no fiscal component
    // raises "Owner de TConfiguracoes deve ser do tipo TVrelDFe".
    template <class T = TConfiguracoes>
    static std::unique_ptr<T> Criar(TComponent* AOwner = nullptr) {
        auto result = std::make_unique<T>(TChave(), ValidarOwner(AOwner));
        result->CriarPartes();
        return result;
    }
    // Criar, then SessaoIni := aSessaoIni.
    template <class T = TConfiguracoes>
    static std::unique_ptr<T> CreateNomearSessao(TComponent* AOwner, const std::string& aSessaoIni) {
        auto result = Criar<T>(AOwner);
        result->FPSessaoIni = aSessaoIni;
        return result;
    }

    TConfiguracoes(TChave, TVrelDFe* AOwner);
    ~TConfiguracoes() override;

    // Each part from the matching part of the source: Geral, WebServices,
    // Certificados, Arquivos, RespTec.
    virtual void Assign(const TConfiguracoes& DeConfiguracoes);
    virtual void GravarIni(TCustomIniFile& AIni) const;
    virtual void LerIni(const TCustomIniFile& AIni);
    // Replaces WebServices.Params with the lines of the file.
    void LerParams(const std::string& NomeArqParams);

    TGeralConf& Geral() const { return *FPGeral; }
    TWebServicesConf& WebServices() const { return *FPWebServices; }
    TCertificadosConf& Certificados() const { return *FPCertificados; }
    TArquivosConf& Arquivos() const { return *FPArquivos; }
    TRespTecConf& RespTec() const { return *FPRespTec; }
    const std::string& SessaoIni() const { return FPSessaoIni; }
    const std::string& ChaveCryptINI() const { return FChaveCryptINI; }
    void SetChaveCryptINI(std::string value) { FChaveCryptINI = std::move(value); }

    // The fiscal component this configuration belongs to (not owned), and
    // its facade; both nullptr for plain storage (the facade also while the
    // component is being built).
    TVrelDFe* OwnerDFe() const { return FOwnerDFe; }
    TDFeSSL* SSL() const;

protected:
    virtual std::unique_ptr<TGeralConf> CriarGeralConf();
    virtual std::unique_ptr<TWebServicesConf> CriarWebServicesConf();
    virtual std::unique_ptr<TCertificadosConf> CriarCertificadosConf();
    virtual std::unique_ptr<TArquivosConf> CriarArquivosConf();
    virtual std::unique_ptr<TRespTecConf> CriarRespTecConf();

    std::string FPSessaoIni;

private:
    static TVrelDFe* ValidarOwner(TComponent* AOwner);
    void CriarPartes();

    TVrelDFe* FOwnerDFe;
    std::unique_ptr<TGeralConf> FPGeral;
    std::unique_ptr<TWebServicesConf> FPWebServices;
    std::unique_ptr<TCertificadosConf> FPCertificados;
    std::unique_ptr<TArquivosConf> FPArquivos;
    std::string FChaveCryptINI;
    std::unique_ptr<TRespTecConf> FPRespTec;
};

}  // namespace vrel
