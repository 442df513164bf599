// Cryptography facade of a fiscal component and the three back-end families
// it forwards to: certificates and hashing (TDFeSSLCryptClass), one HTTP
// request at a time (TDFeSSLHttpClass) and XML signature and schema
// validation (TDFeSSLXmlSignClass). Each base class is also the do-nothing
// back-end of its family: its operations raise a refusal naming the
// operation and the concrete class (ClassName()).
//
// Deriving a back-end:
//  - override ClassName() with the back-end's class name (used in messages);
//  - construct with the facade (TDFeSSL&), which outlives the back-end;
//  - an HTTP back-end also overrides NovaInstancia, so that a send thread can
//    make a second object of the same class for its own copy of the facade.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Quibblock.h"  // TSSLType
#include "foundation/VrelBase.h"
#include "nfe_model/VrelDFeConfig.h"  // TSSLDgst
#include "platform/DateTime.h"
#include "platform/Mutex.h"
#include "platform/Streams.h"
#include "platform/StringList.h"

namespace vrel {

// Preset of all three families, applied by the configuration.
enum TSSLLib : std::uint8_t { libNone, libOpenSSL, libCapicom, libCapicomTarnelSoap, libWinCrypt, libCustom };
enum TSSLCryptLib : std::uint8_t { cryNone, cryOpenSSL, cryCapicom, cryWinCrypt };
enum TSSLHttpLib : std::uint8_t { httpNone, httpWinINet, httpWinHttp, httpOpenSSL, httpIndy };
enum TSSLXmlSignLib : std::uint8_t { xsNone, xsXmlSec, xsMsXml, xsMsXmlCapicom, xsLibXml2 };
// tpcA1: key in a file; tpcA3: key on a token or smart card.
enum TSSLTipoCertificado : std::uint8_t { tpcDesconhecido, tpcA1, tpcA3 };
enum TSSLHashOutput : std::uint8_t { outHexa, outBase64, outBinary };
enum TSSLStoreLocation : std::uint8_t { slMemory, slLocalMachine, slCurrentUser, slActiveDirectory, slSmartCard };

class TDFeSSL;
class TCertContext;

// Host hook that may sign a document itself: when it changes ConteudoXML,
// the changed text is the signed result and the back-end is not called.
using TDFeSSLAntesDeAssinar =
    std::function<void(std::string& ConteudoXML, const std::string& docElement, const std::string& infElement,
                       const std::string& SignatureNode, const std::string& SelectionNamespaces,
                       const std::string& IdSignature)>;

// ---- Certificate data -----------------------------------------------------------

class TDadosCertificado {
public:
    TDadosCertificado() = default;
    virtual ~TDadosCertificado() = default;

    // Empties every field (dates 0, Tipo tpcDesconhecido).
    void Clear();

    // Derivations used by the subject and issuer writers.
    static std::string GetCNPJFromSubjectName(const std::string& SubjectName);
    static std::string GetRazaoSocialFromSubjectName(const std::string& SubjectName);
    static std::string GetCertificadoraFromIssuerName(const std::string& IssuerName);

    const std::string& ThumbPrint() const { return FThumbPrint; }
    void SetThumbPrint(std::string v) { FThumbPrint = std::move(v); }
    const std::string& Certificadora() const { return FCertificadora; }
    void SetCertificadora(std::string v) { FCertificadora = std::move(v); }
    const std::string& CNPJ() const { return FCNPJ; }
    void SetCNPJ(std::string v) { FCNPJ = std::move(v); }
    TDateTime DataVenc() const { return FDataVenc; }
    void SetDataVenc(TDateTime v) { FDataVenc = v; }
    TDateTime DataInicioValidade() const { return FDataInicioValidade; }
    void SetDataInicioValidade(TDateTime v) { FDataInicioValidade = v; }
    // Writing an unchanged text does nothing; otherwise derives Certificadora.
    const std::string& IssuerName() const { return FIssuerName; }
    void SetIssuerName(const std::string& v);
    const std::string& NumeroSerie() const { return FNumeroSerie; }
    void SetNumeroSerie(std::string v) { FNumeroSerie = std::move(v); }
    const std::string& RazaoSocial() const { return FRazaoSocial; }
    void SetRazaoSocial(std::string v) { FRazaoSocial = std::move(v); }
    // Writing an unchanged text does nothing; otherwise derives RazaoSocial and CNPJ.
    const std::string& SubjectName() const { return FSubjectName; }
    void SetSubjectName(const std::string& v);
    TSSLTipoCertificado Tipo() const { return FTipo; }
    void SetTipo(TSSLTipoCertificado v) { FTipo = v; }
    const std::string& DERBase64() const { return FDERBase64; }
    void SetDERBase64(std::string v) { FDERBase64 = std::move(v); }

private:
    std::string FThumbPrint, FCertificadora, FCNPJ, FIssuerName, FNumeroSerie, FRazaoSocial, FSubjectName,
        FDERBase64;
    TDateTime FDataVenc = 0, FDataInicioValidade = 0;
    TSSLTipoCertificado FTipo = tpcDesconhecido;
};

// Owning list of certificate records: New() creates an empty record, adds it
// and returns it; Add(std::unique_ptr) returns the index.
class TListaCertificados : public TVrelObjectList<TDadosCertificado> {};

// ---- Certificates and hashing -----------------------------------------------------

class TDFeSSLCryptClass {
public:
    explicit TDFeSSLCryptClass(TDFeSSL& ADFeSSL);
    virtual ~TDFeSSLCryptClass();
    TDFeSSLCryptClass(const TDFeSSLCryptClass&) = delete;
    TDFeSSLCryptClass& operator=(const TDFeSSLCryptClass&) = delete;

    // The back-end's class name, used in the refusal messages.
    virtual std::string ClassName() const { return "TDFeSSLCryptClass"; }

    // The loaded certificate as the one context type every HTTP back-end
    // presents: the certificate, its private key (a token key opened with
    // the PIN, never exported) and its chain; nil here and when nothing is
    // loaded. Owned by the back-end, valid until the certificate is unloaded.
    virtual const TCertContext* GetCertContextWinApi();
    // The same context, shared with a user that may outlive the next unload
    // (the send thread presents the facade's certificate without loading
    // one of its own); nil here and when nothing is loaded.
    virtual std::shared_ptr<const TCertContext> CertContextCompartilhado();
    // The facade's DadosPFX.
    virtual std::string GetCertPFXData();
    // Reads the PFX file named by the facade's ArquivoPFX into its DadosPFX and loads it.
    virtual void CarregarCertificadoDeArquivoPFX();
    // Downloads the PFX at the facade's URLPFX, or reuses its cache file ArquivoPFX.
    virtual void CarregarCertificadoDeURLPFX();
    // Loads the facade's DadosPFX with its Senha. Refused here.
    virtual void CarregarCertificadoDeDadosPFX();
    // Loads the store certificate of the facade's NumeroSerie. Refused here.
    virtual void CarregarCertificadoDeNumeroSerie();
    // After-load step: fills DadosCertificado from the loaded certificate.
    virtual void LerInformacoesCertificado();
    // Clears the data record and the list.
    virtual void Clear();
    virtual std::string Versao();
    // Raw digest of the whole stream from position 0, or with Assina its
    // PKCS#1 v1.5 signature made with the private key. Refused here.
    virtual std::string CalcHash(TStream& AStream, TSSLDgst Digest, bool Assina);
    // Without Assinado: Hash equals the raw digest. With it: Hash is a
    // signature verified with the public key. Refused here.
    virtual bool ValidarHash(TStream& AStream, TSSLDgst Digest, const std::string& Hash, bool Assinado);
    // Releases every handle, then Clear and not loaded; the facade's HTTP
    // back-end stops presenting the certificate.
    virtual void DescarregarCertificado();
    // Shows a picker; returns the chosen serial number. Refused here.
    virtual std::string SelecionarCertificado();
    // Fills ListaCertificados from the store. Refused here.
    virtual void LerCertificadosStore();
    // Loads a public certificate from base64 DER. Refused here.
    virtual bool CarregarCertificadoPublico(const std::string& DadosX509Base64);
    // The loaded certificate cannot be used as it is and must be loaded
    // anew: its token no longer answers the module session it was loaded
    // through (pulled out and put back). False here.
    virtual bool CertificadoPerdido() const;
    // Asked after a send failed: whether the loaded certificate's token no
    // longer answers (pulled out, reset), tried with a signature of its key
    // (its session is then marked lost). False here, and for a key that is
    // not on a token.
    virtual bool TokenDeixouDeResponder();

    // Unloads, then loads from the first non-empty source of the facade:
    // URLPFX, DadosPFX, ArquivoPFX, NumeroSerie.
    void CarregarCertificado();
    // Loads when nothing is loaded, or the loaded certificate was lost.
    void CarregarCertificadoSeNecessario();
    // Loads when the data record's NumeroSerie is empty.
    void GarantirDadosCertificado();

    bool CertificadoLido() const { return FpCertificadoLido; }
    const TCertContext* CertContextWinApi() { return GetCertContextWinApi(); }
    std::string CertPFXData() { return GetCertPFXData(); }
    std::string CertNumeroSerie();
    std::string CertIssuerName();
    std::string CertCertificadora();
    TDateTime CertDataVenc();
    std::string CertSubjectName();
    std::string CertRazaoSocial();
    std::string CertCNPJ();
    TSSLTipoCertificado CertTipo();

    TDadosCertificado& DadosCertificado() { return *FpDadosCertificado; }
    TListaCertificados& ListaCertificados() { return *FpListaCertificados; }
    TDFeSSL& DFeSSL() const { return FpDFeSSL; }

protected:
    // The refusal "\"<operation>\" não suportado em: " + ClassName().
    [[noreturn]] void NaoSuportado(const std::string& operacao) const;
    // What the PFX bytes being loaded are called in a refusal: the file
    // being read, the facade's ArquivoPFX, or "DadosPFX".
    std::string OrigemPFX() const;

    TDFeSSL& FpDFeSSL;
    std::unique_ptr<TDadosCertificado> FpDadosCertificado;
    std::unique_ptr<TListaCertificados> FpListaCertificados;
    bool FpCertificadoLido = false;

private:
    // The PFX file whose bytes CarregarCertificadoDeArquivoPFX is loading.
    std::string FArquivoPFXEmCarga;
};

// ---- HTTP ---------------------------------------------------------------------------

// The HTTP line of a transfer's error text: "Erro HTTP: <status>", or, when
// no status came back (status 0: a refused connection, a time-out, a
// connection closed before the answer), "Erro HTTP: sem resposta do
// servidor" rather than a status nobody sent.
std::string LinhaErroHTTP(int AHTTPResultCode);
// The text of a send that a card stopped (its PIN not taken), before any
// request to the URL: the card's text, then that the send stopped there.
std::string TextoEnvioParadoNoCartao(const std::string& textoCartao, const std::string& url);
// The text of a send that failed because the certificate's token no longer
// answers: first that the send stopped at the token and no request reached
// the server, then the back-end's text.
std::string TextoEnvioParadoNoToken(const std::string& textoFalha, const std::string& url);
// The reply as an error message shows it: its first few hundred bytes (cut
// between characters), and its size when it is longer.
std::string TrechoDaResposta(const std::string& AResposta);

class TDFeSSLHttpClass {
public:
    explicit TDFeSSLHttpClass(TDFeSSL& ADFeSSL);
    virtual ~TDFeSSLHttpClass();
    TDFeSSLHttpClass(const TDFeSSLHttpClass&) = delete;
    TDFeSSLHttpClass& operator=(const TDFeSSLHttpClass&) = delete;

    virtual std::string ClassName() const { return "TDFeSSLHttpClass"; }
    // A new object of this same class for another facade (the send thread's
    // copy). Every derived class overrides it.
    virtual std::unique_ptr<TDFeSSLHttpClass> NovaInstancia(TDFeSSL& ADFeSSL) const;

    // Empties DataResp and zeroes both codes; an implementation then hands
    // the request and the facade's settings to its transport.
    virtual void ConfigurarConexao();
    // Describes InternalErrorCode (empty here).
    virtual std::string GetLastErrorDesc();
    // Runs ConfigurarConexao; an implementation then performs the request and
    // fills DataResp, HeaderResp, HTTPResultCode and InternalErrorCode.
    virtual void Execute();
    // Cancels the request of the call under way (HTTPMethod, Enviar) from
    // another thread, whenever it lands: before the transfer starts, the call
    // ends without sending. Here it only marks the call; an implementation
    // also stops its transport, after calling this.
    virtual void Abortar();
    // The facade's certificate was unloaded: the client certificate handed to
    // the transport is forgotten and a connection kept open with it is
    // closed (nothing here).
    virtual void EsquecerCertificado();

    // Empties both streams and header lists, zeroes both codes, empties URL,
    // Method, SoapAction and MimeType.
    void Clear();
    // Stores Method and URL, then Execute.
    void HTTPMethod(const std::string& AMethod, const std::string& AURL);
    // POST of a non-empty text (GET of an empty one) with optional
    // Authorization line; returns the reply text. With AValidateReturnCode a
    // status outside 200..202 fails. Every failure raises one message with
    // both codes, the URL, LastErrorDesc and the reply read so far.
    std::string Enviar(const std::string& ConteudoXML, const std::string& AURL, const std::string& ASoapAction,
                       const std::string& AMimeType, const std::string& AAuthorizationHeader = "",
                       bool AValidateReturnCode = true);

    TMemoryStream& DataReq() { return *FDataReq; }
    TMemoryStream& DataResp() { return *FDataResp; }
    THttpHeader& HeaderReq() { return *FHeaderReq; }
    THttpHeader& HeaderResp() { return *FHeaderResp; }
    const std::string& URL() const { return FURL; }
    void SetURL(std::string v) { FURL = std::move(v); }
    const std::string& Method() const { return FMethod; }
    void SetMethod(std::string v) { FMethod = std::move(v); }
    const std::string& SoapAction() const { return FSoapAction; }
    void SetSoapAction(std::string v) { FSoapAction = std::move(v); }
    const std::string& MimeType() const { return FMimeType; }
    void SetMimeType(std::string v) { FMimeType = std::move(v); }
    int HTTPResultCode() const { return FpHTTPResultCode; }
    int InternalErrorCode() const { return FpInternalErrorCode; }
    std::string LastErrorDesc() { return GetLastErrorDesc(); }
    TDFeSSL& DFeSSL() const { return FpDFeSSL; }

protected:
    TDFeSSL& FpDFeSSL;
    std::unique_ptr<TMemoryStream> FDataReq, FDataResp;
    std::unique_ptr<THttpHeader> FHeaderReq, FHeaderResp;
    std::string FURL, FMethod, FSoapAction, FMimeType;
    // Written by Execute; read by the waiting thread after the send ends.
    int FpHTTPResultCode = 0;
    int FpInternalErrorCode = 0;

    // Abortar was asked for the call under way (or, between calls, for the
    // next one); spent when that call ends.
    bool Abortado() const { return FAbortado; }

private:
    // The facade reports a send thread's codes as its own.
    friend class TDFeSSL;
    std::atomic<bool> FAbortado{false};
};

// ---- XML signature and validation ---------------------------------------------------

class TDFeSSLXmlSignClass {
public:
    explicit TDFeSSLXmlSignClass(TDFeSSL& ADFeSSL);
    virtual ~TDFeSSLXmlSignClass();
    TDFeSSLXmlSignClass(const TDFeSSLXmlSignClass&) = delete;
    TDFeSSLXmlSignClass& operator=(const TDFeSSLXmlSignClass&) = delete;

    virtual std::string ClassName() const { return "TDFeSSLXmlSignClass"; }

    // The signed text. Refused here: ClassName() + ".Assinar, não implementado".
    virtual std::string Assinar(const std::string& ConteudoXML, const std::string& docElement,
                                const std::string& infElement, const std::string& SignatureNode = "",
                                const std::string& SelectionNamespaces = "", const std::string& IdSignature = "",
                                const std::string& IdAttr = "");
    // Validation against an XSD file. Refused here (MsgErro emptied first).
    virtual bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema, std::string& MsgErro);
    // Signature check. Refused here (MsgErro emptied first).
    virtual bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                                     const std::string& infElement, const std::string& SignatureNode = "",
                                     const std::string& SelectionNamespaces = "",
                                     const std::string& IdSignature = "", const std::string& IdAttr = "");

    // The empty signature element (digest from the facade's SSLDgst) put
    // just before the closing tag of docElement.
    std::string AdicionarModeloAssinatura(const std::string& ConteudoXML, bool AdicionarX509Data,
                                          const std::string& docElement, const std::string& IdSignature = "",
                                          const std::string& IdAttr = "");
    // Tidies a signed text: non-UTF-8 declaration dropped, line breaks
    // removed, certificate element placed or deduplicated, blanks inside the
    // signature value and key info removed.
    std::string NormalizarXMLAssinado(const std::string& ConteudoXML, const std::string& X509Base64);
    // The digest of the SignatureMethod algorithm of a signed text.
    TSSLDgst ObterDigestAssinatura(const std::string& ConteudoXML);

    // The certificate of the last signature VerificarAssinatura accepted
    // (holder, CNPJ/CPF, issuer, validity); empty after any other outcome.
    // It says who signed, not that a trusted authority issued it.
    const TDadosCertificado& DadosAssinante() const { return FpDadosAssinante; }

    TDFeSSL& DFeSSL() const { return FpDFeSSL; }

protected:
    TDFeSSL& FpDFeSSL;
    TDadosCertificado FpDadosAssinante;
};

// ---- The facade ---------------------------------------------------------------------

class TDFeSendThread;

class TDFeSSL {
public:
    TDFeSSL();
    virtual ~TDFeSSL();
    TDFeSSL(const TDFeSSL&) = delete;
    TDFeSSL& operator=(const TDFeSSL&) = delete;

    // Restores every default and installs the three base back-ends.
    void Clear();

    // Signing, validation, sending.
    std::string Assinar(const std::string& ConteudoXML, const std::string& docElement, const std::string& infElement,
                        const std::string& SignatureNode = "", const std::string& SelectionNamespaces = "",
                        const std::string& IdSignature = "", const std::string& IdAttr = "");
    std::string Enviar(std::string& ConteudoXML, const std::string& AURL, const std::string& ASoapAction,
                       const std::string& AMimeType = "", const std::string& AAuthorizationHeader = "",
                       bool AValidateReturnCode = true);
    void HTTPMethod(const std::string& AMethod, const std::string& AURL);
    std::string HTTPGet(const std::string& AURL);
    std::string HTTPPost(const std::string& ADataToSend, const std::string& AURL);
    bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema, std::string& MsgErro);
    bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro, const std::string& infElement = "",
                             const std::string& SignatureNode = "", const std::string& SelectionNamespaces = "",
                             const std::string& IdSignature = "", const std::string& IdAttr = "");

    // Hashing.
    std::string CalcHash(TStream* AStream, TSSLDgst Digest, TSSLHashOutput ModoSaida = outHexa, bool Assina = false);
    std::string CalcHash(const std::string& BinaryString, TSSLDgst Digest, TSSLHashOutput ModoSaida = outHexa,
                         bool Assina = false);
    std::string CalcHash(const TStringList& AStringList, TSSLDgst Digest, TSSLHashOutput ModoSaida = outHexa,
                         bool Assina = false);
    std::string CalcHashArquivo(const std::string& NomeArquivo, TSSLDgst Digest, TSSLHashOutput ModoSaida = outHexa,
                                bool Assina = false);
    bool ValidarHash(TStream* AStream, TSSLDgst Digest, const std::string& Hash, bool Assinado = false);
    bool ValidarHash(const std::string& SourceString, TSSLDgst Digest, const std::string& Hash,
                     bool Assinado = false);
    bool ValidarHash(const TStringList& AStringList, TSSLDgst Digest, const std::string& Hash,
                     bool Assinado = false);
    // HMAC (RFC 2104) with the digest's own block size.
    std::string CalcHMAC(const std::string& BinaryString, const std::string& AKey, TSSLDgst Digest);

    // Certificate operations.
    void CarregarCertificado();
    void CarregarCertificadoSeNecessario();
    void DescarregarCertificado();
    void LerCertificadosStore();
    std::string SelecionarCertificado();
    virtual bool CarregarCertificadoPublico(const std::string& DadosX509Base64);
    void ValidarCNPJCertificado(const std::string& CNPJDocumento);

    // Back-end choice. Writing the same value keeps the back-end; a value
    // without a back-end in this build is refused and changes nothing.
    TSSLCryptLib SSLCryptLib() const { return FSSLCryptLib; }
    void SetSSLCryptLib(TSSLCryptLib value);
    TSSLHttpLib SSLHttpLib() const { return FSSLHttpLib; }
    void SetSSLHttpLib(TSSLHttpLib value);
    TSSLXmlSignLib SSLXmlSignLib() const { return FSSLXmlSignLib; }
    void SetSSLXmlSignLib(TSSLXmlSignLib value);

    TSSLType SSLType() const { return FSSLType; }
    void SetSSLType(TSSLType value) { FSSLType = value; }
    TSSLDgst SSLDgst() const { return FSSLDgst; }
    void SetSSLDgst(TSSLDgst value) { FSSLDgst = value; }
    TSSLStoreLocation StoreLocation() const { return FStoreLocation; }
    void SetStoreLocation(TSSLStoreLocation value) { FStoreLocation = value; }
    const std::string& StoreName() const { return FStoreName; }
    void SetStoreName(std::string value) { FStoreName = std::move(value); }

    // Certificate sources; a non-empty write empties the sources it excludes
    // and unloads a loaded certificate.
    const std::string& ArquivoPFX() const { return FArquivoPFX; }
    void SetArquivoPFX(const std::string& value);
    const std::string& DadosPFX() const { return FDadosPFX; }
    void SetDadosPFX(const std::string& value);
    const std::string& URLPFX() const { return FURLPFX; }
    void SetURLPFX(const std::string& value);
    const std::string& NumeroSerie() const { return FNumeroSerie; }
    void SetNumeroSerie(const std::string& value);
    // The password is kept XOR-scrambled with a time key.
    std::string Senha() const;
    void SetSenha(const std::string& value);

    const std::string& ProxyHost() const { return FProxyHost; }
    void SetProxyHost(std::string v) { FProxyHost = std::move(v); }
    const std::string& ProxyPort() const { return FProxyPort; }
    void SetProxyPort(std::string v) { FProxyPort = std::move(v); }
    const std::string& ProxyUser() const { return FProxyUser; }
    void SetProxyUser(std::string v) { FProxyUser = std::move(v); }
    const std::string& ProxyPass() const { return FProxyPass; }
    void SetProxyPass(std::string v) { FProxyPass = std::move(v); }
    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int v) { FTimeOut = v; }
    bool TimeOutPorThread() const { return FTimeOutPorThread; }
    void SetTimeOutPorThread(bool v) { FTimeOutPorThread = v; }
    // Largest reply body the OpenSSL back-end reads, in bytes (0: no bound);
    // a larger one ends the transfer with an error before it is all read.
    std::int64_t TamanhoMaximoResposta() const { return FTamanhoMaximoResposta; }
    void SetTamanhoMaximoResposta(std::int64_t v) { FTamanhoMaximoResposta = v; }
    // The ceiling of every back-end over any such bound: a reply body past
    // it fails the call as a faulty reply. 0 (the default): the HTTP
    // clients' own, kHttpMaxReplyBody (128 MiB); tests set a smaller one to
    // reach it without transferring that much.
    std::int64_t TetoResposta() const;
    void SetTetoResposta(std::int64_t v) { FTetoResposta = v; }
    const std::string& NameSpaceURI() const { return FNameSpaceURI; }
    void SetNameSpaceURI(std::string v) { FNameSpaceURI = std::move(v); }
    bool UseCertificateHTTP() const { return FUseCertificateHTTP; }
    void SetUseCertificateHTTP(bool v) { FUseCertificateHTTP = v; }
    const TDFeSSLAntesDeAssinar& AntesDeAssinar() const { return FAntesDeAssinar; }
    void SetAntesDeAssinar(TDFeSSLAntesDeAssinar v) { FAntesDeAssinar = std::move(v); }
    // The HTTPS back-ends check the server's certificate (trusted by the
    // system's store or by a PEM file of PastaCertificadosCA, and issued for
    // the host of the URL) unless this is switched off; every connection
    // made without the check is reported through OnAviso.
    bool VerificarCertificadoServidor() const { return FVerificarCertificadoServidor; }
    void SetVerificarCertificadoServidor(bool v) { FVerificarCertificadoServidor = v; }
    // Folder of further trusted authorities (.pem/.crt/.cer files in PEM
    // form); empty means the program folder + "CA/".
    std::string PastaCertificadosCA() const;
    void SetPastaCertificadosCA(std::string v) { FPastaCertificadosCA = std::move(v); }
    // Warnings of the transports for the host's log; none means not reported.
    std::function<void(const std::string& Aviso)> OnAviso;

    // The certificate store of the store-based back-ends: the folder of
    // certificate files (empty: TCertStore::PastaPadrao()) and the PKCS#11
    // module of the tokens (empty: TCertStore::ModuloPKCS11Padrao()).
    std::string PastaStoreCertificados() const;
    void SetPastaStoreCertificados(std::string v) { FPastaStoreCertificados = std::move(v); }
    std::string ModuloPKCS11() const;
    void SetModuloPKCS11(std::string v) { FModuloPKCS11 = std::move(v); }
    // The certificate picker the host offers: shown with a title, a text and
    // the store's certificates, it returns the chosen serial number (empty
    // when cancelled). None: the pickers refuse.
    std::function<std::string(const std::string& Titulo, const std::string& Texto,
                              const TListaCertificados& Certificados)>
        OnSelecionarCertificado;

    // Certificate data, loading the certificate first when needed.
    bool CertificadoLido() const;
    const TCertContext* CertContextWinApi();
    std::string CertNumeroSerie();
    TDateTime CertDataVenc();
    std::string CertCertificadora();
    std::string CertIssuerName();
    std::string CertSubjectName();
    std::string CertRazaoSocial();
    std::string CertCNPJ();
    TSSLTipoCertificado CertTipo();
    TDadosCertificado& DadosCertificado();
    // The signer of the last document VerificarAssinatura accepted.
    const TDadosCertificado& DadosAssinante() const { return FSSLXmlSignClass->DadosAssinante(); }
    TListaCertificados& ListaCertificados();
    int HTTPResultCode() const;
    int InternalErrorCode() const;

    TDFeSSLCryptClass* SSLCryptClass() const { return FSSLCryptClass.get(); }
    TDFeSSLHttpClass* SSLHttpClass() const { return FSSLHttpClass.get(); }
    TDFeSSLXmlSignClass* SSLXmlSignClass() const { return FSSLXmlSignClass.get(); }

    // Seams for tests and hosts: replace a back-end by the given one (made
    // for this facade) without changing the library value. A replaced crypt
    // back-end is unloaded first.
    void InstalarSSLCryptClass(std::unique_ptr<TDFeSSLCryptClass> cryptClass);
    void InstalarSSLHttpClass(std::unique_ptr<TDFeSSLHttpClass> httpClass);
    void InstalarSSLXmlSignClass(std::unique_ptr<TDFeSSLXmlSignClass> xmlSignClass);

private:
    friend class TDFeSendThread;
    friend class TDFeSSLCryptClass;
    // A facade holding copies of every setting of this one, whose crypt
    // back-end presents this facade's loaded certificate (shared, never
    // loaded or unloaded by the copy).
    std::unique_ptr<TDFeSSL> CopiaParaEnvio();
    // Called by the crypt back-end's unload.
    void CertificadoDescarregado();
    std::string EnviarPorThread(const std::string& ConteudoXML, const std::string& AURL,
                                const std::string& ASoapAction, const std::string& AMimeType,
                                const std::string& AAuthorizationHeader, bool AValidateReturnCode);
    void DescarregarSeLido();

    TSSLCryptLib FSSLCryptLib = cryNone;
    TSSLHttpLib FSSLHttpLib = httpNone;
    TSSLXmlSignLib FSSLXmlSignLib = xsNone;
    TSSLType FSSLType = LT_TLSv1_2;
    TSSLDgst FSSLDgst = dgstSHA1;
    TSSLStoreLocation FStoreLocation = slCurrentUser;
    std::string FStoreName = "My";
    std::string FArquivoPFX, FDadosPFX, FURLPFX, FNumeroSerie;
    std::string FSenhaScrambled, FK;  // scrambled password and its time key
    std::string FProxyHost, FProxyPort, FProxyUser, FProxyPass;
    int FTimeOut = 5000;
    bool FTimeOutPorThread = false;
    std::int64_t FTamanhoMaximoResposta = 0;
    std::int64_t FTetoResposta = 0;
    std::string FNameSpaceURI;
    bool FUseCertificateHTTP = true;
    TDFeSSLAntesDeAssinar FAntesDeAssinar;
    bool FVerificarCertificadoServidor = true;
    std::string FPastaCertificadosCA;
    std::string FPastaStoreCertificados, FModuloPKCS11;

    std::unique_ptr<TDFeSSLCryptClass> FSSLCryptClass;
    std::unique_ptr<TDFeSSLHttpClass> FSSLHttpClass;
    std::unique_ptr<TDFeSSLXmlSignClass> FSSLXmlSignClass;
    // The send lock, shared with send threads that may outlive a wait.
    std::shared_ptr<TCriticalSection> FHttpSendCriticalSection;
    // Threads aborted at a deadline that may still be running.
    std::vector<std::unique_ptr<TDFeSendThread>> FThreadsAbortadas;
};

// One send on a worker thread, so that the caller can put a deadline on it.
// The thread works on its own copy of the facade's settings and its own HTTP
// back-end of the facade's back-end class, so nothing it reads belongs to the
// caller; only the send lock and the loaded certificate (shared, kept alive
// by the thread while it needs it) are the facade's. An aborted thread that
// is still running keeps its state alive until it ends.
class TDFeSendThread {
public:
    // "TDFeSendThread, parâmetros inválidos" for an empty text or URL.
    TDFeSendThread(TDFeSSL& ADFeSSL, const std::string& AConteudoXML, const std::string& AURL,
                   const std::string& ASoapAction, const std::string& AMimeType,
                   const std::string& AAuthorizationHeader = "", bool AValidateReturnCode = true);
    // Waits for a finished thread; leaves an aborted, still running one behind.
    ~TDFeSendThread();
    TDFeSendThread(const TDFeSendThread&) = delete;
    TDFeSendThread& operator=(const TDFeSendThread&) = delete;

    // Asks the back-end to cancel and lets the thread end on its own.
    void Abort();
    // Terminated, or a reply or an error is there.
    bool Done() const;
    // True once the thread body has returned.
    bool Terminated() const;
    std::string Response() const;
    std::string ExceptMessage() const;
    // The codes of the thread's request, once it ended (0 before).
    int HTTPResultCode() const;
    int InternalErrorCode() const;

    struct TEstado;

private:
    std::shared_ptr<TEstado> FEstado;
};

}  // namespace vrel
