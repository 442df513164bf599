// Service status (consStatServ): whether the authority's service for the
// configured state, model and environment is operating (107).
#include "foundation/VrelUtil_XMLHTML.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeWebServices.h"
#include "nfe_component/VrelNFeWebServicesComum.h"
#include "nfe_messages/vogConsStatServ.h"
#include "nfe_messages/vogRetConsStatServ.h"

namespace vrel {

void TNFeStatusServico::Clear() {
    // The base runs first because it sets FPStatus to idle. Calling it after the lines below would
    // lose this operation's own status.
    TNFeWebService::Clear();
    FPStatus = stNFeStatusServico;
    FPLayout = LayNfeStatusServico;
    FPArqEnv = "ped-sta";
    FPArqResp = "sta";
    Fversao.clear();
    FverAplic.clear();
    FxMotivo.clear();
    FxObs.clear();
    FcStat = 0;
    FTMed = 0;
    FdhRecbto = 0;
    FdhRetorno = 0;
    // Until a reply overwrites them, environment and state show what is configured. Without a
    // configuration both keep their previous values.
    if (FPConfiguracoes) {
        FtpAmb = FPConfiguracoes->WebServices().Ambiente();
        FcUF = FPConfiguracoes->WebServices().UFCodigo();
    }
}

void TNFeStatusServico::DefinirServicoEAction() {
    const TvogVersaoDF versao = ConfNFe().Geral().VersaoDF();
    if (versao == ve400) {
        // This call fills only what is still empty, so an address read from the parameters is
        // kept. The two branches below overwrite whatever was read.
        DefinirServico400("NFeStatusServico4", "nfeStatusServicoNF");
    } else if (versao == ve310 && FPConfiguracoes->WebServices().UFCodigo() == 29 &&
               ConfNFe().Geral().ModeloDF() == moNFe && ConfNFe().Geral().FormaEmissao() == teNormal) {
        // For this one combination of layout, state, model and normal emission, the action is the
        // service address followed by the operation name. The general case below uses the service
        // address itself as the action.
        FPServico = GerarBaseWSDL() + "NfeStatusServico";
        FPSoapAction = FPServico + "/NfeStatusServicoNF";
    } else {
        FPServico = GerarBaseWSDL() + "NfeStatusServico2";
        FPSoapAction = FPServico;
    }
}

void TNFeStatusServico::DefinirDadosMsg() {
    // FPVersaoServico goes into the message, so the service address and version must have been
    // resolved before this runs.
    TConsStatServ cons(FPVersaoServico, NameSpaceAttr(), "", true);
    cons.tpAmb = FPConfiguracoes->WebServices().Ambiente();
    cons.cUF = FPConfiguracoes->WebServices().UFCodigo();
    ConfigurarOpcoesGerador(cons.Gerador().Opcoes);
    cons.GerarXML();
    FPDadosMsg = cons.Gerador().ArquivoFormatoXML;
}

void TNFeStatusServico::PrepararParametrosIntegrador() {
    TNFeWebService::PrepararParametrosIntegrador();
    DefinirMetodoIntegrador("NfeStatusServico2Soap12");
}

bool TNFeStatusServico::TratarResposta() {
    // The wrapper element can have any of these three names. The part found is left in FPRetWS,
    // which the reader below parses.
    TomarResposta({"nfeStatusServicoNF2Result", "NfeStatusServicoNFResult", "nfeResultMsg"}, "retConsStatServ");
    TRetConsStatServ ret;
    ret.Leitor().SetArquivo(FPRetWS);
    const bool lida = ret.LerXml();
    // The check stands before the copying, so the fields are filled only once it has let the reply
    // through.
    ExigirResposta(lida, ret.cStat, "retConsStatServ", FPRetWS);
    Fversao = ret.versao;
    FtpAmb = ret.tpAmb;
    FverAplic = ret.verAplic;
    FcStat = ret.cStat;
    FxMotivo = ret.xMotivo;
    FcUF = ret.cUF;
    // The reply's time is kept as the authority wrote it: the XML carries
    // its offset, and no guess about summer time moves it.
    FdhRecbto = ret.dhRecbto;
    FTMed = ret.tMed;
    FdhRetorno = ret.dhRetorno;
    FxObs = ret.xObs;
    FPMsg = FxMotivo + "\r\n" + FxObs;
    // The average time is multiplied by 1000 for the setting, so a tMed of 2 becomes 2000. This
    // changes the shared configuration, not just this object.
    if (FPConfiguracoes->WebServices().AjustaAguardaConsultaRet())
        FPConfiguracoes->WebServices().SetAguardarConsultaRet(static_cast<std::uint32_t>(FTMed) * 1000);
    // Any other status returns false, with the authority's text already in FPMsg.
    return FcStat == 107;
}

std::string TNFeStatusServico::GerarMsgLog() {
    return LinhaLog("Versão Layout: ", Fversao) + LinhaLog("Ambiente: ", TipoAmbienteToCode(FtpAmb)) +
           LinhaLog("Versão Aplicativo: ", FverAplic) + LinhaLog("Status Código: ", std::to_string(FcStat)) +
           LinhaLog("Status Descrição: ", FxMotivo) + LinhaLog("UF: ", UfCodeToAbbrev(FcUF)) +
           LinhaLog("Recebimento: ", DataLog(FdhRecbto)) + LinhaLog("Tempo Médio: ", std::to_string(FTMed)) +
           LinhaLog("Retorno: ", DataLog(FdhRetorno)) + LinhaLog("Observação: ", FxObs);
}

std::string TNFeStatusServico::GerarMsgErro(const std::exception&) {
    // The exception is ignored, and the user gets the same text for every failure.
    return "WebService Consulta Status serviço:\r\n- Inativo ou Inoperante tente novamente.";
}

}  // namespace vrel
