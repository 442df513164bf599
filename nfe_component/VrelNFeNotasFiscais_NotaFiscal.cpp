// One invoice of the collection: reading, generating, signing, validating,
// signature check, file names, saving, e-mail, printing and status.
#include <cstdio>
#include <cstring>

#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_component/VrelDFeDANFeReport.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "nfe_model/VrelDFeException.h"
#include "nfe_model/VrelDFeUtil.h"
#include "nfe_model/VrelDFeXmlCheck.h"
#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Pads on the left with zeros to digitos places, so serie 1 with 3 places gives "001". The width
// is a minimum: a longer value keeps all its digits and then fails the comparison in
// ConferirChaveAcesso instead of being cut to fit. A negative value is written as 0.
std::string ComZeros(long long valor, int digitos) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lld", digitos, valor < 0 ? 0LL : valor);
    return buffer;
}

// The value of the first Reference URI attribute of a signed text.
std::string URIDaReferencia(std::string_view xml) {
    static constexpr std::string_view kMarca = "Reference URI=\"";
    const auto inicio = xml.find(kMarca);
    // A missing attribute and one without its closing quote both give an empty string, so a value
    // never runs on into the rest of the text.
    if (inicio == std::string_view::npos) return {};
    const auto valor = inicio + kMarca.size();
    const auto fim = xml.find('"', valor);
    return fim == std::string_view::npos ? std::string() : std::string(xml.substr(valor, fim - valor));
}

// The text with every occurrence of the attribute text removed (found by
// memmem: the attribute opens with a blank, the most frequent character of
// an indented document, which a search for its first character would stop at).
std::string SemAtributo(std::string_view texto, const std::string& atributo) {
    // The attribute text must not be empty: the scan moves on by its length after each match and
    // would otherwise stay in place for ever. The stretches between matches are copied in one
    // pass, and the reserve is enough for them because the result is never longer than the input.
    std::string resultado;
    resultado.reserve(texto.size());
    std::size_t de = 0;
    while (de < texto.size()) {
        const void* achado = memmem(texto.data() + de, texto.size() - de, atributo.data(), atributo.size());
        if (achado == nullptr) break;
        const auto em = static_cast<std::size_t>(static_cast<const char*>(achado) - texto.data());
        resultado.append(texto.substr(de, em - de));
        de = em + atributo.size();
    }
    // Copies what follows the last match, which is the whole text when there was none and nothing
    // when the match ended it.
    resultado.append(texto.substr(de));
    return resultado;
}

bool RaizDeNotaFiscal(const std::string& raiz) {
    // The element name is compared without its namespace prefix, so "nfe:NFe" is accepted just as
    // "NFe" is. The comparison respects upper and lower case.
    const auto doisPontos = raiz.find(':');
    const std::string local = doisPontos == std::string::npos ? raiz : raiz.substr(doisPontos + 1);
    return local == "NFe" || local == "nfeProc" || local == "procNFe";
}


}  // namespace

// ---- Creation --------------------------------------------------------------------------------

NotaFiscal::NotaFiscal(TNotasFiscais& Collection)
    : FCollection(Collection),
      FNFe(std::make_unique<TNFe>()),
      FNFeW(std::make_unique<TNFeW>(FNFe.get())),
      FNFeR(std::make_unique<TNFeR>(FNFe.get())) {
    // The writer and the reader hold a raw pointer to the model owned by FNFe. Members are
    // initialized in the order of their declaration in the class, so FNFe must stay declared
    // before both. The values below are only starting points taken from the component's
    // configuration at this moment; later changes to the configuration do not reach an invoice
    // that already exists.
    const TConfiguracoesNFe& conf = Configuracoes();
    TIde& ide = FNFe->Ide;
    ide.modelo = conf.Geral().ModeloDFCodigo();
    FNFe->infNFe.SetVersao(VersaoDFToNumber(conf.Geral().VersaoDF()));
    ide.tpNF = tnSaida;
    ide.indPag = ipVista;
    ide.verProc = "VrelNFe";
    ide.tpAmb = conf.WebServices().Ambiente();
    ide.tpEmis = conf.Geral().FormaEmissao();
    // The print layout can only be copied from a report component; with none associated, tpImp
    // keeps the model's own default.
    if (const TVrelDFeDANFeReport* danfe = Componente().DANFE()) ide.tpImp = danfe->TipoDANFE();
    FNFe->Emit.EnderEmit.xPais = "BRASIL";
    FNFe->Emit.EnderEmit.cPais = 1058;
    FNFe->Emit.EnderEmit.nro = "SEM NUMERO";
    FNFe->Dest.EnderDest.xPais = "BRASIL";
    FNFe->Dest.EnderDest.cPais = 1058;
}

// The writer and the reader go first because both point into the model, which must outlive them.
NotaFiscal::~NotaFiscal() {
    FNFeW.reset();
    FNFeR.reset();
    FNFe.reset();
}

TVrelNFe& NotaFiscal::Componente() const { return FCollection.VrelNFe(); }
TConfiguracoesNFe& NotaFiscal::Configuracoes() const { return Componente().Configuracoes(); }

// ---- Texts ------------------------------------------------------------------------------------

void NotaFiscal::SetXMLOriginal(const std::string& AValue) {
    // A text without a UTF-8 declaration gets one in place of its own; a
    // declared other encoding is decoded once.
    GuardarXMLOriginal(DeclaresUtf8(AValue) ? AValue : EnsureUtf8XmlDeclared(AValue));
}

// Keeps the two texts in step: FXMLAssinado is either empty or equal to FXMLOriginal. Storing an
// unsigned text therefore drops the earlier signed one, which would no longer describe the same
// invoice, and makes the next XMLAssinado() sign again.
void NotaFiscal::GuardarXMLOriginal(std::string utf8) {
    FXMLOriginal = std::move(utf8);
    if (IsXmlSigned(FXMLOriginal))
        FXMLAssinado = FXMLOriginal;
    else
        FXMLAssinado.clear();
}

// Signs on first use. Assinar generates the text anew from the model, so this call may replace
// FXMLOriginal and FAlertas and, with saving configured, write a file. The reference returned is
// to the member and shows whatever text is stored later.
const std::string& NotaFiscal::XMLAssinado() {
    if (FXMLAssinado.empty()) Assinar();
    return FXMLAssinado;
}

bool NotaFiscal::LerXML(const std::string& AXML) { return LerTexto(AXML, false); }

// With utf8Valido the caller vouches for the encoding and the scan of the text is skipped. Failure
// is reported by exception; the return value is true whenever the method returns at all.
bool NotaFiscal::LerTexto(std::string AXML, bool utf8Valido) {
    // The reader decodes every field once, so the text reaches it with its
    // entities as written. Before that the text must be a whole invoice: a
    // document cut short would read as a partial invoice without an error.
    // The usual text is valid UTF-8, declared so or not declared at all: it
    // is read as it is; any other is decoded once.
    std::string utf8, texto;
    // Two conditions must hold for the short way: the bytes are valid UTF-8, and the declaration
    // says so or is absent. A text declared as ISO-8859-1 takes the other branch even if its bytes
    // happen to be plain ASCII.
    if ((utf8Valido || IsValidUtf8(AXML)) && (DeclaresUtf8(AXML) || GetXmlDeclaration(AXML).empty())) {
        if (!DeclaresUtf8(AXML)) AXML.insert(0, kUtf8XmlDeclaration);
        utf8 = std::move(AXML);
    } else {
        utf8 = DeclaresUtf8(AXML) ? std::move(AXML) : EnsureUtf8XmlDeclared(AXML);
        texto = MixedBytesToText(utf8);
    }
    // This view points into utf8 or texto, so neither may be moved or changed until the reader has
    // been given its copy further down.
    const std::string_view lido = texto.empty() ? std::string_view(utf8) : std::string_view(texto);
    try {
        // The root is checked before the reader runs, so a malformed text or another kind of
        // document is refused while the model and the stored texts are still untouched.
        const std::string raiz = WellFormedXmlRoot(lido);
        if (!RaizDeNotaFiscal(raiz))
            throw EVrelNFeException("O documento não é uma NF-e: o elemento raiz é <" + raiz +
                                    ">, esperado <NFe>, <nfeProc> ou <procNFe>");
    } catch (const EVrelNFeException&) {
        // Rethrown as it is, so that the message about the root is not wrapped a second time; the
        // handler after it turns other standard exceptions into the one type callers of this
        // component expect to catch.
        throw;
    } catch (const std::exception& e) {
        throw EVrelNFeException(e.what());
    }

    // Only the reader's copy loses the namespace attribute. The text kept in XMLOriginal retains
    // it, as a signature is computed over the namespaces too.
    FNFeR->Leitor().SetArquivo(SemAtributo(lido, " xmlns=\"" + std::string(kNFeNamespaceURI) + "\""));
    FNFeR->LerXml();
    // The invoice keeps its text in XMLOriginal; the reader's copy goes.
    FNFeR->Leitor().SetArquivo(std::string());
    // Stored only after the reader has finished, so an exception while reading leaves the earlier
    // texts in place. This is also the point where utf8 may at last be moved from.
    GuardarXMLOriginal(std::move(utf8));
    return true;
}

// ---- Generating --------------------------------------------------------------------------------

void NotaFiscal::PrepararGerador(bool gerarTXT) {
    // Copied from the configuration before each generation, so a changed setting takes effect the
    // next time the invoice is written without recreating it.
    const TConfiguracoesNFe& conf = Configuracoes();
    const TGeralConfNFe& geral = conf.Geral();
    TGeradorOpcoes& opcoesXml = FNFeW->Gerador().Opcoes;
    opcoesXml.FormatoAlerta = geral.FormatoAlerta();
    opcoesXml.RetirarAcentos = geral.RetirarAcentos();
    opcoesXml.RetirarEspacos = geral.RetirarEspacos();
    opcoesXml.IdentarXML = geral.IdentarXML();
    TNFeW::TGeradorOpcoes& opcoes = FNFeW->Opcoes();
    opcoes.NormatizarMunicipios = conf.Arquivos().NormatizarMunicipios;
    opcoes.PathArquivoMunicipios = conf.Arquivos().PathArquivoMunicipios;
    opcoes.CamposFatObrigatorios = geral.CamposFatObrigatorios();
    opcoes.ForcarGerarTagRejeicao938 = geral.ForcarGerarTagRejeicao938();
    opcoes.ForcarGerarTagRejeicao906 = geral.ForcarGerarTagRejeicao906();
    opcoes.GerarTXTSimultaneamente = gerarTXT;
}

std::string NotaFiscal::GerarXML() {
    // Remembered before generating because the writer may put a new key into infNFe.ID; the
    // comparison further down shows whether the file name still belongs to the invoice.
    const std::string idAnterior = FNFe->infNFe.ID;
    PrepararGerador(false);
    const TConfiguracoesNFe& conf = Configuracoes();
    // The time zone settings are held outside the invoice and must be in place before the writer
    // runs.
    SharedTimeZoneConf().Assign(conf.WebServices().TimeZoneConf());
    FNFeW->IdCSRT = conf.RespTec().IdCSRT();
    FNFeW->CSRT = conf.RespTec().CSRT();
    FNFeW->GerarXml();
    // Goes through the setter so that the signed copy is dropped when the new text carries no
    // signature.
    SetXMLOriginal(FNFeW->Gerador().ArquivoFormatoXML);
    // A changed key renames the file in the same folder.
    if (!FNomeArq.empty() && FNFe->infNFe.ID != idAnterior)
        FNomeArq = CalcularNomeArquivoCompleto("", ExtractFilePath(FNomeArq));
    // Kept after the run because Validar puts these alerts into its error message.
    FAlertas = FNFeW->Gerador().ListaDeAlertas.Text();
    return FXMLOriginal;
}

// The writer produces both forms in one run, so asking for the TXT also replaces the stored XML,
// the signed copy and the alerts. Only the TXT is returned.
std::string NotaFiscal::GerarTXT() {
    const std::string idAnterior = FNFe->infNFe.ID;
    PrepararGerador(true);
    FNFeW->GerarXml();
    SetXMLOriginal(FNFeW->Gerador().ArquivoFormatoXML);
    if (!FNomeArq.empty() && FNFe->infNFe.ID != idAnterior)
        FNomeArq = CalcularNomeArquivoCompleto("", ExtractFilePath(FNomeArq));
    FAlertas = FNFeW->Gerador().ListaDeAlertas.Text();
    return FNFeW->Gerador().ArquivoFormatoTXT;
}

// ---- Signing and checking ---------------------------------------------------------------------------

void NotaFiscal::Assinar() {
    TVrelNFe& componente = Componente();
    TDFeSSL& ssl = *componente.SSL();
    // The certificate is compared with the emitter's number only when no OnAntesDeAssinar handler
    // is set.
    if (!componente.OnAntesDeAssinar()) ssl.ValidarCNPJCertificado(FNFe->Emit.CNPJCPF);

    // Signing starts from a fresh text so that changes made to the model since the last generation
    // are covered by the signature.
    GerarXML();
    // The text is UTF-8 with its declaration; the "ANSI" form is the same bytes.
    SetXMLOriginal(ssl.Assinar(FXMLOriginal, "NFe", "infNFe"));
    FXMLAssinado = FXMLOriginal;

    TSignature& assinatura = FNFe->signature;
    // The signer wrote the signature as the document element's last child:
    // its values are read from there rather than searched for from the start
    // of the invoice.
    std::size_t inicioAssinatura = FXMLAssinado.rfind("<Signature");
    // The search for "<Signature" also hits "<SignatureValue" and "<SignatureMethod", so it steps
    // back until the 11 characters end in a blank or ">", which only the element itself gives. The
    // test for a position above 0 keeps the subtraction from wrapping round.
    while (inicioAssinatura != std::string::npos && inicioAssinatura > 0 &&
           FXMLAssinado.compare(inicioAssinatura, 11, "<Signature ") != 0 &&
           FXMLAssinado.compare(inicioAssinatura, 11, "<Signature>") != 0)
        inicioAssinatura = FXMLAssinado.rfind("<Signature", inicioAssinatura - 1);
    const std::string_view assinada = inicioAssinatura == std::string::npos
                                          ? std::string_view(FXMLAssinado)
                                          : std::string_view(FXMLAssinado).substr(inicioAssinatura);
    assinatura.URI = URIDaReferencia(assinada);
    assinatura.DigestValue = ExtractTagContent(assinada, "DigestValue", false, true, false);
    assinatura.SignatureValue = ExtractTagContent(assinada, "SignatureValue", false, true, false);
    assinatura.X509Certificate = ExtractTagContent(assinada, "X509Certificate", false, true, false);

    // Model 65 needs a second generation: the QR code includes the digest, which exists only once
    // the invoice is signed. The signature values read above are already in the model, and the
    // supplement with the QR code lies outside the signed infNFe element, so adding it does not
    // alter what was signed.
    if (FNFe->Ide.modelo == 65) {
        // A foreign identification takes precedence over CNPJ or CPF. With neither filled in, the
        // recipient is passed as an empty text.
        const std::string destinatario =
            Trim(!FNFe->Dest.idEstrangeiro.empty() ? FNFe->Dest.idEstrangeiro : FNFe->Dest.CNPJCPF);
        const double versao = FNFe->infNFe.Versao();
        FNFe->infNFeSupl.qrCode = componente.GetURLQRCode(
            FNFe->Ide.cUF, FNFe->Ide.tpAmb, NumID(), destinatario, FNFe->Ide.dEmi,
            FNFe->Total.ICMSTot.vNF.ToDouble(), FNFe->Total.ICMSTot.vICMS.ToDouble(), assinatura.DigestValue, versao);
        if (versao >= 4.0) FNFe->infNFeSupl.urlChave = componente.GetURLConsultaNFCe(FNFe->Ide.cUF, FNFe->Ide.tpAmb, versao);
        GerarXML();
    }

    const TArquivosConfNFe& arquivos = Configuracoes().Arquivos();
    // With SalvarApenasNFeProcessadas set, nothing is written at this stage.
    if (arquivos.Salvar() && !arquivos.SalvarApenasNFeProcessadas) {
        // A name already in use for this invoice is kept; otherwise one is worked out for this
        // save without being stored in FNomeArq.
        const std::string nome = FNomeArq.empty() ? CalcularNomeArquivoCompleto() : FNomeArq;
        componente.Gravar(nome, FXMLAssinado);
    }
}

void NotaFiscal::Validar() {
    TVrelNFe& componente = Componente();
    // The signed text is preferred; an unsigned one is still sent to the schema check when it is
    // all there is.
    const std::string& xml = FXMLAssinado.empty() ? FXMLOriginal : FXMLAssinado;

    bool ok = false;
    const TvogVersaoDF versao = NumberToVersaoDF(ok, FNFe->infNFe.Versao());
    const TvogModeloDF modelo = CodeToModeloDF(ok, std::to_string(FNFe->Ide.modelo));
    const TLayOut layout = TVrelNFe::EhAutorizacao(versao, modelo, FNFe->Ide.cUF) ? LayNfeAutorizacao : LayNfeRecepcao;

    std::string mensagem;
    bool valido = false;
    // The schema describes the NFe element alone, so it is cut out of a possible nfeProc wrapper
    // before the check.
    const std::string documento = ExtractNodeWithNamespace(xml, "NFe", std::string(kNFeNamespaceURI));
    if (documento.empty())
        mensagem = "NFe não encontrada no XML";
    else
        valido = componente.SSL()->Validar(
            documento, componente.GerarNomeArqSchema(layout, FNFe->infNFe.Versao()), mensagem);

    if (!valido) {
        // The short message carries the generator's alerts, the complete one adds the schema's own
        // text. Both are kept whatever the configuration shows in the exception.
        FErroValidacao = "Falha na validação dos dados da nota: " + std::to_string(FNFe->Ide.nNF) + "\r\n" + FAlertas;
        FErroValidacaoCompleto = FErroValidacao + "\r\n" + mensagem;
        throw EVrelNFeException(Configuracoes().Geral().ExibirErroSchema() ? FErroValidacaoCompleto
                                                                             : FErroValidacao);
    }
}

bool NotaFiscal::VerificarAssinatura() {
    const std::string& xml = FXMLAssinado.empty() ? FXMLOriginal : FXMLAssinado;
    std::string mensagem;
    bool valida = false;
    // Cleared first so that a failed check cannot leave the signer of an earlier one behind.
    FDadosAssinante.Clear();
    if (ExtractNodeWithNamespace(xml, "NFe", std::string(kNFeNamespaceURI)).empty())
        mensagem = "NFe não encontrada no XML";
    else {
        // The whole document is checked, not a piece cut out by text: the
        // verifier takes the first infNFe element of the NF-e namespace, as
        // the reader does, never one written inside a comment.
        try {
            valida = Componente().SSL()->VerificarAssinatura(xml, mensagem, "infNFe");
            // Taken straight after a successful check, as the SSL object is shared by the whole
            // component and the next verification would concern another document.
            if (valida) FDadosAssinante = Componente().SSL()->DadosAssinante();
        } catch (const std::exception& e) {
            // An error in the verifier counts as an invalid signature: the method returns false
            // with the reason in FErroValidacao instead of throwing.
            mensagem = e.what();
        }
    }
    if (!valida)
        FErroValidacao =
            "Falha na validação da assinatura da nota: " + std::to_string(FNFe->Ide.nNF) + "\r\n" + mensagem;
    return valida;
}

std::string AssinanteNaoEmitente(const std::string& emitenteCNPJCPF, const TDadosCertificado& assinante) {
    // Returns an empty text when the signer matches the emitter and the reason otherwise. Two
    // 14-digit numbers that both begin with 12345678 match whatever their last six digits are; an
    // 11-digit CPF must be equal throughout. An empty emitter or different lengths count as a
    // mismatch.
    const std::string emitente = DigitsOnly(emitenteCNPJCPF);
    const std::string doAssinante = DigitsOnly(assinante.CNPJ());
    // A company signs with its head office's certificate: a CNPJ is compared by its root.
    const bool mesmo = !emitente.empty() && emitente.size() == doAssinante.size() &&
                       (emitente.size() == 14 ? emitente.compare(0, 8, doAssinante, 0, 8) == 0 : emitente == doAssinante);
    if (mesmo) return {};
    return "o certificado que assinou (CNPJ/CPF \"" + doAssinante + "\", " + assinante.SubjectName() +
           ") não é do emitente (CNPJ/CPF \"" + emitente + "\")";
}

bool NotaFiscal::VerificarEmitenteAssinante() {
    // The signature comes first because it fills FDadosAssinante, which the comparison with the
    // emitter needs.
    if (!VerificarAssinatura()) return false;
    const std::string porque = AssinanteNaoEmitente(FNFe->Emit.CNPJCPF, FDadosAssinante);
    if (!porque.empty()) FErroValidacao = "Nota " + std::to_string(FNFe->Ide.nNF) + ": " + porque;
    return porque.empty();
}

// ---- Files ----------------------------------------------------------------------------------------------

std::string NotaFiscal::CalcularNomeArquivoCompleto(std::string NomeArquivo, std::string PathArquivo) {
    // Without a name the file is called after the key, so an invoice whose ID has no digits cannot
    // be saved this way.
    if (NomeArquivo.empty()) {
        const std::string id = NumID();
        if (id.empty()) throw EVrelNFeException("ID Inválido. Impossível Salvar XML");
        NomeArquivo = id + "-nfe.xml";
    }
    // A name that brings its own folder is final, and PathArquivo is then ignored.
    if (!ExtractFilePath(NomeArquivo).empty()) return NomeArquivo;

    std::string pasta = Trim(PathArquivo);
    if (pasta.empty()) {
        TArquivosConfNFe& arquivos = Configuracoes().Arquivos();
        // The configured folder may depend on a date: that of emission, or today's when
        // EmissaoPathNFe is off.
        const TDateTime data = arquivos.EmissaoPathNFe ? FNFe->Ide.dEmi : Now();
        pasta = arquivos.GetPathNFe(data, FNFe->Emit.CNPJCPF, FNFe->Emit.IE, FNFe->Ide.modelo);
    }
    return WithTrailingBackslash(pasta) + NomeArquivo;
}

bool NotaFiscal::GravarXML(const std::string& NomeArquivo, const std::string& PathArquivo) {
    // Generated before the name is worked out, since the name may come from a key that the writer
    // fills in.
    if (FXMLOriginal.empty()) GerarXML();
    FNomeArq = CalcularNomeArquivoCompleto(NomeArquivo, PathArquivo);
    return Componente().Gravar(FNomeArq, FXMLOriginal);
}

bool NotaFiscal::GravarTXT(const std::string& NomeArquivo, const std::string& PathArquivo) {
    // The name is set before generating so that GerarTXT can correct it when the key changes; the
    // TXT is then saved under the corrected name with its extension replaced.
    FNomeArq = CalcularNomeArquivoCompleto(NomeArquivo, PathArquivo);
    const std::string txt = GerarTXT();
    GravarTextoSubstituindo(ChangeFileExt(FNomeArq, ".txt"), txt);
    return true;
}

bool NotaFiscal::GravarStream(TStream& AStream) {
    if (FXMLOriginal.empty()) GerarXML();
    // Whatever the caller's stream held is discarded, so it ends up with this invoice alone.
    AStream.SetSize(0);
    AStream.SetPosition(0);
    AStream.WriteString(FXMLOriginal);
    return true;
}

// ---- E-mail and printing ----------------------------------------------------------------------------------

void NotaFiscal::EnviarEmail(const std::string& sPara, const std::string& sAssunto, const TStringList* sMensagem,
                             bool EnviaPDF, const TStringList* sCC, const TStringList* Anexos,
                             const TStringList* sReplyTo) {
    TVrelNFe& componente = Componente();
    if (!componente.MAIL()) throw EVrelNFeException("Componente VrelMail não associado");

    TStringList anexos;
    // Works on a copy, so the PDF files added below do not appear in the caller's list.
    if (Anexos) anexos.Assign(*Anexos);
    TMemoryStream xml;
    GravarStream(xml);

    if (EnviaPDF && componente.DANFE()) {
        TVrelDFeDANFeReport& danfe = *componente.DANFE();
        danfe.ImprimirDANFEPDF(FNFe.get());
        TStringList arquivos;
        // The report gives its files as text with one path per line; blank lines are not
        // attachments.
        arquivos.SetText(danfe.ArquivoPDF());
        for (int i = 0; i < arquivos.Count(); ++i)
            if (!Trim(arquivos[i]).empty()) anexos.Add(arquivos[i]);
    }

    componente.EnviarEmail(sPara, sAssunto, sMensagem, sCC, &anexos, &xml, NumID() + "-nfe.xml", sReplyTo, nullptr);
}

namespace {

TVrelDFeDANFeReport& DANFEDaNota(TVrelNFe& componente) {
    if (!componente.DANFE())
        throw EVrelNFeException("Componente DA" + componente.GetNomeModeloDFe() + " não associado.");
    return *componente.DANFE();
}

}  // namespace

void NotaFiscal::Imprimir() { DANFEDaNota(Componente()).ImprimirDANFE(FNFe.get()); }

void NotaFiscal::ImprimirPDF() { DANFEDaNota(Componente()).ImprimirDANFEPDF(FNFe.get()); }

bool NotaFiscal::ImprimirPDF(TStream& AStream) {
    TVrelDFeDANFeReport& danfe = DANFEDaNota(Componente());
    // Emptied first, so a longer earlier content cannot remain behind the new PDF.
    AStream.SetSize(0);
    danfe.ImprimirDANFEPDF(AStream, FNFe.get());
    return true;
}

// ---- Key and status ------------------------------------------------------------------------------------------

bool NotaFiscal::ConferirChaveAcesso() const {
    // Rebuilds the first 43 digits of the key from the invoice's fields and compares them piece by
    // piece. Copy counts from 1: the state takes positions 1 and 2, year and month 3 to 6, and so
    // on up to the numeric code at 36 to 43.
    const std::string chave = NumID();
    const TIde& ide = FNFe->Ide;
    int ano = 0, mes = 0, dia = 0;
    DecodeDate(ide.dEmi, ano, mes, dia);
    std::string cnpj = DigitsOnly(FNFe->Emit.CNPJCPF);
    // The key has 14 places for the emitter, so an 11-digit CPF is preceded by three zeros.
    if (cnpj.size() < 14) cnpj.insert(0, 14 - cnpj.size(), '0');
    // A numeric code read as 0 is kept as a negative marker by the reader.
    const std::string partes[][2] = {
        {Copy(chave, 1, 2), ComZeros(ide.cUF, 2)},
        {Copy(chave, 3, 2), ComZeros(ano % 100, 2)},
        {Copy(chave, 5, 2), ComZeros(mes, 2)},
        {Copy(chave, 7, 14), cnpj},
        {Copy(chave, 21, 2), ComZeros(ide.modelo, 2)},
        {Copy(chave, 23, 3), ComZeros(ide.serie, 3)},
        {Copy(chave, 26, 9), ComZeros(ide.nNF, 9)},
        {Copy(chave, 35, 1), TipoEmissaoToCode(ide.tpEmis)},
        {Copy(chave, 36, 8), ComZeros(ide.cNF, 8)},
    };
    for (const auto& parte : partes)
        if (parte[0] != parte[1]) return false;
    return true;
}

int NotaFiscal::cStat() const { return FNFe->procNFe.cStat; }
std::string NotaFiscal::Msg() const { return FNFe->procNFe.xMotivo; }
// The ID attribute is "NFe" followed by the key; only the digits are used for file names and for
// matching protocols to invoices.
std::string NotaFiscal::NumID() const { return DigitsOnly(FNFe->infNFe.ID); }
// This and the two tests below depend on the status in procNFe, which the send and receipt
// services fill from the authority's protocol.
bool NotaFiscal::Confirmada() const { return TVrelNFe::CstatConfirmada(cStat()); }
bool NotaFiscal::Processada() const { return TVrelNFe::CstatProcessado(cStat()); }
bool NotaFiscal::Cancelada() const { return TVrelNFe::CstatCancelada(cStat()); }

}  // namespace vrel
