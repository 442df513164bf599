// Send batch (enviNFe), synchronous or asynchronous, and the receipt
// queries that follow an asynchronous send: the polling loop that applies
// the returned protocols to the invoices, and the single query.
#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/Quibcode.h"
#include "foundation/VrelCompress.h"
#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_DateTime.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "nfe_component/VrelNFeWebServices.h"
#include "nfe_component/VrelNFeWebServicesComum.h"
#include "nfe_messages/vogConsReciDFe.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/FormatDateTime.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Longest single wait of the receipt polling, whatever the configuration
// asks: a wait is never open-ended.
constexpr std::uint32_t kEsperaMaximaMs = 120000;

// A configured wait of 300000 ms therefore lasts 120000 ms.
void Esperar(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, kEsperaMaximaMs)));
}

// The whole batch is sent under the version of its first invoice. The configured version serves
// for an empty collection or a number that matches no known version.
TvogVersaoDF VersaoDaPrimeiraNota(TNotasFiscais& notas, TvogVersaoDF configurada) {
    if (notas.Count() == 0) return configurada;
    bool ok = false;
    const TvogVersaoDF v = NumberToVersaoDF(ok, notas.Items(0)->NFe().infNFe.Versao());
    return ok ? v : configurada;
}

// The first invoice whose key is the digits of the given key.
NotaFiscal* NotaDaChave(TNotasFiscais& notas, const std::string& chave) {
    // Both sides are reduced to digits, so a key matches with or without its "NFe" prefix. The
    // result is null when no invoice has the key, and callers must test for that before using it.
    const std::string digitos = DigitsOnly(chave);
    for (int i = 0; i < notas.Count(); ++i)
        if (notas.Items(i)->NumID() == digitos) return notas.Items(i);
    return nullptr;
}

// Model, state and emission form of the first invoice (or the
// configuration), checking the invoice's environment against the
// configured one. The batch and its receipt go where the invoice's own
// emission form says (the SVC services for an invoice issued in SVC
// contingency, the state's for one issued normally), whatever form the
// component is set to.
void ModeloEUFDoLote(TNotasFiscais& notas, const TConfiguracoesNFe& conf, TvogModeloDF& modelo, int& uf,
                     TvogTipoEmissao& forma) {
    // The configured values come first so that the outputs are set even for an empty collection.
    modelo = conf.Geral().ModeloDF();
    uf = conf.WebServices().UFCodigo();
    forma = conf.Geral().FormaEmissao();
    if (notas.Count() == 0) return;
    const TNFe& nfe = notas.Items(0)->NFe();
    forma = nfe.Ide.tpEmis;
    bool ok = false;
    const TvogModeloDF m = CodeToModeloDF(ok, std::to_string(nfe.Ide.modelo));
    // A model code that cannot be converted leaves the configured model in place.
    if (ok) modelo = m;
    uf = nfe.Ide.cUF;
    // Stops the work while the address is still being chosen, so an invoice marked for one
    // environment is not sent to the other.
    if (nfe.Ide.tpAmb != conf.WebServices().Ambiente())
        throw EVrelNFeException("Ambiente do XML (tpAmb) é diferente do configurado no Componente "
                                "(Configuracoes.WebServices.Ambiente)");
}

}  // namespace

// ---- TNFeRecepcao --------------------------------------------------------------------------------------

TNFeRecepcao::TNFeRecepcao(TVrelDFe* AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {
    // Clear also creates the two answer objects, which the log and the answer handling use without
    // testing them.
    Clear();
}

std::string TNFeRecepcao::Lote() const { return Trim(FLote); }
std::string TNFeRecepcao::Recibo() const { return Trim(FRecibo); }

// Returns the service to its state before a send, with the asynchronous layout and file names as
// defaults. DefinirURL later chooses the real layout, and GerarPrefixoArquivo may change the
// answer's file name.
void TNFeRecepcao::Clear() {
    TNFeWebService::Clear();
    FPStatus = stNFeRecepcao;
    FPLayout = LayNfeRecepcao;
    FPArqEnv = "env-lot";
    FPArqResp = "rec";
    Fversao.clear();
    FverAplic.clear();
    FxMotivo.clear();
    FRecibo.clear();
    FProtocolo.clear();
    FcStat = 0;
    FTMed = 0;
    FdhRecbto = 0;
    // These three describe one particular send and must not survive into the next: a refusal left
    // in FRespostaRecusada would make Executar raise an error for a good answer.
    FRespostaSincrona = false;
    FTransmitido = false;
    FRespostaRecusada.clear();
    if (FPConfiguracoes) {
        FTpAmb = FPConfiguracoes->WebServices().Ambiente();
        FcUF = FPConfiguracoes->WebServices().UFCodigo();
    }
    // New objects rather than emptied ones, so no field of an earlier answer can be taken for one
    // of the next.
    FNFeRetornoSincrono = std::make_unique<TRetConsSitNFe>();
    FNFeRetorno = std::make_unique<TretEnvNFe>();
}

bool TNFeRecepcao::Executar() {
    const bool resultado = TNFeWebService::Executar();
    // TratarRespostaSincrona only notes a protocol that belongs to another key. The exception is
    // raised here, after the base class has completed its run with that answer.
    if (FRespostaRecusada.empty()) return resultado;
    GerarException(FRespostaRecusada);
    return false;
}

void TNFeRecepcao::PrepararServico() {
    const int quantidade = FNotasFiscais.Count();
    if (ConfNFe().Geral().ModeloDF() == moNFCe) {
        // An NFC-e is sent synchronously whatever the caller chose, and one at a time; other
        // models go up to 50 per batch.
        Sincrono = true;
        if (quantidade > 1)
            GerarException("ERRO: Conjunto de NFC-e transmitidas (máximo de 1 NFC-e) excedido. Quantidade atual: " +
                           std::to_string(quantidade));
    } else if (quantidade > 50) {
        GerarException("ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: " +
                       std::to_string(quantidade));
    }
    // The version found here later decides the layout, the service name, the presence of indSinc
    // and the way the answer is read, so it must be set before those steps.
    FVersaoDF = VersaoDaPrimeiraNota(FNotasFiscais, ConfNFe().Geral().VersaoDF());
    TNFeWebService::PrepararServico();
    // The SOAP header follows the batch's own version.
    FPHeaderElement = FVersaoDF < ve400 ? FOldHeaderElement : std::string();
}

void TNFeRecepcao::DefinirURL() {
    TvogModeloDF modelo = moNFe;
    int uf = 0;
    TvogTipoEmissao forma = teNormal;
    // Model, state and emission form come from the first invoice, so a batch is expected to hold
    // invoices that agree in all three.
    ModeloEUFDoLote(FNotasFiscais, ConfNFe(), modelo, uf, forma);
    FTpAmb = FPConfiguracoes->WebServices().Ambiente();
    // The layout must be settled here, because DefinirServicoEAction chooses the service by it and
    // DefinirDadosMsg decides on indSinc with its help.
    FPLayout = TVrelNFe::EhAutorizacao(FVersaoDF, modelo, uf) ? LayNfeAutorizacao : LayNfeRecepcao;
    LerServico(ModeloDFToDocPrefix(modelo), UFDeConsulta(uf, forma), FTpAmb, VersaoDFToNumber(FVersaoDF));
}

void TNFeRecepcao::DefinirServicoEAction() {
    // Three generations of the service: the older reception layout, authorisation before version
    // 4.00, and version 4.00, where service and method have separate names.
    if (FPLayout == LayNfeRecepcao) {
        FPServico = GerarBaseWSDL() + "NfeRecepcao2";
        FPSoapAction = FPServico;
    } else if (FVersaoDF < ve400) {
        FPServico = GerarBaseWSDL() + "NfeAutorizacao";
        FPSoapAction = FPServico;
    } else {
        DefinirServico400("NFeAutorizacao4", "nfeAutorizacaoLote");
    }
    if (Zipado) {
        // Only the action changes for a compressed batch; the service stays the same. Before 4.00
        // the action "NfeAutorizacao" becomes "NfeAutorizacaoLoteZip", while from 4.00 on the
        // suffix is "ZIP". The body element must change with it, as it tells the authority how to
        // read the content.
        FPSoapAction += FVersaoDF < ve400 ? "LoteZip" : "ZIP";
        FPBodyElement = "nfeDadosMsgZip";
    } else {
        FPBodyElement = "nfeDadosMsg";
    }
}

void TNFeRecepcao::DefinirDadosMsg() {
    std::string indSinc;
    // The element is left out only when all three tests fail: the older layout, a configured model
    // other than NFC-e and a version below 3.10.
    if (FPLayout == LayNfeAutorizacao || ConfNFe().Geral().ModeloDF() == moNFCe || FVersaoDF >= ve310)
        indSinc = std::string("<indSinc>") + (Sincrono ? "1" : "0") + "</indSinc>";

    std::string notas;
    for (int i = 0; i < FNotasFiscais.Count(); ++i) {
        // An invoice not yet signed is signed by this call, so building the message can still fail
        // on the certificate.
        const std::string& assinado = FNotasFiscais.Items(i)->XMLAssinado();
        // Only the NFe element is taken, which drops the XML declaration and any wrapper: a
        // declaration in the middle of the batch would make it malformed. The opening marker has
        // no ">", so the attributes of the element stay in the text between the markers.
        notas += "<NFe" + TextBetweenMarkers(assinado, "<NFe", "</NFe>", false) + "</NFe>";
    }
    FPDadosMsg = "<enviNFe " + NameSpaceAttr() + " versao=\"" + FPVersaoServico + "\"><idLote>" + FLote +
                 "</idLote>" + indSinc + notas + "</enviNFe>";

    // The declaration goes inside the compressed content, which has to be a complete document by
    // itself. Base64 then makes the bytes fit for a text element.
    if (Zipado)
        FPDadosMsg = Base64Encode(GzipBytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + FPDadosMsg));

    // Measured after compression, so for a compressed batch the limit applies to the Base64 text
    // and not to the original XML.
    if (FPDadosMsg.size() > kTamanhoMaximoDados)
        GerarException("Tamanho do XML de Dados superior a 500 Kbytes. Tamanho atual: " +
                       std::to_string(FPDadosMsg.size() / 1024) + " Kbytes");
    // A receipt of an earlier send must not remain: GerarPrefixoArquivo would name this batch's
    // files after it.
    FRecibo.clear();
}

void TNFeRecepcao::PrepararParametrosIntegrador() {
    TNFeWebService::PrepararParametrosIntegrador();
    // The values below describe a single invoice, the first, so they need both an integrator and
    // at least one invoice.
    if (!TemIntegrador() || FNotasFiscais.Count() == 0) return;
    TVrelIntegrador& integrador = *FPDFeOwner->Integrador();
    const TNFe& nfe = FNotasFiscais.Items(0)->NFe();
    // Number texts use a point whatever the machine's locale: version 4 is passed as "4.00".
    integrador.Parametros().SetValues("versaoDados", FormatFloatWithSeparator(nfe.infNFe.Versao(), '.', "0.00"));
    integrador.Parametros().SetValues("NumeroNFCe", DigitsOnly(nfe.infNFe.ID));
    integrador.Parametros().SetValues("DataHoraNFCeGerado", FormatDateTime("yyyymmddhhnnss", nfe.Ide.dEmi));
    integrador.Parametros().SetValues("ValorNFCe",
                                      FormatFloatWithSeparator(nfe.Total.ICMSTot.vNF.ToDouble(), '.', "0.00"));
    integrador.SetNomeMetodo("NfeAutorizacaoLote12", FPConfiguracoes->WebServices().Ambiente() == taHomologacao);
}

void TNFeRecepcao::TransmitirEnvelope() {
    // Set before the call, so it stays true even when the transmission throws. At that point the
    // batch may already have reached the authority although no answer came back.
    FTransmitido = true;
    TNFeWebService::TransmitirEnvelope();
}

bool TNFeRecepcao::TratarResposta() {
    // The name of the result element varies with the service version and with compression, so all
    // the known ones are offered.
    TomarResposta({"nfeAutorizacaoLoteResult", "nfeAutorizacaoResult", "nfeAutorizacaoLoteZipResult", "nfeResultMsg",
                   "nfeResultMsgZip", "nfeRecepcaoLote2Result"},
                  "retEnviNFe");

    // A model 55 batch below version 3.10 is read as asynchronous even if Sincrono is set;
    // otherwise Sincrono decides.
    const bool assincrono = (ConfNFe().Geral().ModeloDF() == moNFe && FVersaoDF < ve310) || !Sincrono;
    if (assincrono) {
        FNFeRetorno->Leitor().SetArquivo(FPRetWS);
        const bool lida = FNFeRetorno->LerXml();
        // Checked before any field is copied, so that a text which is no proper answer does not
        // pass for a status.
        ExigirResposta(lida, FNFeRetorno->cStat, "retEnviNFe", FPRetWS);
        // Some authorities answer an asynchronous batch with its protocols
        // at once (104): that answer is read as a synchronous one.
        if (!(FNFeRetorno->cStat == 104 && !ElementoNFe(FPRetWS, "protNFe").empty())) {
            Fversao = FNFeRetorno->versao;
            FTpAmb = FNFeRetorno->tpAmb;
            FverAplic = FNFeRetorno->verAplic;
            FcStat = FNFeRetorno->cStat;
            FxMotivo = FNFeRetorno->xMotivo;
            FcUF = FNFeRetorno->cUF;
            FdhRecbto = FNFeRetorno->infRec.dhRecbto;
            FTMed = FNFeRetorno->infRec.tMed;
            FPMsg = FxMotivo;
            FRecibo = FNFeRetorno->infRec.nRec;
            // 103 means the batch was received and nRec can be used to ask for the result. Any
            // other status is a failure to the caller, with the reason in FPMsg.
            return FcStat == 103;
        }
    }
    return TratarRespostaSincrona();
}

bool TNFeRecepcao::TratarRespostaSincrona() {
    FRespostaSincrona = true;
    // The reader used here expects a retConsSitNFe document, so the root is renamed in a copy.
    // FPRetWS stays as received, because the protocol is later cut from it with its original
    // bytes.
    std::string texto = FPRetWS;
    const auto renomear = [&texto](const std::string& nome) {
        std::string resultado;
        // The search runs over lower-case copies while the text is cut from the original at the
        // same positions, which relies on LowerCase keeping the length. Opening and closing tags
        // are both replaced, as every occurrence is.
        const std::string minusculo = LowerCase(nome);
        const std::string baixo = LowerCase(texto);
        std::size_t inicio = 0;
        for (std::size_t p = baixo.find(minusculo); p != std::string::npos; p = baixo.find(minusculo, p + 1)) {
            resultado += texto.substr(inicio, p - inicio) + "retConsSitNFe";
            inicio = p + nome.size();
        }
        texto = resultado + texto.substr(inicio);
    };
    if (texto.find("retEnviNFe") != std::string::npos)
        renomear("retEnviNFe");
    else if (texto.find("retConsReciNFe") != std::string::npos)
        renomear("retConsReciNFe");
    // Read as it came: each field's text is decoded on its own, and the
    // protocol element is taken from the answer with its bytes (a signed
    // protocol must still verify).
    FNFeRetornoSincrono->Leitor().SetArquivo(texto);
    const bool lida = FNFeRetornoSincrono->LerXml();
    const TRetConsSitNFe& ret = *FNFeRetornoSincrono;
    ExigirResposta(lida, ret.cStat, "retEnviNFe", FPRetWS);
    Fversao = ret.versao;
    FTpAmb = ret.tpAmb;
    FverAplic = ret.verAplic;
    FcUF = ret.cUF;
    FdhRecbto = ret.dhRecbto;
    FRecibo = ret.nRec;
    // The protocol speaks for the invoice, the outer status only for the batch. An answer with 104
    // outside and 100 in the protocol gives 100 here; without a protocol status, the batch's own
    // is used.
    FcStat = ret.protNFe.cStat > 0 ? ret.protNFe.cStat : ret.cStat;
    FxMotivo = !ret.protNFe.xMotivo.empty() ? ret.protNFe.xMotivo : ret.xMotivo;
    FPMsg = FxMotivo;
    if (ret.cStat == 103) {
        // A synchronous batch answered asynchronously: its receipt is polled.
        FcStat = 103;
        // Returns before the protocol handling, since there is none yet; the receipt stored above
        // is what the caller needs next.
        return true;
    }
    // A rejected invoice ends here. FcStat and FPMsg already hold the reason, and the invoice's
    // text and protocol data are left as they were.
    if (!(ret.cStat == 104 && TVrelNFe::CstatProcessado(ret.protNFe.cStat))) return false;

    NotaFiscal* nota = NotaDaChave(FNotasFiscais, ret.protNFe.chNFe);
    if (nota == nullptr) {
        // A protocol of another key is never taken for the batch's invoice.
        std::string chaves;
        // Lists the keys that were sent, so the message shows both sides of the mismatch.
        for (int i = 0; i < FNotasFiscais.Count(); ++i)
            chaves += (chaves.empty() ? "" : ", ") + FNotasFiscais.Items(i)->NumID();
        FRespostaRecusada = "Protocolo " + ret.protNFe.nProt + " da chave " + DigitsOnly(ret.protNFe.chNFe) +
                            " recebido para a chave " + chaves + ".";
        FPMsg = FRespostaRecusada;
        return false;
    }
    FProtocolo = ret.protNFe.nProt;
    // The digest in the protocol is compared with the invoice before any of its fields are
    // changed.
    VerificarDigest(NFeOwner(), *nota, ret.protNFe.digVal);

    // The protocol element as the authority sent it, from the raw answer,
    // with the namespaces it uses from the answer.
    const std::string xmlProt = ElementoNFe(FPRetWS, "protNFe");
    // From here on the status methods of the invoice, such as Confirmada, answer with the
    // authority's result.
    TProcNFe& proc = nota->NFe().procNFe;
    proc.cStat = ret.protNFe.cStat;
    proc.chNFe = ret.protNFe.chNFe;
    proc.dhRecbto = ret.protNFe.dhRecbto;
    proc.dhRecbtoOffset = ret.protNFe.dhRecbtoOffset;
    proc.nProt = ret.protNFe.nProt;
    proc.digVal = ret.protNFe.digVal;
    proc.xMotivo = ret.protNFe.xMotivo;
    proc.cMsg = ret.protNFe.cMsg;
    proc.xMsg = ret.protNFe.xMsg;
    proc.tpAmb = ret.tpAmb;
    proc.verAplic = ret.verAplic;
    TGeradorOpcoes opcoes;
    ConfigurarOpcoesGerador(opcoes);
    // Joins the signed invoice and the protocol into one document, which becomes the invoice's
    // text. The reader's copy of the protocol serves only when none could be cut from the raw
    // answer.
    nota->SetXMLOriginal(MontarNFeProc(*nota, xmlProt.empty() ? ret.XMLprotNFe : xmlProt, FPVersaoServico, opcoes));
    // Comes last because the processed document must already be in place when the invoice is
    // saved.
    SalvarNFeProcessada(NFeOwner(), *nota);
    return true;
}

std::string TNFeRecepcao::GerarMsgLog() {
    // The two kinds of answer live in different objects, and only the one that was read has
    // content. The synchronous log shows the protocol's status, not that of the batch.
    if (FRespostaSincrona) {
        const TRetConsSitNFe& r = *FNFeRetornoSincrono;
        return LinhaLog("Versão Layout: ", r.versao) + LinhaLog("Ambiente: ", TipoAmbienteToCode(r.tpAmb)) +
               LinhaLog("Versão Aplicativo: ", r.verAplic) +
               LinhaLog("Status Código: ", std::to_string(r.protNFe.cStat)) +
               LinhaLog("Status Descrição: ", r.protNFe.xMotivo) + LinhaLog("UF: ", UfCodeToAbbrev(r.cUF)) +
               LinhaLog("dhRecbto: ", DataLog(r.dhRecbto)) + LinhaLog("chNFe: ", r.chNfe);
    }
    const TretEnvNFe& r = *FNFeRetorno;
    return LinhaLog("Versão Layout: ", r.versao) + LinhaLog("Ambiente: ", TipoAmbienteToCode(r.tpAmb)) +
           LinhaLog("Versão Aplicativo: ", r.verAplic) + LinhaLog("Status Código: ", std::to_string(r.cStat)) +
           LinhaLog("Status Descrição: ", r.xMotivo) + LinhaLog("UF: ", UfCodeToAbbrev(r.cUF)) +
           LinhaLog("Recibo: ", r.infRec.nRec) + LinhaLog("Recebimento: ", DataLog(r.infRec.dhRecbto)) +
           LinhaLog("Tempo Médio: ", std::to_string(r.infRec.tMed));
}

std::string TNFeRecepcao::GerarMsgErro(const std::exception&) {
    return "WebService Envio de Lote:\r\n- Inativo ou Inoperante tente novamente.";
}

std::string TNFeRecepcao::GerarPrefixoArquivo() {
    // An asynchronous send is filed under the batch number. A synchronous one goes under its
    // receipt when the answer brought one, and otherwise under the batch number with another
    // suffix, so that the files can be told apart.
    if (!Sincrono) return Lote();
    if (!Recibo().empty()) {
        FPArqResp = "pro-rec";
        return Recibo();
    }
    FPArqResp = "pro-lot";
    return Lote();
}

// ---- Receipt queries -----------------------------------------------------------------------------------

TNFeConsultaReciboBase::TNFeConsultaReciboBase(TVrelDFe* AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {}

// Common part of Clear for both receipt services, which differ in the status they report. It also
// creates FNFeRetorno, which the base constructor leaves to the derived ones, so each of them must
// call Clear.
void TNFeConsultaReciboBase::LimparRetorno(TStatusVrelNFe AStatus) {
    TNFeWebService::Clear();
    FPStatus = AStatus;
    FPLayout = LayNfeRetRecepcao;
    FPArqEnv = "ped-rec";
    FPArqResp = "pro-rec";
    FverAplic.clear();
    FxMotivo.clear();
    Fversao.clear();
    FxMsg.clear();
    FcStat = 0;
    FcMsg = 0;
    if (FPConfiguracoes) {
        FTpAmb = FPConfiguracoes->WebServices().Ambiente();
        FcUF = FPConfiguracoes->WebServices().UFCodigo();
    }
    FNFeRetorno = std::make_unique<TRetConsReciDFe>("NFe");
}

void TNFeConsultaReciboBase::PrepararServico() {
    // Same rule as in the send: the query has to use the version of the invoices it asks about, or
    // it would look for the receipt in another service.
    FVersaoDF = VersaoDaPrimeiraNota(FNotasFiscais, ConfNFe().Geral().VersaoDF());
    TNFeWebService::PrepararServico();
    FPHeaderElement = FVersaoDF < ve400 ? FOldHeaderElement : std::string();
}

void TNFeConsultaReciboBase::DefinirURL() {
    TvogModeloDF modelo = moNFe;
    int uf = 0;
    TvogTipoEmissao forma = teNormal;
    // Uses the same choice as the send, so the receipt is looked up at the authority that issued
    // it, including for an invoice in contingency.
    ModeloEUFDoLote(FNotasFiscais, ConfNFe(), modelo, uf, forma);
    FTpAmb = FPConfiguracoes->WebServices().Ambiente();
    FPLayout = TVrelNFe::EhAutorizacao(FVersaoDF, modelo, uf) ? LayNfeRetAutorizacao : LayNfeRetRecepcao;
    LerServico(ModeloDFToDocPrefix(modelo), UFDeConsulta(uf, forma), FTpAmb, VersaoDFToNumber(FVersaoDF));
}

void TNFeConsultaReciboBase::DefinirServicoEAction() {
    // Mirrors the choice made for the send: a receipt from the older reception service is asked
    // for at its counterpart, and one from authorisation likewise.
    if (FPLayout == LayNfeRetRecepcao) {
        FPServico = GerarBaseWSDL() + "NfeRetRecepcao2";
        FPSoapAction = FPServico;
    } else if (FVersaoDF < ve400) {
        FPServico = GerarBaseWSDL() + "NfeRetAutorizacao";
        FPSoapAction = FPServico;
    } else {
        DefinirServico400("NFeRetAutorizacao4", "nfeRetAutorizacaoLote");
    }
}

void TNFeConsultaReciboBase::DefinirDadosMsg() {
    TConsReciDFe cons(FPVersaoServico, NameSpaceAttr(), "NFe");
    cons.tpAmb = FTpAmb;
    // The receipt number is the only thing that identifies the batch; the invoices themselves are
    // not sent again.
    cons.nRec = ReciboConsultado();
    ConfigurarOpcoesGerador(cons.Gerador().Opcoes);
    cons.GerarXML();
    FPDadosMsg = cons.Gerador().ArquivoFormatoXML;
}

void TNFeConsultaReciboBase::PrepararParametrosIntegrador() {
    TNFeWebService::PrepararParametrosIntegrador();
    DefinirMetodoIntegrador("NfeRetAutorizacaoLote12");
}

// Reads one answer and returns its status without judging it, because the two services expect
// different codes. The invoices are not touched here.
int TNFeConsultaReciboBase::LerResposta() {
    TomarResposta({"nfeRetAutorizacaoResult", "nfeRetAutorizacaoLoteResult", "nfeResultMsg", "nfeRetRecepcao2Result"},
                  "retConsReciNFe");
    // Made anew for each query: the polling loop comes here several times, and protocols from one
    // answer must not be mixed with those of the next.
    FNFeRetorno = std::make_unique<TRetConsReciDFe>("NFe");
    FNFeRetorno->Leitor().SetArquivo(FPRetWS);
    const bool lida = FNFeRetorno->LerXML();
    ExigirResposta(lida, FNFeRetorno->cStat, "retConsReciNFe", FPRetWS);
    Fversao = FNFeRetorno->versao;
    FTpAmb = FNFeRetorno->tpAmb;
    FverAplic = FNFeRetorno->verAplic;
    FcStat = FNFeRetorno->cStat;
    FxMotivo = FNFeRetorno->xMotivo;
    FcUF = FNFeRetorno->cUF;
    FcMsg = FNFeRetorno->cMsg;
    FxMsg = FNFeRetorno->xMsg;
    FPMsg = FxMotivo;
    return FcStat;
}

std::string TNFeConsultaReciboBase::GerarMsgLog() {
    return LinhaLog("Versão Layout: ", Fversao) + LinhaLog("Ambiente: ", TipoAmbienteToCode(FTpAmb)) +
           LinhaLog("Versão Aplicativo: ", FverAplic) + LinhaLog("Recibo: ", FNFeRetorno->nRec) +
           LinhaLog("Status Código: ", std::to_string(FcStat)) + LinhaLog("Status Descrição: ", FxMotivo) +
           LinhaLog("UF: ", UfCodeToAbbrev(FcUF));
}

// ---- TNFeRetRecepcao -----------------------------------------------------------------------------------

TNFeRetRecepcao::TNFeRetRecepcao(TVrelDFe* AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeConsultaReciboBase(AOwner, ANotasFiscais) {
    Clear();
}

std::string TNFeRetRecepcao::Recibo() const { return Trim(FRecibo); }

void TNFeRetRecepcao::Clear() {
    // The invoices' protocol data is left alone here: a new query replaces
    // what its own answer brings and keeps everything else (clearing it
    // would lose the protocol of an invoice already authorised).
    LimparRetorno(stNFeRetRecepcao);
}

// True here means "still being processed" (105), not success. Executar of the base class hands
// this on, and ExecutarAte uses it as the condition for asking again.
bool TNFeRetRecepcao::TratarResposta() { return LerResposta() == 105; }

// Runs after every single query, so it leaves the component's status alone: ExecutarAte sets it
// before the first wait and returns it to idle after the last.
void TNFeRetRecepcao::FinalizarServico() { RestaurarConexao(); }

bool TNFeRetRecepcao::Executar() { return ExecutarAte(kMaximoConsultasPorRecibo); }

bool TNFeRetRecepcao::ExecutarAte(int maximo) {
    const TWebServicesConf& ws = FPConfiguracoes->WebServices();
    // The caller may ask for fewer queries but not for more than the constant, and at least one is
    // made.
    const int limite = std::clamp(maximo, 1, kMaximoConsultasPorRecibo);
    FConsultas = 0;
    NFeOwner().SetStatus(stNFeRetRecepcao);
    try {
        // The authority needs time before the first query is worth making, so the wait comes ahead
        // of it.
        Esperar(ws.AguardarConsultaRet());
        ++FConsultas;
        bool emProcessamento = TNFeWebService::Executar();
        // Both bounds apply. With Tentativas 5 and a limit of 3 there are one first query and two
        // repetitions; with a limit of 10 there would be six queries.
        for (int repeticoes = 0; emProcessamento && repeticoes < ws.Tentativas() && FConsultas < limite;
             ++repeticoes) {
            // At least one second passes between queries even if the configuration says 0, and
            // Esperar sets the upper end.
            Esperar(std::max<std::uint32_t>(1000, ws.IntervaloTentativas()));
            ++FConsultas;
            emProcessamento = TNFeWebService::Executar();
        }
    } catch (...) {
        // The status must also return to idle when a query throws, or the component would go on
        // showing a query in progress.
        NFeOwner().SetStatus(stIdle);
        throw;
    }
    NFeOwner().SetStatus(stIdle);
    // Protocols are applied only to a finished batch (104). If the attempts ran out first, the
    // result is false and FcStat still shows 105, so the caller can ask again later with the same
    // receipt.
    return FcStat == 104 && AplicarProtocolos();
}

bool TNFeRetRecepcao::AplicarProtocolos() {
    const TProtDFeCollection& protocolos = FNFeRetorno->ProtDFe;
    if (protocolos.Count() > 0) {
        // The first protocol's reason replaces the batch's general one, which says nothing about
        // the invoices.
        FPMsg = protocolos.Items(0)->xMotivo;
        FxMotivo = FPMsg;
    }
    TGeradorOpcoes opcoes;
    ConfigurarOpcoesGerador(opcoes);
    // The protocol elements as the authority sent them (the reader's copies
    // come from the text it reads, without the prefixes of the NF-e's
    // elements), in the same order, cut out in one pass over the answer.
    const std::vector<std::string> enviados = ElementosNFe(FPRetWS, "protNFe");
    for (int i = 0; i < protocolos.Count(); ++i) {
        const TProtDFeCollectionItem& prot = *protocolos.Items(i);
        NotaFiscal* nota = NotaDaChave(FNotasFiscais, prot.chDFe);
        // A protocol for a key outside the collection is passed over, and the others are still
        // applied.
        if (nota == nullptr) continue;
        VerificarDigest(NFeOwner(), *nota, prot.digVal);
        TProcNFe& proc = nota->NFe().procNFe;
        proc.tpAmb = prot.tpAmb;
        proc.verAplic = prot.verAplic;
        proc.chNFe = prot.chDFe;
        proc.dhRecbto = prot.dhRecbto;
        proc.nProt = prot.nProt;
        proc.digVal = prot.digVal;
        proc.cStat = prot.cStat;
        proc.xMotivo = prot.xMotivo;
        proc.cMsg = prot.cMSg;
        proc.xMsg = prot.xMsg;
        // A rejected invoice receives its status and reason above, but its text stays without a
        // protocol and nothing is saved.
        if (!TVrelNFe::CstatProcessado(prot.cStat)) continue;
        const std::size_t n = static_cast<std::size_t>(i);
        // The pieces cut from the answer are paired with the reader's items by position, so the
        // key is looked for in the piece before it is used. On a mismatch the reader's own copy
        // takes its place.
        const bool comoEnviado = n < enviados.size() && enviados[n].find(prot.chDFe) != std::string::npos;
        nota->SetXMLOriginal(MontarNFeProc(*nota, comoEnviado ? enviados[n] : prot.XMLprotDFe, FPVersaoServico, opcoes));
        SalvarNFeProcessada(NFeOwner(), *nota);
    }

    bool algumaConfirmada = false;
    std::string naoConfirmadas;
    // Goes through all the invoices, not just those in the answer: one that got no protocol this
    // time is judged by the status it already had.
    for (int i = 0; i < FNotasFiscais.Count(); ++i) {
        NotaFiscal& nota = *FNotasFiscais.Items(i);
        if (nota.Confirmada()) {
            algumaConfirmada = true;
        } else {
            // Invoice 12 with status 204 gives a line beginning "12->204-" followed by its reason.
            naoConfirmadas += std::to_string(nota.NFe().Ide.nNF) + "->" + std::to_string(nota.cStat()) + "-" +
                              nota.Msg() + "\r\n";
        }
    }
    if (!naoConfirmadas.empty()) FPMsg = "Nota(s) não confirmadas:\r\n" + naoConfirmadas;
    if (protocolos.Count() > 0) {
        // The result fields describe the first protocol. FcStat changes here from the batch's 104
        // to that invoice's own status, which is why ExecutarAte tests for 104 before calling this
        // method.
        ChaveNFe = protocolos.Items(0)->chDFe;
        Protocolo = protocolos.Items(0)->nProt;
        FcStat = protocolos.Items(0)->cStat;
    }
    // One confirmed invoice is enough for true; callers that sent several must look at FPMsg or at
    // each invoice for the others.
    return algumaConfirmada;
}

std::string TNFeRetRecepcao::GerarMsgLog() {
    return TNFeConsultaReciboBase::GerarMsgLog() + LinhaLog("cMsg: ", std::to_string(FcMsg)) +
           LinhaLog("xMsg: ", FxMsg);
}

std::string TNFeRetRecepcao::GerarMsgErro(const std::exception&) {
    return "WebService Retorno de Recepção:\r\n- Inativo ou Inoperante tente novamente.";
}

std::string TNFeRetRecepcao::GerarPrefixoArquivo() { return Recibo(); }

// ---- TNFeRecibo ----------------------------------------------------------------------------------------

TNFeRecibo::TNFeRecibo(TVrelDFe* AOwner, TNotasFiscais& ANotasFiscais) : TNFeConsultaReciboBase(AOwner, ANotasFiscais) {
    Clear();
}

void TNFeRecibo::Clear() { LimparRetorno(stNFeRecibo); }

// Here true means the batch is finished (104), the opposite sense to TNFeRetRecepcao. The class
// overrides no polling of its own in this code: an answer of 105 simply gives false, and the
// protocols are read without being applied to the invoices.
bool TNFeRecibo::TratarResposta() { return LerResposta() == 104; }

std::string TNFeRecibo::GerarMsgErro(const std::exception&) {
    return "WebService Consulta Recibo:\r\n- Inativo ou Inoperante tente novamente.";
}

}  // namespace vrel
