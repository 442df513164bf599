// The invoice collection: adding, loading (one text split into its
// documents), the per-invoice operations over all invoices, saving and
// printing through the linked DANFE printer.
#include "nfe_component/VrelNFeNotasFiscais.h"

#include <cstdio>

#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "foundation/XmlMarkup.h"
#include "nfe_component/VrelDFeDANFeReport.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_model/VrelDFeException.h"
#include "nfe_model/VrelDFeXmlCheck.h"
#include "platform/FileSystem.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace vrel {

namespace {

constexpr std::string_view kFimNFe = "</NFe>";

bool EhBrancoOuControle(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::size_t PularBrancos(std::string_view texto, std::size_t pos) {
    while (pos < texto.size() && EhBrancoOuControle(texto[pos])) ++pos;
    return pos;
}

// Whether the text opens with an XML declaration (after a UTF-8 byte-order
// mark and blanks).
bool TemDeclaracao(std::string_view texto) {
    std::size_t pos = texto.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    pos = PularBrancos(texto, pos);
    return texto.substr(pos, 5) == "<?xml";
}

// Whether the bytes open with a UTF-16 byte-order mark.
bool EhUtf16(std::string_view bytes) {
    return bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF";
}

// A UTF-16 text (with its byte-order mark) as UTF-8 under a UTF-8
// declaration in place of its own.
std::string SemUtf16(std::string_view bytes) {
    const std::string texto = DecodeTextFileBytes(bytes);
    return std::string(kUtf8XmlDeclaration) + (TemDeclaracao(texto) ? StripXmlDeclaration(texto, false) : texto);
}

// The working text of a load: UTF-8 without its declaration.
TTextoDeTrabalho TextoDeTrabalho(std::string bytes) {
    if (EhUtf16(bytes)) bytes = SemUtf16(bytes);
    // A UTF-8 byte-order mark is no part of the text: it becomes blanks,
    // which open no document (kept before a declaration, it made the first
    // document unreadable).
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.replace(0, 3, 3, ' ');
    if (DeclaresUtf8(bytes)) {
        // The usual text, valid UTF-8 as declared: only its declaration (the
        // first "<?" ... "?>") goes, overwritten with blanks in place (the
        // documents are cut after the blanks that open the text; nothing
        // after the declaration moves, and no line changes its number).
        if (IsValidUtf8(bytes)) {
            const std::size_t inicio = bytes.find("<?");
            const std::size_t fim = inicio == std::string::npos ? inicio : bytes.find("?>", inicio + 2);
            if (fim != std::string::npos) bytes.replace(inicio, fim + 2 - inicio, fim + 2 - inicio, ' ');
            return {std::move(bytes), true};
        }
        return {DecodeUtf8XmlText(bytes), true};
    }
    if (TemDeclaracao(bytes)) return {StripXmlDeclaration(EnsureUtf8XmlDeclared(bytes), false), true};
    return {std::move(bytes), false};
}

// The document [inicio, fim) of the working text. A valid UTF-8 document
// that opens with its root element gets the UTF-8 declaration that
// NotaFiscal::LerTexto would put before it, in the same copy.
std::string DocumentoDeclarado(const std::string& texto, std::size_t inicio, std::size_t fim, bool utf8Valido) {
    const std::string_view documento = std::string_view(texto).substr(inicio, fim - inicio);
    if (!utf8Valido || documento.size() < 2 || documento[0] != '<' || documento[1] == '?') return std::string(documento);
    std::string declarado;
    declarado.reserve(kUtf8XmlDeclaration.size() + documento.size());
    declarado.append(kUtf8XmlDeclaration).append(documento);
    return declarado;
}

// Why a text holds no invoice: the parser's complaint, or its root.
std::string MotivoSemNFe(const std::string& texto) {
    try {
        const std::string raiz = WellFormedXmlRoot(texto);
        return "o documento não é uma NF-e: o elemento raiz é <" + raiz +
               ">, esperado <NFe>, <nfeProc> ou <procNFe>";
    } catch (const std::exception& e) {
        return std::string("o documento não é uma NF-e: ") + e.what();
    }
}


}  // namespace

void GravarTextoSubstituindo(const std::string& nome, const std::string& bytes) {
    const std::string temporario = nome + ".tmp";
    WriteFileText(temporario, bytes, true);
    if (std::rename(temporario.c_str(), nome.c_str()) != 0) {
        std::remove(temporario.c_str());
        throw EFCreateError("Cannot create file \"" + nome + "\"");
    }
}

std::size_t FimDoDocumentoNFe(std::string_view texto, std::size_t inicio) {
    const std::size_t fimNFe = texto.find(kFimNFe, inicio);
    if (fimNFe == std::string_view::npos) return std::string_view::npos;
    const std::size_t depois = fimNFe + kFimNFe.size();
    // An envelope's end tag belongs to this document only when no other NFe
    // starts before it; the searches stop at the next NFe.
    const std::size_t proximaNFe = texto.find("<NFe", depois);
    const std::string_view trecho =
        texto.substr(depois, proximaNFe == std::string_view::npos ? std::string_view::npos : proximaNFe - depois);
    for (std::string_view fimEnvelope : {std::string_view("</nfeProc>"), std::string_view("</procNFe>")}) {
        const std::size_t p = trecho.find(fimEnvelope);
        if (p != std::string_view::npos) return depois + p + fimEnvelope.size();
    }
    return depois;
}

TNotasFiscais::TNotasFiscais(TVrelNFe& AOwner) : FVrelNFe(AOwner) {}

NotaFiscal* TNotasFiscais::Add() {
    FItems.Add(std::make_unique<NotaFiscal>(*this));
    return FItems.Last();
}

NotaFiscal* TNotasFiscais::Insert(int Index) {
    FItems.Insert(Index, std::make_unique<NotaFiscal>(*this));
    return FItems.Items(Index);
}

// ---- Operations over all invoices ---------------------------------------------------------

void TNotasFiscais::GerarNFe() {
    for (int i = 0; i < Count(); ++i) Items(i)->GerarXML();
}

void TNotasFiscais::Assinar() {
    for (int i = 0; i < Count(); ++i) Items(i)->Assinar();
}

void TNotasFiscais::Validar() {
    for (int i = 0; i < Count(); ++i) Items(i)->Validar();
}

bool TNotasFiscais::VerificarAssinatura(std::string& Erros) {
    return VerificarCada(Erros, &NotaFiscal::VerificarAssinatura);
}

bool TNotasFiscais::VerificarEmitenteAssinante(std::string& Erros) {
    return VerificarCada(Erros, &NotaFiscal::VerificarEmitenteAssinante);
}

bool TNotasFiscais::VerificarCada(std::string& Erros, bool (NotaFiscal::*verificar)()) {
    Erros.clear();
    if (Count() == 0) {
        Erros = "Nenhuma " + FVrelNFe.GetNomeModeloDFe() + " carregada";
        return false;
    }
    bool todas = true;
    for (int i = 0; i < Count(); ++i) {
        if (!(Items(i)->*verificar)()) {
            todas = false;
            Erros += Items(i)->ErroValidacao() + "\r\n";
        }
    }
    return todas;
}

bool TNotasFiscais::ValidarRegrasdeNegocios(std::string& Erros) {
    Erros.clear();
    bool todas = true;
    for (int i = 0; i < Count(); ++i) {
        if (!Items(i)->ValidarRegrasdeNegocios()) {
            todas = false;
            const std::string linha = Items(i)->ErroRegrasdeNegocios() + "\r\n";
            if (Erros.find(linha) == std::string::npos) Erros += linha;
        }
    }
    return todas;
}

// ---- Loading ---------------------------------------------------------------------------------

bool TNotasFiscais::CarregarDocumentos(TTextoDeTrabalho trabalho, bool AGerarNFe, const std::string& origem) {
    std::string& texto = trabalho.texto;
    FErroCarga.clear();
    // Every document is read before any joins the collection, so a text
    // with one bad document leaves the collection as it was.
    std::vector<std::unique_ptr<NotaFiscal>> novas;
    // The ends of the documents are searched where comments, processing
    // instructions and CDATA sections are blanked out (an end tag inside one
    // ends nothing); the documents are cut from the text as it is.
    const std::string mascara = XmlHoldsMarkup(texto) ? XmlMarkupBlanked(texto) : std::string();
    const std::string_view busca = mascara.empty() ? std::string_view(texto) : std::string_view(mascara);
    std::size_t pos = PularBrancos(busca, 0);
    while (pos < texto.size()) {
        const std::size_t fim = FimDoDocumentoNFe(busca, pos);
        if (fim == std::string::npos) break;
        const std::size_t inicio = pos;
        pos = PularBrancos(busca, fim);
        auto nota = std::make_unique<NotaFiscal>(*this);
        try {
            // A text that is one document (the usual file) becomes that
            // invoice's own text without a copy; the others are copied out.
            if (inicio == 0 && fim == texto.size() && mascara.empty())
                nota->LerTexto(std::move(texto), trabalho.utf8Valido);
            else
                nota->LerTexto(DocumentoDeclarado(texto, inicio, fim, trabalho.utf8Valido), trabalho.utf8Valido);
            if (AGerarNFe) nota->GerarXML();
        } catch (const std::exception& e) {
            throw EVrelNFeException(origem + ", documento " + std::to_string(novas.size() + 1) +
                                    ": " + e.what());
        }
        novas.push_back(std::move(nota));
    }
    if (novas.empty()) {
        FErroCarga = origem + ": " + MotivoSemNFe(texto);
        return false;
    }
    for (auto& nota : novas) FItems.Add(std::move(nota));
    return true;
}

bool TNotasFiscais::LoadFromString(const std::string& AXMLString, bool AGerarNFe) {
    return CarregarDocumentos(TextoDeTrabalho(AXMLString), AGerarNFe, "Texto XML");
}

bool TNotasFiscais::LoadFromStream(TStream& AStream, bool AGerarNFe) {
    AStream.SetPosition(0);
    std::string bytes = AStream.ReadString(AStream.Size());
    return CarregarDocumentos(TextoDeTrabalho(std::move(bytes)), AGerarNFe, "Stream XML");
}

bool TNotasFiscais::LoadFromFile(const std::string& CaminhoArquivo, bool AGerarNFe) {
    // The file's bytes become the working text.
    std::string bytes = LoadFileBytes(CaminhoArquivo);
    if (EhUtf16(bytes)) bytes = SemUtf16(bytes);
    // A file without a declaration is read as UTF-8.
    if (!TemDeclaracao(bytes)) {
        if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
        bytes.insert(0, kUtf8XmlDeclaration);
    }
    const int antes = Count();
    if (!CarregarDocumentos(TextoDeTrabalho(std::move(bytes)), AGerarNFe, "Arquivo \"" + CaminhoArquivo + "\"")) return false;
    for (int i = antes; i < Count(); ++i) Items(i)->SetNomeArq(CaminhoArquivo);
    return true;
}

bool TNotasFiscais::LoadFromIni(const std::string& AIniString) {
    NotaFiscal* nota = Add();
    try {
        nota->LerArqIni(AIniString);
    } catch (...) {
        FItems.Remove(nota);
        throw;
    }
    return Count() > 0;
}

std::string TNotasFiscais::GerarIni() { return Count() == 0 ? std::string() : Items(0)->GerarNFeIni(); }

// ---- Saving ------------------------------------------------------------------------------------

bool TNotasFiscais::GravarXML(const std::string& APathNomeArquivo) {
    const std::string nome = ExtractFileName(APathNomeArquivo);
    const std::string pasta = ExtractFilePath(APathNomeArquivo);
    bool ok = true;
    for (int i = 0; i < Count() && ok; ++i) ok = Items(i)->GravarXML(nome, pasta);
    return ok;
}

bool TNotasFiscais::GravarTXT(const std::string& APathNomeArquivo) {
    TStringList linhas;
    for (int i = 0; i < Count(); ++i) linhas.Add(Items(i)->GerarTXT());
    if (linhas.Count() == 0) return false;
    linhas.Insert(0, "NOTA FISCAL|" + std::to_string(Count()));
    for (int i = linhas.Count() - 1; i >= 0; --i)
        if (linhas[i].empty()) linhas.Delete(i);
    const std::string nome = APathNomeArquivo.empty()
                                 ? WithTrailingBackslash(FVrelNFe.Configuracoes().Arquivos().PathSalvar()) + "NFe.TXT"
                                 : APathNomeArquivo;
    GravarTextoSubstituindo(nome, linhas.Text());
    return true;
}

// ---- Printing -----------------------------------------------------------------------------------

TVrelDFeDANFeReport& TNotasFiscais::DANFEAssociado() const {
    if (!FVrelNFe.DANFE()) throw EVrelNFeException("Componente DANFE não associado.");
    return *FVrelNFe.DANFE();
}

void TNotasFiscais::Imprimir() { DANFEAssociado().ImprimirDANFE(nullptr); }
void TNotasFiscais::ImprimirCancelado() { DANFEAssociado().ImprimirDANFECancelado(nullptr); }
void TNotasFiscais::ImprimirResumido() { DANFEAssociado().ImprimirDANFEResumido(nullptr); }
void TNotasFiscais::ImprimirPDF() { DANFEAssociado().ImprimirDANFEPDF(nullptr); }
void TNotasFiscais::ImprimirPDF(TStream& AStream) { DANFEAssociado().ImprimirDANFEPDF(AStream, nullptr); }
void TNotasFiscais::ImprimirResumidoPDF() { DANFEAssociado().ImprimirDANFEResumidoPDF(nullptr); }
void TNotasFiscais::ImprimirResumidoPDF(TStream& AStream) {
    DANFEAssociado().ImprimirDANFEResumidoPDF(AStream, nullptr);
}

}  // namespace vrel
