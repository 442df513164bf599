// Real TLS peers for the plug-in tests: child processes of the openssl tool
// (s_server, s_client) on loop-back ports, and key material generated with
// the same tool into a temporary folder. Every wait is bounded; every child
// is stopped by its guard.
#pragma once

#include "ChildProcess.h"
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrel::test {

// `openssl s_server` on 127.0.0.1 and a free port, reversing each line it
// receives (-rev) unless other mode arguments are given.
class OpenSSLServer {
public:
    OpenSSLServer(const std::filesystem::path& logDir, const std::vector<std::string>& extraArgs,
                  bool reverseLines = true)
        : base_(NewLogBase(logDir, "s_server")), out_(base_ + ".out"), err_(base_ + ".err") {
        const auto argvFor = [&](int port) {
            std::vector<std::string> argv{"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port)};
            if (reverseLines) argv.push_back("-rev");
            argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
            return argv;
        };
        process_ = StartOnFreePort(port_, argvFor, out_, err_, "ACCEPT", 10000, listening_);
    }

    bool Listening() const { return listening_; }
    std::string Port() const { return std::to_string(port_); }
    // What the server printed so far (its standard output and error).
    std::string Log() const { return ReadFile(out_) + ReadFile(err_); }
    void Stop() { process_->Stop(); }

private:
    // A new name in the folder for one server's logs (without extension).
    static std::string NewLogBase(const std::filesystem::path& dir, const std::string& stem) {
        std::string name = (dir / (stem + ".XXXXXX")).string();
        const int fd = ::mkstemp(name.data());
        if (fd < 0) throw std::runtime_error("cannot make a log file in " + dir.string());
        ::close(fd);
        return name;
    }

    std::string base_;
    int port_ = 0;
    std::filesystem::path out_;
    std::filesystem::path err_;
    std::unique_ptr<ChildProcess> process_;
    bool listening_ = false;
};

// Key material for the TLS tests, generated with the openssl tool:
//  ca.pem/ca.key       a private CA ("Vrel Test CA")
//  server.pem/.key     CN good.test, SAN DNS:good.test and IP:127.0.0.1, signed by the CA
//  noip.pem/.key       CN good.test, SAN DNS:good.test only, signed by the CA
//  sni.pem/.key        self-signed, CN sni.test
//  client.pem/.key     CN client.test, signed by the CA (serial 4660)
//  client.der          the client certificate in DER
//  client.key.der      the client key in DER (PKCS#1)
//  client-enc.key      the client key encrypted with "keypass"
//  client.pfx          client key, certificate and CA, password "pfxpass"
//  client-legacy.pfx   the same with -legacy (RC2 and 3DES, which OpenSSL 3
//                      keeps in its legacy provider)
//  client-nomac.pfx    the same with -nomac (no MAC)
struct TlsMaterial {
    TempDir dir;
    bool ok = false;

    std::string Path(const std::string& name) const { return (dir / name).string(); }

    TlsMaterial() {
        const std::string d = ShellQuote(dir.path().string());
        WriteFile(dir / "server.ext", "subjectAltName=DNS:good.test,IP:127.0.0.1\n");
        WriteFile(dir / "noip.ext", "subjectAltName=DNS:good.test\n");
        const std::string q = " 2>/dev/null";
        const std::string script =
            "cd " + d +
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2"
            " -subj '/O=Vrel/CN=Vrel Test CA'" + q +
            " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr"
            " -subj '/O=Vrel/CN=good.test'" + q +
            " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 1001 -days 2"
            " -extfile server.ext -out server.pem" + q +
            " && openssl req -newkey rsa:2048 -nodes -keyout noip.key -out noip.csr"
            " -subj '/O=Vrel/CN=good.test'" + q +
            " && openssl x509 -req -in noip.csr -CA ca.pem -CAkey ca.key -set_serial 1002 -days 2"
            " -extfile noip.ext -out noip.pem" + q +
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout sni.key -out sni.pem -days 2"
            " -subj '/CN=sni.test'" + q +
            " && openssl req -newkey rsa:2048 -nodes -keyout client.key -out client.csr"
            " -subj '/C=BR/O=Vrel/CN=client.test'" + q +
            " && openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -set_serial 4660 -days 2"
            " -out client.pem" + q +
            " && openssl x509 -in client.pem -outform DER -out client.der" +
            " && openssl rsa -in client.key -traditional -outform DER -out client.key.der" + q +
            " && openssl rsa -in client.key -aes256 -passout pass:keypass -out client-enc.key" + q +
            " && openssl pkcs12 -export -in client.pem -inkey client.key -certfile ca.pem"
            " -passout pass:pfxpass -out client.pfx" +
            " && openssl pkcs12 -export -legacy -in client.pem -inkey client.key -certfile ca.pem"
            " -passout pass:pfxpass -out client-legacy.pfx" +
            " && openssl pkcs12 -export -nomac -in client.pem -inkey client.key -certfile ca.pem"
            " -passout pass:pfxpass -out client-nomac.pfx";
        ok = RunCommand(script).exitCode == 0;
    }
};

}  // namespace vrel::test
