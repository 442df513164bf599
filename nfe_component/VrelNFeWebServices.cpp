// The NF-e layer of the web-service template and the helpers every NF-e
// operation shares.
#include "nfe_component/VrelNFeWebServices.h"

#include <filesystem>

#include "foundation/Quibcode.h"
#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_DateTime.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "foundation/XmlNamespaceScope.h"
#include "foundation/vogAuxiliar.h"
#include "foundation/vogGerador.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "nfe_component/VrelNFeWebServicesComum.h"
#include "nfe_model/VrelDFeException.h"
#include "nfe_model/VrelDFeXmlCheck.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace vrel {

// ---- Shared helpers ----------------------------------------------------------------------------------

std::vector<std::string> ElementosNFe(const std::string& texto, const std::string& nome) {
    // The search goes by namespace as well as by name, so an element of the same name from another
    // namespace is not returned.
    return XmlElementsNamed(texto, kNFeNamespaceURI, nome);
}

std::string ElementoNFe(const std::string& texto, const std::string& nome) {
    // The limit of 1 ends the search at the first match. When there is none, the caller gets an
    // empty string, not an error.
    std::vector<std::string> elementos = XmlElementsNamed(texto, kNFeNamespaceURI, nome, 1);
    return elementos.empty() ? std::string() : std::move(elementos.front());
}

std::vector<std::pair<std::size_t, std::size_t>> PosicoesDosElementos(const std::string& texto,
                                                                      const std::string& nome) {
    // This works on the plain text, without parsing. Each pair is the start of the opening tag and
    // the position just past the closing tag: "NFe" in "<NFe>a</NFe>" gives (0, 12).
    std::vector<std::pair<std::size_t, std::size_t>> lista;
    const std::string abre = "<" + nome;
    const std::string fecha = "</" + nome + ">";
    for (std::size_t pos = 0;;) {
        std::size_t inicio = texto.find(abre, pos);
        while (inicio != std::string::npos) {
            // The character after the name must end it, otherwise looking for "NFe" would also
            // stop at "<NFeProc". At the end of the text the null character matches nothing, so a
            // cut tag is passed over.
            const char c = inicio + abre.size() < texto.size() ? texto[inicio + abre.size()] : '\0';
            if (c == ' ' || c == '>' || c == '/' || c == '\t' || c == '\r' || c == '\n') break;
            inicio = texto.find(abre, inicio + 1);
        }
        if (inicio == std::string::npos) break;
        const std::size_t fim = texto.find(fecha, inicio);
        // An element that is never closed ends the search, and the pairs found so far are still
        // returned.
        if (fim == std::string::npos) break;
        lista.emplace_back(inicio, fim + fecha.size());
        // Continuing after the closing tag keeps the pairs in ascending order and without overlap.
        pos = fim + fecha.size();
    }
    return lista;
}

namespace {

std::string SemBrancos(const std::string& texto) {
    std::string r;
    // Blanks are dropped from the middle as well as the ends, because base64 text may be broken
    // into several lines.
    for (const char c : texto)
        if (c != ' ' && c != '\r' && c != '\n' && c != '\t') r += c;
    return r;
}

}  // namespace

bool DigestConfere(const std::string& digVal, const std::string& DigestValue) {
    const std::string a = SemBrancos(digVal);
    const std::string b = SemBrancos(DigestValue);
    // Equal texts need no decoding. Two empty texts also count as equal, which is why
    // VerificarDigest leaves before this call when either side is blank.
    if (a == b) return true;
    // Texts that differ can still stand for the same bytes, so the decoded values decide. Both
    // must be base64 with a length that is a multiple of 4, otherwise the digests count as
    // different.
    if (IsBase64Text(a) && IsBase64Text(b) && a.size() % 4 == 0 && b.size() % 4 == 0)
        return Base64Decode(a) == Base64Decode(b);
    return false;
}

void VerificarDigest(TVrelNFe& componente, NotaFiscal& nota, const std::string& digVal) {
    if (!componente.Configuracoes().Geral().ValidarDigest()) return;
    const std::string digest = nota.NFe().signature.DigestValue;
    // A digest missing on either side is not a mismatch: there is nothing to compare, and the
    // invoice goes on.
    if (Trim(digVal).empty() || Trim(digest).empty()) return;
    if (!DigestConfere(digVal, digest))
        throw EVrelNFeException("DigestValue do documento " + nota.NumID() + " não confere.");
}

std::string MontarNFeProc(NotaFiscal& nota, const std::string& xmlProt, const std::string& versao,
                          const TGeradorOpcoes& opcoes) {
    TProcNFe proc;
    proc.Gerador().Opcoes = opcoes;
    // XML allows a declaration only at the very start of a document, so the invoice's own one must
    // go before it is placed inside the nfeProc.
    proc.XML_NFe = StripXmlDeclaration(nota.XMLAssinado(), false);
    proc.XML_prot = xmlProt;
    proc.Versao = versao;
    proc.GerarXML();
    std::string xml = proc.Gerador().ArquivoFormatoXML;
    try {
        // The assembled document is checked before anyone receives it. A failure is turned into
        // the component's own exception type, with the invoice's number added so that the caller
        // can tell which one of a batch it was.
        CheckNFeDocument(xml, true);
    } catch (const EVrelDFeException& e) {
        throw EVrelNFeException("Resposta do webservice malformada: o protocolo de " + nota.NumID() +
                                " não forma um nfeProc válido (" + e.what() + ")");
    }
    return xml;
}

void SalvarNFeProcessada(TVrelNFe& componente, NotaFiscal& nota) {
    const TArquivosConfNFe& arquivos = componente.Configuracoes().Arquivos();
    if (!arquivos.Salvar()) return;
    // With this setting on, an invoice that has not been processed yet is left unsaved.
    if (arquivos.SalvarApenasNFeProcessadas && !nota.Processada()) return;
    const std::string padrao = nota.CalcularNomeArquivoCompleto();
    // A file the invoice already has on disk is rewritten in place. When its name is not the
    // calculated one, the next step also saves through GravarXML, so both steps can run for one
    // invoice.
    if (!nota.NomeArq().empty() && std::filesystem::exists(nota.NomeArq()))
        componente.Gravar(nota.NomeArq(), nota.XMLOriginal());
    if (nota.NomeArq() != padrao) nota.GravarXML();
}

std::string LinhaLog(const std::string& rotulo, const std::string& valor) { return rotulo + valor + "\r\n"; }

// Zero stands for a date that was not given, and an empty text keeps it from being printed as a
// real day.
std::string DataLog(TDateTime valor) { return valor == 0 ? std::string() : FormatDateTimeBrazilian(valor); }

// ---- TNFeWebService ------------------------------------------------------------------------------------

TNFeWebService::TNFeWebService(TVrelDFe* AOwner) : TDFeWebService(AOwner) {
    FPLayout = LayNfeStatusServico;
    // The header element is remembered from the start, so RestaurarConexao puts back the right one
    // even if PrepararServico has not run yet.
    FOldHeaderElement = FPHeaderElement;
}

// The cast is not checked at run time: these operations must be created with a TVrelNFe as owner.
// ConfNFe relies on the same for the configuration type.
TVrelNFe& TNFeWebService::NFeOwner() const { return static_cast<TVrelNFe&>(*FPDFeOwner); }

TConfiguracoesNFe& TNFeWebService::ConfNFe() const { return static_cast<TConfiguracoesNFe&>(*FPConfiguracoes); }

std::string TNFeWebService::NameSpaceAttr() const {
    return "xmlns=\"" + FPDFeOwner->GetNameSpaceURI() + "\"";
}

void TNFeWebService::TomarResposta(const std::vector<std::string>& resultados, const std::string& elemento) {
    FPRetWS = ElementoDaResposta(resultados, elemento, FPRetornoWS, NameSpaceDaResposta());
    // The qualified name calls the base check directly. An unqualified call would enter this
    // class's own version, which looks at the raw reply again.
    TDFeWebService::VerificarSemResposta();
}

void TNFeWebService::VerificarSemResposta() {
    // The base check is handed over as a callback, so the helper controls when it runs, and its
    // result becomes the new FPRetWS.
    FPRetWS = VerificarRespostaCrua(FPRetornoWS, FPRetWS, NameSpaceDaResposta(),
                                    [this] { TDFeWebService::VerificarSemResposta(); });
}

std::string TNFeWebService::NameSpaceDaResposta() const { return FPDFeOwner->GetNameSpaceURI(); }

void TNFeWebService::Clear() {
    TDFeWebService::Clear();
    FPStatus = stIdle;
    // The SSL object belongs to the owner and is shared by its operations, so each Clear sets the
    // option again. Either pointer may be null and is tested first.
    if (FPDFeOwner && FPDFeOwner->SSL()) FPDFeOwner->SSL()->SetUseCertificateHTTP(true);
}

TvogModeloDF TNFeWebService::ObterModeloDaChave(const std::string& AChaveDFe) const {
    const std::string chave = Trim(AChaveDFe);
    if (!chave.empty()) {
        bool ok = false;
        // The model is read from the key itself, so a query can concern a model other than the
        // configured one. An empty key, or one whose model code is not recognised, falls back to
        // the configuration.
        const TvogModeloDF modelo = CodeToModeloDF(ok, ModelFromAccessKey(DigitsOnly(chave)));
        if (ok) return modelo;
    }
    return ConfNFe().Geral().ModeloDF();
}

void TNFeWebService::PrepararServico() {
    TDFeWebService::PrepararServico();
    // No service answers more than this: a larger reply is not read.
    FPDFeOwner->SSL()->SetTamanhoMaximoResposta(static_cast<std::int64_t>(kTamanhoMaximoResposta));
    // The SSL type and the header element are saved here and put back by RestaurarConexao. The
    // header must be saved before the next step, which empties it for layout 4.00.
    FOldSSLType = FPDFeOwner->SSL()->SSLType();
    FOldHeaderElement = FPHeaderElement;
    if (ConfNFe().Geral().VersaoDF() == ve400) FPHeaderElement.clear();
    NFeOwner().SetStatus(FPStatus);
}

void TNFeWebService::LerServico(const std::string& ModeloPrefixo, const std::string& UF, TvogTipoAmbiente Ambiente,
                                double VersaoBase) {
    // The version goes in as the wanted one and comes back as the one found for the service. The
    // fields are emptied first so that nothing from an earlier operation remains if the lookup
    // fills only some of them.
    double versao = VersaoBase;
    FPVersaoServico.clear();
    FPURL.clear();
    FPServico.clear();
    FPSoapAction.clear();
    FPDFeOwner->LerServicoDeParams(ModeloPrefixo, UF, Ambiente, LayOutToServiceKey(FPLayout), versao, FPURL,
                                   FPServico, FPSoapAction);
    // The separator is fixed, so 4 becomes "4.00" regardless of the system's regional settings.
    FPVersaoServico = FormatFloatWithSeparator(versao, '.', "0.00");
}

void TNFeWebService::DefinirURL() {
    double versao = 0;
    FPVersaoServico.clear();
    FPURL.clear();
    FPServico.clear();
    FPSoapAction.clear();
    // Unlike LerServico, this takes no model, state or environment from the caller and starts with
    // version 0.
    NFeOwner().LerServicoDeParams(FPLayout, versao, FPURL, FPServico, FPSoapAction);
    FPVersaoServico = FormatFloatWithSeparator(versao, '.', "0.00");
}

void TNFeWebService::DefinirServico400(const std::string& Nome, const std::string& Operacao) {
    // Only empty fields are filled, so values from the parameters win. The action is built on the
    // service address and must come second: "NFeStatusServico4" with "nfeStatusServicoNF" ends in
    // "NFeStatusServico4/nfeStatusServicoNF".
    if (FPServico.empty()) FPServico = GerarBaseWSDL() + Nome;
    if (FPSoapAction.empty()) FPSoapAction = FPServico + "/" + Operacao;
}

std::string TNFeWebService::UFDeConsulta(int UFCodigo) const {
    return UFDeConsulta(UFCodigo, ConfNFe().Geral().FormaEmissao());
}

std::string TNFeWebService::UFDeConsulta(int UFCodigo, TvogTipoEmissao FormaEmissao) const {
    // Under the two SVC contingencies the query goes to the virtual authority, not to the state's
    // own. Other forms of emission use the state's abbreviation.
    switch (FormaEmissao) {
        case teSVCAN: return "SVC-AN";
        case teSVCRS: return "SVC-RS";
        default: return UfAbbrevByCode(UFCodigo);
    }
}

std::string TNFeWebService::FormatarData(TDateTime Valor) const { return DataLog(Valor); }

void TNFeWebService::PrepararParametrosIntegrador() {
    TDFeWebService::PrepararParametrosIntegrador();
    if (!TemIntegrador()) return;
    std::string nome = ModeloDFToDocPrefix(ConfNFe().Geral().ModeloDF());
    // The cast to unsigned char is required because toupper is undefined for negative values,
    // which a plain char can hold.
    for (char& c : nome) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    FPDFeOwner->Integrador()->NomeComponente = nome;
}

void TNFeWebService::DefinirMetodoIntegrador(const std::string& Metodo) {
    // Without a middleware there is nothing to set, so operations can call this unconditionally.
    if (!TemIntegrador()) return;
    TVrelIntegrador& integrador = *FPDFeOwner->Integrador();
    integrador.Parametros().SetValues("versaoDados", VersaoDFToCode(ConfNFe().Geral().VersaoDF()));
    integrador.SetNomeMetodo(Metodo, FPConfiguracoes->WebServices().Ambiente() == taHomologacao);
}

void TNFeWebService::TransmitirEnvelope() {
    TVrelIntegrador* integrador = FPDFeOwner->Integrador();
    if (integrador == nullptr || ConfNFe().Geral().ModeloDF() != moNFe) {
        TDFeWebService::TransmitirEnvelope();
        return;
    }
    // NF-e never goes through the middleware: unlinked for the send, linked again afterwards.
    FPDFeOwner->SetIntegrador(nullptr);
    try {
        TDFeWebService::TransmitirEnvelope();
    } catch (...) {
        // A failed send must restore the link too, otherwise later operations of the same owner
        // would bypass the middleware. The exception then continues unchanged.
        FPDFeOwner->SetIntegrador(integrador);
        throw;
    }
    FPDFeOwner->SetIntegrador(integrador);
}

void TNFeWebService::RestaurarConexao() {
    FPDFeOwner->SSL()->SetSSLType(FOldSSLType);
    FPHeaderElement = FOldHeaderElement;
}

void TNFeWebService::FinalizarServico() {
    RestaurarConexao();
    NFeOwner().SetStatus(stIdle);
}

std::string TNFeWebService::GerarVersaoDadosSoap() {
    // The version is looked up only when no earlier step has set it, and it is kept in the field
    // for later use.
    if (FPVersaoServico.empty()) FPVersaoServico = NFeOwner().LerVersaoDeParams(FPLayout);
    return "<versaoDados>" + FPVersaoServico + "</versaoDados>";
}

// ---- TWebServices --------------------------------------------------------------------------------------

TWebServices::TWebServices(TVrelNFe& AOwner)
    : FOwner(AOwner),
      FStatusServico(std::make_unique<TNFeStatusServico>(&AOwner)),
      FEnviar(std::make_unique<TNFeRecepcao>(&AOwner, AOwner.NotasFiscais())),
      FRetorno(std::make_unique<TNFeRetRecepcao>(&AOwner, AOwner.NotasFiscais())),
      FRecibo(std::make_unique<TNFeRecibo>(&AOwner, AOwner.NotasFiscais())),
      FConsulta(std::make_unique<TNFeConsulta>(&AOwner, AOwner.NotasFiscais())),
      FInutilizacao(std::make_unique<TNFeInutilizacao>(&AOwner)),
      FConsultaCadastro(std::make_unique<TNFeConsultaCadastro>(&AOwner)),
      FEnvEvento(std::make_unique<TNFeEnvEvento>(&AOwner, AOwner.EventoNFe())),
      FAdministrarCSCNFCe(std::make_unique<TAdministrarCSCNFCe>(&AOwner)),
      FDistribuicaoDFe(std::make_unique<TDistribuicaoDFe>(&AOwner)),
      FEnvioWebService(std::make_unique<TNFeEnvioWebService>(&AOwner)) {}

TWebServices::~TWebServices() {
    // The operations are released in the order in which they were created, whereas implicit
    // destruction would follow the reverse order of declaration.
    FStatusServico.reset();
    FEnviar.reset();
    FRetorno.reset();
    FRecibo.reset();
    FConsulta.reset();
    FInutilizacao.reset();
    FConsultaCadastro.reset();
    FEnvEvento.reset();
    FAdministrarCSCNFCe.reset();
    FDistribuicaoDFe.reset();
    FEnvioWebService.reset();
}

bool TWebServices::Envia(std::int64_t ALote, bool ASincrono, bool AZipado) {
    return Envia(std::to_string(ALote), ASincrono, AZipado);
}

bool TWebServices::ConsultarAposFalhaDeEnvio() {
    TNotasFiscais& notas = FOwner.NotasFiscais();
    bool todasConhecidas = true;
    for (int i = 0; i < notas.Count(); ++i) {
        NotaFiscal& nota = *notas.Items(i);
        // Confirmed invoices are not asked about again, and one without a number has no key to
        // query.
        if (nota.Confirmada() || nota.NumID().empty()) continue;
        FConsulta->SetNFeChave(nota.NumID());
        FConsulta->Executar();
        // The query works on the same invoice list, so its result is read back from the invoice.
        // The loop goes on after an unconfirmed one, so that the others are still updated.
        if (!nota.Confirmada()) todasConhecidas = false;
    }
    return todasConhecidas;
}

bool TWebServices::RecuperarPelaChave(const std::string& erro) {
    bool conhecidas = false;
    try {
        conhecidas = ConsultarAposFalhaDeEnvio();
    } catch (const std::exception& consulta) {
        // The original error stays first in the text, followed by the reason why the lookup failed
        // as well.
        throw EVrelNFeException(erro + "\r\nConsulta após falha no envio: " + consulta.what());
    }
    // The result is either true or an exception. A single invoice that is still unconfirmed brings
    // back the original send error.
    if (conhecidas) return true;
    throw EVrelNFeException(erro);
}

bool TWebServices::Envia(const std::string& ALote, bool ASincrono, bool AZipado) {
    // The receipt query is cleared along with the send, because its status is read further down
    // and must not be left over from an earlier batch.
    FEnviar->Clear();
    FRetorno->Clear();
    FEnviar->SetLote(ALote);
    FEnviar->Sincrono = ASincrono;
    FEnviar->Zipado = AZipado;

    bool enviado = false;
    try {
        enviado = FEnviar->Executar();
    } catch (const std::exception& e) {
        // The batch went out and no answer could be taken (none came, it
        // was cut, or the checks refused it): the authority may hold the
        // batch all the same. The invoices are looked up by key; sending
        // again blindly could authorise nothing twice but would hide what
        // happened.
        if (!FEnviar->Transmitido()) throw;
        // This point is reached only if the batch was transmitted. An exception from before that
        // is passed on as it is, since the authority cannot know the batch.
        return RecuperarPelaChave(e.what());
    }
    if (!enviado) {
        // A failure the log handler took before any answer was read.
        if (FEnviar->Transmitido() && FEnviar->cStat() == 0 && ConsultarAposFalhaDeEnvio()) return true;
        // The return matters when GerarException comes back without throwing, as happens when a
        // log handler takes the error. The other failure exits below work the same way.
        FEnviar->GerarException(FEnviar->Msg());
        return false;
    }

    // A final answer (a synchronous batch, as every NFC-e batch is, or an
    // asynchronous one the authority processed at once) needs no polling;
    // a batch received for processing (103) is polled by its receipt.
    if (FEnviar->cStat() != 103) return true;
    // Status 103 without a receipt number leaves nothing to poll with, so it is reported as a
    // failure and the query is not started.
    if (FEnviar->Recibo().empty()) {
        FEnviar->GerarException("Lote recebido sem número de recibo: nada a consultar");
        return false;
    }

    FRetorno->SetRecibo(FEnviar->Recibo());
    bool confirmado = false;
    try {
        confirmado = FRetorno->Executar();
    } catch (const std::exception& e) {
        // The receipt query's answer was lost or refused: the batch was
        // received, so its invoices are looked up by key once, as after a
        // lost send reply.
        return RecuperarPelaChave(e.what());
    }
    if (!confirmado) {
        // Status 0 means that no answer was read, so the invoices are looked up by key. With any
        // other status the authority did answer, and its message is reported.
        if (FRetorno->cStat() == 0 && ConsultarAposFalhaDeEnvio()) return true;
        FRetorno->GerarException(FRetorno->Msg());
        return false;
    }
    return true;
}

void TWebServices::Inutiliza(const std::string& ACNPJ, const std::string& AJustificativa, int Ano, int Modelo,
                             int Serie, int NumeroInicial, int NumeroFinal) {
    // Punctuation is removed first, so a formatted number is accepted. The test lets a CPF through
    // as well, although the error text speaks of a CNPJ.
    const std::string digitos = DigitsOnly(ACNPJ);
    if (!IsValidCpfOrCnpj(digitos)) throw EVrelNFeException("CNPJ: " + digitos + ", inválido.");
    FInutilizacao->CNPJ = digitos;
    FInutilizacao->Modelo = Modelo;
    FInutilizacao->Serie = Serie;
    FInutilizacao->Ano = Ano;
    FInutilizacao->NumeroInicial = NumeroInicial;
    FInutilizacao->NumeroFinal = NumeroFinal;
    // The justification has its own check in the setter, and a refused text leaves it empty. The
    // next line relies on that to stop before anything is sent.
    FInutilizacao->SetJustificativa(AJustificativa);
    if (FInutilizacao->Justificativa().empty()) return;  // refused, the log handler took it
    if (!FInutilizacao->Executar()) FInutilizacao->GerarException(FInutilizacao->Msg());
}

}  // namespace vrel
