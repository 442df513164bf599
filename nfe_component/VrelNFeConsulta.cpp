// Protocol query (consSitNFe): the current situation of one invoice by its
// key; a loaded invoice of that key gets the protocol, its nfeProc and its
// files, and the returned events can be saved one file each.
#include "foundation/FiscalCodes.h"
#include "foundation/VrelUtil_DateTime.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "nfe_component/VrelNFeWebServices.h"
#include "nfe_component/VrelNFeWebServicesComum.h"
#include "nfe_messages/LeitorNFe.h"
#include "nfe_messages/vogConsSitNFe.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/FormatDateTime.h"
#include "platform/Text.h"

namespace vrel {

TNFeConsulta::TNFeConsulta(TVrelDFe* AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {
    Clear();
}

void TNFeConsulta::Clear() {
    TNFeWebService::Clear();
    FPStatus = stNFeConsulta;
    FPLayout = LayNfeConsulta;
    FPArqEnv = "ped-sit";
    FPArqResp = "sit";
    FverAplic.clear();
    FXMotivo.clear();
    FProtocolo.clear();
    Fversao.clear();
    FRetNFeDFe.clear();
    FRespostaRecusada.clear();
    FcStat = 0;
    FDhRecbto = 0;
    if (FPConfiguracoes) {
        FTpAmb = FPConfiguracoes->WebServices().Ambiente();
        FcUF = FPConfiguracoes->WebServices().UFCodigo();
    }
    FprotNFe = std::make_unique<TProcNFe>();
    FretCancNFe = std::make_unique<TRetCancNFe>();
    FprocEventoNFe = std::make_unique<TRetEventoNFeCollection>();
    FEventosProcessados.clear();
}

bool TNFeConsulta::Executar() {
    const bool resultado = TNFeWebService::Executar();
    if (FRespostaRecusada.empty()) return resultado;
    GerarException(FRespostaRecusada);
    return false;
}

void TNFeConsulta::SetNFeChave(const std::string& Value) {
    if (Value == FNFeChave) return;
    const std::string digitos = DigitsOnly(Value);
    if (!IsValidAccessKey(digitos)) throw EVrelNFeException("Chave \"" + Value + "\" inválida.");
    FNFeChave = digitos;
}

TvogTipoEmissao TNFeConsulta::FormaEmissaoDaChave() const {
    bool ok = false;
    const TvogTipoEmissao forma =
        CodeToTipoEmissao(ok, FNFeChave.size() == 44 ? FNFeChave.substr(34, 1) : std::string());
    return ok ? forma : ConfNFe().Geral().FormaEmissao();
}

void TNFeConsulta::DefinirURL() {
    const TvogModeloDF modelo = ObterModeloDaChave(FNFeChave);
    FcUF = StrToIntDef(FNFeChave.substr(0, 2), 0);
    FTpAmb = FNotasFiscais.Count() == 0 ? FPConfiguracoes->WebServices().Ambiente()
                                        : FNotasFiscais.Items(0)->NFe().Ide.tpAmb;
    // An invoice is asked for where it was issued (its key's emission form:
    // the SVC services for one issued in SVC contingency, the state's for
    // one issued normally), whatever form the component is set to now.
    LerServico(ModeloDFToDocPrefix(modelo), UFDeConsulta(FcUF, FormaEmissaoDaChave()), FTpAmb,
               VersaoDFToNumber(ConfNFe().Geral().VersaoDF()));
}

void TNFeConsulta::DefinirServicoEAction() {
    const TvogVersaoDF versao = ConfNFe().Geral().VersaoDF();
    if (versao == ve400) {
        DefinirServico400("NFeConsultaProtocolo4", "nfeConsultaNF");
    } else if (versao == ve310 && FPConfiguracoes->WebServices().UFCodigo() == 29 &&
               ObterModeloDaChave(FNFeChave) == moNFe && FormaEmissaoDaChave() == teNormal) {
        FPServico = GerarBaseWSDL() + "NfeConsulta";
        FPSoapAction = FPServico;
    } else {
        FPServico = GerarBaseWSDL() + "NfeConsulta2";
        FPSoapAction = FPServico;
    }
}

void TNFeConsulta::PrepararParametrosIntegrador() {
    TNFeWebService::PrepararParametrosIntegrador();
    DefinirMetodoIntegrador("NfeConsulta2Soap12");
}

void TNFeConsulta::DefinirDadosMsg() {
    TConsSitNFe cons;
    cons.tpAmb = FTpAmb;
    cons.chNFe = FNFeChave;
    cons.Versao = FPVersaoServico;
    ConfigurarOpcoesGerador(cons.Gerador().Opcoes);
    cons.GerarXML();
    FPDadosMsg = cons.Gerador().ArquivoFormatoXML;
}

std::string TNFeConsulta::GerarUFSoap() { return "<cUF>" + std::to_string(FcUF) + "</cUF>"; }

std::string TNFeConsulta::GerarPrefixoArquivo() { return Trim(FNFeChave); }

namespace {

// The processed events of the answer, each with the namespaces it uses
// from the answer, one after the other.
std::string Juntos(const std::vector<std::string>& eventos) {
    std::string juntos;
    for (const std::string& evento : eventos) juntos += evento;
    return juntos;
}

}  // namespace

bool TNFeConsulta::TratarResposta() {
    // The 3.10 services named their result nfeConsultaNF2Result (and
    // nfeConsultaNFResult): both spellings are taken.
    TomarResposta({"NfeConsultaNF2Result", "NfeConsultaNFResult", "nfeResultMsg", "nfeConsultaNF2Result",
                   "nfeConsultaNFResult"},
                  "retConsSitNFe");
    FEventosProcessados.clear();
    TRetConsSitNFe ret;
    ret.Leitor().SetArquivo(FPRetWS);
    const bool lida = ret.LerXml();
    ExigirResposta(lida, ret.cStat, "retConsSitNFe", FPRetWS);

    Fversao = ret.versao;
    FTpAmb = ret.tpAmb;
    FverAplic = ret.verAplic;
    FcStat = ret.cStat;
    FXMotivo = ret.xMotivo;
    FcUF = ret.cUF;
    FPMsg = FXMotivo;
    bool achou = false;

    if (ret.retCancNFe.cStat > 0) {
        TRetCancNFe& c = *FretCancNFe;
        c = ret.retCancNFe;
        achou = true;
        FProtocolo = c.nProt;
        FDhRecbto = c.dhRecbto;
        FPMsg = ret.xMotivo;
    }
    FprotNFe->Assign(ret.protNFe);

    if (ret.procEventoNFe().Count() > 0) {
        FprocEventoNFe = std::make_unique<TRetEventoNFeCollection>();
        for (int i = 0; i < ret.procEventoNFe().Count(); ++i) {
            TRetEventoNFe& copia = FprocEventoNFe->New()->RetEventoNFe;
            copia.XML = ret.procEventoNFe().Items(i)->RetEventoNFe.XML;
            copia.Leitor().SetArquivo(copia.XML);
            copia.LerXml();
        }
        for (int i = 0; i < FprocEventoNFe->Count(); ++i) {
            const TRetEventoNFe& evento = FprocEventoNFe->Items(i)->RetEventoNFe;
            for (int j = 0; j < evento.retEvento.Count(); ++j) {
                const TRetInfEvento& item = evento.retEvento.Items(j)->RetInfEvento;
                if (item.tpEvento == teCancelamento || item.tpEvento == teCancSubst) {
                    achou = true;
                    FProtocolo = item.nProt;
                    FDhRecbto = item.dhRegEvento;
                    FPMsg = item.xMotivo;
                }
            }
        }
    }
    if (!achou && !ret.protNFe.nProt.empty()) {
        FProtocolo = ret.protNFe.nProt;
        FDhRecbto = ret.protNFe.dhRecbto;
        FPMsg = ret.protNFe.xMotivo;
    }

    // A protocol of another key answers nothing about this one: it is
    // neither kept nor attached.
    const std::string chaveDoProtocolo = DigitsOnly(ret.protNFe.chNFe);
    if (!chaveDoProtocolo.empty() && chaveDoProtocolo != DigitsOnly(FNFeChave)) {
        FProtocolo.clear();
        FDhRecbto = 0;
        FRespostaRecusada = "Protocolo " + ret.protNFe.nProt + " da chave " + chaveDoProtocolo +
                            " recebido na consulta da chave " + DigitsOnly(FNFeChave) + ".";
        FPMsg = FRespostaRecusada;
        return false;
    }

    // Each processed event with the namespaces it uses from the answer.
    FEventosProcessados = ElementosNFe(FPRetWS, "procEventoNFe");
    const std::vector<std::string>& eventos = FEventosProcessados;

    const bool resultado = TVrelNFe::CstatProcessado(ret.cStat) || TVrelNFe::CstatCancelada(ret.cStat);
    if (!resultado) return false;
    if (FNotasFiscais.Count() > 0) {
        for (int i = 0; i < FNotasFiscais.Count(); ++i) {
            NotaFiscal& nota = *FNotasFiscais.Items(i);
            if (nota.NumID() != DigitsOnly(FNFeChave)) continue;
            AtualizarNota(nota, ret, eventos);
            break;
        }
    } else if (ExtrairEventos && ConfNFe().Arquivos().Salvar() && !eventos.empty()) {
        SalvarEventos(eventos);
    }
    return true;
}

void TNFeConsulta::AtualizarNota(NotaFiscal& nota, const TRetConsSitNFe& ret, const std::vector<std::string>& eventos) {
    const TConfiguracoesNFe& conf = ConfNFe();
    // The protocol element exactly as the authority sent it: a signed
    // protocol must still verify, so no character of it is changed; the
    // declarations it uses from the answer go into its start tag.
    const std::string xmlProt = ElementoNFe(FPRetWS, "protNFe");
    bool atualizar = !xmlProt.empty() || !ret.XMLprotNFe.empty();
    if (TVrelNFe::CstatCancelada(ret.cStat) && !conf.Geral().AtualizarXMLCancelado()) atualizar = false;
    if (TVrelNFe::CstatProcessado(ret.protNFe.cStat)) atualizar = true;

    // A protocol whose digVal is not this content's digest authorised
    // another content under the key: nothing of it is attached or saved.
    try {
        VerificarDigest(NFeOwner(), nota, ret.protNFe.digVal);
    } catch (const EVrelNFeException& e) {
        FRespostaRecusada = std::string(e.what()) + " Protocolo " + ret.protNFe.nProt + " não anexado.";
        FPMsg = FRespostaRecusada;
        return;
    }

    TProcNFe& proc = nota.NFe().procNFe;
    proc.cStat = ret.cStat;
    if (atualizar) {
        if (TVrelNFe::CstatCancelada(ret.cStat) && conf.Geral().AtualizarXMLCancelado()) {
            proc.tpAmb = ret.tpAmb;
            proc.verAplic = ret.verAplic;
            proc.chNFe = ret.chNfe;
            proc.cStat = ret.cStat;
            proc.xMotivo = ret.xMotivo;
            proc.dhRecbto = FDhRecbto;
            proc.nProt = FProtocolo;
            proc.digVal = ret.protNFe.digVal;
            proc.Versao = ret.protNFe.Versao;
            nota.GerarXML();
        } else {
            proc.tpAmb = ret.protNFe.tpAmb;
            proc.verAplic = ret.protNFe.verAplic;
            proc.chNFe = ret.protNFe.chNFe;
            proc.dhRecbto = ret.protNFe.dhRecbto;
            proc.dhRecbtoOffset = ret.protNFe.dhRecbtoOffset;
            proc.nProt = ret.protNFe.nProt;
            proc.digVal = ret.protNFe.digVal;
            proc.cStat = ret.protNFe.cStat;
            proc.xMotivo = ret.protNFe.xMotivo;
            proc.Versao = ret.protNFe.Versao;
            proc.cMsg = ret.protNFe.cMsg;
            proc.xMsg = ret.protNFe.xMsg;
            TGeradorOpcoes opcoes;
            ConfigurarOpcoesGerador(opcoes);
            const std::string versao = ret.protNFe.Versao.empty() ? FPVersaoServico : ret.protNFe.Versao;
            nota.SetXMLOriginal(MontarNFeProc(nota, xmlProt.empty() ? ret.XMLprotNFe : xmlProt, versao, opcoes));
            // A cancelled invoice keeps its authorisation in the nfeProc but
            // is never reported as authorised: its status is the answer's.
            if (TVrelNFe::CstatCancelada(ret.cStat)) proc.cStat = ret.cStat;
        }
    }

    FRetNFeDFe.clear();
    if (!eventos.empty()) {
        const std::string proc = ExtractTagContent(nota.XMLOriginal(), "nfeProc", false, true, false);
        FRetNFeDFe = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFeDFe><procNFe versao=\"" + Fversao + "\">" +
                     proc + "</procNFe><procEventoNFe versao=\"" + Fversao + "\">" + Juntos(eventos) +
                     "</procEventoNFe></NFeDFe>";
    }

    if (conf.Arquivos().Salvar() && atualizar) {
        const TNFe& nfe = nota.NFe();
        const TDateTime data = conf.Arquivos().EmissaoPathNFe ? nfe.Ide.dEmi : Now();
        const std::string pasta = WithTrailingBackslash(
            ConfNFe().Arquivos().GetPathNFe(data, nfe.Emit.CNPJCPF, nfe.Emit.IE, nfe.Ide.modelo));
        if (!FRetNFeDFe.empty()) FPDFeOwner->Gravar(FNFeChave + "-NFeDFe.xml", FRetNFeDFe, pasta);
        SalvarNFeProcessada(NFeOwner(), nota);
        if (ExtrairEventos && !eventos.empty()) SalvarEventos(eventos);
    }
}

void TNFeConsulta::SalvarEventos(const std::vector<std::string>& Eventos) {
    // Each event as the answer wrote it, its namespace declarations in its
    // own start tag, so the file holds the authority's signature as signed.
    for (const std::string& texto : Eventos) {
        TLeitorNFe leitor;
        leitor.SetArquivo(texto);
        leitor.Grupo = leitor.Arquivo();
        std::string nome;
        const std::string id = leitor.rAtributo("Id", "infEvento");
        if (!id.empty()) nome = DigitsOnly(id);
        // Only the event's own digits make the name: nothing from the
        // answer can point outside the event folder.
        if (nome.size() != 52) nome = FormatDateTime("yyyymmddhhnnss", Now());
        bool ok = false;
        const TvogTpEvento tipo = CodeToTpEventoNFe(ok, leitor.rCampo(tcStr, "tpEvento").AsString());
        const std::string cnpj = DigitsOnly(leitor.rCampo(tcStr, "CNPJ").AsString());
        const std::string pasta =
            WithTrailingBackslash(ConfNFe().Arquivos().GetPathEvento(ok ? tipo : teNaoMapeado, cnpj, ""));
        FPDFeOwner->Gravar(nome + "-procEventoNFe.xml", texto, pasta);
    }
}

std::string TNFeConsulta::GerarMsgLog() {
    return LinhaLog("Versão Layout: ", Fversao) + LinhaLog("Identificador: ", FNFeChave) +
           LinhaLog("Ambiente: ", TipoAmbienteToCode(FTpAmb)) + LinhaLog("Versão Aplicativo: ", FverAplic) +
           LinhaLog("Status Código: ", std::to_string(FcStat)) + LinhaLog("Status Descrição: ", FXMotivo) +
           LinhaLog("UF: ", UfCodeToAbbrev(FcUF)) + LinhaLog("Chave Acesso: ", FNFeChave) +
           LinhaLog("Recebimento: ", FDhRecbto == 0 ? FormatDateTimeBrazilian(0) : DataLog(FDhRecbto)) +
           LinhaLog("Protocolo: ", FProtocolo) + LinhaLog("Digest Value: ", FprotNFe->digVal);
}

std::string TNFeConsulta::GerarMsgErro(const std::exception&) {
    return "WebService Consulta Protocolo:\r\n- Inativo ou Inoperante tente novamente.";
}

}  // namespace vrel
