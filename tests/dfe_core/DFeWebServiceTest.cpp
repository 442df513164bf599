// The SOAP web-service base through a descendant made here: a call to a
// loop-back HTTPS server that requires the client certificate (the exact
// envelope it received, checked with xmllint, and the files saved), the
// certificate expiry check, the retry hook and its bound, a handled failure,
// and the envelope's variants.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "dfe_core/DFeCertMaterial.h"
#include "dfe_core/DFeHttpsPeers.h"
#include "dfe_core/VrelDFeWebService.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::ErrorTextOf;

// The default message body. The tests look for this exact text in what is sent, and the HTTPS test
// compares the whole envelope built around it, so even a blank added here breaks them.
constexpr const char* kDados = "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
                               "<tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>";

// A descendant whose steps hand over the public fields below instead of fixed values: a test
// changes the fields, calls Executar, and the overridden steps pass them on to the base through
// its FP members.
class TStatusTeste : public TDFeWebService {
public:
    using TDFeWebService::TDFeWebService;
    // The base puts this name into its texts: "Inicio TStatusTeste" in the log and "URL não
    // definida para: TStatusTeste" in the error.
    std::string ClassName() const override { return "TStatusTeste"; }

    // The HTTPS test replaces this by the address of its peer, and the last test clears it to get
    // the error for a missing URL. The tests that set OnTransmit leave it as it is, since their
    // hook does the sending.
    std::string Endereco = "https://127.0.0.1:1/ws";
    std::string Acao = "urn:teste/nfeStatusServicoNF";
    // Left empty, the base picks the type: the HTTPS server then receives "application/soap+xml;
    // charset=utf-8".
    std::string Mime;
    bool SemCabecalho = false;
    std::string Dados = kDados;
    // To be turned off where the transmission hook gives back no text and the call must still end
    // well, as TratarResposta would otherwise report the missing reply.
    bool ExigirResposta = true;

protected:
    void DefinirURL() override {
        FPURL = Endereco;
        FPVersaoServico = "4.00";
    }
    // Sets what identifies the service. FPServico becomes the xmlns of both nfeCabecMsg and
    // nfeDadosMsg, and FPSoapAction is the action handed to the transmission.
    void DefinirServicoEAction() override {
        FPServico = "urn:teste";
        FPSoapAction = Acao;
        FPMimeType = Mime;
        // The two names end the saved files' names: "ped-sta" gives ped-sta.xml for the data and
        // ped-sta-soap.xml for the envelope, and "sta" does the same for the reply.
        FPArqEnv = "ped-sta";
        FPArqResp = "sta";
        // The base has a header element name by default (nfeCabecMsg in the expected envelope).
        // Emptying it is what drops the whole soap12:Header, so the member is left alone in the
        // other case.
        if (SemCabecalho) FPHeaderElement.clear();
    }
    void DefinirDadosMsg() override { FPDadosMsg = Dados; }
    // This fragment goes into the header element, after its cUF.
    std::string GerarVersaoDadosSoap() override { return "<versaoDados>4.00</versaoDados>"; }
    // Cuts the reply from the opening tag through the closing one; the 10 is the length of
    // "</retorno>". In "<x><retorno>ok</retorno></x>" inicio is 3 and fim 14, so 21 characters are
    // taken: "<retorno>ok</retorno>". With either tag absent FPRetWS is not touched.
    bool TratarResposta() override {
        const auto inicio = FPRetornoWS.find("<retorno>");
        const auto fim = FPRetornoWS.find("</retorno>");
        if (inicio != std::string::npos && fim != std::string::npos)
            FPRetWS = FPRetornoWS.substr(inicio, fim + 10 - inicio);
        // Comes after the cut and looks at the reply as a whole: with nothing received, this step
        // is where "Erro ao obter resposta do webservice." comes from.
        if (ExigirResposta) VerificarSemResposta();
        return true;
    }
};

// A component with its own folder, service and log, new for each case. The order of the members
// matters: ws is built from dfe.get(), so dfe must stand before it, and it also outlives ws on
// destruction.
struct Componente {
    test::TempDir pasta;
    std::unique_ptr<TVrelDFe> dfe = TVrelDFe::Criar();
    TStatusTeste ws{dfe.get()};
    std::vector<std::string> log;

    Componente() {
        dfe->Configuracoes().Arquivos().SetPathSalvar((pasta / "salvar").string());
        // The handler keeps `this`, so a Componente must stay where it was built. It leaves the
        // second parameter alone, and so an error still reaches the test as an exception.
        dfe->OnGerarLog = [this](const std::string& linha, bool&) { log.push_back(linha); };
    }
    // The names of the saved files without their time stamp, which no test could foresee: 14
    // digits and a dash make the 15 characters cut off. The folder may not exist when nothing was
    // saved, which counts as an empty list.
    std::vector<std::string> Salvos() const {
        std::vector<std::string> nomes;
        if (!std::filesystem::exists(pasta / "salvar")) return nomes;
        for (const auto& e : std::filesystem::directory_iterator(pasta / "salvar"))
            nomes.push_back(e.path().filename().string().substr(15));  // past "yyyymmddhhnnss-"
        // A directory is read in no particular order, so the names are sorted to be comparable
        // with a fixed list.
        std::sort(nomes.begin(), nomes.end());
        return nomes;
    }
};

TEST(DFeWebService, CallThroughTheHttpsBackEndWithTheClientCertificate) {
    if (!test::HasProgram("openssl") || !test::HasProgram("/usr/bin/python3") || !test::HasProgram("xmllint"))
        GTEST_SKIP() << "skipped: openssl, /usr/bin/python3 and xmllint needed";
    test::TlsMaterial m;
    ASSERT_TRUE(m.ok);
    // The peer is given the CA file to check client certificates against; the subject it reports
    // is compared further down.
    auto peer = test::NovoHttpsPeer(m, "server", "ca.pem");
    ASSERT_TRUE(peer->Ready()) << peer->Errors();

    Componente c;
    test::TempDir pastaCA;
    TConfiguracoes& conf = c.dfe->Configuracoes();
    conf.Geral().SetSSLLib(libOpenSSL);
    test::PrepararFacadeHttps(*c.dfe->SSL(), httpOpenSSL, m, pastaCA);
    // The helper has set up the facade; the configuration is given the same PFX, so that both name
    // one certificate when Executar runs.
    conf.Certificados().SetArquivoPFX(c.dfe->SSL()->ArquivoPFX());
    conf.Certificados().SetSenha("pfxpass");
    conf.Geral().SetSalvar(true);
    conf.WebServices().SetSalvar(true);
    c.ws.Endereco = test::HttpsUrl(*peer, "/ws/NFeStatusServico4.asmx");

    ASSERT_TRUE(c.ws.Executar()) << c.ws.Msg();
    EXPECT_EQ(c.ws.RetWS(), "<retorno>ok</retorno>");

    // The envelope as the server received it.
    const auto pedidos = peer->Requests();
    // An assertion that stops the test, because pedidos[0] is read next. It also shows that one
    // Executar made one request.
    ASSERT_EQ(pedidos.size(), 1u);
    test::TempDir saida;
    test::WriteFile(saida / "pedido.json", pedidos[0]);
    // The peer hands the request over as JSON. Encoding the body as latin-1 turns each character
    // back into the one byte it stands for, so corpo.xml holds the bytes received; the three
    // prints give the lines compared below.
    const test::CommandResult extrair = test::RunCommand(
        "/usr/bin/python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); "
        "open(sys.argv[2],\"wb\").write(r[\"body\"].encode(\"latin-1\")); "
        "h=dict(r[\"headers\"]); print(h[\"Content-Type\"]); print(h[\"SOAPAction\"]); print(r[\"client\"])' " +
        test::ShellQuote((saida / "pedido.json").string()) + " " + test::ShellQuote((saida / "corpo.xml").string()));
    ASSERT_EQ(extrair.exitCode, 0);
    EXPECT_EQ(extrair.output,
              "application/soap+xml; charset=utf-8\n\"urn:teste/nfeStatusServicoNF\"\n"
              "countryName=BR,organizationName=Vrel,commonName=client.test\n");
    const std::string corpo = test::ReadFile(saida / "corpo.xml");
    // Received and kept envelope are equal first, then both are held against the literal text: the
    // first check alone would pass with an envelope built wrongly.
    EXPECT_EQ(corpo, c.ws.EnvelopeSoap());
    EXPECT_EQ(corpo,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
              "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
              "<soap12:Header><nfeCabecMsg xmlns=\"urn:teste\"><cUF>35</cUF><versaoDados>4.00</versaoDados>"
              "</nfeCabecMsg></soap12:Header><soap12:Body><nfeDadosMsg xmlns=\"urn:teste\">" +
                  std::string(kDados) + "</nfeDadosMsg></soap12:Body></soap12:Envelope>");
    EXPECT_EQ(test::RunCommand("xmllint --noout " + test::ShellQuote((saida / "corpo.xml").string()) + " 2>&1")
                  .exitCode,
              0);

    // Both Salvar flags are on, so data and envelope are saved for each direction.
    // "ped-sta-soap.xml" sorts first because '-' comes before '.'.
    EXPECT_EQ(c.Salvos(), (std::vector<std::string>{"ped-sta-soap.xml", "ped-sta.xml", "sta-soap.xml", "sta.xml"}));
    ASSERT_FALSE(c.log.empty());
    EXPECT_EQ(c.log.front(), "Inicio TStatusTeste");
}

TEST(DFeWebService, AnExpiredCertificateIsRefusedBeforeAnythingIsSent) {
    const test::DFeCertMaterial* material = test::DFeCertMaterial::Get();
    if (!material) GTEST_SKIP() << "skipped: openssl needed";
    Componente c;
    TConfiguracoes& conf = c.dfe->Configuracoes();
    conf.Geral().SetSSLLib(libOpenSSL);
    conf.Certificados().SetArquivoPFX(material->Pfx("from1999").string());
    conf.Certificados().SetSenha(test::kPfxPassword);
    // Counts over both calls of the test: 0 after the refusal and 1 at the end prove that the
    // second call made the one transmission.
    int envios = 0;
    c.dfe->OnTransmit = [&](const std::string&, const std::string&, const std::string&, const std::string&,
                            std::string&, int&, int&) { ++envios; };
    const std::string erro = ErrorTextOf<EVrelDFeException>([&] { c.ws.Executar(); });
    EXPECT_NE(erro.find("Data de Validade do Certificado já expirou: 31/12/2020"), std::string::npos) << erro;
    EXPECT_EQ(envios, 0);

    // Without the check the same certificate goes on to the transmission.
    conf.Certificados().SetVerificarValidade(false);
    // The hook answers with no text, so the demand for a reply would raise an error here that has
    // nothing to do with the certificate.
    c.ws.ExigirResposta = false;
    EXPECT_TRUE(c.ws.Executar());
    EXPECT_EQ(envios, 1);
}

TEST(DFeWebService, RetryHookIsHonouredAndBounded) {
    struct Caso {
        int falhas;         // failures of OnTransmit before it answers
        bool retentar;      // the hook asks for a retry
        bool tratar;        // the hook takes the error
        bool resultado;     // Executar's result; false with an error raised
        int envios;         // sends made
        std::string msg;    // Msg after the call
    };
    // One failure and a retry make two sends and leave Msg empty. A hundred failures exhaust the
    // bound: the first send plus kMaxRetentativas more, then the error is raised. A handled
    // failure is not sent again: Executar returns true and the text stays in Msg.
    const Caso casos[] = {
        {1, true, false, true, 2, ""},
        {100, true, false, false, TDFeWebService::kMaxRetentativas + 1, "Erro ao Transmitir"},
        {1, false, true, true, 1, "Erro ao Transmitir"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::to_string(caso.falhas) + (caso.retentar ? " retry" : "") + (caso.tratar ? " handled" : ""));
        Componente c;
        // The handled case ends without any reply, so its success depends on not asking for one.
        c.ws.ExigirResposta = !caso.tratar;
        int envios = 0;
        c.dfe->OnTransmit = [&](const std::string& dados, const std::string&, const std::string&,
                                const std::string&, std::string& resposta, int&, int& interno) {
            EXPECT_NE(dados.find(kDados), std::string::npos);
            // The count goes up before the comparison: with falhas 1 the first send (1 <= 1) fails
            // by leaving a code in interno, and the second (2 > 1) answers.
            if (++envios <= caso.falhas)
                interno = 12002;
            else
                resposta = "<x><retorno>ok</retorno></x>";
        };
        int chamadasHook = 0;
        c.dfe->OnTransmitError = [&](int, int interno, const std::string&, const std::string&, const std::string&,
                                     bool& retentar, bool& tratado) {
            ++chamadasHook;
            EXPECT_EQ(interno, 12002);
            // Asks for a retry at every call, without counting: the bound has to come from the
            // service.
            retentar = caso.retentar;
            tratado = caso.tratar;
        };
        // Keeps this value when Executar raises, which is why the table has false for that case.
        bool resultado = false;
        const std::string erro = ErrorTextOf<EVrelDFeException>([&] { resultado = c.ws.Executar(); });
        EXPECT_EQ(resultado, caso.resultado);
        EXPECT_EQ(envios, caso.envios);
        if (caso.resultado) {
            EXPECT_EQ(erro, "<no exception>");
        } else {
            EXPECT_NE(erro.find("Erro ao Transmitir"), std::string::npos) << erro;
        }
        EXPECT_EQ(c.ws.Msg(), caso.msg);
        int retentativasLogadas = 0;
        // rfind with position 0 tests the start of the line only; the comparison adds 0 or 1.
        for (const auto& linha : c.log) retentativasLogadas += linha.rfind("Retentativa ", 0) == 0;
        // The first send logs no retry, so there is one line fewer than sends: 1 line for 2 sends,
        // kMaxRetentativas for one more than that.
        EXPECT_EQ(retentativasLogadas, caso.retentar ? std::min(caso.falhas, TDFeWebService::kMaxRetentativas) : 0);
    }
}

TEST(DFeWebService, HandledFailureLeavesItsTextForTheCaller) {
    Componente c;
    c.dfe->OnTransmit = [&](const std::string&, const std::string&, const std::string&, const std::string&,
                            std::string&, int&, int& interno) { interno = 5; };
    // Taking the transmission error lets Executar go on to TratarResposta with an empty reply,
    // where the second error arises.
    c.dfe->OnTransmitError = [](int, int, const std::string&, const std::string&, const std::string&, bool&,
                                bool& tratado) { tratado = true; };
    // The descendant checks the reply: the failure is reported, and a log
    // handler that takes it makes Executar return False with the text in Msg.
    EXPECT_NE(ErrorTextOf<EVrelDFeException>([&] { c.ws.Executar(); }).find("Erro ao obter resposta do webservice."),
              std::string::npos);
    // Replaces the handler set by Componente, so c.log gets nothing from here on.
    c.dfe->OnGerarLog = [](const std::string&, bool& tratado) { tratado = true; };
    EXPECT_FALSE(c.ws.Executar());
    EXPECT_NE(c.ws.Msg().find("Erro ao obter resposta do webservice."), std::string::npos) << c.ws.Msg();
}

TEST(DFeWebService, EnvelopeVariants) {
    struct Caso {
        std::string acao, mime;
        bool semCabecalho;
        std::string acaoEnviada;
        bool declaracao;
        bool cabecalho;
        std::string dados;  // empty: the default body
    };
    // A signed body is sent as it is (no declaration is put in front of it),
    // whatever the letter case of its Signature element or of the type.
    const std::string assinado = "<consStatServ><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/></consStatServ>";
    // An action of "*" is sent as an empty one. The declaration is absent for
    // application/octet-stream and for the signed bodies; the header depends on semCabecalho
    // alone.
    const Caso casos[] = {
        {"urn:a", "", false, "urn:a", true, true, ""},
        {"*", "", false, "", true, true, ""},
        {"urn:a", "", true, "urn:a", true, false, ""},
        {"urn:a", "application/soap+xml; charset=utf-8", false, "urn:a", true, true, ""},
        {"urn:a", "Application/SOAP+XML", false, "urn:a", true, true, ""},
        {"urn:a", "application/octet-stream", false, "urn:a", false, true, ""},
        {"urn:a", "", false, "urn:a", false, true, assinado},
        {"urn:a", "", false, "urn:a", false, true, "<consStatServ><SIGNATURE/></consStatServ>"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.acao + " " + caso.mime + (caso.semCabecalho ? " no header" : "") + " " + caso.dados);
        Componente c;
        c.ws.Acao = caso.acao;
        c.ws.Mime = caso.mime;
        c.ws.SemCabecalho = caso.semCabecalho;
        if (!caso.dados.empty()) c.ws.Dados = caso.dados;
        c.dfe->Configuracoes().Geral().SetSalvar(false);
        c.dfe->Configuracoes().WebServices().SetSalvar(false);
        // Starts as "x" so that the "*" case, which expects an empty action, cannot pass without
        // the hook having been called.
        std::string enviado, acaoEnviada = "x";
        c.dfe->OnTransmit = [&](const std::string& dados, const std::string&, const std::string& acao,
                                const std::string&, std::string& resposta, int&, int&) {
            enviado = dados;
            acaoEnviada = acao;
            resposta = "<retorno>ok</retorno>";
        };
        EXPECT_TRUE(c.ws.Executar());
        EXPECT_EQ(acaoEnviada, caso.acaoEnviada);
        EXPECT_EQ(enviado.rfind("<?xml", 0) == 0, caso.declaracao) << enviado;
        EXPECT_EQ(enviado.find("<soap12:Header>") != std::string::npos, caso.cabecalho) << enviado;
        EXPECT_NE(enviado.find("<soap12:Body><nfeDadosMsg xmlns=\"urn:teste\">"), std::string::npos);
        // No files with both Salvar flags off.
        EXPECT_TRUE(c.Salvos().empty());
    }
}

TEST(DFeWebService, BaseStepsReportWhatIsMissing) {
    Componente c;
    // The base used directly stops at its first unimplemented step, and the error carries its own
    // class name.
    TDFeWebService base(c.dfe.get());
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { base.Executar(); }),
              "DefinirURL não implementado para: TDFeWebService");
    c.ws.Endereco.clear();
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { c.ws.Executar(); }), "URL não definida para: TStatusTeste");
}

}  // namespace
}  // namespace vrel
