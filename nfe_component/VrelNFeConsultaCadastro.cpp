// Register query (ConsCad 2.00): the taxpayer register entry of one CNPJ,
// CPF or state registration in one state.
#include "foundation/VrelUtil_DateTime.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeWebServices.h"
#include "nfe_component/VrelNFeWebServicesComum.h"
#include "nfe_messages/vogConsCad.h"
#include "platform/Text.h"

namespace vrel {

// Queries the taxpayer register for one identifier and reads the answer. The caller sets UF and
// one of IE, CNPJ or CPF; the URL, body element, message and state-code steps then take the state
// from UFDaConsulta, so they agree with each other. The configured document version, with MT as an
// exception, decides the service names and the wrapping of the message. TratarResposta copies the
// reply into the fields that GerarMsgLog prints, and FinalizarServico puts back the body element
// that PrepararServico replaced.
TNFeConsultaCadastro::TNFeConsultaCadastro(TVrelDFe* AOwner) : TNFeWebService(AOwner) { Clear(); }

void TNFeConsultaCadastro::Clear() {
    TNFeWebService::Clear();
    FPStatus = stNFeCadastro;
    FPLayout = LayNfeCadastro;
    FPArqEnv = "ped-cad";
    FPArqResp = "cad";
    FverAplic.clear();
    FxMotivo.clear();
    Fversao.clear();
    FcStat = 0;
    FDhCons = 0;
    // The configured state's code is only a starting value: TratarResposta overwrites it with the
    // code in the reply, which is the one the log shows.
    if (FPConfiguracoes) FcUF = FPConfiguracoes->WebServices().UFCodigo();
    FRetConsCad = std::make_unique<TRetConsCad>();
}

// A non-empty value clears the other two identifiers, so the query carries at most one. An empty
// value clears only its own field, so blanking IE does not lose a CNPJ set before it.
void TNFeConsultaCadastro::SetIE(const std::string& Value) {
    if (!Value.empty()) {
        FCNPJ.clear();
        FCPF.clear();
    }
    FIE = Value;
}

void TNFeConsultaCadastro::SetCNPJ(const std::string& Value) {
    if (!Value.empty()) {
        FIE.clear();
        FCPF.clear();
    }
    FCNPJ = Value;
}

void TNFeConsultaCadastro::SetCPF(const std::string& Value) {
    if (!Value.empty()) {
        FIE.clear();
        FCNPJ.clear();
    }
    FCPF = Value;
}

// An empty UF queries the configured state for this call only: the
// caller's setting stays empty, so a later change of the configured state
// is followed.
std::string TNFeConsultaCadastro::UFDaConsulta() const {
    // A UF made only of spaces counts as empty.
    return Trim(UF).empty() ? FPConfiguracoes->WebServices().UF() : Trim(UF);
}

void TNFeConsultaCadastro::DefinirURL() {
    LerServico(NFeOwner().GetNomeModeloDFe(), UFDaConsulta(), FPConfiguracoes->WebServices().Ambiente(),
               VersaoDFToNumber(ConfNFe().Geral().VersaoDF()));
}

void TNFeConsultaCadastro::DefinirServicoEAction() {
    if (ConfNFe().Geral().VersaoDF() < ve400) {
        FPServico = GerarBaseWSDL() + "CadConsultaCadastro2";
        FPSoapAction = FPServico;
    } else {
        DefinirServico400("CadConsultaCadastro4", "consultaCadastro");
    }
}

void TNFeConsultaCadastro::PrepararServico() {
    TNFeWebService::PrepararServico();
    // Kept so that FinalizarServico can restore it; otherwise "consultaCadastro" would stay in
    // FPBodyElement after the call.
    FOldBodyElement = FPBodyElement;
    if (ConfNFe().Geral().VersaoDF() == ve400 && UpperCase(UFDaConsulta()) != "MT")
        FPBodyElement = "consultaCadastro";
}

void TNFeConsultaCadastro::PrepararParametrosIntegrador() {
    TNFeWebService::PrepararParametrosIntegrador();
    DefinirMetodoIntegrador("CadConsultaCadastro2Soap12");
}

void TNFeConsultaCadastro::DefinirDadosMsg() {
    TConsCad cons;
    cons.UF = UFDaConsulta();
    cons.IE = FIE;
    cons.CNPJ = FCNPJ;
    cons.CPF = FCPF;
    cons.Versao = "2.00";
    ConfigurarOpcoesGerador(cons.Gerador().Opcoes);
    cons.GerarXML();
    FPDadosMsg = cons.Gerador().ArquivoFormatoXML;
    // Same condition as in PrepararServico: the extra nfeDadosMsg element and the
    // "consultaCadastro" body element go together, so change both or neither.
    if (ConfNFe().Geral().VersaoDF() == ve400 && UpperCase(UFDaConsulta()) != "MT")
        FPDadosMsg = "<nfeDadosMsg>" + FPDadosMsg + "</nfeDadosMsg>";
}

std::string TNFeConsultaCadastro::GerarUFSoap() {
    // Uses the state being queried and not FcUF, which may hold the code from an earlier reply.
    return "<cUF>" + std::to_string(UfAbbrevToCode(UFDaConsulta())) + "</cUF>";
}

bool TNFeConsultaCadastro::TratarResposta() {
    TomarResposta({"consultaCadastro2Result", "nfeResultMsg", "consultaCadastro4Result"}, "retConsCad");
    FRetConsCad->Leitor().SetArquivo(FPRetWS);
    const bool lida = FRetConsCad->LerXML();
    ExigirResposta(lida, FRetConsCad->cStat, "retConsCad", FPRetWS);
    Fversao = FRetConsCad->versao;
    FverAplic = FRetConsCad->verAplic;
    FcStat = FRetConsCad->cStat;
    FxMotivo = FRetConsCad->xMotivo;
    FDhCons = FRetConsCad->dhCons;
    FcUF = FRetConsCad->cUF;
    FPMsg = FxMotivo;
    // Any other status returns false, but the fields and FPMsg are already filled by then, so the
    // caller can still show the reason.
    return FcStat == 111 || FcStat == 112;
}

void TNFeConsultaCadastro::FinalizarServico() {
    TNFeWebService::FinalizarServico();
    if (!FOldBodyElement.empty()) FPBodyElement = FOldBodyElement;
}

std::string TNFeConsultaCadastro::GerarMsgLog() {
    return LinhaLog("Versão Layout: ", Fversao) + LinhaLog("Versão Aplicativo: ", FverAplic) +
           LinhaLog("Status Código: ", std::to_string(FcStat)) + LinhaLog("Status Descrição: ", FxMotivo) +
           LinhaLog("UF: ", UfCodeToAbbrev(FcUF)) + LinhaLog("Consulta: ", FormatDateTimeBrazilian(FDhCons));
}

std::string TNFeConsultaCadastro::GerarMsgErro(const std::exception&) {
    return "WebService Consulta Cadastro:\r\n- Inativo ou Inoperante tente novamente.";
}

}  // namespace vrel
