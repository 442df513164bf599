// Base fiscal component: two-phase construction reaching the overrides,
// file writing, log and errors, schema lookup, links and e-mail.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "dfe_core/VrelDFe.h"
#include "net/SmtpPeers.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"

namespace vrel {
namespace {

using test::ErrorTextOf;

// ---- Construction with derived parts --------------------------------------------------------

class TWebServicesDerivado : public TWebServicesConf {
public:
    explicit TWebServicesDerivado(TConfiguracoes& c) : TWebServicesConf(c) { FResourceName = "VrelNFeServicos"; }
};

class TConfiguracoesDerivada : public TConfiguracoes {
public:
    using TConfiguracoes::TConfiguracoes;

protected:
    std::unique_ptr<TWebServicesConf> CriarWebServicesConf() override {
        return std::make_unique<TWebServicesDerivado>(*this);
    }
};

class TDFeDerivado : public TVrelDFe {
public:
    using TVrelDFe::TVrelDFe;
    std::string GetNameSpaceURI() override { return "http://www.portalfiscal.inf.br/nfe"; }
    std::string GetNomeModeloDFe() override { return "NFe"; }

protected:
    std::unique_ptr<TConfiguracoes> CriarConfiguracoes() override {
        return TConfiguracoes::CreateNomearSessao<TConfiguracoesDerivada>(this, "NFe");
    }
};

TEST(VrelDFeConstrucao, DerivedFactoriesAndNamespaceAreReached) {
    auto dfe = TVrelDFe::Criar<TDFeDerivado>();
    TConfiguracoes& conf = dfe->Configuracoes();
    EXPECT_NE(dynamic_cast<TConfiguracoesDerivada*>(&conf), nullptr);
    EXPECT_NE(dynamic_cast<TWebServicesDerivado*>(&conf.WebServices()), nullptr);
    EXPECT_EQ(conf.SessaoIni(), "NFe");
    EXPECT_EQ(conf.Name(), "Configuracoes");
    EXPECT_EQ(conf.OwnerDFe(), dfe.get());
    EXPECT_EQ(dfe->SSL()->NameSpaceURI(), "http://www.portalfiscal.inf.br/nfe");
    // The services file's default was fixed with the derived resource name.
    EXPECT_EQ(conf.Arquivos().IniServicos(), ApplicationPath() + "VrelNFeServicos.ini");
    EXPECT_FALSE(dfe->IniParamsCarregado());

    // The fiscal utilities read the component through their interface.
    const IVrelDFeConfig& visto = *dfe;
    conf.WebServices().SetUF("BA");
    EXPECT_EQ(visto.UF(), "BA");
    conf.WebServices().TimeZoneConf().SetModoDeteccao(tzVOG);
    EXPECT_EQ(visto.TimeZoneConf().ModoDeteccao(), tzVOG);
}

TEST(VrelDFeConstrucao, SigningHookIsTheFacades) {
    auto dfe = TVrelDFe::Criar();
    int chamadas = 0;
    dfe->SetOnAntesDeAssinar([&](std::string& xml, const std::string&, const std::string&, const std::string&,
                                 const std::string&, const std::string&) {
        ++chamadas;
        xml = "<assinado/>";
    });
    EXPECT_TRUE(static_cast<bool>(dfe->SSL()->AntesDeAssinar()));
    EXPECT_EQ(dfe->SSL()->Assinar("<a/>", "a", "a"), "<assinado/>");
    EXPECT_EQ(chamadas, 1);
    dfe->SetOnAntesDeAssinar(nullptr);
    EXPECT_FALSE(static_cast<bool>(dfe->OnAntesDeAssinar()));
}

// ---- Gravar -------------------------------------------------------------------------------------

class Gravar : public ::testing::Test {
protected:
    void SetUp() override {
        dfe = TVrelDFe::Criar();
        dfe->Configuracoes().Arquivos().SetPathSalvar((dir / "salvar").string());
        dfe->OnGerarLog = [this](const std::string& linha, bool& tratado) {
            log.push_back(linha);
            tratado = tratar;
        };
    }
    std::string Ler(const std::string& nome) const { return test::ReadFile(dir / "salvar" / nome); }
    static bool XmllintAceita(const std::filesystem::path& arquivo) {
        return test::RunCommand("xmllint --noout " + test::ShellQuote(arquivo.string()) + " 2>&1").exitCode == 0;
    }

    test::TempDir dir;
    std::unique_ptr<TVrelDFe> dfe;
    std::vector<std::string> log;
    bool tratar = false;
};

TEST_F(Gravar, OutputsByteForByte) {
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    struct Caso {
        const char* nome;
        std::string conteudo;
        bool ehUtf8;
        std::string esperado;
    };
    const std::vector<Caso> casos = {
        {"declared.xml", utf8 + "<a>Ol\xC3\xA1<-><-></a>", true, utf8 + "<a>Ol\xC3\xA1</a>"},
        {"marked.xml", "<a>Ol\xC3\xA1</a>", true, utf8 + "<a>Ol\xC3\xA1</a>"},
        {"plain.xml", "<a>Ol\xC3\xA1</a>", false, utf8 + "<a>Ol\xC3\xA1</a>"},
        // Another encoding: one declaration, 1252 bytes decoded once.
        {"latin.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>Ol\xE1</a>", false,
         utf8 + "<a>Ol\xC3\xA1</a>"},
        {"latin-marked.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>Ol\xC3\xA1</a>", true,
         utf8 + "<a>Ol\xC3\xA1</a>"},
    };
    const bool temXmllint = test::HasProgram("xmllint");
    for (const auto& caso : casos) {
        ASSERT_TRUE(dfe->Gravar(caso.nome, caso.conteudo, "", caso.ehUtf8)) << caso.nome;
        EXPECT_EQ(Ler(caso.nome), caso.esperado) << caso.nome;
        if (temXmllint) {
            EXPECT_TRUE(XmllintAceita(dir / "salvar" / caso.nome)) << caso.nome;
        }
    }
    // Replacing a file leaves no temporary file behind.
    ASSERT_TRUE(dfe->Gravar("declared.xml", utf8 + "<b/>"));
    EXPECT_EQ(Ler("declared.xml"), utf8 + "<b/>");
    std::size_t arquivos = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "salvar")) ++arquivos;
    EXPECT_EQ(arquivos, casos.size());
}

TEST_F(Gravar, FolderComesFromTheNameThenTheArgumentThenPathSalvar) {
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>";
    ASSERT_TRUE(dfe->Gravar((dir / "proprio" / "a.xml").string(), xml, (dir / "ignorado").string()));
    EXPECT_TRUE(std::filesystem::exists(dir / "proprio" / "a.xml"));
    EXPECT_FALSE(std::filesystem::exists(dir / "ignorado"));
    ASSERT_TRUE(dfe->Gravar("b.xml", xml, (dir / "arg").string()));
    EXPECT_TRUE(std::filesystem::exists(dir / "arg" / "b.xml"));
    ASSERT_TRUE(dfe->Gravar("c.xml", xml));
    EXPECT_TRUE(std::filesystem::exists(dir / "salvar" / "c.xml"));
}

TEST_F(Gravar, ErrorsAreLoggedAndRaisedUnlessHandled) {
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { dfe->Gravar("", "<a/>"); }),
              "Erro ao salvar.\r\nNome de arquivo não informado");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "ERRO: Erro ao salvar.\r\nNome de arquivo não informado");

    tratar = true;
    EXPECT_FALSE(dfe->Gravar("", "<a/>"));
    // A folder that cannot be made (a file is in its way).
    test::WriteFile(dir / "arquivo", "x");
    EXPECT_FALSE(dfe->Gravar((dir / "arquivo" / "a.xml").string(), "<a/>"));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[2].starts_with("ERRO: Erro ao salvar.\r\nCannot create file")) << log[2];

    bool marcado = true;
    dfe->FazerLog("", marcado);
    EXPECT_FALSE(marcado);
    EXPECT_EQ(log.size(), 3u);
}

// ---- Schema lookup --------------------------------------------------------------------------------

TEST(VrelDFeSchemas, OfficialFolderWithTwoVersions) {
    const auto pasta = test::SchemasDir() / "PL_009_V4";
    VREL_REQUIRE_PATH(pasta);
    auto dfe = TVrelDFe::Criar();
    dfe->Configuracoes().Arquivos().SetPathSchemas(pasta.string());
    const std::string p = pasta.string() + "/";
    struct Caso {
        std::string nome;
        double pedida;
        std::string arquivo;
        double versao;
    };
    const std::vector<Caso> casos = {
        {"nfe", 4.00, p + "nfe_v4.00.xsd", 4.00},
        {"nfe", 5.00, p + "nfe_v4.00.xsd", 4.00},
        {"nfe", 3.50, p + "nfe_v3.10.xsd", 3.10},
        {"nfe", 3.00, "", 0},
        {"nfe", 0, "", 0},
        // Letter case of the wanted name does not matter for an exact match,
        // and the listed spelling is returned.
        {"Nfe", 4.00, p + "nfe_v4.00.xsd", 4.00},
        {"procNFe", 4.00, p + "procNFe_v4.00.xsd", 4.00},
        {"", 4.00, "", 4.00},
    };
    for (const auto& caso : casos) {
        double versao = caso.pedida;
        EXPECT_EQ(dfe->LocalizarArquivoSchema(caso.nome, versao), caso.arquivo) << caso.nome << caso.pedida;
        EXPECT_DOUBLE_EQ(versao, caso.versao) << caso.nome << caso.pedida;
    }
    EXPECT_GT(dfe->ListaDeSchemas().Count(), 100);
}

TEST(VrelDFeSchemas, ListingFollowsTheFolderAndEmptyFolderIsAnError) {
    test::TempDir um, dois, vazio;
    test::WriteFile(um / "evento_v1.00.xsd", "");
    test::WriteFile(um / "evento_v1.00.xsd.bak", "");
    test::WriteFile(dois / "evento_v1.00.xsd", "");
    test::WriteFile(dois / "evento_v1.10.xsd", "");
    test::WriteFile(dois / "Evento_v1.05.xsd", "");
    auto dfe = TVrelDFe::Criar();
    TArquivosConf& a = dfe->Configuracoes().Arquivos();
    a.SetPathSchemas(um.path().string());
    double v = 2;
    EXPECT_EQ(dfe->LocalizarArquivoSchema("evento", v), um.path().string() + "/evento_v1.00.xsd");
    EXPECT_DOUBLE_EQ(v, 1.00);
    // Files added later are not seen until the folder changes.
    test::WriteFile(um / "evento_v1.50.xsd", "");
    v = 2;
    EXPECT_EQ(dfe->LocalizarArquivoSchema("evento", v), um.path().string() + "/evento_v1.00.xsd");
    a.SetPathSchemas(dois.path().string());
    v = 2;
    // The capped search matches the name's letter case exactly.
    EXPECT_EQ(dfe->LocalizarArquivoSchema("evento", v), dois.path().string() + "/evento_v1.10.xsd");
    EXPECT_DOUBLE_EQ(v, 1.10);
    v = 1.07;
    EXPECT_EQ(dfe->LocalizarArquivoSchema("evento", v), dois.path().string() + "/evento_v1.00.xsd");

    a.SetPathSchemas(vazio.path().string());
    v = 1;
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { dfe->LocalizarArquivoSchema("evento", v); }),
              "Nenhum arquivo de Schema encontrado na pasta: \r\n" + vazio.path().string() + "/");
}

TEST(VrelDFeSchemas, VersionHelpers) {
    auto dfe = TVrelDFe::Criar();
    EXPECT_EQ(dfe->FormatarVersaoSchema(4), "4.00");
    EXPECT_EQ(dfe->FormatarVersaoSchema(1.01), "1.01");
    EXPECT_EQ(dfe->FormatarVersaoSchema(0), "");
    EXPECT_EQ(dfe->FormatarVersaoSchema(-1), "");
    EXPECT_EQ(dfe->TextoVersaoDoArquivoSchema("nfe_v4.00.xsd"), "4.00");
    EXPECT_EQ(dfe->TextoVersaoDoArquivoSchema("nfe_v4.00"), "4.00");
    EXPECT_EQ(dfe->TextoVersaoDoArquivoSchema("nfe.xsd"), "");
    EXPECT_DOUBLE_EQ(dfe->ConverterVersaoSchema("3,10"), 3.10);
    EXPECT_DOUBLE_EQ(dfe->ConverterVersaoSchema("x"), 0);
}

// ---- Links and e-mail -----------------------------------------------------------------------------

TEST(VrelDFeLinks, FreeingALinkedComponentClearsTheLink) {
    auto dfe = TVrelDFe::Criar();
    {
        TVrelMail mail;
        TVrelIntegrador integrador;
        dfe->SetMAIL(&mail);
        dfe->SetIntegrador(&integrador);
        EXPECT_EQ(dfe->MAIL(), &mail);
        EXPECT_EQ(dfe->Integrador(), &integrador);
    }
    EXPECT_EQ(dfe->MAIL(), nullptr);
    EXPECT_EQ(dfe->Integrador(), nullptr);
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { dfe->EnviarEmail("a@b.test", "x"); }),
              "Componente VrelMail não associado");

    // A component freed first leaves the mail component without a dangling link.
    TVrelMail mail;
    auto outro = TVrelDFe::Criar();
    outro->SetMAIL(&mail);
    outro.reset();
    SUCCEED();
}

TEST(VrelDFeEmail, MessageThroughTheLinkedMailComponent) {
    if (!test::HasAiosmtpd()) GTEST_SKIP() << "skipped: /usr/bin/python3 with aiosmtpd (python3-aiosmtpd) needed";
    test::SmtpServer server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    test::TempDir out;
    test::WriteFile(out / "danfe.pdf", "%PDF-1.4 fake\n");

    TVrelMail mail;
    mail.SetHost("127.0.0.1");
    mail.SetPort(server.Port());
    mail.TimeOut = 5000;
    mail.From = "nfe@empresa.test";
    auto dfe = TVrelDFe::Criar();
    dfe->SetMAIL(&mail);

    TStringList mensagem, cc, anexos, replyTo, bcc;
    mensagem.Add("<p>Segue a <b>NF-e</b> 123.</p>");
    cc.Add("copia@cliente.test");
    bcc.Add("oculta@cliente.test");
    replyTo.Add("resposta@empresa.test");
    anexos.Add((out / "danfe.pdf").string());
    TStringStream xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc/>");
    dfe->EnviarEmail("cliente@cliente.test", "NF-e 123", &mensagem, &cc, &anexos, &xml, "123-nfe.xml", &replyTo,
                     &bcc);

    const auto messages = server.WaitForMessages(1);
    ASSERT_EQ(messages.size(), 1u);
    auto r = test::CheckMessage(messages[0].eml, messages[0].json, out / "parts");
    EXPECT_EQ(r["exit"], "0");
    EXPECT_EQ(r["header.subject"], "NF-e 123");
    EXPECT_EQ(r["header.to"], "cliente@cliente.test");
    EXPECT_EQ(r["header.cc"], "copia@cliente.test");
    EXPECT_EQ(r["header.reply-to"], "resposta@empresa.test");
    EXPECT_EQ(r.count("header.bcc"), 0u);
    EXPECT_EQ(r["envelope.rcpt"], "cliente@cliente.test,copia@cliente.test,oculta@cliente.test");
    EXPECT_EQ(r["part.1.text"], "Segue a NF-e 123.\\r\\n");
    EXPECT_EQ(r["part.2.filename"], "123-nfe.xml");
    EXPECT_EQ(r["part.2.disposition"], "attachment");
    EXPECT_EQ(test::ReadFile(out / "parts" / "part-2.bin"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc/>");
    EXPECT_EQ(r["part.3.filename"], "danfe.pdf");
    EXPECT_EQ(test::ReadFile(out / "parts" / "part-3.bin"), "%PDF-1.4 fake\n");
}

}  // namespace
}  // namespace vrel
