// Number voiding (inutNFe): a signed request voiding a range of numbers of
// one series; the processed voiding document is built and saved for 102
// (accepted) and 563 (voided before), success only for 102.
#include "foundation/VrelUtil_DateTime.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeWebServices.h"
#include "nfe_component/VrelNFeWebServicesComum.h"
#include "nfe_messages/vogInutNFe.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/Text.h"

namespace vrel {

// Sends one request to void a range of invoice numbers and turns the reply into status fields and
// a stored document. SetJustificativa checks the reason beforehand; DefinirURL and
// DefinirServicoEAction pick the endpoint, and DefinirDadosMsg builds and signs the message.
// TratarResposta reads the reply and joins it to the request that was sent. The methods share
// state: the ID kept while building the message later names the saved file, so the request must be
// built before its reply is handled.
void TNFeInutilizacao::Clear() {
    TNFeWebService::Clear();
    FPStatus = stNFeInutilizacao;
    FPLayout = LayNfeInutilizacao;
    FPArqEnv = "ped-inu";
    FPArqResp = "inu";
    FverAplic.clear();
    FxMotivo.clear();
    Fversao.clear();
    Protocolo.clear();
    FXML_ProcInutNFe.clear();
    FcStat = 0;
    FdhRecbto = 0;
    // Without a configuration, FTpAmb and FcUF keep the values they had.
    if (FPConfiguracoes) {
        FTpAmb = FPConfiguracoes->WebServices().Ambiente();
        FcUF = FPConfiguracoes->WebServices().UFCodigo();
    }
}

void TNFeInutilizacao::SetJustificativa(const std::string& Value) {
    // Trimming comes before the length check, so padding does not count: ten letters and ten
    // blanks are refused as shorter than 15.
    const std::string texto = Trim(Value);
    // A refused reason leaves none behind: an earlier one is never sent in its place.
    FJustificativa.clear();
    if (texto.empty())
        GerarException("Informar uma Justificativa para Inutilização de numeração da Nota Fiscal Eletronica");
    else if (TextLength(texto) < 15)
        GerarException("A Justificativa para Inutilização de numeração da Nota Fiscal Eletronica deve ter no minimo "
                       "15 caracteres");
    else
        FJustificativa = texto;
}

// The issuer's CNPJ takes part in the path only when folders are separated by CNPJ; otherwise an
// empty string is passed.
std::string TNFeInutilizacao::GerarPathInutilizacao() {
    return ConfNFe().Arquivos().GetPathInu(ConfNFe().Arquivos().SepararPorCNPJ() ? CNPJ : std::string(), "");
}

void TNFeInutilizacao::DefinirURL() {
    bool ok = false;
    const TvogModeloDF modelo = CodeToModeloDF(ok, std::to_string(Modelo));
    // An unknown model stops here, before its document prefix is used to look up the address.
    if (!ok) throw EVrelNFeException("Modelo Inválido: " + std::to_string(Modelo));
    LerServico(ModeloDFToDocPrefix(modelo), FPConfiguracoes->WebServices().UF(),
               FPConfiguracoes->WebServices().Ambiente(), VersaoDFToNumber(ConfNFe().Geral().VersaoDF()));
}

void TNFeInutilizacao::DefinirServicoEAction() {
    const TvogVersaoDF versao = ConfNFe().Geral().VersaoDF();
    if (versao == ve400) {
        DefinirServico400("NFeInutilizacao4", "nfeInutilizacaoNF");
    } else if (FPConfiguracoes->WebServices().UFCodigo() == 29 && Modelo == 55 && versao == ve310 &&
               ConfNFe().Geral().FormaEmissao() == teNormal) {
        // In this branch a service name that is already filled in is kept, while the last branch
        // overwrites it. The action repeats the operation name after the service, ending in
        // "NfeInutilizacao/NfeInutilizacao".
        if (FPServico.empty()) FPServico = GerarBaseWSDL() + "NfeInutilizacao";
        FPSoapAction = FPServico + "/NfeInutilizacao";
    } else {
        FPServico = GerarBaseWSDL() + "NfeInutilizacao2";
        FPSoapAction = FPServico;
    }
}

void TNFeInutilizacao::PrepararParametrosIntegrador() {
    TNFeWebService::PrepararParametrosIntegrador();
    // The integrator method is the same whichever service DefinirServicoEAction chose.
    DefinirMetodoIntegrador("NfeInutilizacao2Soap12");
}

void TNFeInutilizacao::DefinirDadosMsg() {
    TinutNFe inut;
    ConfigurarOpcoesGerador(inut.Gerador().Opcoes);
    inut.tpAmb = FPConfiguracoes->WebServices().Ambiente();
    inut.cUF = FPConfiguracoes->WebServices().UFCodigo();
    inut.ano = Ano;
    inut.CNPJ = CNPJ;
    inut.modelo = Modelo;
    inut.serie = Serie;
    inut.nNFIni = NumeroInicial;
    inut.nNFFin = NumeroFinal;
    inut.xJust = FJustificativa;
    inut.Versao = FPVersaoServico;
    // Must follow the assignments above, since the XML is written from these fields.
    inut.GerarXML();
    // The generated text is UTF-8 already, one byte per character as the signer expects.
    AssinarDadosMsg(inut.Gerador().ArquivoFormatoXML, "inutNFe", "infInut",
                    "Falha ao assinar Inutilização Nota Fiscal Eletrônica ");
    ID = inut.ID;
}

bool TNFeInutilizacao::TratarResposta() {
    TomarResposta({"nfeInutilizacaoNF2Result", "nfeInutilizacaoNFResult", "nfeResultMsg"}, "retInutNFe");
    TRetInutNFe ret;
    ret.Leitor().SetArquivo(FPRetWS);
    const bool lida = ret.LerXml();
    // Runs before any reply field is copied, so if it raises, the fields below keep their earlier
    // values.
    ExigirResposta(lida, ret.cStat, "retInutNFe", FPRetWS);
    Fversao = ret.versao;
    // The reply's environment, and its UF below, replace the configured ones set by Clear, so
    // GerarMsgLog shows what the service answered.
    FTpAmb = ret.tpAmb;
    FverAplic = ret.verAplic;
    FcStat = ret.cStat;
    FxMotivo = ret.xMotivo;
    FcUF = ret.cUF;
    FdhRecbto = ret.dhRecbto;
    Protocolo = ret.nProt;
    FPMsg = FxMotivo;

    if (FcStat == 102 || FcStat == 563) {
        // The request loses its own XML declaration because a document may have only one, at its
        // very start.
        FXML_ProcInutNFe = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ProcInutNFe versao=\"" + FPVersaoServico +
                           "\" xmlns=\"" + FPDFeOwner->GetNameSpaceURI() + "\">" +
                           StripXmlDeclaration(FPDadosMsg, false) + FPRetWS + "</ProcInutNFe>";
        const std::string pasta = WithTrailingBackslash(GerarPathInutilizacao());
        // With an ID of "ID3512" the name becomes "3512-procInutNFe.xml".
        const std::string nome = GerarPrefixoArquivo() + "-procInutNFe.xml";
        // Set even when saving is turned off.
        NomeArquivo = pasta + nome;
        if (ConfNFe().Arquivos().Salvar()) FPDFeOwner->Gravar(nome, FXML_ProcInutNFe, pasta);
    }
    // For 563 the document is built and may be saved, yet the result is false.
    return FcStat == 102;
}

std::string TNFeInutilizacao::GerarMsgLog() {
    return LinhaLog("Versão Layout: ", Fversao) + LinhaLog("Ambiente: ", TipoAmbienteToCode(FTpAmb)) +
           LinhaLog("Versão Aplicativo: ", FverAplic) + LinhaLog("Status Código: ", std::to_string(FcStat)) +
           LinhaLog("Status Descrição: ", FxMotivo) + LinhaLog("UF: ", UfCodeToAbbrev(FcUF)) +
           LinhaLog("Recebimento: ", DataLog(FdhRecbto));
}

// The exception's own text is not used; the message is fixed.
std::string TNFeInutilizacao::GerarMsgErro(const std::exception&) {
    return "WebService Inutilização:\r\n- Inativo ou Inoperante tente novamente.";
}

std::string TNFeInutilizacao::GerarPrefixoArquivo() { return Trim(DigitsOnly(ID)); }

}  // namespace vrel
