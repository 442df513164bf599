/*
 * Runs one web service call as a fixed sequence whose steps derived classes fill in. Executar has
 * the URL, service and action set, then the payload built, wrapped in a SOAP envelope, saved,
 * sent, interpreted and logged. The steps pass data through fields: FPDadosMsg goes into
 * FPEnvelopeSoap, the raw reply lands in FPRetornoWS, and FPRetWS is meant for the answer taken
 * out of it. Errors, logging and file writing go through the owner, whose handlers can take over
 * the sending, ask for retries or absorb an error.
 */
#include "dfe_core/VrelDFeWebService.h"

#include <algorithm>

#include "foundation/Quibcode.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "foundation/vogAuxiliar.h"
#include "foundation/vogGerador.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/DateTime.h"
#include "platform/FormatDateTime.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// ASCII letters compared without case, in place: an envelope carries a
// whole batch, which is not copied to be searched. The search runs from the
// end: what is looked for (a signature) closes a document.
bool ContemSemCaixa(std::string_view texto, std::string_view trecho) {
    // Bytes outside A to Z pass unchanged, so UTF-8 sequences are compared exactly.
    const auto minuscula = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Both ranges are reversed, so the match found first is the last one in the text; rend() means
    // not found.
    return std::search(texto.rbegin(), texto.rend(), trecho.rbegin(), trecho.rend(),
                       [&](char a, char b) { return minuscula(a) == minuscula(b); }) != texto.rend();
}

}  // namespace

// A null owner is accepted here, but the steps of a call read FPConfiguracoes and FPDFeOwner
// without a test and need a real one.
TDFeWebService::TDFeWebService(TVrelDFe* AOwner)
    : FPSoapEnvelopeAtributtes("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                               "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                               "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\""),
      FPConfiguracoes(AOwner ? &AOwner->Configuracoes() : nullptr),
      FPDFeOwner(AOwner) {
    Clear();
}

bool TDFeWebService::TemIntegrador() const { return FPDFeOwner && FPDFeOwner->Integrador(); }

// Also empties the integrator, which belongs to the owner and not to this object. URL, service,
// action and envelope are not reset here.
void TDFeWebService::Clear() {
    FPDadosMsg.clear();
    FPRetornoWS.clear();
    FPRetWS.clear();
    FPMsg.clear();
    if (TemIntegrador()) FPDFeOwner->Integrador()->Clear();
}

void TDFeWebService::ConfigurarOpcoesGerador(TGeradorOpcoes& Opcoes) const {
    const TGeralConf& geral = FPConfiguracoes->Geral();
    Opcoes.FormatoAlerta = geral.FormatoAlerta();
    Opcoes.RetirarAcentos = geral.RetirarAcentos();
    Opcoes.RetirarEspacos = geral.RetirarEspacos();
    Opcoes.IdentarXML = geral.IdentarXML();
    Opcoes.QuebraLinha = FPConfiguracoes->WebServices().QuebradeLinha();
    // Writes outside Opcoes, into the object SharedTimeZoneConf() returns, so a call affects more
    // than its argument.
    SharedTimeZoneConf().Assign(FPConfiguracoes->WebServices().TimeZoneConf());
}

// ---- Template ------------------------------------------------------------------------------------

bool TDFeWebService::Executar() {
    FazerLog("Inicio " + ClassName(), false);
    // Runs before the try, so FinalizarServico is paired only with what follows a successful
    // preparation.
    PrepararServico();

    bool resultado = false;
    try {
        // The payload must exist before MontarEnvelope, which copies it into the envelope. Saving
        // comes before sending, so the request is on disk even when the transmission fails.
        DefinirDadosMsg();
        if (TemIntegrador()) PrepararParametrosIntegrador();
        MontarEnvelope();
        SalvarEnvio();

        try {
            TransmitirEnvelope();
            try {
                resultado = TratarResposta();
            } catch (...) {
                // A reply that cannot be interpreted is still logged and saved before the error
                // moves on to the handler below.
                FazerLog(GerarMsgLog(), true);
                SalvarResposta();
                throw;
            }
            FazerLog(GerarMsgLog(), true);
            SalvarResposta();
        } catch (const std::exception& e) {
            resultado = false;
            const std::string texto = GerarMsgErro(e);
            // Left for the caller when the log handler takes the error.
            FPMsg = texto.empty() ? e.what() : texto + "\r\n" + e.what();
            // If this returns because the error was taken, Executar ends normally with false and
            // the reason in FPMsg. If it throws, the outer catch still runs FinalizarServico.
            GerarException(texto, &e);
        }
    } catch (...) {
        FinalizarServico();
        throw;
    }
    FinalizarServico();
    return resultado;
}

void TDFeWebService::PrepararServico() {
    Clear();
    DefinirURL();
    if (FPURL.empty()) GerarException("URL não definida para: " + ClassName());
    DefinirServicoEAction();
    if (FPServico.empty()) GerarException("Servico não definido para: " + ClassName());
    if (FPSoapAction.empty()) GerarException("SoapAction não definido para: " + ClassName());
    // "*" lets a service declare that it has no action: it passes the empty test above and is then
    // sent as an empty text.
    if (FPSoapAction == "*") FPSoapAction.clear();
}

// Default body of the steps a service must supply; the message names the step and the class.
// GerarException may return when a handler takes the error, which is why callers still give a
// neutral result.
void TDFeWebService::NaoImplementado(const std::string& Passo) {
    GerarException(Passo + " não implementado para: " + ClassName());
}

void TDFeWebService::DefinirServicoEAction() {
    FPServico.clear();
    FPSoapAction.clear();
    NaoImplementado("DefinirServicoEAction");
}

void TDFeWebService::DefinirURL() { NaoImplementado("DefinirURL"); }

void TDFeWebService::DefinirDadosMsg() {
    FPDadosMsg.clear();
    NaoImplementado("DefinirDadosMsg");
}

bool TDFeWebService::TratarResposta() {
    NaoImplementado("TratarResposta");
    return false;
}

std::string TDFeWebService::GerarVersaoDadosSoap() {
    NaoImplementado("GerarVersaoDadosSoap");
    return {};
}

void TDFeWebService::PrepararParametrosIntegrador() {
    if (!TemIntegrador()) return;
    TVrelIntegrador& integrador = *FPDFeOwner->Integrador();
    // Drops the parameters of an earlier call. The envelope itself is added as "dados" only when
    // sending.
    integrador.Clear();
    integrador.Parametros().SetValues("versaoDados", FPVersaoServico);
    integrador.Parametros().SetValues("cUF", std::to_string(FPConfiguracoes->WebServices().UFCodigo()));
}

// ---- Envelope --------------------------------------------------------------------------------------

std::string TDFeWebService::GerarUFSoap() {
    return "<cUF>" + std::to_string(FPConfiguracoes->WebServices().UFCodigo()) + "</cUF>";
}

std::string TDFeWebService::GerarCabecalhoSoap() { return GerarUFSoap() + GerarVersaoDadosSoap(); }

// The prefix in FPSoapVersion must be one declared in FPSoapEnvelopeAtributtes, as soap12 is by
// default. The payload goes in as it stands, without escaping, so it has to be well-formed XML
// with no declaration of its own.
void TDFeWebService::MontarEnvelope() {
    const std::string& v = FPSoapVersion;
    std::string texto = "<" + v + ":Envelope " + FPSoapEnvelopeAtributtes + ">";
    // The header calls GerarVersaoDadosSoap, so a service that sets FPHeaderElement must also
    // override that method.
    if (!FPHeaderElement.empty())
        texto += "<" + v + ":Header><" + FPHeaderElement + " xmlns=\"" + FPServico + "\">" + GerarCabecalhoSoap() +
                 "</" + FPHeaderElement + "></" + v + ":Header>";
    texto += "<" + v + ":Body><" + FPBodyElement + " xmlns=\"" + FPServico + "\">" + FPDadosMsg + "</" +
             FPBodyElement + "></" + v + ":Body></" + v + ":Envelope>";
    FPEnvelopeSoap = std::move(texto);
}

std::string TDFeWebService::GerarBaseWSDL() { return FPDFeOwner->GetNameSpaceURI() + "/wsdl/"; }

// In this mask "nn" is minutes, since "mm" is the month: five past two in the afternoon on 7 March
// 2024 gives "20240307140500".
std::string TDFeWebService::GerarPrefixoArquivo() { return FormatDateTime("yyyymmddhhnnss", Now()); }

// ---- Files -------------------------------------------------------------------------------------------

void TDFeWebService::SalvarEnvio() {
    // An empty FPArqEnv turns off both files. The general setting writes the bare payload, the web
    // services setting the whole envelope, and both share one time prefix.
    if (FPArqEnv.empty()) return;
    const std::string prefixo = GerarPrefixoArquivo();
    if (FPConfiguracoes->Geral().Salvar())
        FPDFeOwner->Gravar(prefixo + "-" + FPArqEnv + ".xml", FPDadosMsg, "", ContemSemCaixa(FPDadosMsg, "<signature"));
    if (FPConfiguracoes->WebServices().Salvar())
        FPDFeOwner->Gravar(prefixo + "-" + FPArqEnv + "-soap.xml", FPEnvelopeSoap, "",
                           ContemSemCaixa(FPEnvelopeSoap, "<signature"));
}

void TDFeWebService::SalvarResposta() {
    if (FPArqResp.empty()) return;
    const std::string prefixo = GerarPrefixoArquivo();
    // A reply whose answer element could not be taken out of it (a form the
    // reader refuses) leaves nothing to write under the answer's name: an
    // empty document there would pass for the authority's answer. The
    // envelope as received is still written with the web services' files.
    if (FPConfiguracoes->Geral().Salvar() && !Trim(FPRetWS).empty())
        FPDFeOwner->Gravar(prefixo + "-" + FPArqResp + ".xml", FPRetWS, "", true);
    if (FPConfiguracoes->WebServices().Salvar())
        FPDFeOwner->Gravar(prefixo + "-" + FPArqResp + "-soap.xml", FPRetornoWS, "", true);
}

// ---- Transmission ------------------------------------------------------------------------------------

void TDFeWebService::TransmitirEnvelope() {
    FPRetWS.clear();
    FPRetornoWS.clear();
    FRetentativas = 0;

    const TCertificadosConf& cert = FPConfiguracoes->Certificados();
    // Any one of the three sources counts as a configured certificate.
    const bool temCertificado = !cert.NumeroSerie().empty() || !cert.DadosPFX().empty() || !cert.ArquivoPFX().empty();
    if (temCertificado && cert.VerificarValidade()) {
        const TDateTime vencimento = FPDFeOwner->SSL()->CertDataVenc();
        // Thrown before the retry loop, so an expired certificate never reaches OnTransmitError
        // and nothing is sent.
        if (Now() > vencimento)
            throw EVrelDFeException("Data de Validade do Certificado já expirou: " +
                                    FormatDateTime("dd/mm/yyyy", vencimento));
    }

    // An empty MIME type counts as XML. A signed envelope is left exactly as it was built.
    if ((FPMimeType.empty() || ContemSemCaixa(FPMimeType, "xml")) && !FPEnvelopeSoap.empty() &&
        !ContemSemCaixa(FPEnvelopeSoap, "<signature"))
        FPEnvelopeSoap = EnsureUtf8XmlDeclared(FPEnvelopeSoap);

    // Runs once unless OnTransmitError sets retentar; a send without error leaves it false and
    // ends the loop.
    for (bool retentar = true; retentar;) {
        retentar = false;
        bool tratado = false;
        // Cleared for each attempt, so a partial reply from a failed one cannot be read as the
        // result of the next.
        FPRetWS.clear();
        FPRetornoWS.clear();
        int httpResultCode = 0;
        int internalErrorCode = 0;
        try {
            TransmitirUmaVez(httpResultCode, internalErrorCode);
        } catch (const std::exception& e) {
            if (FPDFeOwner->OnTransmitError)
                FPDFeOwner->OnTransmitError(httpResultCode, internalErrorCode, FPURL, FPEnvelopeSoap, FPSoapAction,
                                            retentar, tratado);
            // The limit counts retries, not sends: a limit of 3 allows four sends, and the fourth
            // failure is rethrown even if the handler also set tratado.
            if (retentar && FRetentativas >= kMaxRetentativas) {
                FazerLog("Envio abandonado após " + std::to_string(FRetentativas) + " retentativas: " + e.what(),
                         false);
                throw;
            }
            if (retentar) {
                ++FRetentativas;
                FazerLog("Retentativa " + std::to_string(FRetentativas) + " de " +
                             std::to_string(kMaxRetentativas) + " após erro: " + e.what(),
                         false);
                // A retry takes precedence over tratado, which counts only when no retry was asked
                // for.
                continue;
            }
            if (!tratado) throw;
            // Taken by the handler: no reply, and the reason stays for the caller.
            FPMsg = e.what();
        }
    }
}

// Picks one channel in fixed order: the owner's OnTransmit handler, then the integrator, then the
// SSL object. The codes are reference arguments so that OnTransmitError sees them even when this
// method throws.
void TDFeWebService::TransmitirUmaVez(int& HTTPResultCode, int& InternalErrorCode) {
    if (FPDFeOwner->OnTransmit) {
        FPDFeOwner->OnTransmit(FPEnvelopeSoap, FPURL, FPSoapAction, FPMimeType, FPRetornoWS, HTTPResultCode,
                               InternalErrorCode);
        // The handler reports failure through the internal code; an HTTP code alone raises nothing
        // here.
        if (InternalErrorCode != 0) throw EVrelDFeException("Erro ao Transmitir");
        return;
    }
    if (TemIntegrador()) {
        TransmitirPeloIntegrador();
        return;
    }
    TDFeSSL& ssl = *FPDFeOwner->SSL();
    try {
        FPRetornoWS = ssl.Enviar(FPEnvelopeSoap, FPURL, FPSoapAction, FPMimeType, FPAuthorizationHeader,
                                 FPValidateReturnCode);
    } catch (...) {
        // Copied before the rethrow, otherwise OnTransmitError would receive zeros.
        HTTPResultCode = ssl.HTTPResultCode();
        InternalErrorCode = ssl.InternalErrorCode();
        throw;
    }
    HTTPResultCode = ssl.HTTPResultCode();
    InternalErrorCode = ssl.InternalErrorCode();
}

void TDFeWebService::TransmitirPeloIntegrador() {
    TVrelIntegrador& integrador = *FPDFeOwner->Integrador();
    // The text is UTF-8 already: its "ANSI" form is the same bytes.
    integrador.Parametros().SetValues("dados", Base64Encode(FPEnvelopeSoap));
    integrador.Enviar(true);
    const TStringList& campos = integrador.Respostas();
    // The field count tells the outcome: seven or more put the reply in the seventh, three to six
    // put an error text in the third, and fewer is no usable answer.
    if (campos.Count() >= 7) {
        const std::string retorno = campos[6];
        // The reply may come encoded or plain, so it is tested before decoding.
        FPRetornoWS = IsBase64Text(retorno) ? Base64Decode(retorno) : retorno;
    } else if (campos.Count() >= 3) {
        throw EVrelDFeException(campos[2]);
    } else {
        throw EVrelDFeException("Resposta do Integrador inválida");
    }
}

// Tests the extracted answer, not the raw reply. When something arrived but no answer came out of
// it, the raw text is added to the message to show what was received.
void TDFeWebService::VerificarSemResposta() {
    if (!FPRetWS.empty()) return;
    std::string texto = "Erro ao obter resposta do webservice.";
    if (!FPRetornoWS.empty()) texto += "\r\n" + FPRetornoWS;
    throw EVrelDFeException(texto);
}

void TDFeWebService::AssinarDadosMsg(const std::string& ConteudoXML, const std::string& docElement,
                                     const std::string& infElement, const std::string& MsgErro,
                                     const std::string& SignatureNode, const std::string& SelectionNamespaces,
                                     const std::string& IdSignature) {
    try {
        // Assigned only on success, so a failed signature leaves the earlier FPDadosMsg in place.
        FPDadosMsg = FPDFeOwner->SSL()->Assinar(ConteudoXML, docElement, infElement, SignatureNode,
                                                SelectionNamespaces, IdSignature, "");
    } catch (const std::exception& e) {
        std::string texto = MsgErro;
        if (!texto.empty()) texto += "\r\n";
        GerarException(texto + e.what());
    }
}

// ---- Log and errors --------------------------------------------------------------------------------

void TDFeWebService::FazerLog(const std::string& Msg, bool Exibir) {
    if (Msg.empty()) return;
    bool tratado = false;
    FPDFeOwner->FazerLog(Msg, tratado);
    // Shown on screen only when the log handler did not take the message, the caller asked for it
    // and the Visualizar setting is on; the start line of Executar is therefore only logged.
    if (!tratado && Exibir && FPConfiguracoes->WebServices().Visualizar() && FPDFeOwner->OnExibirMensagem)
        FPDFeOwner->OnExibirMensagem(Msg);
}

void TDFeWebService::GerarException(const std::string& Msg, const std::exception* E) {
    FPDFeOwner->GerarException(Msg, E);
}

}  // namespace vrel
