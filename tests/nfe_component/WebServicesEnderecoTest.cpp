// Where a batch and its receipt queries go: to the services of the
// invoice's own emission form, whatever form the component is set to.
#include <gtest/gtest.h>

#include <sstream>

#include "WebServicesSupport.h"
#include "platform/FileSystem.h"

namespace vrel {
namespace {

constexpr const char* kAmostra03 = "03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml";

using WebServicesEndereco = test::ComFakeAuthority;

// The request paths the fake received for one service, in order.
std::vector<std::string> Caminhos(const test::AutoridadeFalsa& autoridade, const std::string& servico) {
    std::vector<std::string> caminhos;
    std::istringstream linhas(test::ReadFile(autoridade.Log()));
    for (std::string linha; std::getline(linhas, linha);) {
        if (linha.find("\"service\": \"" + servico + "\"") == std::string::npos) continue;
        const std::size_t p = linha.find("\"path\": \"");
        if (p != std::string::npos) caminhos.push_back(linha.substr(p + 9, linha.find('"', p + 9) - p - 9));
    }
    return caminhos;
}

// The component left in SVC-AN contingency: an invoice issued normally
// (tpEmis 1) still goes to its state's services, the receipt polling too.
TEST_F(WebServicesEndereco, InvoiceIssuedNormallyGoesToItsStateWhateverTheComponentsForm) {
    VREL_REQUIRE_PATH(test::SamplesDir() / kAmostra03);
    const std::string tabela = autoridade->Path("servicos-svc.ini");
    test::WriteFile(tabela, autoridade->TabelaServicos({"SP", "SVC-AN"}));
    TConfiguracoesNFe& conf = c.nfe->Configuracoes();
    conf.Arquivos().SetIniServicos(tabela);
    conf.WebServices().LerParams();
    c.nfe->CarregarTabelaServicos(false);
    conf.Geral().SetFormaEmissao(teSVCAN);
    autoridade->DefinirComportamento(R"({"ret105": 1})");
    ASSERT_TRUE(c.Notas().LoadFromString(test::NFeDaAmostra(kAmostra03), false));
    ASSERT_EQ(c.Notas().Items(0)->NFe().Ide.tpEmis, teNormal);
    EXPECT_TRUE(c.nfe->Enviar(1, false, false, false));
    EXPECT_EQ(Caminhos(*autoridade, "autorizacao"), std::vector<std::string>{"/SP/NFeAutorizacao4"});
    EXPECT_EQ(Caminhos(*autoridade, "retautorizacao"),
              (std::vector<std::string>{"/SP/NFeRetAutorizacao4", "/SP/NFeRetAutorizacao4"}));
}

}  // namespace
}  // namespace vrel
