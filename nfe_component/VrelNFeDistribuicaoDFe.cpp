// NFC-e token (CSC) administration, document distribution from the
// national environment with each returned document saved in the download
// folders, and a caller-built message sent to a caller-given URL and action.
#include "foundation/EventCodes.h"
#include "foundation/VrelUtil_DateTime.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "foundation/vogLeitor.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeWebServices.h"
#include "nfe_component/VrelNFeWebServicesComum.h"
#include "nfe_messages/vogDistDFeInt.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

namespace vrel {

// ---- TAdministrarCSCNFCe -------------------------------------------------------------------------------

TAdministrarCSCNFCe::TAdministrarCSCNFCe(TVrelDFe* AOwner) : TNFeWebService(AOwner) { Clear(); }

// Creates a new reply object, so nothing from an earlier answer reaches the log. The request
// fields RaizCNPJ, indOP, idCsc and codigoCsc are not touched here, so values from an earlier
// request stay until the caller changes them.
void TAdministrarCSCNFCe::Clear() {
    TNFeWebService::Clear();
    FPStatus = stAdmCSCNFCe;
    FPLayout = LayAdministrarCSCNFCe;
    FPArqEnv = "ped-csc";
    FPArqResp = "csc";
    FretAdmCSCNFCe = std::make_unique<TRetAdmCSCNFCe>();
}

void TAdministrarCSCNFCe::DefinirServicoEAction() {
    FPServico = GerarBaseWSDL() + "CscNFCe";
    FPSoapAction = FPServico + "/admCscNFCe";
}

void TAdministrarCSCNFCe::DefinirDadosMsg() {
    TAdmCSCNFCe adm;
    adm.tpAmb = FPConfiguracoes->WebServices().Ambiente();
    adm.raizCNPJ = RaizCNPJ;
    adm.indOP = indOP;
    adm.idCsc = idCsc;
    adm.codigoCsc = codigoCsc;
    adm.Versao = FPVersaoServico;
    ConfigurarOpcoesGerador(adm.Gerador().Opcoes);
    adm.GerarXML();
    FPDadosMsg = adm.Gerador().ArquivoFormatoXML;
}

bool TAdministrarCSCNFCe::TratarResposta() {
    TomarResposta({"cscNFCeResult", "nfeResultMsg"}, "retAdmCscNFCe");
    FretAdmCSCNFCe->Leitor().SetArquivo(FPRetWS);
    const bool lida = FretAdmCSCNFCe->LerXml();
    ExigirResposta(lida, FretAdmCSCNFCe->cStat, "retAdmCscNFCe", FPRetWS);
    FPMsg = FretAdmCSCNFCe->xMotivo;
    const int c = FretAdmCSCNFCe->cStat;
    // Both ends count as success: 150 and 153 return true, 149 and 154 return false. FPMsg is set
    // before this, so a refusal still carries its reason.
    return c >= 150 && c <= 153;
}

std::string TAdministrarCSCNFCe::GerarMsgLog() {
    const TRetAdmCSCNFCe& r = *FretAdmCSCNFCe;
    return LinhaLog("Versão Layout: ", r.versao) + LinhaLog("Ambiente: ", TipoAmbienteToCode(r.tpAmb)) +
           LinhaLog("Status Código: ", std::to_string(r.cStat)) + LinhaLog("Status Descrição: ", r.xMotivo);
}

std::string TAdministrarCSCNFCe::GerarMsgErro(const std::exception&) {
    return "WebService Administrar CSC da NFC-e:\r\n- Inativo ou Inoperante tente novamente.";
}

// ---- TDistribuicaoDFe ----------------------------------------------------------------------------------

TDistribuicaoDFe::TDistribuicaoDFe(TVrelDFe* AOwner) : TNFeWebService(AOwner) { Clear(); }

// Replaces both the reply and the list of file names, so names from one query do not mix with
// those of the next. A reference taken to the old objects does not follow to the new ones.
void TDistribuicaoDFe::Clear() {
    TNFeWebService::Clear();
    FPStatus = stDistDFeInt;
    FPLayout = LayDistDFeInt;
    FPArqEnv = "con-dist-dfe";
    FPArqResp = "dist-dfe";
    FPBodyElement = "nfeDistDFeInteresse";
    FPHeaderElement.clear();
    FretDistDFeInt = std::make_unique<TRetDistDFeInt>("NFe");
    FListaArqs = std::make_unique<TStringList>();
}

void TDistribuicaoDFe::DefinirURL() {
    // The service is looked up under "AN", the national environment, and not under the configured
    // state. The document model comes from chNFe.
    LerServico(ModeloDFToDocPrefix(ObterModeloDaChave(chNFe)), "AN", FPConfiguracoes->WebServices().Ambiente(),
               VersaoDFToNumber(ConfNFe().Geral().VersaoDF()));
}

void TDistribuicaoDFe::DefinirServicoEAction() {
    FPServico = GerarBaseWSDL() + "NFeDistribuicaoDFe";
    FPSoapAction = FPServico + "/nfeDistDFeInteresse";
}

void TDistribuicaoDFe::DefinirDadosMsg() {
    TDistDFeInt dist(FPVersaoServico, NameSpaceAttr(), "nfeDadosMsg", "consChNFe", "chNFe", true);
    dist.tpAmb = FPConfiguracoes->WebServices().Ambiente();
    dist.cUFAutor = cUFAutor;
    dist.CNPJCPF = CNPJCPF;
    // The three search values are trimmed, so one holding only spaces is passed on as empty.
    dist.ultNSU = Trim(ultNSU);
    dist.NSU = Trim(NSU);
    dist.Chave = Trim(chNFe);
    ConfigurarOpcoesGerador(dist.Gerador().Opcoes);
    dist.GerarXML();
    FPDadosMsg = dist.Gerador().ArquivoFormatoXML;
}

namespace {

// The length test alone is not enough: 43 digits and a letter are 44 characters, but DigitsOnly
// leaves 43 of them and the comparison fails.
bool SoDigitos(const std::string& texto, std::size_t tamanho) {
    return texto.size() == tamanho && DigitsOnly(texto) == texto;
}

// The file name of a returned document, made only of the digits of its key
// or event identifier; empty for a kind not saved or for identifiers that
// are not what they should be (nothing from the answer becomes a path).
std::string NomeDoDocumento(const TdocZipCollectionItem& doc) {
    switch (doc.schema) {
        case schresNFe:
            return SoDigitos(doc.resDFe.chDFe, 44) ? doc.resDFe.chDFe + "-resNFe.xml" : std::string();
        case schresEvento: {
            std::string seq = std::to_string(doc.resEvento.nSeqEvento);
            // Pads the sequence to two digits: 1 becomes "01", 12 stays as it is, and a longer
            // number is not cut.
            if (seq.size() < 2) seq.insert(0, 2 - seq.size(), '0');
            if (!SoDigitos(doc.resEvento.chDFe, 44)) return {};
            // Event type, key and sequence in that order. Type 110111, a 44-digit key and sequence
            // 1 give 6 + 44 + 2 = 52 digits.
            const std::string id = DigitsOnly(TpEventoToCode(doc.resEvento.tpEvento) + doc.resEvento.chDFe + seq);
            return id + "-resEventoNFe.xml";
        }
        case schprocNFe:
            return SoDigitos(doc.resDFe.chDFe, 44) ? doc.resDFe.chDFe + "-nfe.xml" : std::string();
        case schprocEventoNFe: {
            // Non-digits such as a letter prefix are dropped before the length is tested, so only
            // the digits of the identifier reach the file name.
            const std::string id = DigitsOnly(doc.procEvento.Id);
            return id.size() >= 50 && id.size() <= 52 ? id + "-procEventoNFe.xml" : std::string();
        }
        default: return {};
    }
}

}  // namespace

std::string TDistribuicaoDFe::GerarPathDFe(const TdocZipCollectionItem& AItem) {
    TArquivosConfNFe& arquivos = ConfNFe().Arquivos();
    // The folder date is today unless the emission date is asked for. In that case the first
    // non-zero date wins: the summary's emission date, then the summary event's date, then the
    // processed event's date. If all three are zero, zero is what the path builder receives.
    TDateTime data = Now();
    if (arquivos.EmissaoPathNFe) {
        data = AItem.resDFe.dhEmi;
        if (data == 0) data = AItem.resEvento.dhEvento;
        if (data == 0) data = AItem.procEvento.dhEvento;
    }
    // Identifiers from the answer enter folder names only as digits
    // (letters too for a state registration).
    const std::string ie = LettersAndDigitsOnly(AItem.resDFe.IE);
    switch (AItem.schema) {
        case schresEvento:
            return arquivos.GetPathDownloadEvento(AItem.resEvento.tpEvento, AItem.resDFe.xNome,
                                                  DigitsOnly(AItem.resEvento.CNPJCPF), ie, data);
        case schprocEventoNFe:
            return arquivos.GetPathDownloadEvento(AItem.procEvento.tpEvento, AItem.resDFe.xNome,
                                                  DigitsOnly(AItem.procEvento.CNPJ), ie, data);
        case schresNFe:
        case schprocNFe:
            return arquivos.GetPathDownload(AItem.resDFe.xNome, DigitsOnly(AItem.resDFe.CNPJCPF), ie, data);
        // The kinds handled above are the same as in NomeDoDocumento. A new kind must be added to
        // both, or its file would get a name but an empty folder.
        default: return {};
    }
}

bool TDistribuicaoDFe::TratarResposta() {
    TomarResposta({"nfeDistDFeInteresseResult", "nfeResultMsg"}, "retDistDFeInt");
    // One reading of the reply element (decoded once as a whole when it
    // came as escaped text, each field's text on its own) gives the files
    // and the status: no document is reported unsaved.
    FretDistDFeInt->Leitor().SetArquivo(FPRetWS);
    const bool lida = FretDistDFeInt->LerXml();
    // The reading result and the status are checked before the loop, ahead of any file being
    // written.
    ExigirResposta(lida, FretDistDFeInt->cStat, "retDistDFeInt", FPRetWS);

    const TArquivosConfNFe& arquivos = ConfNFe().Arquivos();
    for (int i = 0; i < FretDistDFeInt->docZip.Count(); ++i) {
        TdocZipCollectionItem& doc = *FretDistDFeInt->docZip.Items(i);
        // Cleared on each turn, so a document skipped below does not leave the previous document's
        // name behind.
        FNomeArq.clear();
        if (doc.XML.empty()) continue;
        FNomeArq = NomeDoDocumento(doc);
        if (FNomeArq.empty()) continue;
        // The name enters the list, and the full path enters NomeArq, before the save options are
        // tested. With saving turned off both are still filled, so neither proves that a file
        // exists on disk.
        FListaArqs->Add(FNomeArq);
        const std::string pasta = WithTrailingBackslash(GerarPathDFe(doc));
        doc.NomeArq = pasta + FNomeArq;
        if (!arquivos.Salvar()) continue;
        const bool evento = doc.schema == schresEvento || doc.schema == schprocEventoNFe;
        // Events need SalvarEvento besides the general save option; summaries and full invoices
        // need only the general one.
        if (evento && !arquivos.SalvarEvento) continue;
        FPDFeOwner->Gravar(FNomeArq, doc.XML, pasta);
    }
    FPMsg = FretDistDFeInt->xMotivo;
    return FretDistDFeInt->cStat == 137 || FretDistDFeInt->cStat == 138;
}

std::string TDistribuicaoDFe::GerarMsgLog() {
    const TRetDistDFeInt& r = *FretDistDFeInt;
    return LinhaLog("Versão Layout: ", r.versao) + LinhaLog("Ambiente: ", TipoAmbienteToCode(r.tpAmb)) +
           LinhaLog("Versão Aplicativo: ", r.verAplic) + LinhaLog("Status Código: ", std::to_string(r.cStat)) +
           LinhaLog("Status Descrição: ", r.xMotivo) + LinhaLog("Resposta: ", DataLog(r.dhResp)) +
           LinhaLog("Último NSU: ", r.ultNSU) + LinhaLog("Máximo NSU: ", r.maxNSU);
}

std::string TDistribuicaoDFe::GerarMsgErro(const std::exception&) {
    return "WebService Distribuição de DFe:\r\n- Inativo ou Inoperante tente novamente.";
}

// ---- TNFeEnvioWebService -------------------------------------------------------------------------------

TNFeEnvioWebService::TNFeEnvioWebService(TVrelDFe* AOwner) : TNFeWebService(AOwner) {
    Clear();
    FPStatus = stEnvioWebService;
}

void TNFeEnvioWebService::Clear() {
    TNFeWebService::Clear();
    FPStatus = stEnvioWebService;
    FVersao.clear();
}

// The address is used exactly as the caller gave it, with no lookup by model, state or
// environment, so URLEnvio must be set before the call.
void TNFeEnvioWebService::DefinirURL() { FPURL = URLEnvio; }

void TNFeEnvioWebService::DefinirServicoEAction() {
    FPServico = SoapActionEnvio;
    FPSoapAction = SoapActionEnvio;
}

void TNFeEnvioWebService::DefinirDadosMsg() {
    // Starts after the XML declaration when there is one, so the first "<" found is the root
    // element and not "<?xml".
    const std::size_t inicio = XMLEnvio.find('<', XMLEnvio.find("?>") == std::string::npos ? 0 : XMLEnvio.find("?>"));
    FVersao.clear();
    if (inicio != std::string::npos) {
        const std::size_t fim = XMLEnvio.find('>', inicio);
        // Limits the search to the root's opening tag, so a versao attribute of an inner element
        // is not taken. Without a closing ">" the rest of the text is searched.
        const std::string raiz = XMLEnvio.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio);
        const std::size_t v = raiz.find("versao=\"");
        if (v != std::string::npos) {
            const std::size_t f = raiz.find('"', v + 8);
            // 8 is the length of versao=" and so the start of the value: a root with versao="4.00"
            // gives 4.00. Without the attribute, or without its closing quote, FVersao stays
            // empty.
            if (f != std::string::npos) FVersao = raiz.substr(v + 8, f - v - 8);
        }
    }
    FPDadosMsg = XMLEnvio;
}

// FVersao is filled by DefinirDadosMsg, so the message must be built before this header.
std::string TNFeEnvioWebService::GerarVersaoDadosSoap() { return "<versaoDados>" + FVersao + "</versaoDados>"; }

bool TNFeEnvioWebService::TratarResposta() {
    // Keeps the whole content of the SOAP body, since the kind of reply to a caller-built message
    // is not known here. No status is read from it: the method returns true once
    // VerificarSemResposta has returned, and the caller must interpret the content.
    FPRetWS = ExtractTagContent(FPRetornoWS, "Body", false, true, true);
    VerificarSemResposta();
    return true;
}

std::string TNFeEnvioWebService::GerarMsgErro(const std::exception&) {
    return "WebService: " + FPServico + "\r\n- Inativo ou Inoperante tente novamente.";
}

}  // namespace vrel
