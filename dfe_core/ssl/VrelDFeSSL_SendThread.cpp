// A send on a worker thread. The state the thread touches (its copy of the
// facade's settings, its own back-end, the texts, the reply) is shared by
// the waiting object and the thread, so an aborted thread that outlives the
// caller, the facade or the component reads nothing of theirs.
#include <atomic>
#include <mutex>
#include <thread>

#include "dfe_core/ssl/VrelCertStore.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {

namespace {

// The copy's crypt back-end: it presents the facade's loaded certificate and
// never loads or unloads one of its own. A load and unload per send would
// hand a token its PIN again and log it out under the facade, and parse a
// PFX or fetch a URL each time. The context is shared, so an aborted thread
// that outlives the facade still holds what its connection uses. When the
// facade could not give its certificate, every use repeats why.
class TDFeCertificadoDaFacade : public TDFeSSLCryptClass {
public:
    TDFeCertificadoDaFacade(TDFeSSL& copia, std::string classe, std::shared_ptr<const TCertContext> contexto,
                            std::string falha)
        : TDFeSSLCryptClass(copia),
          FClasse(std::move(classe)),
          FContexto(std::move(contexto)),
          FFalha(std::move(falha)) {
        FpCertificadoLido = true;
    }

    std::string ClassName() const override { return FClasse; }
    const TCertContext* GetCertContextWinApi() override {
        if (!FFalha.empty()) throw EVrelDFeException(FFalha);
        return FContexto.get();
    }
    std::shared_ptr<const TCertContext> CertContextCompartilhado() override {
        GetCertContextWinApi();
        return FContexto;
    }
    void DescarregarCertificado() override {
        FContexto.reset();
        TDFeSSLCryptClass::DescarregarCertificado();
    }

private:
    std::string FClasse;
    std::shared_ptr<const TCertContext> FContexto;
    std::string FFalha;
};

}  // namespace

std::unique_ptr<TDFeSSL> TDFeSSL::CopiaParaEnvio() {
    auto copia = std::make_unique<TDFeSSL>();
    std::shared_ptr<const TCertContext> contexto;
    std::string falha;
    if (FUseCertificateHTTP) {
        // Loaded and its key opened here, on the caller's thread.
        try {
            CertContextWinApi();
            contexto = FSSLCryptClass->CertContextCompartilhado();
        } catch (const std::exception& e) {
            falha = e.what();
            if (falha.empty()) falha = "erro desconhecido";
        }
    }
    if (contexto || !falha.empty()) {
        copia->InstalarSSLCryptClass(
            std::make_unique<TDFeCertificadoDaFacade>(*copia, FSSLCryptClass->ClassName(), contexto, falha));
        copia->FSSLCryptLib = FSSLCryptLib;
    } else {
        // No certificate to present (or a back-end that cannot share one):
        // the copy's own back-end, which loads only if asked to.
        copia->SetSSLCryptLib(FSSLCryptLib);
    }
    copia->SetSSLXmlSignLib(FSSLXmlSignLib);
    copia->FSSLHttpLib = FSSLHttpLib;  // its HTTP back-end is the thread's own
    copia->FSSLType = FSSLType;
    copia->FSSLDgst = FSSLDgst;
    copia->FStoreLocation = FStoreLocation;
    copia->FStoreName = FStoreName;
    copia->FArquivoPFX = FArquivoPFX;
    copia->FDadosPFX = FDadosPFX;
    copia->FURLPFX = FURLPFX;
    copia->FNumeroSerie = FNumeroSerie;
    copia->FSenhaScrambled = FSenhaScrambled;
    copia->FK = FK;
    copia->FProxyHost = FProxyHost;
    copia->FProxyPort = FProxyPort;
    copia->FProxyUser = FProxyUser;
    copia->FProxyPass = FProxyPass;
    copia->FTimeOut = FTimeOut;
    copia->FTimeOutPorThread = FTimeOutPorThread;
    copia->FTamanhoMaximoResposta = FTamanhoMaximoResposta;
    copia->FTetoResposta = FTetoResposta;
    copia->FNameSpaceURI = FNameSpaceURI;
    copia->FUseCertificateHTTP = FUseCertificateHTTP;
    copia->FVerificarCertificadoServidor = FVerificarCertificadoServidor;
    copia->FPastaStoreCertificados = FPastaStoreCertificados;
    copia->FModuloPKCS11 = FModuloPKCS11;
    copia->FPastaCertificadosCA = FPastaCertificadosCA;
    copia->OnAviso = OnAviso;
    // AntesDeAssinar and OnSelecionarCertificado are not copied: a send
    // neither signs nor picks, and the host's callbacks must not be kept
    // alive by a thread that may outlive the facade.
    copia->FHttpSendCriticalSection = FHttpSendCriticalSection;
    return copia;
}

struct TDFeSendThread::TEstado {
    std::unique_ptr<TDFeSSL> Copia;
    std::unique_ptr<TDFeSSLHttpClass> HttpClass;
    std::shared_ptr<TCriticalSection> Lock;
    std::string ConteudoXML, URL, SoapAction, MimeType, Authorization;
    bool ValidateReturnCode = true;

    mutable std::mutex Mutex;  // guards Response, ExceptMessage and the codes
    std::string Response, ExceptMessage;
    int HTTPResultCode = 0, InternalErrorCode = 0;
    std::atomic<bool> Terminated{false};
    std::atomic<bool> Aborted{false};
    std::thread Thread;
};

namespace {

// The request's codes, recorded with its outcome (Mutex held).
void GuardarCodigos(TDFeSendThread::TEstado& estado) {
    estado.HTTPResultCode = estado.HttpClass->HTTPResultCode();
    estado.InternalErrorCode = estado.HttpClass->InternalErrorCode();
}

void Executar(const std::shared_ptr<TDFeSendThread::TEstado>& estado) {
    try {
        TCriticalSectionGuard lock(*estado->Lock);
        std::string resposta =
            estado->HttpClass->Enviar(estado->ConteudoXML, estado->URL, estado->SoapAction, estado->MimeType,
                                      estado->Authorization, estado->ValidateReturnCode);
        std::lock_guard guard(estado->Mutex);
        GuardarCodigos(*estado);
        estado->Response = std::move(resposta);
    } catch (const std::exception& e) {
        std::lock_guard guard(estado->Mutex);
        GuardarCodigos(*estado);
        estado->ExceptMessage = e.what();
        if (estado->ExceptMessage.empty()) estado->ExceptMessage = "erro desconhecido";
    } catch (...) {
        std::lock_guard guard(estado->Mutex);
        GuardarCodigos(*estado);
        estado->ExceptMessage = "erro desconhecido";
    }
    estado->Terminated = true;
}

}  // namespace

TDFeSendThread::TDFeSendThread(TDFeSSL& ADFeSSL, const std::string& AConteudoXML, const std::string& AURL,
                               const std::string& ASoapAction, const std::string& AMimeType,
                               const std::string& AAuthorizationHeader, bool AValidateReturnCode) {
    if (AConteudoXML.empty() || AURL.empty()) throw EVrelDFeException("TDFeSendThread, parâmetros inválidos");
    FEstado = std::make_shared<TEstado>();
    FEstado->Copia = ADFeSSL.CopiaParaEnvio();
    FEstado->HttpClass = ADFeSSL.SSLHttpClass()->NovaInstancia(*FEstado->Copia);
    FEstado->Lock = ADFeSSL.FHttpSendCriticalSection;
    FEstado->ConteudoXML = AConteudoXML;
    FEstado->URL = AURL;
    FEstado->SoapAction = ASoapAction;
    FEstado->MimeType = AMimeType;
    FEstado->Authorization = AAuthorizationHeader;
    FEstado->ValidateReturnCode = AValidateReturnCode;
    FEstado->Thread = std::thread(Executar, FEstado);
}

TDFeSendThread::~TDFeSendThread() {
    if (!FEstado->Thread.joinable()) return;
    if (FEstado->Terminated)
        FEstado->Thread.join();
    else
        FEstado->Thread.detach();  // it holds its own reference to the state
}

void TDFeSendThread::Abort() {
    if (Done()) return;
    FEstado->Aborted = true;
    FEstado->HttpClass->Abortar();
}

bool TDFeSendThread::Terminated() const { return FEstado->Terminated; }

bool TDFeSendThread::Done() const {
    if (FEstado->Terminated) return true;
    std::lock_guard guard(FEstado->Mutex);
    return !FEstado->Response.empty() || !FEstado->ExceptMessage.empty();
}

std::string TDFeSendThread::Response() const {
    std::lock_guard guard(FEstado->Mutex);
    return FEstado->Response;
}

std::string TDFeSendThread::ExceptMessage() const {
    std::lock_guard guard(FEstado->Mutex);
    return FEstado->ExceptMessage;
}

int TDFeSendThread::HTTPResultCode() const {
    std::lock_guard guard(FEstado->Mutex);
    return FEstado->HTTPResultCode;
}

int TDFeSendThread::InternalErrorCode() const {
    std::lock_guard guard(FEstado->Mutex);
    return FEstado->InternalErrorCode;
}

}  // namespace vrel
