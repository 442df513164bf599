// Event sending (envEvento): the component's events copied into a fresh
// request, each evento signed on its own, the batch and every event's
// details validated against their own schemas, and for each registered
// event the processed document (procEventoNFe) built from that event and
// its own result, and saved.
#include <vector>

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
#include "nfe_messages/vogEnvEventoNFe.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/Convert.h"
#include "platform/FormatDateTime.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// The schema kind validating the details of an event type; schErro for a
// type without one.
TSchemaNFe SchemaDoEvento(TvogTpEvento tipo) {
    // The result is used twice in DefinirDadosMsg: to pick the schema file for an event's details,
    // and, when no event of the batch gets anything but schErro, to refuse the whole batch. A new
    // event type therefore needs a case here, and also one in EventoDoEstado if it is not sent to
    // "AN".
    switch (tipo) {
        case teCCe: return schEnvCCe;
        case teCancelamento: return schcancNFe;
        case teManifDestConfirmacao: return schManifDestConfirmacao;
        case teManifDestCiencia: return schManifDestCiencia;
        case teManifDestDesconhecimento: return schManifDestDesconhecimento;
        case teManifDestOperNaoRealizada: return schManifDestOperNaoRealizada;
        case teEPECNFe: return schEnvEPEC;
        case tePedProrrog1: return schPedProrrog1;
        case tePedProrrog2: return schPedProrrog2;
        case teCanPedProrrog1: return schCanPedProrrog1;
        case teCanPedProrrog2: return schCanPedProrrog2;
        case teCancSubst: return schCancSubst;
        case teComprEntregaNFe: return schCompEntrega;
        case teCancComprEntregaNFe: return schCancCompEntrega;
        case teAtorInteressadoNFe: return schAtorInteressadoNFe;
        default: return schErro;
    }
}

// Tells DefinirURL where a batch goes: true keeps the UF taken from the access key, false sends it
// to "AN". Types not listed, teEPECNFe and the teManifDest ones among them, fall to false.
bool EventoDoEstado(TvogTpEvento tipo) {
    switch (tipo) {
        case teCCe: case teCancelamento: case tePedProrrog1: case tePedProrrog2: case teCanPedProrrog1:
        case teCanPedProrrog2: case teCancSubst: return true;
        default: return false;
    }
}

// Copies field by field, so a field added to TInfEvento or TDetEvento reaches the request only if
// it is added here too. The environment comes from the argument and not from the source event,
// which gives the whole batch one tpAmb. The id is not copied; DefinirDadosMsg takes it back from
// the generated batch instead.
void CopiarEvento(const TInfEvento& de, TInfEvento& para, TvogTipoAmbiente tpAmb) {
    para.tpAmb = tpAmb;
    para.CNPJ = de.CNPJ;
    para.SetcOrgao(de.cOrgao());
    para.chNFe = de.chNFe;
    para.dhEvento = de.dhEvento;
    para.tpEvento = de.tpEvento;
    para.nSeqEvento = de.nSeqEvento;
    para.versaoEvento = de.versaoEvento;
    const TDetEvento& d = de.detEvento;
    TDetEvento& p = para.detEvento;
    p.versao = d.versao;
    p.descEvento = d.descEvento;
    p.xCorrecao = d.xCorrecao;
    p.SetxCondUso(d.xCondUso());
    p.nProt = d.nProt;
    p.xJust = d.xJust;
    p.cOrgaoAutor = d.cOrgaoAutor;
    p.tpAutor = d.tpAutor;
    p.verAplic = d.verAplic;
    p.chNFeRef = d.chNFeRef;
    p.dhEmi = d.dhEmi;
    p.tpNF = d.tpNF;
    p.IE = d.IE;
    p.dest = d.dest;
    p.vNF = d.vNF;
    p.vICMS = d.vICMS;
    p.vST = d.vST;
    // Items are appended, so the target must be a fresh event; copying twice into the same one
    // would double its list.
    for (int i = 0; i < d.itemPedido.Count(); ++i) {
        TitemPedidoCollectionItem* item = p.itemPedido.New();
        item->numItem = d.itemPedido.Items(i)->numItem;
        item->qtdeItem = d.itemPedido.Items(i)->qtdeItem;
    }
    p.idPedidoCancelado = d.idPedidoCancelado;
    p.dhEntrega = d.dhEntrega;
    p.nDoc = d.nDoc;
    p.xNome = d.xNome;
    p.latGPS = d.latGPS;
    p.longGPS = d.longGPS;
    p.hashComprovante = d.hashComprovante;
    p.dhHashComprovante = d.dhHashComprovante;
    p.nProtEvento = d.nProtEvento;
    p.autXML = d.autXML;
    p.tpAutorizacao = d.tpAutorizacao;
}

// The elements of the text, whole, in order: every "<nome ..." to its "</nome>".
std::vector<std::string> Elementos(const std::string& texto, const std::string& nome) {
    std::vector<std::string> lista;
    // The positions are begin and end offsets with the end excluded, so a pair (10, 25) yields the
    // 15 characters from 10 to 24.
    for (const auto& [inicio, fim] : PosicoesDosElementos(texto, nome)) lista.push_back(texto.substr(inicio, fim - inicio));
    return lista;
}

// A missing element gives an empty string, which simply adds nothing when the caller concatenates
// it.
std::string Primeiro(const std::string& texto, const std::string& nome) {
    const std::vector<std::string> l = Elementos(texto, nome);
    return l.empty() ? std::string() : l.front();
}

// The infEvento of an event result of the answer (under whatever prefix),
// with the namespaces it uses from the result (which has those it uses from
// the answer).
std::string ResultadoDoEvento(const std::string& retEvento) { return ElementoNFe(retEvento, "infEvento"); }

// The layout version of the event messages: the services table keys the
// event service by its generation ("4.00" for the current one), whose
// messages (envEvento, evento, detEvento) are of layout 1.00.
std::string VersaoMensagemEvento(TVrelDFe& owner, const std::string& versaoServico) {
    // A service version of "4.00" gives "1.00", while an older one such as "1.00" is returned
    // unchanged.
    return owner.ConverterVersaoSchema(versaoServico) >= 4.0 ? std::string("1.00") : versaoServico;
}

}  // namespace

TNFeEnvEvento::TNFeEnvEvento(TVrelDFe* AOwner, TEventoNFe& AEvento) : TNFeWebService(AOwner), FEvento(AEvento) {
    Clear();
}

void TNFeEnvEvento::Clear() {
    TNFeWebService::Clear();
    FPStatus = stNFeEvento;
    FPLayout = LayNFeEvento;
    FPArqEnv = "ped-eve";
    FPArqResp = "eve";
    FcStat = 0;
    FxMotivo.clear();
    FCNPJ.clear();
    FTransmitido = false;
    // The configured environment is a starting value; DefinirURL replaces it with the first
    // event's, and TratarResposta with the one in the answer.
    if (FPConfiguracoes) FTpAmb = FPConfiguracoes->WebServices().Ambiente();
    // An empty answer object is put in place at once, because GerarMsgLog dereferences it without
    // a check, even when no answer was read.
    FEventoRetorno = std::make_unique<TRetEventoNFe>();
}

// The folder depends on the type of the first event, also when the batch mixes types. An empty
// batch uses teNaoMapeado rather than indexing into nothing.
std::string TNFeEnvEvento::GerarPathEvento(const std::string& ACNPJ, const std::string& AIE) {
    const TvogTpEvento tipo = FEvento.Evento.Count() > 0 ? FEvento.Evento[0].InfEvento.tpEvento : teNaoMapeado;
    return ConfNFe().Arquivos().GetPathEvento(tipo, ACNPJ, AIE);
}

// Must run before DefinirDadosMsg, which copies FTpAmb into the events and uses FPLayout to choose
// the batch schema.
void TNFeEnvEvento::DefinirURL() {
    FPLayout = LayNFeEvento;
    if (FEvento.Evento.Count() == 0) throw EVrelNFeException("ERRO: Nenhum Evento adicionado ao Lote");
    // The first event decides environment, model, UF and layout for the whole batch, since one
    // batch goes to one address. Events bound for different services need separate batches.
    const TInfEvento& primeiro = FEvento.Evento[0].InfEvento;
    FCNPJ = primeiro.CNPJ;
    FTpAmb = primeiro.tpAmb;
    FIE = primeiro.detEvento.IE;
    const TvogModeloDF modelo = ObterModeloDaChave(primeiro.chNFe);
    // The first two digits of the key are the UF code: a key starting with 3519 gives 35. An empty
    // key gives 0 through the default of StrToIntDef.
    std::string uf = UFDeConsulta(StrToIntDef(DigitsOnly(primeiro.chNFe).substr(0, 2), 0));
    // This exception has to be tested first: teEPECNFe is not an event of EventoDoEstado, so the
    // next branch would send it to "AN". Here the UF from the key is kept and only the layout
    // changes.
    if (primeiro.tpEvento == teEPECNFe && FPConfiguracoes->WebServices().UFCodigo() == 35 &&
        ConfNFe().Geral().ModeloDF() == moNFCe) {
        FPLayout = LayNFCeEPEC;
    } else if (!EventoDoEstado(primeiro.tpEvento)) {
        FPLayout = LayNFeEventoAN;
        uf = "AN";
    }
    LerServico(ModeloDFToDocPrefix(modelo), uf, FTpAmb, VersaoDFToNumber(ConfNFe().Geral().VersaoDF()));
}

void TNFeEnvEvento::DefinirServicoEAction() {
    // Below ve400 only empty values are filled in, so a service or action already set is kept. The
    // service comes first because the action defaults to it.
    if (ConfNFe().Geral().VersaoDF() < ve400) {
        if (FPServico.empty()) FPServico = GerarBaseWSDL() + "RecepcaoEvento";
        if (FPSoapAction.empty()) FPSoapAction = FPServico;
    } else {
        DefinirServico400("NFeRecepcaoEvento4", "nfeRecepcaoEvento");
    }
}

void TNFeEnvEvento::PrepararParametrosIntegrador() {
    TNFeWebService::PrepararParametrosIntegrador();
    // The integrador is dereferenced right below, so the method has to leave here when there is
    // none.
    if (!TemIntegrador()) return;
    TVrelIntegrador& integrador = *FPDFeOwner->Integrador();
    TNotasFiscais& notas = NFeOwner().NotasFiscais();
    // The note parameters describe the first loaded note and are set just for a cancellation; the
    // method name further down is set for any event type.
    if (FEvento.Evento.Count() > 0 && FEvento.Evento[0].InfEvento.tpEvento == teCancelamento && notas.Count() > 0) {
        const TNFe& nfe = notas.Items(0)->NFe();
        integrador.Parametros().SetValues("versaoDados", FormatFloatWithSeparator(nfe.infNFe.Versao(), '.', "0.00"));
        integrador.Parametros().SetValues("NumeroNFCe", DigitsOnly(nfe.infNFe.ID));
        // In this format "nn" stands for minutes, as "mm" is the month: 5 March 2024, 14:07:09
        // becomes 20240305140709.
        integrador.Parametros().SetValues("DataHoraNFCeGerado", FormatDateTime("yyyymmddhhnnss", nfe.Ide.dEmi));
        integrador.Parametros().SetValues("ValorNFCe",
                                          FormatFloatWithSeparator(nfe.Total.ICMSTot.vNF.ToDouble(), '.', "0.00"));
    }
    integrador.SetNomeMetodo("RecepcaoEvento", FPConfiguracoes->WebServices().Ambiente() == taHomologacao);
}

void TNFeEnvEvento::DefinirDadosMsg() {
    // The request is built in a local batch, so generating it leaves the component's events alone
    // until their ids are copied back at the end.
    TEventoNFe lote;
    lote.idLote = idLote;
    // Holds the last schema found and stays schErro if no event has one. The schemas list, by
    // contrast, gets an entry per event, schErro included, so that its indexes match those of the
    // events.
    TSchemaNFe ultimo = schErro;
    std::vector<TSchemaNFe> schemas;
    for (int i = 0; i < FEvento.Evento.Count(); ++i) {
        const TInfEvento& origem = FEvento.Evento[i].InfEvento;
        CopiarEvento(origem, lote.Evento.New()->InfEvento, FTpAmb);
        const TSchemaNFe s = SchemaDoEvento(origem.tpEvento);
        schemas.push_back(s);
        if (s != schErro) ultimo = s;
    }
    const std::string versaoMsg = VersaoMensagemEvento(*FPDFeOwner, FPVersaoServico);
    lote.Versao = versaoMsg;
    ConfigurarOpcoesGerador(lote.Gerador().Opcoes);
    // Has to come after ConfigurarOpcoesGerador, which sets up these same options, and before
    // GerarXML, which uses them. The last event with a schema decides for the whole batch.
    if (ultimo == schAtorInteressadoNFe) lote.Gerador().Opcoes.RetirarAcentos = false;
    lote.GerarXML();
    const std::string xml = lote.Gerador().ArquivoFormatoXML;

    // Everything before the first event, the opening envEvento tag included, is kept as the head
    // and put back around the signed events. The blank in "<evento " keeps longer names with the
    // same beginning from matching.
    const std::size_t inicioEventos = xml.find("<evento ");
    const std::string cabeca = xml.substr(0, inicioEventos);
    const std::string conteudo = ExtractTagContent(xml, "envEvento", false, false, false);
    const std::size_t p = conteudo.find("<evento ");
    std::string eventos = p == std::string::npos ? std::string() : conteudo.substr(p);

    std::string assinados;
    // Each pass cuts one event off the front, up to and including its closing tag of 9 characters.
    // AssinarDadosMsg leaves the signed event in FPDadosMsg, which the next pass overwrites, so it
    // is appended to assinados right away.
    while (!eventos.empty() && eventos.find("</evento>") != std::string::npos) {
        const std::size_t fim = eventos.find("</evento>") + 9;
        const std::string evento = eventos.substr(0, fim);
        eventos.erase(0, fim);
        AssinarDadosMsg(evento, "evento", "infEvento", "Falha ao assinar o Envio de Evento ");
        assinados += FPDadosMsg;
    }
    // Signing may put an XML declaration before an event. The first one is moved ahead of the
    // head, as a declaration is legal only at the start of a document: D e1 D e2 becomes D head e1
    // D e2, and the step below removes the second D.
    const std::size_t decl = assinados.find("?>");
    if (decl != std::string::npos)
        FPDadosMsg = assinados.substr(0, decl + 2) + cabeca + assinados.substr(decl + 2) + "</envEvento>";
    else
        FPDadosMsg = cabeca + assinados + "</envEvento>";
    // A declaration from signing stays only at the very start.
    if (decl != std::string::npos) {
        const std::string d = assinados.substr(0, decl + 2);
        std::string resto = FPDadosMsg.substr(d.size());
        resto = StripXmlDeclaration(resto, true);
        FPDadosMsg = d + resto;
    }

    // The batch against its schema.
    FPMsg.clear();
    std::string erro;
    const double versao = FPDFeOwner->ConverterVersaoSchema(versaoMsg);
    const std::string schemaLote = NFeOwner().GerarNomeArqSchema(FPLayout, versao);
    const bool loteValido = FPDFeOwner->SSL()->Validar(FPDadosMsg, schemaLote, erro);
    // Validation runs first so that its own message wins; the fixed text is used only when the
    // validator reported nothing and no event had a schema.
    if (!loteValido || ultimo == schErro) {
        if (ultimo == schErro && erro.empty()) erro = "Schema do Evento não foi definido";
        throw EVrelNFeException("Falha na validação da Mensagem do Evento: " + erro);
    }

    // Each event's details against the schema of its own type.
    const std::vector<std::string> semAssinatura = Elementos(xml, "evento");
    // Works on the generated XML from before signing. Index i joins the text of an event to its
    // schema, which relies on the generator writing events in the order they were added.
    for (std::size_t i = 0; i < semAssinatura.size() && i < schemas.size(); ++i) {
        if (schemas[i] == schErro) continue;
        const std::string det = ExtractTagContent(semAssinatura[i], "detEvento", false, false, false);
        // Only the content of detEvento was taken out, so its tag is rebuilt with version and
        // namespace; on its own it can no longer inherit the namespace from envEvento.
        const std::string texto = "<detEvento versao=\"" + versaoMsg + "\" xmlns=\"" +
                                  FPDFeOwner->GetNameSpaceURI() + "\">" + det + "</detEvento>";
        std::string erroDetalhe;
        if (!FPDFeOwner->SSL()->Validar(texto, NFeOwner().GerarNomeArqSchemaEvento(schemas[i], versao), erroDetalhe))
            throw EVrelNFeException("Falha na validação dos dados do Evento: " + erroDetalhe);
    }
    ValidarCartasDeCorrecao(versao);

    // The ids generated for the batch go back to the component's events, where TratarResposta
    // needs them to name the saved files.
    for (int i = 0; i < FEvento.Evento.Count() && i < lote.Evento.Count(); ++i)
        FEvento.Evento[i].InfEvento.id = lote.Evento[i].InfEvento.id;
}

// A correction letter against its own layout as well: the generic event
// schema lets its sequence run to 99, the letter's holds it to 1-20 (and
// its type and texts to the letter's), so a letter the authority refuses
// is refused here, before it is sent.
void TNFeEnvEvento::ValidarCartasDeCorrecao(double versao) {
    const std::vector<std::string> assinados = Elementos(FPDadosMsg, "evento");
    for (int i = 0; i < FEvento.Evento.Count() && static_cast<std::size_t>(i) < assinados.size(); ++i) {
        const TInfEvento& evento = FEvento.Evento[i].InfEvento;
        if (evento.tpEvento != teCCe) continue;
        std::string falha = "Falha na validação da Carta de Correção de sequência " + std::to_string(evento.nSeqEvento);
        // This test only adds a hint to the message. The refusal itself comes from the schema: a
        // letter with sequence 21 fails validation below and the error then names the range.
        if (evento.nSeqEvento < 1 || evento.nSeqEvento > 20) falha += " (a sequência vai de 1 a 20)";
        double versaoSchema = versao;
        const std::string schema = FPDFeOwner->LocalizarArquivoSchema("CCe", versaoSchema);
        if (schema.empty()) throw EVrelNFeException(falha + ": schema CCe não encontrado na pasta de schemas");
        std::string texto = assinados[static_cast<std::size_t>(i)];
        const std::size_t fimDaTag = texto.find('>');
        // Only the opening tag is searched, because the Signature inside carries an xmlns of its
        // own. An event cut out of the batch without a declared namespace would not match the
        // schema.
        if (texto.substr(0, fimDaTag).find("xmlns=") == std::string::npos)
            texto.insert(std::string("<evento").size(), " xmlns=\"" + FPDFeOwner->GetNameSpaceURI() + "\"");
        std::string erro;
        if (!FPDFeOwner->SSL()->Validar(texto, schema, erro))
            throw EVrelNFeException(falha + ": " + erro);
    }
}

void TNFeEnvEvento::TransmitirEnvelope() {
    // Set before the call, so the flag also stands when the transmission throws.
    FTransmitido = true;
    TNFeWebService::TransmitirEnvelope();
}

bool TNFeEnvEvento::TratarResposta() {
    FEvento.idLote = idLote;
    TomarResposta({"nfeRecepcaoEventoResult", "nfeRecepcaoEventoNFResult", "nfeResultMsg"}, "retEnvEvento");
    FEventoRetorno = std::make_unique<TRetEventoNFe>();
    FEventoRetorno->Leitor().SetArquivo(FPRetWS);
    const bool lida = FEventoRetorno->LerXml();
    // Throws when the answer could not be read or has no cStat, so the fields below are copied
    // from a real answer only.
    ExigirResposta(lida, FEventoRetorno->cStat, "retEnvEvento", FPRetWS);
    FcStat = FEventoRetorno->cStat;
    FxMotivo = FEventoRetorno->xMotivo;
    FPMsg = FxMotivo;
    FTpAmb = FEventoRetorno->tpAmb;
    // With any other status the method ends here: status and message are already stored, but the
    // events' RetInfEvento stays as it was.
    if (FcStat != 128) return false;

    // Both sides as they were sent and received, in order: the events of
    // the request (signed) and the results of the answer.
    const std::vector<std::string> enviados = Elementos(FPDadosMsg, "evento");
    const std::vector<std::string> resultados = ElementosNFe(FPRetWS, "retEvento");
    const std::string versao = VersaoMensagemEvento(*FPDFeOwner, NFeOwner().LerVersaoDeParams(LayNFeEvento));
    const std::string ns = FPDFeOwner->GetNameSpaceURI();
    // Marks results already taken, so two events with equal key, type and sequence do not share
    // one result.
    std::vector<bool> usado(static_cast<std::size_t>(FEventoRetorno->retEvento.Count()), false);

    for (int i = 0; i < FEvento.Evento.Count(); ++i) {
        TInfEventoCollectionItem& evento = FEvento.Evento[i];
        const TInfEvento& inf = evento.InfEvento;
        // Each event takes its own result: same key, type and sequence.
        int j = -1;
        // The key must match, while an unmapped type or a sequence of 0 in the result matches any
        // event. If letters 1 and 2 of one key are answered in the order 2, 1, the first event
        // skips result 0 on its sequence and takes result 1.
        for (int k = 0; k < FEventoRetorno->retEvento.Count(); ++k) {
            const TRetInfEvento& r = FEventoRetorno->retEvento.Items(k)->RetInfEvento;
            if (usado[static_cast<std::size_t>(k)] || r.chNFe != inf.chNFe) continue;
            if (r.tpEvento != teNaoMapeado && r.tpEvento != inf.tpEvento) continue;
            if (r.nSeqEvento != 0 && r.nSeqEvento != inf.nSeqEvento) continue;
            j = k;
            break;
        }
        // An event without a result keeps its earlier RetInfEvento, and the loop goes on with the
        // next one.
        if (j < 0) continue;
        usado[static_cast<std::size_t>(j)] = true;
        TRetInfEvento& item = FEventoRetorno->retEvento.Items(j)->RetInfEvento;
        TRetInfEvento& registro = evento.RetInfEvento;
        registro.tpAmb = item.tpAmb;
        registro.nProt = item.nProt;
        registro.dhRegEvento = item.dhRegEvento;
        registro.cStat = item.cStat;
        registro.xMotivo = item.xMotivo;

        std::string proc;
        // Only these statuses yield a processed document. The bounds are checked because i and j
        // come from the parsed objects, while the two lists were cut from the texts.
        if ((item.cStat == 135 || item.cStat == 136 || item.cStat == 155) &&
            static_cast<std::size_t>(i) < enviados.size() && static_cast<std::size_t>(j) < resultados.size()) {
            const std::string& enviado = enviados[static_cast<std::size_t>(i)];
            // infEvento and Signature are inserted exactly as sent, since a change to the signed
            // content would invalidate the signature; only the tags around them are written anew.
            proc = "<procEventoNFe versao=\"" + versao + "\" xmlns=\"" + ns + "\"><evento versao=\"" + versao +
                   "\">" + Primeiro(enviado, "infEvento") + Primeiro(enviado, "Signature") +
                   "</evento><retEvento versao=\"" + versao + "\">" +
                   ResultadoDoEvento(resultados[static_cast<std::size_t>(j)]) + "</retEvento></procEventoNFe>";
            if (ConfNFe().Arquivos().Salvar()) {
                const std::string pasta = WithTrailingBackslash(GerarPathEvento(inf.CNPJ, inf.detEvento.IE));
                const std::string nome = DigitsOnly(inf.id) + "-procEventoNFe.xml";
                // Gravar gets the document as built; the UTF-8 declaration is ensured afterwards,
                // for the text kept in memory.
                FPDFeOwner->Gravar(nome, proc, pasta);
                item.NomeArquivo = pasta + nome;
                registro.NomeArquivo = pasta + nome;
            }
            // Kept as sent: decoding its entities could leave it malformed.
            proc = EnsureUtf8XmlDeclared(proc);
        }
        // Assigned for refused events too, where proc is empty, so no XML of an earlier sending
        // remains.
        item.XML = proc;
        registro.XML = proc;
    }
    return true;
}

std::string TNFeEnvEvento::GerarMsgLog() {
    std::string texto = LinhaLog("Versão Layout: ", FEventoRetorno->versao) +
                        LinhaLog("Ambiente: ", TipoAmbienteToCode(FEventoRetorno->tpAmb)) +
                        LinhaLog("Versão Aplicativo: ", FEventoRetorno->verAplic) +
                        LinhaLog("Status Código: ", std::to_string(FEventoRetorno->cStat)) +
                        LinhaLog("Status Descrição: ", FEventoRetorno->xMotivo);
    // The receipt time shown is that of the first result, whatever the size of the batch; without
    // results the line is left out.
    if (FEventoRetorno->retEvento.Count() > 0)
        texto += LinhaLog("Recebimento: ", DataLog(FEventoRetorno->retEvento.Items(0)->RetInfEvento.dhRegEvento));
    return texto;
}

// The exception is ignored: any failure gives this same text.
std::string TNFeEnvEvento::GerarMsgErro(const std::exception&) {
    return "WebService Evento:\r\n- Inativo ou Inoperante tente novamente.";
}

std::string TNFeEnvEvento::GerarPrefixoArquivo() { return std::to_string(idLote); }

}  // namespace vrel
