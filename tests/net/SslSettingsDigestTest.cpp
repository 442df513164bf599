// The TLS plug-in's settings digest, which decides whether a kept HTTP
// connection may serve a request: equal settings give one digest, and each
// setting a connection is opened under changes it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "net/Quibssl.h"

namespace vrel {
namespace {

TEST(SslSettingsDigest, EverySettingAConnectionIsOpenedUnderChangesIt) {
    TTCPBlockSocket sockA{&SSLClassOf<TSSLOpenSSL>};
    TTCPBlockSocket sockB{&SSLClassOf<TSSLOpenSSL>};
    auto& a = dynamic_cast<TSSLOpenSSL&>(*sockA.SSL());
    auto& b = dynamic_cast<TSSLOpenSSL&>(*sockB.SSL());
    const auto base = [](TSSLOpenSSL& s) {
        s.SSLType = LT_TLSv1_2;
        s.VerifyCert = true;
        s.PFX = "pfx bytes";
        s.KeyPassword = "senha";
        s.ExtraCAFiles = {"/ca/a.pem"};
    };
    base(a);
    base(b);
    EXPECT_EQ(a.SettingsDigest(), b.SettingsDigest());

    const struct {
        const char* nome;
        std::function<void(TSSLOpenSSL&)> mudar;
    } casos[] = {
        {"protocol", [](TSSLOpenSSL& s) { s.SSLType = LT_all; }},
        {"server check", [](TSSLOpenSSL& s) { s.VerifyCert = false; }},
        {"client PFX", [](TSSLOpenSSL& s) { s.PFX = "other pfx"; }},
        {"PFX password", [](TSSLOpenSSL& s) { s.KeyPassword = "outra"; }},
        {"extra CA file", [](TSSLOpenSSL& s) { s.ExtraCAFiles.push_back("/ca/b.pem"); }},
        {"CA file", [](TSSLOpenSSL& s) { s.SetCertCAFile("/ca/bundle.pem"); }},
        {"SNI name", [](TSSLOpenSSL& s) { s.SNIHost = "outro.test"; }},
        // Values that only move between fields must not give the same text.
        {"password moved to the PFX", [](TSSLOpenSSL& s) {
             s.PFX += s.KeyPassword;
             s.KeyPassword.clear();
         }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        base(b);
        b.SetCertCAFile("");
        b.SNIHost.clear();
        ASSERT_EQ(a.SettingsDigest(), b.SettingsDigest());
        caso.mudar(b);
        EXPECT_NE(a.SettingsDigest(), b.SettingsDigest());
    }
}

}  // namespace
}  // namespace vrel
