// Base of every fiscal-document component: it owns the configuration tree,
// the cryptography facade, the services table holder and the schema file
// list; it writes XML files, finds schema files by version, logs and raises
// errors, and e-mails through a linked mail component.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dfe_core/VrelDFeConfiguracoes.h"
#include "dfe_core/VrelDFeTabelaServicos.h"
#include "dfe_core/integrador/VrelIntegrador.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "foundation/VrelBase.h"
#include "net/VrelMail.h"
#include "nfe_model/VrelDFeConfig.h"
#include "platform/IniFile.h"
#include "platform/StringList.h"

namespace vrel {

class TVrelDFe;

using TVrelDFeOnTransmit =
    std::function<void(const std::string& Dados, const std::string& URL, const std::string& SoapAction,
                       const std::string& MimeType, std::string& Resposta, int& HTTPResultCode,
                       int& InternalErrorCode)>;
using TVrelDFeOnTransmitError =
    std::function<void(int HttpError, int InternalError, const std::string& URL, const std::string& DadosEnviados,
                       const std::string& SoapAction, bool& Retentar, bool& Tratado)>;
using TNotifyEvent = std::function<void(TVrelDFe* Sender)>;

class TVrelDFe : public TVrelComponent, public IVrelDFeConfig {
protected:
    // Passed only by Criar, so that a component is never used before its
    // construction steps (which reach the derived overrides) have run.
    class TChave {
        friend class TVrelDFe;
        TChave() = default;
    };

public:
    // A component of class T (TVrelDFe or a derived one), fully built: its
    // configuration from T's CriarConfiguracoes, its facade set from that
    // configuration and T's GetNameSpaceURI. Such components are held by
    // std::unique_ptr and have no TComponent owner.
    template <class T = TVrelDFe>
    static std::unique_ptr<T> Criar() {
        auto result = std::make_unique<T>(TChave());
        result->Construir();
        return result;
    }

    explicit TVrelDFe(TChave);
    ~TVrelDFe() override;

    // ---- Files, log, errors ----------------------------------------------------------
    // Writes an XML text to a file; True on success (False when a log
    // handler took the error).
    bool Gravar(const std::string& NomeArquivo, const std::string& ConteudoXML, const std::string& aPath = "",
                bool ConteudoEhUTF8 = true);
    void FazerLog(const std::string& Msg, bool& Tratado);
    // Logs "ERRO: " + the text and raises EVrelDFeException with it, unless
    // the log handler set Tratado.
    void GerarException(const std::string& Msg, const std::exception* E = nullptr);

    // ---- Services table ---------------------------------------------------------------------
    virtual void CarregarTabelaServicos(bool ApenasSeNaoCarregada = true);
    void LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF, TvogTipoAmbiente TipoAmbiente,
                            const std::string& NomeServico, double& Versao, std::string& URL, std::string& Servico,
                            std::string& SoapAction);
    void LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF, TvogTipoAmbiente TipoAmbiente,
                            const std::string& NomeServico, double& Versao, std::string& URL);
    virtual double LerVersaoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                     TvogTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                     double VersaoBase);
    virtual std::string LerURLDeParams(const std::string& ModeloDFe, const std::string& UF,
                                       TvogTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                       double VersaoBase);
    void LerServicoChaveDeParams(const std::string& NomeSessao, const std::string& NomeServico, double& Versao,
                                 std::string& URL);
    void LerDeParams(const std::string& NomeSessao, const std::string& NomeServico, double& Versao,
                     std::string& Servico);

    // ---- Schemas -------------------------------------------------------------------------
    virtual std::string NomeSchemaDoServico(const std::string& NomeServico);
    // The text after the first "_v" up to ".xsd"; empty without "_v".
    virtual std::string TextoVersaoDoArquivoSchema(const std::string& NomeArquivo);
    // "4.00" for 4; empty for 0 or less.
    virtual std::string FormatarVersaoSchema(double Versao);
    // "." or "," accepted; 0 when not a number.
    virtual double ConverterVersaoSchema(const std::string& Texto);
    // Full path of the schema file for the version (Versao settles to the
    // version found, capped by the wanted one); empty when none.
    virtual std::string LocalizarArquivoSchema(const std::string& NomeSchema, double& Versao);

    virtual std::string GetNomeModeloDFe();
    virtual std::string GetNameSpaceURI();

    // Sends through MAIL: "Componente VrelMail não associado" without one.
    virtual void EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                             const TStringList* sMensagem = nullptr, const TStringList* sCC = nullptr,
                             const TStringList* Anexos = nullptr, TStream* StreamNFe = nullptr,
                             const std::string& NomeArq = "", const TStringList* sReplyTo = nullptr,
                             const TStringList* sBCC = nullptr);

    // ---- Parts and links -----------------------------------------------------------------
    TConfiguracoes& Configuracoes() const { return *FPConfiguracoes; }
    // nullptr only while the component is being built.
    TDFeSSL* SSL() const { return FSSL.get(); }
    // The table as loaded (lookups read an index built from it at load time).
    const TMemIniFile& IniParams() const { return *FPIniParams; }
    bool IniParamsCarregado() const { return FPIniParamsCarregado; }
    const TStringList& ListaDeSchemas() const { return *FListaDeSchemas; }

    TVrelMail* MAIL() const { return FMAIL; }
    void SetMAIL(TVrelMail* AValue);
    TVrelIntegrador* Integrador() const { return FIntegrador; }
    void SetIntegrador(TVrelIntegrador* AValue);

    // ---- Events ----------------------------------------------------------------------------
    TVrelDFeOnTransmit OnTransmit;
    TVrelDFeOnTransmitError OnTransmitError;
    TNotifyEvent OnStatusChange;
    TVrelGravarLog OnGerarLog;
    // Shows a web-service message to the user when WebServices.Visualizar is
    // set and no log handler took it; none means the log only.
    std::function<void(const std::string& Msg)> OnExibirMensagem;
    // The facade's AntesDeAssinar hook.
    const TDFeSSLAntesDeAssinar& OnAntesDeAssinar() const { return FSSL->AntesDeAssinar(); }
    void SetOnAntesDeAssinar(TDFeSSLAntesDeAssinar value) { FSSL->SetAntesDeAssinar(std::move(value)); }

    // ---- IVrelDFeConfig ------------------------------------------------------------------
    const TTimeZoneConf& TimeZoneConf() const override;
    std::string UF() const override;

protected:
    virtual std::unique_ptr<TConfiguracoes> CriarConfiguracoes();
    void Notification(TComponent* AComponent, TOperation Operation) override;

    std::string FPSeparadorVersaoSchema;

private:
    // One service's key in one section (the lookup behind LerServicoChaveDeParams
    // and LerDeParams); the section, or nullptr when the table has none of that name.
    const TTabelaServicos::TSecao* LerChaveDaSecao(const std::string& NomeSessao, const std::string& NomeServico,
                                                   double& Versao, std::string& Valor);
    // The construction steps, run once the object is complete.
    void Construir();
    // Lists the folder's .xsd files, sorted ignoring letter case.
    void CarregarListaDeSchemas(const std::string& pasta);

    TVrelMail* FMAIL = nullptr;
    TVrelIntegrador* FIntegrador = nullptr;
    std::unique_ptr<TDFeSSL> FSSL;
    std::unique_ptr<TStringList> FListaDeSchemas;
    // The same names keyed by their lower-case form, in list order, each
    // with the version its name carries (0 when none).
    struct TSchemaListado {
        std::string Chave, Nome;
        double Versao = 0;
    };
    std::vector<TSchemaListado> FSchemasOrdenados;
    std::string FPathSchemas;
    std::unique_ptr<TConfiguracoes> FPConfiguracoes;
    std::unique_ptr<TMemIniFile> FPIniParams;
    bool FPIniParamsCarregado = false;
    TTabelaServicos FTabelaServicos;
};

}  // namespace vrel
