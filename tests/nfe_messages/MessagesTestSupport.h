// Helpers of the service-message tests: the official schemas, validation and
// XPath reads with xmllint, signing with xmlsec1 under key material that
// openssl makes once per test run, a pinned time zone for written dates and
// the hand-written reply fixtures.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_model/XmlLint.h"

namespace vrel::test {

inline std::filesystem::path NFeSchemasDir() { return SchemasDir() / "PL_009_V4"; }
inline std::filesystem::path MessagesDataDir() { return TestDataDir() / "nfe_messages"; }
inline std::string MessageFixture(const std::string& name) { return ReadFile(MessagesDataDir() / name); }

// Skips unless the schema folder and xmllint are there.
#define VREL_REQUIRE_SCHEMAS()                             \
    do {                                                   \
        VREL_REQUIRE_PATH(::vrel::test::NFeSchemasDir()); \
        VREL_REQUIRE_PROGRAM("xmllint");                   \
    } while (0)

// xmllint's messages for the text against a schema of PL_009_V4; "" when valid.
inline std::string SchemaErrors(const std::string& xml, const std::string& schemaFile) {
    return XmlLintErrors(xml, NFeSchemasDir() / schemaFile);
}

// The string value of an XPath expression over the text, by xmllint.
inline std::string XPathOf(const std::string& xml, const std::string& expression) {
    TempDir dir;
    WriteFile(dir / "doc.xml", xml);
    std::string out = RunCommand("xmllint --xpath " + ShellQuote("string(" + expression + ")") + " " +
                                 ShellQuote((dir / "doc.xml").string()) + " 2>/dev/null")
                          .output;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}
// The element's text: the first element of that local name below the path.
inline std::string XPathText(const std::string& xml, const std::string& localName, int index = 1) {
    return XPathOf(xml, "(//*[local-name()='" + localName + "'])[" + std::to_string(index) + "]");
}

// A key pair and certificate made once per run, as a PKCS#12 file.
class SigningKey {
public:
    static const SigningKey* Get() {
        static std::unique_ptr<SigningKey> key = Make();
        return key.get();
    }
    std::filesystem::path Pkcs12() const { return dir_ / "key.p12"; }

    // The text with the template inserted before the closing tag and signed
    // by xmlsec1 (Id attributes of idElement); "" with a failure message
    // when xmlsec1 refused.
    std::string Sign(const std::string& xml, const std::string& closingTag, const std::string& templateText,
                     const std::string& idElement) const {
        std::string text = xml;
        const std::size_t pos = text.find(closingTag);
        if (pos == std::string::npos) {
            ADD_FAILURE() << "no " << closingTag << " to sign";
            return {};
        }
        text.insert(pos, templateText);
        TempDir dir;
        WriteFile(dir / "in.xml", text);
        const CommandResult r = RunCommand("xmlsec1 --sign --pkcs12 " + ShellQuote(Pkcs12().string()) +
                                           " --pwd test --id-attr:Id " + idElement + " --output " +
                                           ShellQuote((dir / "out.xml").string()) + " " +
                                           ShellQuote((dir / "in.xml").string()) + " 2>&1");
        if (r.exitCode != 0) {
            ADD_FAILURE() << "xmlsec1 refused to sign: " << r.output;
            return {};
        }
        return ReadFile(dir / "out.xml");
    }

private:
    static std::unique_ptr<SigningKey> Make() {
        if (!HasProgram("openssl") || !HasProgram("xmlsec1")) return nullptr;
        auto key = std::unique_ptr<SigningKey>(new SigningKey);
        const std::string d = ShellQuote(key->dir_.path().string());
        const CommandResult r = RunCommand(
            "cd " + d +
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2"
            " -subj /CN=vrel-test >/dev/null 2>&1"
            " && openssl pkcs12 -export -inkey key.pem -in cert.pem -out key.p12 -passout pass:test"
            " >/dev/null 2>&1 && echo ok");
        if (r.output.find("ok") == std::string::npos) return nullptr;
        return key;
    }
    SigningKey() = default;
    TempDir dir_;
};

#define VREL_REQUIRE_SIGNING()                                                               \
    do {                                                                                     \
        if (!::vrel::test::SigningKey::Get())                                                \
            GTEST_SKIP() << "skipped: openssl or xmlsec1 missing, no signing key could be made"; \
    } while (0)

// Written date-times carry "-03:00" while it lives, whatever the zone of the
// machine; the previous setting comes back afterwards.
class PinnedTimeZone {
public:
    explicit PinnedTimeZone(const std::string& offset = "-03:00")
        : mode_(SharedTimeZoneConf().ModoDeteccao()), text_(SharedTimeZoneConf().TimeZoneStr()) {
        SharedTimeZoneConf().SetModoDeteccao(tzManual);
        SharedTimeZoneConf().SetTimeZoneStr(offset);
    }
    ~PinnedTimeZone() {
        SharedTimeZoneConf().SetModoDeteccao(mode_);
        if (mode_ == tzManual) SharedTimeZoneConf().SetTimeZoneStr(text_);
    }
    PinnedTimeZone(const PinnedTimeZone&) = delete;
    PinnedTimeZone& operator=(const PinnedTimeZone&) = delete;

private:
    TTimeZoneModoDeteccao mode_;
    std::string text_;
};

// The alerts of a writer as one text, for failure messages and searches.
template <typename TGer>
std::string AlertsOf(const TGer& gerador) {
    std::string all;
    for (int i = 0; i < gerador.ListaDeAlertas.Count(); ++i) all += gerador.ListaDeAlertas[i] + "\n";
    return all;
}

}  // namespace vrel::test
