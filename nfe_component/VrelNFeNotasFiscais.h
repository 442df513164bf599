// The invoice collection of the NF-e component and its items. An invoice
// (NotaFiscal) owns its model with writer and reader, keeps its XML texts,
// file name and messages, and is generated, signed, validated, saved, mailed
// and printed through the component. The collection loads invoices from
// files, streams and texts (several documents per text) and runs the
// per-invoice operations over all of them in order.
#pragma once

#include <memory>
#include <string>

#include "dfe_core/ssl/VrelDFeSSL.h"
#include "foundation/VrelBase.h"
#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeR.h"
#include "nfe_model/vogNFeW.h"
#include "platform/Streams.h"
#include "platform/StringList.h"

namespace vrel {

class TVrelNFe;
class TConfiguracoesNFe;
class TNotasFiscais;
class TVrelDFeDANFeReport;

// Empty when the certificate that signed is the issuer's: the same CNPJ root
// (first eight digits: a branch signs with its head office's certificate) or,
// for an issuer that is a person, the same CPF. Otherwise why not, naming
// both: "o certificado que assinou (CNPJ/CPF "<signer's>", <subject>) não é
// do emitente (CNPJ/CPF "<issuer's>")". A certificate that carries no CNPJ or
// CPF is no issuer's.
std::string AssinanteNaoEmitente(const std::string& emitenteCNPJCPF, const TDadosCertificado& assinante);

class NotaFiscal {
public:
    // A new invoice of the collection's component, with the configured
    // model, version, environment and emission form.
    explicit NotaFiscal(TNotasFiscais& Collection);
    ~NotaFiscal();
    NotaFiscal(const NotaFiscal&) = delete;
    NotaFiscal& operator=(const NotaFiscal&) = delete;

    TNFe& NFe() const { return *FNFe; }

    // Reads the text into the model. The text must be a well-formed NFe,
    // nfeProc or procNFe document; otherwise EVrelNFeException is raised and
    // neither the model nor the stored texts change.
    bool LerXML(const std::string& AXML);
    std::string GerarXML();
    std::string GerarTXT();
    void Assinar();
    void Validar();
    // Checks the signature of the NFe element; False with ErroValidacao.
    bool VerificarAssinatura();
    // Who signed, as VerificarAssinatura last accepted it (empty otherwise).
    const TDadosCertificado& DadosAssinante() const { return FDadosAssinante; }
    // The signature verifies and its certificate is the issuer's
    // (AssinanteNaoEmitente). False with ErroValidacao.
    bool VerificarEmitenteAssinante();
    bool ValidarRegrasdeNegocios();
    bool LerArqIni(const std::string& AIniString);
    std::string GerarNFeIni();

    std::string CalcularNomeArquivoCompleto(std::string NomeArquivo = "", std::string PathArquivo = "");
    bool GravarXML(const std::string& NomeArquivo = "", const std::string& PathArquivo = "");
    bool GravarTXT(const std::string& NomeArquivo = "", const std::string& PathArquivo = "");
    bool GravarStream(TStream& AStream);

    void EnviarEmail(const std::string& sPara, const std::string& sAssunto, const TStringList* sMensagem = nullptr,
                     bool EnviaPDF = true, const TStringList* sCC = nullptr, const TStringList* Anexos = nullptr,
                     const TStringList* sReplyTo = nullptr);

    void Imprimir();
    void ImprimirPDF();
    bool ImprimirPDF(TStream& AStream);

    bool ConferirChaveAcesso() const;

    // ---- Texts and status --------------------------------------------------------------
    const std::string& NomeArq() const { return FNomeArq; }
    void SetNomeArq(const std::string& value) { FNomeArq = value; }
    const std::string& XML() const { return FXMLOriginal; }
    void SetXML(const std::string& AValue) { LerXML(AValue); }
    const std::string& XMLOriginal() const { return FXMLOriginal; }
    // Stored with a UTF-8 declaration (a text that declares another encoding
    // is decoded once); XMLAssinado follows it when the text is signed.
    void SetXMLOriginal(const std::string& AValue);
    // Signs the invoice first when no signed text is held.
    const std::string& XMLAssinado();
    void SetXMLAssinado(const std::string& AValue) { FXMLAssinado = AValue; }
    bool Confirmada() const;
    bool Processada() const;
    bool Cancelada() const;
    int cStat() const;
    std::string Msg() const;
    std::string NumID() const;
    const std::string& Alertas() const { return FAlertas; }
    const std::string& ErroValidacao() const { return FErroValidacao; }
    const std::string& ErroValidacaoCompleto() const { return FErroValidacaoCompleto; }
    const std::string& ErroRegrasdeNegocios() const { return FErroRegrasdeNegocios; }

private:
    TVrelNFe& Componente() const;
    TConfiguracoesNFe& Configuracoes() const;
    // LerXML of a document the collection cut out of its working text
    // (utf8Valido: the text is known to be valid UTF-8).
    bool LerTexto(std::string AXML, bool utf8Valido);
    friend class TNotasFiscais;
    // Keeps a text that already declares UTF-8 as XMLOriginal (and
    // XMLAssinado when it is signed).
    void GuardarXMLOriginal(std::string utf8);
    // The writer's options from the configuration.
    void PrepararGerador(bool gerarTXT);

    TNotasFiscais& FCollection;
    std::unique_ptr<TNFe> FNFe;
    std::unique_ptr<TNFeW> FNFeW;
    std::unique_ptr<TNFeR> FNFeR;
    std::string FXMLAssinado;
    std::string FXMLOriginal;
    std::string FAlertas;
    std::string FErroValidacao;
    std::string FErroValidacaoCompleto;
    std::string FErroRegrasdeNegocios;
    std::string FNomeArq;
    TDadosCertificado FDadosAssinante;
};

// The text a load splits into documents: UTF-8 without its declaration, and
// whether it is known to be valid UTF-8 (decoded or checked on the way).
struct TTextoDeTrabalho {
    std::string texto;
    bool utf8Valido = false;
};

class TNotasFiscais {
public:
    explicit TNotasFiscais(TVrelNFe& AOwner);
    TNotasFiscais(const TNotasFiscais&) = delete;
    TNotasFiscais& operator=(const TNotasFiscais&) = delete;

    TVrelNFe& VrelNFe() const { return FVrelNFe; }

    NotaFiscal* Add();
    NotaFiscal* Insert(int Index);
    // EListError outside 0..Count-1.
    NotaFiscal* Items(int Index) const { return FItems.Items(Index); }
    int Count() const { return FItems.Count(); }
    void Clear() { FItems.Clear(); }
    void Delete(int Index) { FItems.Delete(Index); }

    void GerarNFe();
    void Assinar();
    void Validar();
    bool VerificarAssinatura(std::string& Erros);
    // Every invoice's signature verifies and was made with its issuer's
    // certificate; the failures' ErroValidacao in Erros, one per line.
    bool VerificarEmitenteAssinante(std::string& Erros);
    bool ValidarRegrasdeNegocios(std::string& Erros);

    // Every document of the text (or file, or stream) becomes an invoice.
    // True when this call added at least one. A document that is not a
    // well-formed invoice raises EVrelNFeException, and nothing of this
    // call stays in the collection. A text that holds no invoice at all
    // (another document, no XML) adds nothing and returns False, with the
    // reason in ErroCarga. A text with a UTF-16 byte-order mark is decoded.
    bool LoadFromFile(const std::string& CaminhoArquivo, bool AGerarNFe = true);
    bool LoadFromStream(TStream& AStream, bool AGerarNFe = true);
    bool LoadFromString(const std::string& AXMLString, bool AGerarNFe = true);
    bool LoadFromIni(const std::string& AIniString);
    // Why the last load from a file, stream or text added nothing ("" after
    // one that added invoices): the source and the parser's complaint or the
    // root element found.
    const std::string& ErroCarga() const { return FErroCarga; }
    std::string GerarIni();

    bool GravarXML(const std::string& APathNomeArquivo = "");
    bool GravarTXT(const std::string& APathNomeArquivo = "");

    void Imprimir();
    void ImprimirCancelado();
    void ImprimirResumido();
    void ImprimirPDF();
    void ImprimirPDF(TStream& AStream);
    void ImprimirResumidoPDF();
    void ImprimirResumidoPDF(TStream& AStream);

private:
    // Loads the documents of a text that is already UTF-8 without a
    // declaration; names the source in errors.
    bool CarregarDocumentos(TTextoDeTrabalho trabalho, bool AGerarNFe, const std::string& origem);
    TVrelDFeDANFeReport& DANFEAssociado() const;
    // Runs the check on every invoice, collecting the failures' messages.
    bool VerificarCada(std::string& Erros, bool (NotaFiscal::*verificar)());

    TVrelNFe& FVrelNFe;
    TVrelObjectList<NotaFiscal> FItems;
    std::string FErroCarga;
};

// Where one document of a text holding several ends: the first "</NFe>",
// or the processed envelope's end tag ("</nfeProc>", else "</procNFe>")
// when it belongs to that document (no "<NFe" between the first "</NFe>"
// and that end tag). Positions are offsets into texto from inicio; the
// result is the offset just past the document, or npos without "</NFe>".
std::size_t FimDoDocumentoNFe(std::string_view texto, std::size_t inicio = 0);

// Writes the bytes to a temporary name beside the file and renames it over
// the file, so a reader never sees half a text (folders created as needed).
void GravarTextoSubstituindo(const std::string& nome, const std::string& bytes);

}  // namespace vrel
