// Base of every tax-authority web-service call. One object stands for one
// operation; Executar runs a call as a fixed template: prepare (URL,
// namespace, action), build the body, wrap it in a SOAP 1.2 envelope, save
// the request, transmit it (the component's OnTransmit, a linked middleware
// client or the facade's HTTPS back-end) with the retry hook, interpret the
// reply, save it, and report errors through the component's GerarException.
// Descendants fill in the virtual steps.
#pragma once

#include <exception>
#include <string>

#include "dfe_core/VrelDFe.h"

namespace vrel {

struct TGeradorOpcoes;

class TDFeWebService {
public:
    // Most retries the component's OnTransmitError may ask for in one call;
    // the next failure is raised.
    static constexpr int kMaxRetentativas = 10;

    explicit TDFeWebService(TVrelDFe* AOwner);
    virtual ~TDFeWebService() = default;
    TDFeWebService(const TDFeWebService&) = delete;
    TDFeWebService& operator=(const TDFeWebService&) = delete;

    virtual std::string ClassName() const { return "TDFeWebService"; }

    // The call; the result of TratarResposta, False after a failure that the
    // log handler took (Msg then holds its text).
    virtual bool Executar();
    // Resets the call's texts (and the middleware client's request).
    virtual void Clear();

    // Copies the configuration's writer options (alert pattern, accents,
    // blanks, indentation, line-break replacement) and its time-zone setting.
    void ConfigurarOpcoesGerador(TGeradorOpcoes& Opcoes) const;
    bool TemIntegrador() const;

    const std::string& SoapVersion() const { return FPSoapVersion; }
    const std::string& SoapEnvelopeAtributtes() const { return FPSoapEnvelopeAtributtes; }
    const std::string& HeaderElement() const { return FPHeaderElement; }
    const std::string& BodyElement() const { return FPBodyElement; }
    const std::string& CabMsg() const { return FPCabMsg; }
    const std::string& DadosMsg() const { return FPDadosMsg; }
    const std::string& EnvelopeSoap() const { return FPEnvelopeSoap; }
    const std::string& RetornoWS() const { return FPRetornoWS; }
    const std::string& RetWS() const { return FPRetWS; }
    const std::string& Msg() const { return FPMsg; }
    const std::string& URL() const { return FPURL; }
    const std::string& VersaoServico() const { return FPVersaoServico; }
    const std::string& ArqEnv() const { return FPArqEnv; }
    const std::string& ArqResp() const { return FPArqResp; }
    const std::string& Servico() const { return FPServico; }
    const std::string& SoapAction() const { return FPSoapAction; }
    const std::string& MimeType() const { return FPMimeType; }
    const std::string& AuthorizationHeader() const { return FPAuthorizationHeader; }
    bool ValidateReturnCode() const { return FPValidateReturnCode; }
    // Retries the last call made (each logged).
    int Retentativas() const { return FRetentativas; }

protected:
    // ---- Virtual steps, in slot order ----
    virtual void FazerLog(const std::string& Msg, bool Exibir);
    virtual void GerarException(const std::string& Msg, const std::exception* E = nullptr);
    virtual void PrepararServico();
    virtual void DefinirServicoEAction();
    virtual void DefinirURL();
    virtual void DefinirDadosMsg();
    virtual void PrepararParametrosIntegrador();
    virtual void MontarEnvelope();
    virtual void SalvarEnvio();
    virtual void TransmitirEnvelope();
    virtual bool TratarResposta();
    virtual void SalvarResposta();
    virtual void FinalizarServico() {}
    virtual void VerificarSemResposta();
    virtual std::string GerarBaseWSDL();
    virtual void AssinarDadosMsg(const std::string& ConteudoXML, const std::string& docElement,
                                 const std::string& infElement, const std::string& MsgErro = "",
                                 const std::string& SignatureNode = "", const std::string& SelectionNamespaces = "",
                                 const std::string& IdSignature = "");
    virtual std::string GerarMsgLog() { return {}; }
    virtual std::string GerarMsgErro(const std::exception& /*E*/) { return {}; }
    virtual std::string GerarCabecalhoSoap();
    virtual std::string GerarVersaoDadosSoap();
    virtual std::string GerarUFSoap();
    virtual std::string GerarPrefixoArquivo();

    // The text of a step a descendant must override.
    void NaoImplementado(const std::string& Passo);

    std::string FPSoapVersion = "soap12";
    std::string FPSoapEnvelopeAtributtes;
    std::string FPHeaderElement = "nfeCabecMsg";
    std::string FPBodyElement = "nfeDadosMsg";
    std::string FPCabMsg;
    std::string FPDadosMsg;
    std::string FPEnvelopeSoap;
    std::string FPRetornoWS;
    std::string FPRetWS;
    std::string FPMsg;
    std::string FPURL;
    std::string FPVersaoServico;
    TConfiguracoes* FPConfiguracoes = nullptr;
    TVrelDFe* FPDFeOwner = nullptr;
    std::string FPArqEnv;
    std::string FPArqResp;
    std::string FPServico;
    std::string FPSoapAction;
    std::string FPMimeType;
    std::string FPAuthorizationHeader;
    bool FPValidateReturnCode = true;

private:
    // One attempt of the transmission: OnTransmit, the middleware or the facade.
    void TransmitirUmaVez(int& HTTPResultCode, int& InternalErrorCode);
    void TransmitirPeloIntegrador();

    int FRetentativas = 0;
};

}  // namespace vrel
