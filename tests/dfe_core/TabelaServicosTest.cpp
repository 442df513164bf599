// The services table: the compiled-in table's structure and addresses, the
// lookups (versions, redirects, namespace and action sections), and where the
// table's text comes from.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempFiles.h"
#include "TestSupport.h"
#include "dfe_core/VrelDFe.h"
#include "dfe_core/VrelDFeRecursos.h"
#include "foundation/Quibutil.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::ErrorTextOf;

constexpr const char* kSvrsStatusP = "https://nfe.svrs.rs.gov.br/ws/NfeStatusServico/NfeStatusServico4.asmx";
constexpr const char* kNsWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/";

// A base component reading the NF-e table; the override file points into a
// folder of the test so that no file beside the test program interferes.
struct Componente {
    test::TempDir pasta;
    std::unique_ptr<TVrelDFe> dfe = TVrelDFe::Criar();

    Componente() {
        dfe->Configuracoes().WebServices().SetResourceName("VrelNFeServicos");
        dfe->Configuracoes().Arquivos().SetIniServicos((pasta / "VrelNFeServicos.ini").string());
    }
    // The table made of these lines instead of the compiled-in one.
    void Params(const std::vector<std::string>& linhas) {
        TStringList& p = dfe->Configuracoes().WebServices().Params();
        p.Clear();
        p.AddStrings(linhas);
    }
};

struct Consulta {
    std::string Modelo, UF;
    TvogTipoAmbiente Ambiente;
    std::string Servico;
    double Pedida;
    // Expected results; an empty Erro means the lookup succeeds.
    std::string URL;
    double Versao;
    std::string Namespace, Acao, Erro;
};

void Verificar(TVrelDFe& dfe, const Consulta& c) {
    SCOPED_TRACE(c.Modelo + "_" + c.UF + " " + c.Servico + " " + std::to_string(c.Pedida));
    double versao = c.Pedida;
    std::string url = "x", ns = "x", acao = "x";
    try {
        dfe.LerServicoDeParams(c.Modelo, c.UF, c.Ambiente, c.Servico, versao, url, ns, acao);
    } catch (const EVrelDFeException& e) {
        EXPECT_EQ(e.what(), c.Erro);
        return;
    }
    EXPECT_EQ(c.Erro, "") << "no error raised";
    EXPECT_EQ(url, c.URL);
    EXPECT_DOUBLE_EQ(versao, c.Versao);
    EXPECT_EQ(ns, c.Namespace);
    EXPECT_EQ(acao, c.Acao);
}

// ---- The compiled-in table ------------------------------------------------------------------------

TEST(TabelaServicos, CompiledInTableIsTheSourceFileAndPassesTheStructureCheck) {
    const auto recurso = RecursoCompilado("vrelnfeservicos");
    ASSERT_TRUE(recurso.has_value());
    const std::filesystem::path fonte = std::filesystem::path(VREL_SOURCE_DIR) / "dfe_core/data/VrelNFeServicos.ini";
    EXPECT_EQ(std::string(*recurso), test::ReadFile(fonte));

    test::TempDir pasta;
    test::WriteFile(pasta / "tabela.ini", std::string(*recurso));
    const std::string script = (std::filesystem::path(VREL_SOURCE_DIR) / "tools/services_table.py").string();
    const test::CommandResult r =
        test::RunCommand("python3 '" + script + "' check '" + (pasta / "tabela.ini").string() + "' 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("127 sections"), std::string::npos) << r.output;

    // The check itself notices a damaged table.
    std::string estragada(*recurso);
    estragada.replace(estragada.find("Usar=NFe_SVAN_P"), 15, "Usar=NFe_SVRS_P");
    estragada.erase(estragada.find("NfeInutilizacao_3.10="), 0);
    estragada.replace(estragada.find("[NFCe_AC_H]"), 11, "[NFCe_XX_H]");
    test::WriteFile(pasta / "tabela.ini", estragada);
    const test::CommandResult ruim =
        test::RunCommand("python3 '" + script + "' check '" + (pasta / "tabela.ini").string() + "' 2>&1");
    EXPECT_EQ(ruim.exitCode, 1) << ruim.output;
    EXPECT_NE(ruim.output.find("[NFe_MA_P] Usar=NFe_SVRS_P, expected NFe_SVAN_P"), std::string::npos) << ruim.output;
    EXPECT_NE(ruim.output.find("expected [NFCe_AC_H]"), std::string::npos) << ruim.output;
}

TEST(TabelaServicos, EveryProductionServiceAddressIsAnHttpsUrlWithAHost) {
    Componente c;
    c.dfe->CarregarTabelaServicos();
    int enderecos = 0;
    for (const TIniDocument::Section& secao : c.dfe->IniParams().ReadAll()) {
        if (secao.Name.size() < 2 || secao.Name.substr(secao.Name.size() - 2) != "_P") continue;
        for (const auto& [chave, valor] : secao.Values) {
            if (valor.empty() || SameText(chave, "Usar") || SameText(chave, "SoapAction") ||
                SameText(chave.substr(0, 4), "URL-"))
                continue;
            std::string protocolo, usuario, senha, host, porta, caminho, parametros;
            SplitUrl(valor, protocolo, usuario, senha, host, porta, caminho, parametros);
            EXPECT_EQ(protocolo, "https") << secao.Name << " " << chave << "=" << valor;
            EXPECT_TRUE(valor.rfind("https://", 0) == 0 && !host.empty() && host != "localhost")
                << secao.Name << " " << chave << "=" << valor;
            ++enderecos;
        }
    }
    EXPECT_GT(enderecos, 200);
}

TEST(TabelaServicos, LookupsInTheCompiledInTable) {
    Componente c;
    const std::string semUrl = "URL para o serviço \"NfeConsultaCadastro\" não encontrada na sessão \"NFCe_MG_P\" "
                               "no arquivo \"VrelNFeServicos\"";
    const std::vector<Consulta> casos = {
        // A state served by the shared authority: no key of its own, "Usar" leads there.
        {"NFe", "AC", taProducao, "NfeStatusServico", 4.0, kSvrsStatusP, 4.0, "", "", ""},
        // Asked between two versions: the highest not above the one asked.
        {"NFe", "SP", taProducao, "NfeStatusServico", 3.5,
         "https://nfe.fazenda.sp.gov.br/ws/nfestatusservico2.asmx", 3.10, "", "", ""},
        // The action section of BA.
        {"NFe", "BA", taProducao, "NfeStatusServico", 4.0,
         "https://nfe.sefaz.ba.gov.br/webservices/NFeStatusServico4/NFeStatusServico4.asmx", 4.0, "",
         std::string(kNsWsdl) + "NFeStatusServico4/nfeStatusServicoNF", ""},
        {"NFe", "BA", taHomologacao, "NfeConsultaProtocolo", 4.0,
         "https://hnfe.sefaz.ba.gov.br/webservices/NFeConsultaProtocolo4/NFeConsultaProtocolo4.asmx", 4.0, "",
         std::string(kNsWsdl) + "NFeConsulta4/nfeConsultaNF", ""},
        // The action section names the registry query otherwise: no action, version of the URL.
        {"NFe", "BA", taProducao, "NfeConsultaCadastro", 4.0,
         "https://nfe.sefaz.ba.gov.br/webservices/CadConsultaCadastro4/CadConsultaCadastro4.asmx", 4.0, "", "",
         ""},
        // Contingency authorities.
        {"NFe", "SVC-AN", taHomologacao, "NfeAutorizacao", 4.0,
         "https://hom.sefazvirtual.fazenda.gov.br/NFeAutorizacao4/NFeAutorizacao4.asmx", 4.0, "", "", ""},
        {"NFe", "SVC-RS", taProducao, "NfeAutorizacao", 4.0,
         "https://nfe.svrs.rs.gov.br/ws/NfeAutorizacao/NFeAutorizacao4.asmx", 4.0, "", "", ""},
        // The national distribution service.
        {"NFe", "AN", taProducao, "NFeDistribuicaoDFe", 1.01,
         "https://www1.nfe.fazenda.gov.br/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx", 1.01, "", "", ""},
        // NFC-e of CE is authorised by SVRS.
        {"NFCe", "CE", taProducao, "NfeStatusServico", 4.0,
         "https://nfce.svrs.rs.gov.br/ws/NfeStatusServico/NfeStatusServico4.asmx", 4.0, "", "", ""},
        {"NFCe", "CE", taHomologacao, "NfeAutorizacao", 4.0,
         "https://nfce-homologacao.svrs.rs.gov.br/ws/NfeAutorizacao/NFeAutorizacao4.asmx", 4.0, "", "", ""},
        // NFC-e MG's registry key is there with no value, and there is no "Usar".
        {"NFCe", "MG", taProducao, "NfeConsultaCadastro", 4.0, "", 0, "", "", semUrl},
        // A state without a section.
        {"NFe", "EX", taProducao, "NfeStatusServico", 4.0, "", 0, "", "",
         "Sessão \"NFe_EX_P\", não encontrada no arquivo \"VrelNFeServicos\""},
    };
    for (const Consulta& caso : casos) Verificar(*c.dfe, caso);

    // Consumer addresses of the NFC-e: with the version or unversioned, host and path only for 2.00.
    EXPECT_EQ(c.dfe->LerURLDeParams("NFCe", "AC", taHomologacao, "URL-QRCode", 2.0),
              "http://www.hml.sefaznet.ac.gov.br/nfce/qrcode");
    // A versioned key below the one asked wins over the unversioned one.
    EXPECT_EQ(c.dfe->LerURLDeParams("NFCe", "SP", taProducao, "URL-QRCode", 2.0),
              "https://www.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx");
    EXPECT_EQ(c.dfe->LerURLDeParams("NFCe", "AC", taHomologacao, "URL-ConsultaNFCe", 2.0),
              "www.sefaznet.ac.gov.br/nfce/consulta");
    // CE keeps its own consumer pages.
    EXPECT_EQ(c.dfe->LerURLDeParams("NFCe", "CE", taProducao, "URL-QRCode", 2.0),
              "http://nfce.sefaz.ce.gov.br/pages/ShowNFCe.html");
    EXPECT_DOUBLE_EQ(c.dfe->LerVersaoDeParams("NFe", "PR", taProducao, "RecepcaoEvento", 9.0), 4.0);
}

// ---- Lookup rules, on tables made here ---------------------------------------------------------------

TEST(TabelaServicos, LookupRulesOnSmallTables) {
    Componente c;
    c.Params({
        "; comment line",
        "[NFe_MA_P]",
        "Usar=NFe_SVAN_P",
        "NfeConsultaCadastro_2.0=https://ma/cad",
        "",
        "[nfe_svan_p]",
        "nfestatusservico_4.00=https://svan/sta?a=b=c",
        "NfeInutilizacao_3.10=",
        "NfeInutilizacao=https://svan/inu-sem-versao",
        "RecepcaoEvento_1.00=https://svan/ev1",
        "RecepcaoEvento_1,50=https://svan/ev15",
        "RecepcaoEvento_1.5=https://svan/ev15-segunda",
        "",
        "[NFe_BA_P]",
        "WSDL=WSDL_X",
        "SoapAction=SOAP_X",
        "NfeConsultaCadastro_4.00=https://ba/cad4",
        "",
        "[WSDL_X]",
        "NfeConsultaCadastro_4.00=urn:ns4",
        "[SOAP_X]",
        "NfeConsultaCadastro_3.00=urn:acao3",
        "",
        "[NFe_L1_P]",
        "Usar=NFe_L2_P",
        "[NFe_L2_P]",
        "Usar=NFe_L1_P",
        "",
        // The second section's name is part of the first one's: not a loop.
        "[NFe_AB_P]",
        "Usar=NFe_AB",
        "[NFe_AB]",
        "Usar=NFe_FIM_P",
        "[NFe_FIM_P]",
        "NfeStatusServico_4.00=https://fim/sta",
        "",
        "[NFe_SEM_P]",
        "NfeStatusServico_4.00=https://sem/sta",
    });
    const std::vector<Consulta> casos = {
        // The key with one decimal is found by the scan, in the section itself.
        {"NFe", "MA", taProducao, "NfeConsultaCadastro", 4.0, "https://ma/cad", 2.0, "", "", ""},
        // Names compare without regard to case; the value keeps everything after the first "=".
        {"NFe", "MA", taProducao, "NfeStatusServico", 4.0, "https://svan/sta?a=b=c", 4.0, "", "", ""},
        // No versioned key qualifies: the unversioned key is read, the version asked is kept.
        {"NFe", "SVAN", taProducao, "NfeInutilizacao", 2.0, "https://svan/inu-sem-versao", 2.0, "", "", ""},
        // A key with an empty value is no address, though the scan settles on its version.
        {"NFe", "SVAN", taProducao, "NfeInutilizacao", 3.10, "", 0, "", "",
         "URL para o serviço \"NfeInutilizacao\" não encontrada na sessão \"NFe_SVAN_P\" no arquivo "
         "\"VrelNFeServicos\""},
        // "," is read as a decimal point; of equal versions the first in table order.
        {"NFe", "SVAN", taProducao, "RecepcaoEvento", 1.7, "https://svan/ev15", 1.5, "", "", ""},
        // Namespace and action are read at the version of the URL, which stays the settled one.
        {"NFe", "BA", taProducao, "NfeConsultaCadastro", 4.5, "https://ba/cad4", 4.0, "urn:ns4", "urn:acao3", ""},
        {"NFe", "L1", taProducao, "NfeStatusServico", 4.0, "", 0, "", "",
         "Redirecionamento circular detectado: Sessão \"NFe_L1_P\" no arquivo \"VrelNFeServicos\""},
        {"NFe", "AB", taProducao, "NfeStatusServico", 4.0, "https://fim/sta", 4.0, "", "", ""},
        {"NFe", "SEM", taProducao, "NfeAutorizacao", 4.0, "", 0, "", "",
         "URL para o serviço \"NfeAutorizacao\" não encontrada na sessão \"NFe_SEM_P\" no arquivo "
         "\"VrelNFeServicos\""},
        {"NFe", "AB", taHomologacao, "NfeStatusServico", 4.0, "", 0, "", "",
         "Sessão \"NFe_AB_H\", não encontrada no arquivo \"VrelNFeServicos\""},
        {"", "AB", taHomologacao, "NfeStatusServico", 4.0, "", 0, "", "", "ModeloDFe não pode ser vazio"},
        {"NFe", "", taHomologacao, "NfeStatusServico", 4.0, "", 0, "", "", "UF não pode ser vazia"},
    };
    for (const Consulta& caso : casos) Verificar(*c.dfe, caso);

    // One section, one service.
    double versao = 4.0;
    std::string valor;
    c.dfe->LerDeParams("SOAP_X", "NfeConsultaCadastro", versao, valor);
    EXPECT_EQ(valor, "urn:acao3");
    EXPECT_DOUBLE_EQ(versao, 3.0);
    versao = 2.0;
    c.dfe->LerServicoChaveDeParams("NFe_BA_P", "NfeConsultaCadastro", versao, valor);
    EXPECT_EQ(valor, "");
    EXPECT_DOUBLE_EQ(versao, 0);
    versao = 2.0;
    c.dfe->LerServicoChaveDeParams("", "NfeConsultaCadastro", versao, valor);
    EXPECT_DOUBLE_EQ(versao, 2.0);
}

// ---- Where the text comes from ---------------------------------------------------------------------

TEST(TabelaServicos, ParamsThenFileBesideTheProgramThenCompiledIn) {
    const std::vector<std::string> arquivo = {"[NFe_AC_P]", "NfeStatusServico_4.00=https://arquivo/sta"};
    {
        // An empty file does not replace the compiled-in table.
        Componente c;
        test::WriteFile(c.pasta / "VrelNFeServicos.ini", "");
        EXPECT_EQ(c.dfe->LerURLDeParams("NFe", "AC", taProducao, "NfeStatusServico", 4), kSvrsStatusP);
    }
    {
        Componente c;
        test::WriteFile(c.pasta / "VrelNFeServicos.ini", "[NFe_AC_P]\r\nNfeStatusServico_4.00=https://arquivo/sta\r\n");
        EXPECT_EQ(c.dfe->LerURLDeParams("NFe", "AC", taProducao, "NfeStatusServico", 4), "https://arquivo/sta");
        // The whole table was replaced: nothing of the compiled-in one is left.
        EXPECT_NE(ErrorTextOf<EVrelDFeException>(
                      [&] { c.dfe->LerURLDeParams("NFe", "AC", taHomologacao, "NfeStatusServico", 4); }),
                  "<no exception>");
        // Loaded once: a later change of the file does not reach the component.
        test::WriteFile(c.pasta / "VrelNFeServicos.ini", "[NFe_AC_P]\r\nNfeStatusServico_4.00=https://outro/sta\r\n");
        EXPECT_EQ(c.dfe->LerURLDeParams("NFe", "AC", taProducao, "NfeStatusServico", 4), "https://arquivo/sta");
        // ... until the table is loaded again (Params holds the file's lines now).
        c.dfe->Configuracoes().WebServices().Params().Clear();
        c.dfe->CarregarTabelaServicos(false);
        EXPECT_EQ(c.dfe->LerURLDeParams("NFe", "AC", taProducao, "NfeStatusServico", 4), "https://outro/sta");
    }
    {
        Componente c;
        test::WriteFile(c.pasta / "VrelNFeServicos.ini", "[NFe_AC_P]\r\nNfeStatusServico_4.00=https://arquivo/sta\r\n");
        c.Params({"[NFe_AC_P]", "NfeStatusServico_4.00=https://params/sta"});
        EXPECT_EQ(c.dfe->LerURLDeParams("NFe", "AC", taProducao, "NfeStatusServico", 4), "https://params/sta");
    }
    {
        // The base configuration names a table the program does not carry.
        auto dfe = TVrelDFe::Criar();
        test::TempDir pasta;
        dfe->Configuracoes().Arquivos().SetIniServicos((pasta / "nenhum.ini").string());
        EXPECT_EQ(ErrorTextOf<EResNotFound>([&] { dfe->CarregarTabelaServicos(); }),
                  "Resource VrelServicos not found");
        EXPECT_FALSE(dfe->IniParamsCarregado());
    }
}

}  // namespace
}  // namespace vrel
