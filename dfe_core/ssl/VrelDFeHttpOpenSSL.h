// HTTP back-end TDFeHttpOpenSSL: the facade's requests through the socket
// library's HTTP client and its OpenSSL TLS plug-in, with the PFX client
// certificate and the server's certificate checked (the Linux default).
#pragma once

#include <memory>
#include <string>

#include "dfe_core/ssl/VrelDFeSSL.h"
#include "net/Quibhttp.h"

namespace vrel {

class TSSLOpenSSL;

class TDFeHttpOpenSSL : public TDFeSSLHttpClass {
public:
    explicit TDFeHttpOpenSSL(TDFeSSL& ADFeSSL);
    ~TDFeHttpOpenSSL() override;
    std::string ClassName() const override { return "TDFeHttpOpenSSL"; }
    std::unique_ptr<TDFeSSLHttpClass> NovaInstancia(TDFeSSL& ADFeSSL) const override {
        return std::make_unique<TDFeHttpOpenSSL>(ADFeSSL);
    }

    void ConfigurarConexao() override;
    // What stopped the last transfer (the HTTP client's own text, else the
    // socket's; the cause of a failure raised here when the transfer did not
    // fail), after the reason a server was refused for.
    std::string GetLastErrorDesc() override;
    void Execute() override;
    // Stops the transfer running on another thread: its waits end and
    // Execute raises.
    void Abortar() override;
    // Closes the kept connection and forgets the client certificate.
    void EsquecerCertificado() override;

    // Raises "<library version>, não suporta <LT_...>" when the OpenSSL in
    // use offers no method for the protocol choice.
    void CheckSSLType(TSSLType AType);

    THTTPSend& HTTP() { return *FHTTP; }

private:
    // Raises AErrorMsg; GetLastErrorDesc then tells ACausa (AErrorMsg when empty).
    [[noreturn]] void RaiseHttpError(const std::string& AErrorMsg, const std::string& ACausa = {});
    // Closes the connection and raises a failure found here (not by the
    // socket: code 0) with the status FpHTTPResultCode holds.
    [[noreturn]] void RaiseFalhaPropria(const std::string& ACausa);
    TSSLOpenSSL& PluginTLS() const;

    std::unique_ptr<THTTPSend> FHTTP;
    std::string FLastErrorMsg;
    // Why the server's certificate was refused in the last transfer; empty otherwise.
    std::string FRecusaServidor;
    // The last Execute got as far as the transfer (the HTTP client's and the
    // socket's state describe it).
    bool FTransferiu = false;
};

// True when the OpenSSL in use offers a method for the protocol choice
// (the generic method for LT_all, LT_TLSv1_3 and LT_SSHv2).
bool OpenSSLOfereceProtocolo(TSSLType AType);

// "LT_all", "LT_SSLv2", ... for the value.
std::string NomeTSSLType(TSSLType AType);

}  // namespace vrel
