// A send on a worker thread. The state the thread touches (its copy of the
// facade's settings, its own back-end, the texts, the reply) is shared by
// the waiting object and the thread, so an aborted thread that outlives the
// caller, the facade or the component reads nothing of theirs.
#include <atomic>
#include <mutex>
#include <thread>

#include "dfe_core/ssl/VrelDFeSSL.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {

struct TDFeSendThread::TEstado {
    std::unique_ptr<TDFeSSL> Copia;
    std::unique_ptr<TDFeSSLHttpClass> HttpClass;
    std::shared_ptr<TCriticalSection> Lock;
    std::string ConteudoXML, URL, SoapAction, MimeType, Authorization;
    bool ValidateReturnCode = true;

    mutable std::mutex Mutex;  // guards Response and ExceptMessage
    std::string Response, ExceptMessage;
    std::atomic<bool> Terminated{false};
    std::atomic<bool> Aborted{false};
    std::thread Thread;
};

namespace {

void Executar(const std::shared_ptr<TDFeSendThread::TEstado>& estado) {
    try {
        TCriticalSectionGuard lock(*estado->Lock);
        std::string resposta =
            estado->HttpClass->Enviar(estado->ConteudoXML, estado->URL, estado->SoapAction, estado->MimeType,
                                      estado->Authorization, estado->ValidateReturnCode);
        std::lock_guard guard(estado->Mutex);
        estado->Response = std::move(resposta);
    } catch (const std::exception& e) {
        std::lock_guard guard(estado->Mutex);
        estado->ExceptMessage = e.what();
        if (estado->ExceptMessage.empty()) estado->ExceptMessage = "erro desconhecido";
    } catch (...) {
        std::lock_guard guard(estado->Mutex);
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

}  // namespace vrel
