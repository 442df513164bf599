// HTTPS peers of the transport tests: the key material of the TLS tests
// (a private CA, server certificates for 127.0.0.1, for another name and
// self-signed, a client PFX), the python HTTPS server that
// logs each request (tests/net/https_peer.py), and a facade set up to present the client certificate
// and to trust the private CA through its CA folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "net/HttpPeers.h"
#include "net/TlsPeers.h"

namespace vrel::test {

// Every HTTP back-end of the facade, and its name in test names and traces.
inline constexpr TSSLHttpLib kHttpLibs[] = {httpOpenSSL, httpWinINet, httpWinHttp, httpIndy};

inline const char* NomeHttp(TSSLHttpLib lib) {
    switch (lib) {
        case httpOpenSSL: return "httpOpenSSL";
        case httpWinINet: return "httpWinINet";
        case httpWinHttp: return "httpWinHttp";
        default: return "httpIndy";
    }
}

// The net tests' https_peer.py on 127.0.0.1 and a free port, with the
// material's certificate `cert`; clientCa empty: no client certificate
// asked for. mode: "reply" or "silent".
inline std::unique_ptr<PythonPeer> NovoHttpsPeer(const TlsMaterial& m, const std::string& cert,
                                                 const std::string& clientCa, const std::string& mode = "reply") {
    return std::make_unique<PythonPeer>(
        "https_peer.py", std::vector<std::string>{m.Path(cert + ".pem"), m.Path(cert + ".key"),
                                                  clientCa.empty() ? "-" : m.Path(clientCa), mode});
}

// The net tests' https_peer.py with the material's server certificate,
// answering only requests that present a client certificate issued by one
// of the certificates of the PEM file `emissores`.
inline std::unique_ptr<PythonPeer> NovoHttpsPeerExigeCliente(const TlsMaterial& m,
                                                            const std::filesystem::path& emissores) {
    return std::make_unique<PythonPeer>(
        "https_peer.py",
        std::vector<std::string>{m.Path("server.pem"), m.Path("server.key"), emissores.string(), "reply"});
}

// A test fixture whose key material is made once per test suite (making
// RSA keys takes a while); Base is ::testing::Test or a TestWithParam.
template <class Base = ::testing::Test>
class ComMaterialTls : public Base {
protected:
    static void SetUpTestSuite() { m = new TlsMaterial(); }
    static void TearDownTestSuite() {
        delete m;
        m = nullptr;
    }
    static inline TlsMaterial* m = nullptr;
};

inline std::string HttpsUrl(const PythonPeer& peer, const std::string& path) {
    return "https://127.0.0.1:" + peer.PortText() + path;
}

// The facade with the given HTTP library, the client PFX of the material,
// and a CA folder holding the private CA (or nothing).
inline void PrepararFacadeHttps(TDFeSSL& ssl, TSSLHttpLib lib, const TlsMaterial& m, const TempDir& pastaCA,
                                bool confiarNaCA = true) {
    ssl.SetSSLCryptLib(cryOpenSSL);
    ssl.SetSSLHttpLib(lib);
    // The client's PFX without its CA: the plug-in would trust a PFX's chain.
    const std::string pfx = (pastaCA / "client-only.pfx").string();
    if (!std::filesystem::exists(pfx))
        RunCommand("openssl pkcs12 -export -in " + ShellQuote(m.Path("client.pem")) + " -inkey " +
                   ShellQuote(m.Path("client.key")) + " -passout pass:pfxpass -out " + ShellQuote(pfx));
    ssl.SetArquivoPFX(pfx);
    ssl.SetSenha("pfxpass");
    ssl.SetTimeOut(8000);
    if (confiarNaCA) WriteFile(pastaCA / "autoridade.pem", ReadFile(m.Path("ca.pem")));
    // The PFX is not a PEM file: it never counts as an authority.
    ssl.SetPastaCertificadosCA(pastaCA.path().string());
}

}  // namespace vrel::test
