// The cryptography facade: back-end choice by table, certificate sources and
// password keeping, and forwarding of every operation to its back-end.
#include "dfe_core/ssl/VrelDFeSSL.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "foundation/Quibcode.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "foundation/VrelValidador.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/FormatDateTime.h"
#include "platform/Text.h"

// Back-end classes known to the table below.
#include "dfe_core/ssl/VrelCertStore.h"
#include "dfe_core/ssl/VrelDFeCapicom.h"
#include "dfe_core/ssl/VrelDFeHttpIndy.h"
#include "dfe_core/ssl/VrelDFeHttpOpenSSL.h"
#include "dfe_core/ssl/VrelDFeHttpWinApi.h"
#include "dfe_core/ssl/VrelDFeWinCrypt.h"
#include "dfe_core/ssl/VrelDFeXsMsXml.h"
#include "dfe_core/ssl/VrelDFeXsMsXmlCapicom.h"
// The OpenSSL certificate back-end and the libxml2 signer.
#include "dfe_core/ssl/VrelDFeOpenSSL.h"
#include "dfe_core/ssl/VrelDFeVerificacaoServidor.h"
#include "dfe_core/ssl/VrelDFeXsLibXml2.h"

namespace vrel {

namespace {

// Makes a T and returns it as its base class. Each instance of this template has the same
// signature, so its address fits a table row; T may be the base itself, for the "none" values.
template <class T, class Base>
std::unique_ptr<Base> Criar(TDFeSSL& facade) {
    return std::make_unique<T>(facade);
}

// Ties a library value to the function that creates its back-end; no object is made until the row
// is chosen.
template <class Lib, class Base>
struct TLinhaBackEnd {
    Lib Valor;
    std::unique_ptr<Base> (*Criar)(TDFeSSL&);
};

// One row per library value; a number outside the enumeration is refused
// by its setter.
const TLinhaBackEnd<TSSLCryptLib, TDFeSSLCryptClass> kCryptClasses[] = {
    {cryNone, &Criar<TDFeSSLCryptClass, TDFeSSLCryptClass>},
    {cryCapicom, &Criar<TDFeCapicom, TDFeSSLCryptClass>},
    {cryWinCrypt, &Criar<TDFeWinCrypt, TDFeSSLCryptClass>},
    {cryOpenSSL, &Criar<TDFeOpenSSL, TDFeSSLCryptClass>},
};

// WinINet and WinHTTP share one class, which asks the facade for the current library while it is
// being constructed.
const TLinhaBackEnd<TSSLHttpLib, TDFeSSLHttpClass> kHttpClasses[] = {
    {httpNone, &Criar<TDFeSSLHttpClass, TDFeSSLHttpClass>},
    {httpWinINet, &Criar<TDFeHttpWinHttp, TDFeSSLHttpClass>},
    {httpWinHttp, &Criar<TDFeHttpWinHttp, TDFeSSLHttpClass>},
    {httpOpenSSL, &Criar<TDFeHttpOpenSSL, TDFeSSLHttpClass>},
    {httpIndy, &Criar<TDFeHttpIndy, TDFeSSLHttpClass>},
};

// xsXmlSec has no row: SetSSLXmlSignLib refuses it before the table is searched.
const TLinhaBackEnd<TSSLXmlSignLib, TDFeSSLXmlSignClass> kXmlSignClasses[] = {
    {xsNone, &Criar<TDFeSSLXmlSignClass, TDFeSSLXmlSignClass>},
    {xsMsXml, &Criar<TDFeSSLXmlSignMsXml, TDFeSSLXmlSignClass>},
    {xsMsXmlCapicom, &Criar<TDFeSSLXmlSignMsXmlCapicom, TDFeSSLXmlSignClass>},
    {xsLibXml2, &Criar<TDFeSSLXmlSignLibXml2, TDFeSSLXmlSignClass>},
};

// Indexed by the numeric value of the enumeration, so the order of the names must follow the
// enumerators and not the rows of the table above. The names are used only in the error text.
constexpr std::array<const char*, 4> kCryptNames = {"cryNone", "cryOpenSSL", "cryCapicom", "cryWinCrypt"};
constexpr std::array<const char*, 5> kHttpNames = {"httpNone", "httpWinINet", "httpWinHttp", "httpOpenSSL",
                                                   "httpIndy"};
constexpr std::array<const char*, 5> kXmlSignNames = {"xsNone", "xsXmlSec", "xsMsXml", "xsMsXmlCapicom",
                                                      "xsLibXml2"};

template <class Lib, class Base, std::size_t N, std::size_t M>
std::unique_ptr<Base> CriarBackEnd(const TLinhaBackEnd<Lib, Base> (&tabela)[N], Lib valor,
                                   const std::array<const char*, M>& nomes, TDFeSSL& facade) {
    // Searches by value, so the rows may stand in any order.
    for (const auto& linha : tabela)
        if (linha.Valor == valor) return linha.Criar(facade);
    // A number past the names is printed as it is: 9 gives "Biblioteca inválida: 9". The
    // conversion to size_t also sends a negative value that way, since it becomes a huge number.
    const std::string nome = static_cast<std::size_t>(valor) < M ? nomes[valor] : std::to_string(int(valor));
    throw EVrelDFeException("Biblioteca inválida: " + nome);
}

// The digest's input block size in bytes (RFC 2104's B).
std::size_t BlocoDoDigest(TSSLDgst digest) {
    switch (digest) {
        case dgstMD2: return 16;
        case dgstSHA512: return 128;
        // MD4, MD5, RIPEMD-160, SHA-1 and SHA-256 all work on 64-byte blocks.
        default: return 64;
    }
}

std::string ParaHexa(std::string_view bytes) {
    static constexpr char kDigitos[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned, because a signed byte from 0x80 up would shift to a negative index. 0x3F gives "3"
    // and then "F".
    for (const unsigned char b : bytes) {
        out += kDigitos[b >> 4];
        out += kDigitos[b & 0x0F];
    }
    return out;
}

}  // namespace

// ---- Life ---------------------------------------------------------------------------

TDFeSSL::TDFeSSL() : FHttpSendCriticalSection(std::make_shared<TCriticalSection>()) { Clear(); }

TDFeSSL::~TDFeSSL() {
    // Aborted sends run on their own copies; give them a bounded moment to
    // end so that the process does not leave them behind needlessly.
    const auto limite = GetTickCount64() + 2000;
    // The limit is common to all the threads: together they get two seconds, however many there
    // are. Each is polled every 10 ms.
    for (const auto& thread : FThreadsAbortadas)
        while (!thread->Terminated() && GetTickCount64() < limite) Sleep(10);
    FThreadsAbortadas.clear();
    if (FSSLCryptClass) FSSLCryptClass->DescarregarCertificado();
    // Freed while the HTTP back-end it reports its unload to still exists.
    FSSLCryptClass.reset();
}

// Also run by the constructor, so it must cope with back-ends that do not exist yet. It brings
// settings, certificate and back-ends back to their defaults.
void TDFeSSL::Clear() {
    FArquivoPFX.clear();
    FDadosPFX.clear();
    FURLPFX.clear();
    FNumeroSerie.clear();
    FProxyHost.clear();
    FProxyPort.clear();
    FProxyUser.clear();
    FProxyPass.clear();
    FSenhaScrambled.clear();
    FK.clear();
    FNameSpaceURI.clear();
    // In milliseconds, as EnviarPorThread adds it to the tick count.
    FTimeOut = 5000;
    FTimeOutPorThread = false;
    FSSLType = LT_TLSv1_2;
    FSSLDgst = dgstSHA1;
    FStoreLocation = slCurrentUser;
    FStoreName = "My";
    FUseCertificateHTTP = true;
    FVerificarCertificadoServidor = true;
    // Empty here and in the next two fields means "use the default": their getters work it out on
    // each call.
    FPastaCertificadosCA.clear();
    FPastaStoreCertificados.clear();
    FModuloPKCS11.clear();

    if (FSSLCryptClass) FSSLCryptClass->DescarregarCertificado();
    // The base classes serve as the "none" back-ends, so the pointers that the methods below use
    // without a test are set from here on.
    FSSLCryptClass = std::make_unique<TDFeSSLCryptClass>(*this);
    FSSLCryptLib = cryNone;
    FSSLHttpLib = httpNone;
    FSSLHttpClass = std::make_unique<TDFeSSLHttpClass>(*this);
    FSSLXmlSignClass = std::make_unique<TDFeSSLXmlSignClass>(*this);
    FSSLXmlSignLib = xsNone;
}

// ---- Back-end choice ------------------------------------------------------------------

void TDFeSSL::SetSSLCryptLib(TSSLCryptLib value) {
    // Setting the current value again keeps the back-end together with its loaded certificate.
    if (value == FSSLCryptLib) return;
    // Created before the old one is touched: an invalid value raises here and leaves the present
    // back-end and its certificate in place.
    auto novo = CriarBackEnd(kCryptClasses, value, kCryptNames, *this);
    if (FSSLCryptClass) FSSLCryptClass->DescarregarCertificado();
    FSSLCryptClass = std::move(novo);
    FSSLCryptLib = value;
}

void TDFeSSL::SetSSLHttpLib(TSSLHttpLib value) {
    if (value == FSSLHttpLib) return;
    // The WinHTTP/WinINet back-end reads the value while being created.
    const TSSLHttpLib anterior = FSSLHttpLib;
    // Set ahead of the creation because the constructor of TDFeHttpWinHttp reads it through
    // SSLHttpLib() to choose its request object.
    FSSLHttpLib = value;
    try {
        FSSLHttpClass = CriarBackEnd(kHttpClasses, value, kHttpNames, *this);
    } catch (...) {
        // The old back-end is still installed when the creation raises, so the value goes back to
        // the one that matches it.
        FSSLHttpLib = anterior;
        throw;
    }
}

void TDFeSSL::SetSSLXmlSignLib(TSSLXmlSignLib value) {
    if (value == FSSLXmlSignLib) return;
    if (value == xsXmlSec)
        throw EVrelDFeException(
            "Suporte a \"xsXmlSec\" foi desativado na compilação. Verifique as diretivas DFE_SEM_OPENSSL e "
            "DFE_SEM_XMLSEC");
    FSSLXmlSignClass = CriarBackEnd(kXmlSignClasses, value, kXmlSignNames, *this);
    FSSLXmlSignLib = value;
}

// Takes ownership of a ready-made back-end; null is ignored. FSSLCryptLib is not changed, so
// setting that same value again later keeps the installed object.
void TDFeSSL::InstalarSSLCryptClass(std::unique_ptr<TDFeSSLCryptClass> cryptClass) {
    if (!cryptClass) return;
    if (FSSLCryptClass) FSSLCryptClass->DescarregarCertificado();
    FSSLCryptClass = std::move(cryptClass);
}

// As with the certificate back-end, null is ignored and the library value stays as it was.
void TDFeSSL::InstalarSSLHttpClass(std::unique_ptr<TDFeSSLHttpClass> httpClass) {
    if (httpClass) FSSLHttpClass = std::move(httpClass);
}

void TDFeSSL::InstalarSSLXmlSignClass(std::unique_ptr<TDFeSSLXmlSignClass> xmlSignClass) {
    if (xmlSignClass) FSSLXmlSignClass = std::move(xmlSignClass);
}

// ---- Certificate sources and password --------------------------------------------------

void TDFeSSL::CertificadoDescarregado() {
    // Keeps the HTTP side from going on with a certificate that is no longer loaded. The test is
    // needed because an unload can come while no HTTP back-end exists.
    if (FSSLHttpClass) FSSLHttpClass->EsquecerCertificado();
}

void TDFeSSL::DescarregarSeLido() {
    // Changing a source before anything was loaded has nothing to unload; the next load simply
    // reads the new source.
    if (FSSLCryptClass && FSSLCryptClass->CertificadoLido()) FSSLCryptClass->DescarregarCertificado();
}

// A new file replaces the serial number and the bytes held in memory, but leaves the URL as it is.
// The loaded certificate came from the former source, so it is unloaded.
void TDFeSSL::SetArquivoPFX(const std::string& value) {
    if (value == FArquivoPFX) return;
    FArquivoPFX = value;
    // Emptying the path only removes this source: the other sources and a loaded certificate stay.
    if (value.empty()) return;
    FNumeroSerie.clear();
    FDadosPFX.clear();
    DescarregarSeLido();
}

// Works like SetArquivoPFX with the roles exchanged: the file path stays.
void TDFeSSL::SetURLPFX(const std::string& value) {
    if (value == FURLPFX) return;
    FURLPFX = value;
    if (value.empty()) return;
    FNumeroSerie.clear();
    FDadosPFX.clear();
    DescarregarSeLido();
}

// Bytes given directly displace all three other sources, so no path, URL or serial number stays
// set beside them.
void TDFeSSL::SetDadosPFX(const std::string& value) {
    if (value == FDadosPFX) return;
    FDadosPFX = value;
    if (value.empty()) return;
    FArquivoPFX.clear();
    FURLPFX.clear();
    FNumeroSerie.clear();
    DescarregarSeLido();
}

void TDFeSSL::SetNumeroSerie(const std::string& value) {
    if (value == FNumeroSerie) return;
    // Spaces go and letters become capitals, so " 1a 2b" is kept as "1A2B". A value of blanks
    // alone counts as empty and leaves the other sources alone.
    std::string normalizado = value;
    std::erase(normalizado, ' ');
    FNumeroSerie = Trim(UpperCase(normalizado));
    if (FNumeroSerie.empty()) return;
    FArquivoPFX.clear();
    FDadosPFX.clear();
    FURLPFX.clear();
    DescarregarSeLido();
}

std::string TDFeSSL::Senha() const { return XorScramble(FSenhaScrambled, FK); }

void TDFeSSL::SetSenha(const std::string& value) {
    // The same password given again changes nothing and keeps the certificate loaded; an empty FK
    // means that none has been set yet.
    if (!FK.empty() && XorScramble(value, FK) == FSenhaScrambled) return;
    FK = FormatDateTime("hhnnsszzz", Now());
    FSenhaScrambled = XorScramble(value, FK);
    // A certificate opened with the former password has to be read again with the new one.
    DescarregarSeLido();
}

// ---- Signing and validation -------------------------------------------------------------

std::string TDFeSSL::Assinar(const std::string& ConteudoXML, const std::string& docElement,
                             const std::string& infElement, const std::string& SignatureNode,
                             const std::string& SelectionNamespaces, const std::string& IdSignature,
                             const std::string& IdAttr) {
    // Taken from the input before signing, to be compared with what the signer returns; it stays
    // empty when the document does not declare UTF-8, and the repair at the end is then skipped.
    const std::string declaracao = DeclaresUtf8(ConteudoXML) ? GetXmlDeclaration(ConteudoXML) : std::string();

    if (FAntesDeAssinar) {
        // The hook works on a copy. If it changes the text, that text is the final result: neither
        // the back-end nor the declaration repair runs. If it leaves the text alone, signing goes
        // on as usual.
        std::string copia = ConteudoXML;
        FAntesDeAssinar(copia, docElement, infElement, SignatureNode, SelectionNamespaces, IdSignature);
        if (copia != ConteudoXML) return copia;
    }

    std::string result = FSSLXmlSignClass->Assinar(ConteudoXML, docElement, infElement, SignatureNode,
                                                   SelectionNamespaces, IdSignature, IdAttr);
    // Three outcomes: a declaration that is gone is put back in front, a different one is replaced
    // in its place, and an equal one is left alone.
    if (!declaracao.empty()) {
        const std::string atual = GetXmlDeclaration(result);
        if (atual.empty())
            result = declaracao + result;
        else if (atual != declaracao)
            result.replace(result.find(atual), atual.size(), declaracao);
    }
    return result;
}

// A schema that is not given or not found raises an exception; the verdict on the document itself
// is the return value, with MsgErro for the details.
bool TDFeSSL::Validar(const std::string& ConteudoXML, const std::string& ArqSchema, std::string& MsgErro) {
    MsgErro.clear();
    if (ArqSchema.empty()) throw EVrelDFeException("Arquivo de Schema não especificado");
    if (!FileExists(ArqSchema)) throw EVrelDFeException("Arquivo \r\n" + ArqSchema + "\r\nNão encontrado");
    return FSSLXmlSignClass->Validar(ConteudoXML, ArqSchema, MsgErro);
}

bool TDFeSSL::VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                                  const std::string& infElement, const std::string& SignatureNode,
                                  const std::string& SelectionNamespaces, const std::string& IdSignature,
                                  const std::string& IdAttr) {
    // Cleared first so that a message from an earlier call cannot be taken for this one's.
    MsgErro.clear();
    return FSSLXmlSignClass->VerificarAssinatura(ConteudoXML, MsgErro, infElement, SignatureNode,
                                                 SelectionNamespaces, IdSignature, IdAttr);
}

// ---- HTTP ------------------------------------------------------------------------------------

std::string TDFeSSL::Enviar(std::string& ConteudoXML, const std::string& AURL, const std::string& ASoapAction,
                            const std::string& AMimeType, const std::string& AAuthorizationHeader,
                            bool AValidateReturnCode) {
    // Loading here, before the path splits, lets both the direct and the threaded send start with
    // the certificate in place.
    if (FUseCertificateHTTP) {
        // A token's key is opened before any request: a card that does not
        // take the PIN stops the send here, and the text says so, not as a
        // server that did not answer.
        try {
            CarregarCertificadoSeNecessario();
            // The context is asked for only to have the token's key opened now; its value is not
            // used.
            if (FSSLCryptClass->CertTipo() == tpcA3) FSSLCryptClass->CertContextWinApi();
        } catch (const EVrelDFeExceptionPIN& e) {
            // The same exception type is raised again with the address in the text, so callers can
            // still tell a PIN problem from others.
            throw EVrelDFeExceptionPIN(TextoEnvioParadoNoCartao(e.what(), AURL));
        }
    }
    const std::string mimeType = AMimeType.empty() ? "application/soap+xml; charset=utf-8" : AMimeType;

    if (FTimeOutPorThread)
        return EnviarPorThread(ConteudoXML, AURL, ASoapAction, mimeType, AAuthorizationHeader,
                               AValidateReturnCode);

    // The direct path uses the facade's single HTTP back-end, whose request and reply state serves
    // one send at a time, so concurrent senders wait here. The threaded path above returns before
    // taking this lock.
    TCriticalSectionGuard lock(*FHttpSendCriticalSection);
    try {
        return FSSLHttpClass->Enviar(ConteudoXML, AURL, ASoapAction, mimeType, AAuthorizationHeader,
                                     AValidateReturnCode);
    } catch (const EVrelDFeExceptionPIN&) {
        // Passed on as it is, ahead of the handler below, so that its text is not replaced by the
        // one about a token that stopped answering.
        throw;
    } catch (const EVrelDFeException& e) {
        // The back-ends tell a TLS handshake their key could not sign as a
        // server that did not answer.
        if (FUseCertificateHTTP && FSSLCryptClass->TokenDeixouDeResponder())
            throw EVrelDFeException(TextoEnvioParadoNoToken(e.what(), AURL));
        // Rethrows the original exception, keeping its type and text, when the token is not the
        // cause.
        throw;
    }
}

// Runs the send on a thread of its own and waits for it until the deadline, checking every 50 ms,
// so the wait can overrun by about one step. A negative time-out counts as 0.
std::string TDFeSSL::EnviarPorThread(const std::string& ConteudoXML, const std::string& AURL,
                                     const std::string& ASoapAction, const std::string& AMimeType,
                                     const std::string& AAuthorizationHeader, bool AValidateReturnCode) {
    // The deadline is the time-out in milliseconds, not truncated to seconds.
    const auto limite = GetTickCount64() + static_cast<std::uint64_t>(std::max(FTimeOut, 0));
    auto thread = std::make_unique<TDFeSendThread>(*this, ConteudoXML, AURL, ASoapAction, AMimeType,
                                                   AAuthorizationHeader, AValidateReturnCode);
    while (!thread->Done() && GetTickCount64() <= limite) Sleep(50);

    // Decided before reading, so a reply that arrives meanwhile is used.
    const bool terminou = thread->Done();
    // Copied out now because the thread object may be moved away below, which leaves the local
    // pointer null.
    const std::string resposta = thread->Response();
    const std::string erro = thread->ExceptMessage();
    // The facade reports the thread's request as its own (an aborted one
    // got no reply).
    FSSLHttpClass->FpHTTPResultCode = terminou ? thread->HTTPResultCode() : 0;
    FSSLHttpClass->FpInternalErrorCode = terminou ? thread->InternalErrorCode() : 0;
    if (!terminou) {
        // The abort only asks the thread to stop. The object goes into FThreadsAbortadas, so this
        // call returns without waiting for it; the destructor gives those still running a bounded
        // time.
        thread->Abort();
        // Threads that have ended since an earlier abort are let go here.
        std::erase_if(FThreadsAbortadas, [](const auto& t) { return t->Terminated(); });
        FThreadsAbortadas.push_back(std::move(thread));
    }
    // The order matters: a token that stopped answering explains an error better than the error's
    // own text, and an error explains an empty reply better than a time-out does.
    if (!erro.empty() && FUseCertificateHTTP && FSSLCryptClass->TokenDeixouDeResponder())
        throw EVrelDFeException(TextoEnvioParadoNoToken("Erro na thread de envio: " + erro, AURL));
    if (!erro.empty()) throw EVrelDFeException("Erro na thread de envio: " + erro);
    // Reached with no error text and nothing received, whether or not the thread had finished.
    if (resposta.empty()) throw EVrelDFeException("Timeout - Não foi possível obter a resposta do servidor");
    return resposta;
}

void TDFeSSL::HTTPMethod(const std::string& AMethod, const std::string& AURL) {
    FSSLHttpClass->HTTPMethod(AMethod, AURL);
}

std::string TDFeSSL::HTTPGet(const std::string& AURL) {
    // Removes what an earlier request left, such as its body, which would otherwise go along with
    // this one. The status of the new request is then read through HTTPResultCode.
    FSSLHttpClass->Clear();
    FSSLHttpClass->HTTPMethod("GET", AURL);
    return FSSLHttpClass->DataResp().Bytes();
}

std::string TDFeSSL::HTTPPost(const std::string& ADataToSend, const std::string& AURL) {
    // Must come before the body is written, or it would wipe the data about to be sent.
    FSSLHttpClass->Clear();
    FSSLHttpClass->DataReq().WriteString(ADataToSend);
    FSSLHttpClass->HTTPMethod("POST", AURL);
    return FSSLHttpClass->DataResp().Bytes();
}

// Zero or a negative setting means the default bound, not "no bound".
std::int64_t TDFeSSL::TetoResposta() const { return FTetoResposta > 0 ? FTetoResposta : kHttpMaxReplyBody; }

int TDFeSSL::HTTPResultCode() const { return FSSLHttpClass->HTTPResultCode(); }
int TDFeSSL::InternalErrorCode() const { return FSSLHttpClass->InternalErrorCode(); }

std::string TDFeSSL::PastaCertificadosCA() const {
    // The default is worked out on each call and not stored, so the setting itself stays empty.
    return FPastaCertificadosCA.empty() ? PastaCertificadosCAPadrao() : FPastaCertificadosCA;
}

std::string TDFeSSL::PastaStoreCertificados() const {
    return FPastaStoreCertificados.empty() ? TCertStore::PastaPadrao() : FPastaStoreCertificados;
}

std::string TDFeSSL::ModuloPKCS11() const {
    return FModuloPKCS11.empty() ? TCertStore::ModuloPKCS11Padrao() : FModuloPKCS11;
}

// ---- Hashing ------------------------------------------------------------------------------------

std::string TDFeSSL::CalcHash(TStream* AStream, TSSLDgst Digest, TSSLHashOutput ModoSaida, bool Assina) {
    if (!AStream) throw EVrelDFeException("Stream inválido");
    // The overloads for strings, lists and files end up here, so empty content is refused for them
    // as well.
    if (AStream->Size() == 0) throw EVrelDFeException("Stream vazio");
    const std::string bytes = FSSLCryptClass->CalcHash(*AStream, Digest, Assina);
    // The back-end returns raw bytes and only their form is chosen here: the 20 bytes of a SHA-1
    // become 40 hexadecimal or 28 base64 characters, or stay as they are.
    switch (ModoSaida) {
        case outHexa: return ParaHexa(bytes);
        case outBase64: return Trim(Base64Encode(bytes));
        default: return bytes;
    }
}

std::string TDFeSSL::CalcHash(const std::string& BinaryString, TSSLDgst Digest, TSSLHashOutput ModoSaida,
                              bool Assina) {
    TStringStream ms(BinaryString);
    return CalcHash(&ms, Digest, ModoSaida, Assina);
}

std::string TDFeSSL::CalcHash(const TStringList& AStringList, TSSLDgst Digest, TSSLHashOutput ModoSaida,
                              bool Assina) {
    TMemoryStream ms;
    // The digest covers the list as SaveToStream writes it, so the line breaks it writes count
    // too.
    AStringList.SaveToStream(ms);
    return CalcHash(&ms, Digest, ModoSaida, Assina);
}

std::string TDFeSSL::CalcHashArquivo(const std::string& NomeArquivo, TSSLDgst Digest, TSSLHashOutput ModoSaida,
                                     bool Assina) {
    // Opened for reading while asking that others do not write, so the content should not change
    // halfway through the digest.
    TFileStream fs(NomeArquivo, fmOpenRead | fmShareDenyWrite);
    return CalcHash(&fs, Digest, ModoSaida, Assina);
}

// Hash has to be in the raw form that CalcHash gives with outBinary: TDFeOpenSSL compares bytes,
// so the hexadecimal text of a right digest does not match.
bool TDFeSSL::ValidarHash(TStream* AStream, TSSLDgst Digest, const std::string& Hash, bool Assinado) {
    if (!AStream) throw EVrelDFeException("Stream inválido");
    if (AStream->Size() == 0) throw EVrelDFeException("Stream vazio");
    if (Hash.empty()) throw EVrelDFeException("Hash vazio");
    return FSSLCryptClass->ValidarHash(*AStream, Digest, Hash, Assinado);
}

bool TDFeSSL::ValidarHash(const std::string& SourceString, TSSLDgst Digest, const std::string& Hash,
                          bool Assinado) {
    TStringStream ms(SourceString);
    return ValidarHash(&ms, Digest, Hash, Assinado);
}

bool TDFeSSL::ValidarHash(const TStringList& AStringList, TSSLDgst Digest, const std::string& Hash,
                          bool Assinado) {
    TMemoryStream ms;
    AStringList.SaveToStream(ms);
    return ValidarHash(&ms, Digest, Hash, Assinado);
}

// HMAC as in RFC 2104: the digest of the outer pad followed by the digest of the inner pad and the
// message. The pads come first, so an empty message still passes the "Stream vazio" check of
// CalcHash.
std::string TDFeSSL::CalcHMAC(const std::string& BinaryString, const std::string& AKey, TSSLDgst Digest) {
    const std::size_t bloco = BlocoDoDigest(Digest);
    // Only a key longer than the block is digested first. With SHA-256, a 70-byte key becomes 32
    // bytes, while one of exactly 64 is used unchanged.
    std::string chave = AKey.size() > bloco ? CalcHash(AKey, Digest, outBinary, false) : AKey;
    // Fills up with zero bytes to the block size: a 20-byte key gets 44 of them for SHA-256. The
    // loop below relies on chave having exactly bloco bytes.
    chave.resize(bloco, '\0');
    std::string ipad(bloco, '\x36'), opad(bloco, '\x5C');
    for (std::size_t i = 0; i < bloco; ++i) {
        ipad[i] = static_cast<char>(ipad[i] ^ chave[i]);
        opad[i] = static_cast<char>(opad[i] ^ chave[i]);
    }
    // Both digests stay binary; a hexadecimal inner digest would give a different result.
    const std::string interno = CalcHash(ipad + BinaryString, Digest, outBinary, false);
    return CalcHash(opad + interno, Digest, outBinary, false);
}

// ---- Certificate -----------------------------------------------------------------------------

void TDFeSSL::CarregarCertificado() { FSSLCryptClass->CarregarCertificado(); }

void TDFeSSL::CarregarCertificadoSeNecessario() { FSSLCryptClass->CarregarCertificadoSeNecessario(); }

void TDFeSSL::DescarregarCertificado() {
    if (FSSLCryptClass) FSSLCryptClass->DescarregarCertificado();
}

void TDFeSSL::LerCertificadosStore() { FSSLCryptClass->LerCertificadosStore(); }

std::string TDFeSSL::SelecionarCertificado() {
    const std::string numeroSerie = FSSLCryptClass->SelecionarCertificado();
    // An empty serial number means that nothing was chosen, and then nothing is loaded.
    if (!numeroSerie.empty()) CarregarCertificado();
    return numeroSerie;
}

bool TDFeSSL::CarregarCertificadoPublico(const std::string& DadosX509Base64) {
    // Done even for empty data, so after a false answer the former certificate is not left loaded.
    DescarregarCertificado();
    if (DadosX509Base64.empty()) return false;
    return FSSLCryptClass->CarregarCertificadoPublico(DadosX509Base64);
}

// Compares only when both sides have 14 digits: a document with an 11-digit CPF, or a certificate
// without a CNPJ, passes unchecked. Punctuation is dropped first.
void TDFeSSL::ValidarCNPJCertificado(const std::string& CNPJDocumento) {
    const std::string documento = DigitsOnly(CNPJDocumento);
    if (documento.size() != 14) return;
    const std::string certificado = DigitsOnly(CertCNPJ());
    if (certificado.size() != 14) return;
    // An invalid document number is reported as such before it is compared with the certificate's.
    const std::string erro = CnpjValidationError(documento);
    if (!erro.empty()) throw EVrelDFeException("Erro CNPJ Documento: " + erro);
    // The first eight digits identify the company and the next four its branch, so a document of
    // branch 0002 passes with the certificate of branch 0001.
    if (documento.substr(0, 8) != certificado.substr(0, 8))
        throw EVrelDFeException("O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
}

bool TDFeSSL::CertificadoLido() const { return FSSLCryptClass && FSSLCryptClass->CertificadoLido(); }
// Loads the certificate when needed and may still return null. With TDFeOpenSSL the pointer
// belongs to the back-end and holds until the certificate is unloaded, so it is not for the caller
// to free.
const TCertContext* TDFeSSL::CertContextWinApi() {
    CarregarCertificadoSeNecessario();
    return FSSLCryptClass->CertContextWinApi();
}
// This and the following queries go straight to the back-end without loading anything here;
// whether a load happens is up to it.
std::string TDFeSSL::CertNumeroSerie() { return FSSLCryptClass->CertNumeroSerie(); }
TDateTime TDFeSSL::CertDataVenc() { return FSSLCryptClass->CertDataVenc(); }
std::string TDFeSSL::CertCertificadora() { return FSSLCryptClass->CertCertificadora(); }
std::string TDFeSSL::CertIssuerName() { return FSSLCryptClass->CertIssuerName(); }
std::string TDFeSSL::CertSubjectName() { return FSSLCryptClass->CertSubjectName(); }
std::string TDFeSSL::CertRazaoSocial() { return FSSLCryptClass->CertRazaoSocial(); }
std::string TDFeSSL::CertCNPJ() { return FSSLCryptClass->CertCNPJ(); }
TSSLTipoCertificado TDFeSSL::CertTipo() { return FSSLCryptClass->CertTipo(); }
// A reference into the current back-end, like the list below; do not keep it across a change of
// back-end, which destroys the object behind it.
TDadosCertificado& TDFeSSL::DadosCertificado() { return FSSLCryptClass->DadosCertificado(); }
TListaCertificados& TDFeSSL::ListaCertificados() { return FSSLCryptClass->ListaCertificados(); }

}  // namespace vrel
