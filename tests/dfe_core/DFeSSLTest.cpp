// Cryptography facade without a certificate: back-end choice and the
// stand-ins, certificate sources and password, refusals of the base
// back-ends, the signing hook and the text surgery of the signers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "dfe_core/winreq/VrelWinReqRespClass.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::ErrorTextOf;

// A crypt back-end that counts unloads, to see when the facade unloads.
class TCryptContador : public TDFeSSLCryptClass {
public:
    using TDFeSSLCryptClass::TDFeSSLCryptClass;
    std::string ClassName() const override { return "TCryptContador"; }
    // Accepts whatever DadosPFX holds, where the base class refuses the call, so tests reach the
    // loaded state without a real certificate.
    void CarregarCertificadoDeDadosPFX() override {}
    void DescarregarCertificado() override {
        // Counts first and then hands over to the base, so the base's own unloading still runs.
        ++descargas;
        TDFeSSLCryptClass::DescarregarCertificado();
    }
    int descargas = 0;
};

// The facade owns its back-ends. Writing the value already in force must leave the object alone,
// which the equal pointer shows; another value puts a new object in its place.
TEST(DFeSSLBackEnds, SameValueKeepsTheObjectAndNewValueReplacesIt) {
    TDFeSSL ssl;
    ssl.SetSSLHttpLib(httpIndy);
    TDFeSSLHttpClass* antes = ssl.SSLHttpClass();
    ssl.SetSSLHttpLib(httpIndy);
    EXPECT_EQ(ssl.SSLHttpClass(), antes);
    EXPECT_EQ(antes->ClassName(), "TDFeHttpIndy");
    // From here on antes is not read again, since this change replaces the object it points to.
    ssl.SetSSLHttpLib(httpWinHttp);
    EXPECT_EQ(ssl.SSLHttpClass()->ClassName(), "TDFeHttpWinHttp");
    // httpWinINet and httpWinHttp are served by the same class, so the name stays as it was.
    ssl.SetSSLHttpLib(httpWinINet);
    EXPECT_EQ(ssl.SSLHttpClass()->ClassName(), "TDFeHttpWinHttp");
    // Choosing no library brings back the base class, not a null pointer.
    ssl.SetSSLHttpLib(httpNone);
    EXPECT_EQ(ssl.SSLHttpClass()->ClassName(), "TDFeSSLHttpClass");
}

TEST(DFeSSLBackEnds, EveryOfferedValueConstructsItsClass) {
    struct Caso {
        // Each case pairs the setter call with the reader of the matching back-end, so one loop
        // covers the crypt, HTTP and signing families.
        std::function<void(TDFeSSL&)> escolher;
        std::function<std::string(TDFeSSL&)> classe;
        std::string esperada;
    };
    // The inner lambda captures the value by copy, because it outlives the call that builds it.
    const auto cry = [](TSSLCryptLib v) { return [v](TDFeSSL& s) { s.SetSSLCryptLib(v); }; };
    const auto http = [](TSSLHttpLib v) { return [v](TDFeSSL& s) { s.SetSSLHttpLib(v); }; };
    const auto xs = [](TSSLXmlSignLib v) { return [v](TDFeSSL& s) { s.SetSSLXmlSignLib(v); }; };
    const auto nomeCry = [](TDFeSSL& s) { return s.SSLCryptClass()->ClassName(); };
    const auto nomeHttp = [](TDFeSSL& s) { return s.SSLHttpClass()->ClassName(); };
    const auto nomeXs = [](TDFeSSL& s) { return s.SSLXmlSignClass()->ClassName(); };
    const std::vector<Caso> casos = {
        {cry(cryCapicom), nomeCry, "TDFeCapicom"},
        {cry(cryWinCrypt), nomeCry, "TDFeWinCrypt"},
        {http(httpOpenSSL), nomeHttp, "TDFeHttpOpenSSL"},
        {http(httpIndy), nomeHttp, "TDFeHttpIndy"},
        {xs(xsMsXml), nomeXs, "TDFeSSLXmlSignMsXml"},
        {xs(xsMsXmlCapicom), nomeXs, "TDFeSSLXmlSignMsXmlCapicom"},
    };
    for (const auto& caso : casos) {
        // A new facade for each case keeps one choice from leaning on the one before it.
        TDFeSSL ssl;
        caso.escolher(ssl);
        EXPECT_EQ(caso.classe(ssl), caso.esperada);
    }
}

TEST(DFeSSLBackEnds, XmlSecIsRefusedAndTheFacadeKeepsAWorkingSigner) {
    TDFeSSL ssl;
    ssl.SetSSLXmlSignLib(xsMsXml);
    TDFeSSLXmlSignClass* antes = ssl.SSLXmlSignClass();
    const std::string erro = ErrorTextOf<EVrelDFeException>([&] { ssl.SetSSLXmlSignLib(xsXmlSec); });
    // The text must name the refused value and both build symbols, so that whoever reads it can
    // tell which options decide the matter.
    EXPECT_NE(erro.find("xsXmlSec"), std::string::npos) << erro;
    EXPECT_NE(erro.find("DFE_SEM_OPENSSL"), std::string::npos) << erro;
    EXPECT_NE(erro.find("DFE_SEM_XMLSEC"), std::string::npos) << erro;
    // Value and object are both checked: a refusal that changed just one of them would leave the
    // facade reporting a library it does not use.
    EXPECT_EQ(ssl.SSLXmlSignLib(), xsMsXml);
    EXPECT_EQ(ssl.SSLXmlSignClass(), antes);
}

// The preset applied at every start: every back-end is a real one. A
// damaged certificate source is refused with the certificate back-end's text,
// and the HTTP back-end fails as a refused connection does.
TEST(DFeSSLBackEnds, PresetBackEndsAnswerOrRefuseWithTheirOwnTexts) {
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryCapicom);
    ssl.SetSSLHttpLib(httpWinINet);
    ssl.SetSSLXmlSignLib(xsMsXmlCapicom);
    // These three bytes are no PFX, so each operation that needs the certificate has to fail while
    // loading it.
    ssl.SetDadosPFX("pfx");
    // Without this the HTTP cases would load the certificate first and stop at the PFX error,
    // never reaching the connection.
    ssl.SetUseCertificateHTTP(false);

    struct Caso {
        const char* nome;
        std::function<void()> op;
        std::string erro;
    };
    std::string msg;
    std::string xml = "<a/>";
    TStringStream dados("abc");
    const std::string pfxInvalido = "PFXDataToCertContextWinApi: DadosPFX informado não são válidos";
    // CalcHash appears here with its last argument true: signing needs the private key and
    // therefore the certificate. The plain digest at the end of the test succeeds with the same
    // damaged source.
    const std::vector<Caso> casos = {
        {"CarregarCertificado", [&] { ssl.CarregarCertificado(); }, pfxInvalido},
        {"CalcHash assinando", [&] { ssl.CalcHash(&dados, dgstSHA1, outHexa, true); }, pfxInvalido},
        {"Assinar", [&] { ssl.Assinar(xml, "a", "a"); }, pfxInvalido},
        // The preset's HTTP back-end is a real one: nothing listens there.
        {"Enviar", [&] { ssl.Enviar(xml, "http://127.0.0.1:9/", ""); }, "Erro: 12029 - Conexão com o Servidor falhou"},
        {"HTTPGet",
         [&] {
             // The request object's own exception passes through HTTPGet.
             try {
                 ssl.HTTPGet("http://127.0.0.1:9/");
             } catch (const EVrelWinReqResp& e) {
                 // Carried over into the exception type that ErrorTextOf expects in the loop
                 // below, so this case can share the table with the others.
                 throw EVrelDFeException(e.what());
             }
         },
         "Falha Enviando a Requisição. Erro: 12029 - Conexão com o Servidor falhou"},
    };
    for (const auto& caso : casos) {
        const std::string erro = ErrorTextOf<EVrelDFeException>(caso.op);
        // Looks for the expected text anywhere in the message, as a back-end may put more around
        // it.
        EXPECT_NE(erro.find(caso.erro), std::string::npos) << caso.nome << ": " << erro;
    }
    // The failed loads must leave no certificate context behind.
    EXPECT_EQ(ssl.SSLCryptClass()->CertContextWinApi(), nullptr);
    // The SHA-1 of "abc", in the default hexadecimal form. The stream already went through the
    // failed signing call, and the digest still has to cover all of it.
    EXPECT_EQ(ssl.CalcHash(&dados, dgstSHA1), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(DFeSSLBackEnds, BaseRefusalsNameTheBaseClasses) {
    // No library is chosen, so the calls land in the base classes, whose refusals carry the class
    // name.
    TDFeSSL ssl;
    ssl.SetDadosPFX("pfx");
    // Starts with text so that the later check can tell whether VerificarAssinatura empties it
    // even when the back-end refuses.
    std::string msg = "antes";
    std::string xml = "<a/>";
    TStringStream dados("abc");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.CarregarCertificado(); }),
              "\"CarregarCertificadoDeDadosPFX\" não implementado em: TDFeSSLCryptClass");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.CalcHash(&dados, dgstSHA256); }),
              "\"CalcHash\" não suportado em: TDFeSSLCryptClass");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.SelecionarCertificado(); }),
              "\"SelecionarCertificado\" não suportado em: TDFeSSLCryptClass");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.LerCertificadosStore(); }),
              "\"LerCertificadosStore\" não suportado em: TDFeSSLCryptClass");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.Assinar(xml, "a", "a"); }),
              "TDFeSSLXmlSignClass.Assinar, não implementado");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.VerificarAssinatura(xml, msg, "a"); }),
              "\"ValidarAssinatura\" não suportado em: TDFeSSLXmlSignClass");
    EXPECT_EQ(msg, "");
    EXPECT_EQ(ssl.SSLCryptClass()->Versao(), "");

    // With DadosPFX empty and a serial number given, loading takes the other route and the refusal
    // names the serial number method instead.
    ssl.SetDadosPFX("");
    ssl.SetNumeroSerie("01");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.CarregarCertificado(); }),
              "\"CarregarCertificadoDeNumeroSerie\" não suportado em: TDFeSSLCryptClass");
    ssl.SetNumeroSerie("");
    // With no source left the facade itself refuses, before a back-end method is called, so the
    // text names no class.
    ssl.Clear();
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.CarregarCertificado(); }),
              "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
}

TEST(DFeSSLBackEnds, LibrariesWithoutABackEndInThisBuildAreRefusedWithoutChange) {
    // Until their back-ends land, these two behave as xsXmlSec does: refused,
    // the facade keeps its back-end and value.
    TDFeSSL ssl;
    // Gives the facade a known back-end first, so that a refusal has something to keep.
    ssl.SetSSLCryptLib(cryWinCrypt);
    // Either outcome passes: an accepted library must construct its own class, and a refused one
    // must leave value and object alone. A failed EXPECT does not throw, so the catch sees just
    // the facade's exception.
    try {
        ssl.SetSSLCryptLib(cryOpenSSL);
        EXPECT_EQ(ssl.SSLCryptClass()->ClassName(), "TDFeOpenSSL");
    } catch (const EVrelDFeException& e) {
        EXPECT_NE(std::string(e.what()).find("cryOpenSSL"), std::string::npos);
        EXPECT_EQ(ssl.SSLCryptLib(), cryWinCrypt);
        EXPECT_EQ(ssl.SSLCryptClass()->ClassName(), "TDFeWinCrypt");
    }
    try {
        ssl.SetSSLXmlSignLib(xsLibXml2);
        EXPECT_EQ(ssl.SSLXmlSignClass()->ClassName(), "TDFeSSLXmlSignLibXml2");
    } catch (const EVrelDFeException& e) {
        EXPECT_NE(std::string(e.what()).find("xsLibXml2"), std::string::npos);
        // No signer was chosen before in this test, so the value kept is the initial xsNone.
        EXPECT_EQ(ssl.SSLXmlSignLib(), xsNone);
    }
}

// ---- Certificate sources and password ---------------------------------------------

TEST(DFeSSLSources, EachSourceEmptiesTheOthersAsTheTableSays) {
    using Passo = std::function<void(TDFeSSL&)>;
    // The URL is written first and the file after it, which leaves the URL in place, so both are
    // filled when the step under test runs.
    const Passo arquivoEUrl = [](TDFeSSL& s) {
        s.SetURLPFX("http://u/");
        s.SetArquivoPFX("/cache.pfx");
    };
    struct Caso {
        const char* nome;
        Passo antes, escrever;
        // The flags stand for ArquivoPFX, URLPFX, DadosPFX and NumeroSerie in that order. For
        // example, true, true, false, false is a file kept beside its URL.
        bool arquivo, url, dados, serie;  // non-empty afterwards
    };
    // A file and a URL may stand together, while DadosPFX and NumeroSerie each push the others
    // out. Writing an empty value is no choice of source, so it must not erase the one in use.
    const std::vector<Caso> casos = {
        {"ArquivoPFX over DadosPFX", [](TDFeSSL& s) { s.SetDadosPFX("d"); },
         [](TDFeSSL& s) { s.SetArquivoPFX("/a.pfx"); }, true, false, false, false},
        {"ArquivoPFX over NumeroSerie", [](TDFeSSL& s) { s.SetNumeroSerie("9"); },
         [](TDFeSSL& s) { s.SetArquivoPFX("/a.pfx"); }, true, false, false, false},
        {"ArquivoPFX beside URLPFX", [](TDFeSSL& s) { s.SetURLPFX("http://u/"); },
         [](TDFeSSL& s) { s.SetArquivoPFX("/a.pfx"); }, true, true, false, false},
        {"URLPFX over DadosPFX", [](TDFeSSL& s) { s.SetDadosPFX("d"); },
         [](TDFeSSL& s) { s.SetURLPFX("http://u/"); }, false, true, false, false},
        {"DadosPFX over file and URL", arquivoEUrl, [](TDFeSSL& s) { s.SetDadosPFX("d"); }, false, false, true,
         false},
        {"NumeroSerie over file and URL", arquivoEUrl, [](TDFeSSL& s) { s.SetNumeroSerie("ab"); }, false, false,
         false, true},
        {"empty DadosPFX empties nothing", arquivoEUrl, [](TDFeSSL& s) { s.SetDadosPFX(""); }, true, true, false,
         false},
        {"empty NumeroSerie empties nothing", arquivoEUrl, [](TDFeSSL& s) { s.SetNumeroSerie(""); }, true, true,
         false, false},
    };
    for (const auto& caso : casos) {
        TDFeSSL ssl;
        caso.antes(ssl);
        caso.escrever(ssl);
        // Compares emptiness alone, so a setter that normalises its text, as the serial number's
        // does, does not disturb the table.
        EXPECT_EQ(!ssl.ArquivoPFX().empty(), caso.arquivo) << caso.nome;
        EXPECT_EQ(!ssl.URLPFX().empty(), caso.url) << caso.nome;
        EXPECT_EQ(!ssl.DadosPFX().empty(), caso.dados) << caso.nome;
        EXPECT_EQ(!ssl.NumeroSerie().empty(), caso.serie) << caso.nome;
    }
}

TEST(DFeSSLSources, SerialNumberIsNormalised) {
    TDFeSSL ssl;
    ssl.SetArquivoPFX("/a.pfx");
    // Blanks at the ends and in the middle are dropped and letters become upper case: "  1a 2b  "
    // is kept as "1A2B". The file set before it is emptied as well.
    ssl.SetNumeroSerie("  1a 2b  ");
    EXPECT_EQ(ssl.NumeroSerie(), "1A2B");
    EXPECT_EQ(ssl.ArquivoPFX(), "");
}

// A change of source or password unloads a loaded certificate; the same
// password written again does not.
TEST(DFeSSLSources, PasswordAndSourceChangesUnloadTheCertificate) {
    TDFeSSL ssl;
    auto novo = std::make_unique<TCryptContador>(ssl);
    // The reference is taken before the pointer is moved. The object keeps its address under the
    // facade's ownership, so the counter stays readable until another back-end is installed.
    TCryptContador& cripto = *novo;
    ssl.InstalarSSLCryptClass(std::move(novo));
    ssl.SetDadosPFX("pfx");
    ssl.SetSenha("segredo");
    // Brings the facade to the loaded state and then zeroes the counter, so unloads made during
    // loading do not count. A failed ASSERT_TRUE leaves this lambda, not the whole test.
    const auto carregar = [&] {
        ssl.CarregarCertificadoSeNecessario();
        ASSERT_TRUE(ssl.CertificadoLido());
        cripto.descargas = 0;
    };

    carregar();
    ssl.SetSenha("segredo");
    EXPECT_TRUE(ssl.CertificadoLido());
    EXPECT_EQ(cripto.descargas, 0);
    EXPECT_EQ(ssl.Senha(), "segredo");

    // A different password may not open the certificate already in memory, so exactly one unload
    // is expected.
    ssl.SetSenha("outra");
    EXPECT_FALSE(ssl.CertificadoLido());
    EXPECT_EQ(cripto.descargas, 1);
    EXPECT_EQ(ssl.Senha(), "outra");

    carregar();
    ssl.SetDadosPFX("pfx");  // unchanged
    EXPECT_TRUE(ssl.CertificadoLido());
    ssl.SetDadosPFX("outro pfx");
    EXPECT_FALSE(ssl.CertificadoLido());

    carregar();
    // An empty public certificate is answered with false, yet the certificate loaded before is
    // gone too.
    EXPECT_FALSE(ssl.CarregarCertificadoPublico(""));
    EXPECT_FALSE(ssl.CertificadoLido());
}

// ---- Signing hook and validation -------------------------------------------------------

class TSignerFixo : public TDFeSSLXmlSignClass {
public:
    // Answers with a text fixed at construction and ignores its input, so a test decides exactly
    // what the back-end returns.
    TSignerFixo(TDFeSSL& s, std::string saida) : TDFeSSLXmlSignClass(s), saida_(std::move(saida)) {}
    std::string Assinar(const std::string&, const std::string&, const std::string&, const std::string&,
                        const std::string&, const std::string&, const std::string&) override {
        ++chamadas;
        return saida_;
    }
    // Tells whether the facade reached the back-end at all, which the returned text alone might
    // not show.
    int chamadas = 0;

private:
    std::string saida_;
};

TEST(DFeSSLAssinar, HookThatChangesTheTextBypassesTheBackEnd) {
    TDFeSSL ssl;
    auto signer = std::make_unique<TSignerFixo>(ssl, "<assinado/>");
    TSignerFixo& backEnd = *signer;
    ssl.InstalarSSLXmlSignClass(std::move(signer));
    std::string recebido;
    // The hook receives the XML by reference, and the facade takes a changed text as already
    // signed by the host. The document name is recorded to show that the arguments arrive.
    ssl.SetAntesDeAssinar([&](std::string& xml, const std::string& doc, const std::string&, const std::string&,
                              const std::string&, const std::string&) {
        recebido = doc;
        if (xml.find("mudar") != std::string::npos) xml = "<assinado-pelo-host/>";
    });
    const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    // The host's text comes back exactly as it was left: the input had a UTF-8 declaration and the
    // result has none.
    EXPECT_EQ(ssl.Assinar(decl + "<mudar/>", "NFe", "infNFe"), "<assinado-pelo-host/>");
    EXPECT_EQ(recebido, "NFe");
    EXPECT_EQ(backEnd.chamadas, 0);
    // The hook leaves this text alone, so signing goes on to the back-end.
    EXPECT_EQ(ssl.Assinar("<manter/>", "NFe", "infNFe"), "<assinado/>");
    EXPECT_EQ(backEnd.chamadas, 1);
}

// A UTF-8 declaration of the input comes back in front of the signed text,
// whatever declaration the back-end wrote; other inputs come back as signed.
TEST(DFeSSLAssinar, UtfEightDeclarationOfTheInputIsRestored) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>";
    const std::string outra = "<?xml version=\"1.0\"?>";
    struct Caso {
        std::string entrada, saidaDoBackEnd, esperado;
    };
    // The second and third cases show that a declaration written by the back-end is replaced, not
    // doubled. In the fourth the input has none, so the back-end's stays. In the last the input
    // declares ISO-8859-1, which is not put back.
    const std::vector<Caso> casos = {
        {decl + "<a/>", "<a><s/></a>", decl + "<a><s/></a>"},
        {decl + "<a/>", outra + "<a><s/></a>", decl + "<a><s/></a>"},
        {decl + "<a/>", decl + "<a><s/></a>", decl + "<a><s/></a>"},
        {"<a/>", outra + "<a><s/></a>", outra + "<a><s/></a>"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", "<a><s/></a>", "<a><s/></a>"},
    };
    for (const auto& caso : casos) {
        TDFeSSL ssl;
        ssl.InstalarSSLXmlSignClass(std::make_unique<TSignerFixo>(ssl, caso.saidaDoBackEnd));
        EXPECT_EQ(ssl.Assinar(caso.entrada, "a", "a"), caso.esperado) << caso.entrada;
    }
}

TEST(DFeSSLValidar, SchemaFileMustBeNamedAndExist) {
    TDFeSSL ssl;
    // Filled beforehand to show that the message is emptied even when the call ends in an
    // exception.
    std::string msg = "x";
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.Validar("<a/>", "", msg); }),
              "Arquivo de Schema não especificado");
    EXPECT_EQ(msg, "");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.Validar("<a/>", "/nao/existe.xsd", msg); }),
              "Arquivo \r\n/nao/existe.xsd\r\nNão encontrado");
}

// The facade has the base crypt back-end, which refuses CalcHash. Getting the stream texts instead
// shows that the null and empty checks run before the back-end is asked.
TEST(DFeSSLHash, StreamChecksComeFirst) {
    TDFeSSL ssl;
    TMemoryStream vazio;
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.CalcHash(nullptr, dgstSHA1); }), "Stream inválido");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.CalcHash(&vazio, dgstSHA1); }), "Stream vazio");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.CalcHash(std::string(), dgstSHA1); }), "Stream vazio");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.ValidarHash(&vazio, dgstSHA1, "h"); }), "Stream vazio");
    // The stream is good here, so the missing hash is reported, again ahead of the back-end's
    // refusal.
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.ValidarHash(std::string("a"), dgstSHA1, ""); }),
              "Hash vazio");
    // The failure to open the file is caught as the general Exception. The first 16 characters are
    // exactly "Cannot open file"; whatever follows them is left unchecked.
    EXPECT_EQ(ErrorTextOf<Exception>([&] { ssl.CalcHashArquivo("/nao/existe", dgstSHA1); }).substr(0, 16),
              "Cannot open file");
}

}  // namespace
}  // namespace vrel

namespace vrel {
namespace {

// A crypt back-end whose certificate carries a given subject.
class TCryptComSubject : public TDFeSSLCryptClass {
public:
    TCryptComSubject(TDFeSSL& s, std::string subject) : TDFeSSLCryptClass(s), subject_(std::move(subject)) {}
    void CarregarCertificadoDeDadosPFX() override {}
    // Sets just the serial number and the subject, so the company name and CNPJ read by the tests
    // must come out of the subject text.
    void LerInformacoesCertificado() override {
        DadosCertificado().SetNumeroSerie("01");
        DadosCertificado().SetSubjectName(subject_);
    }

private:
    std::string subject_;
};

// The first eight digits identify the company: 11.222.333/0002-62 shares 11222333 with the
// certificate and passes. 11222333000100 fails on its check digits, which should be 81.
// 34028316000103 is well formed but belongs to another company.
TEST(DFeSSLCertificado, DocumentCnpjAgainstTheCertificate) {
    struct Caso {
        std::string subject, documento, erro;
    };
    const std::string empresa = "CN=EMPRESA:11222333000181";
    const std::vector<Caso> casos = {
        {empresa, "11.222.333/0002-62", ""},  // another branch of the same company
        {empresa, "11222333000181", ""},
        {empresa, "112223330001", ""},  // 12 digits: nothing is checked
        {empresa, "11222333000100", "Erro CNPJ Documento: "},
        {empresa, "34028316000103", "O CNPJ do Documento é diferente do CNPJ do Certificado Digital"},
        {"CN=PESSOA:52998224725", "34028316000103", ""},  // a CPF certificate: nothing is checked
    };
    for (const auto& caso : casos) {
        TDFeSSL ssl;
        ssl.InstalarSSLCryptClass(std::make_unique<TCryptComSubject>(ssl, caso.subject));
        ssl.SetDadosPFX("pfx");
        // ErrorTextOf gives "<no exception>" when nothing is thrown, so acceptance is compared
        // like any other result.
        const std::string erro =
            test::ErrorTextOf<EVrelDFeException>([&] { ssl.ValidarCNPJCertificado(caso.documento); });
        // An empty expected text stands for acceptance. For a refusal just the beginning is
        // compared, since the message may go on with details.
        if (caso.erro.empty())
            EXPECT_EQ(erro, "<no exception>") << caso.documento;
        else
            EXPECT_TRUE(erro.starts_with(caso.erro)) << caso.documento << ": " << erro;
    }
}

TEST(DFeSSLCertificado, DataIsReadAfterLoadingOnDemand) {
    TDFeSSL ssl;
    ssl.InstalarSSLCryptClass(std::make_unique<TCryptComSubject>(ssl, "CN=EMPRESA X:11222333000181, O=ICP"));
    ssl.SetDadosPFX("pfx");
    // Setting the source loads nothing; the first reader of certificate data below does.
    EXPECT_FALSE(ssl.CertificadoLido());
    // The name is the part of CN before the colon, and the CNPJ is the part after it up to the
    // comma.
    EXPECT_EQ(ssl.CertRazaoSocial(), "EMPRESA X");
    EXPECT_TRUE(ssl.CertificadoLido());
    EXPECT_EQ(ssl.CertCNPJ(), "11222333000181");
    EXPECT_EQ(ssl.CertNumeroSerie(), "01");
    // Enviar loads the certificate first when the client certificate is used.
    TDFeSSL semFonte;
    std::string xml = "<a/>";
    // The complaint is about the missing source and not about the connection, which shows that
    // loading comes before the network.
    EXPECT_EQ(test::ErrorTextOf<EVrelDFeException>([&] { semFonte.Enviar(xml, "http://127.0.0.1:9/", ""); }),
              "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
}

}  // namespace
}  // namespace vrel
