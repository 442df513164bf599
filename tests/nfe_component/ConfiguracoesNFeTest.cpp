// NF-e configuration: defaults, setters, copying, the INI form read back by
// Python's configparser and by another tree, and the document folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "NFeComponentSupport.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"

namespace vrel {
namespace {

using test::ComponenteNFe;

// Reads a newly built component through a const reference, so nothing here can alter what is being
// measured. The model code is derived from the enumeration: moNFe gives 55, and the next test
// shows moNFCe giving 65.
TEST(ConfiguracoesNFe, DefaultsOfANewTree) {
    ComponenteNFe c;
    const TConfiguracoesNFe& conf = c.nfe->Configuracoes();
    EXPECT_EQ(conf.Geral().ModeloDF(), moNFe);
    EXPECT_EQ(conf.Geral().ModeloDFCodigo(), 55);
    EXPECT_EQ(conf.Geral().VersaoDF(), ve400);
    EXPECT_EQ(conf.Geral().VersaoQRCode(), veqr200);
    EXPECT_TRUE(conf.Geral().CamposFatObrigatorios());
    EXPECT_EQ(conf.SessaoIni(), "NFe");
    EXPECT_EQ(conf.WebServices().ResourceName(), "VrelNFeServicos");
    // The services file's default was fixed from the NF-e resource name.
    EXPECT_TRUE(EndsStr("VrelNFeServicos.ini", conf.Arquivos().IniServicos())) << conf.Arquivos().IniServicos();
    EXPECT_EQ(c.nfe->GetNomeModeloDFe(), "NFe");
    EXPECT_EQ(c.nfe->GetNameSpaceURI(), "http://www.portalfiscal.inf.br/nfe");
    EXPECT_EQ(c.nfe->Status(), stIdle);
}

// The setters normalise what they are given. The component also looks up the model when asked for
// its name, so SetModeloDF on the configuration is enough to turn GetNomeModeloDFe from "NFe" into
// "NFCe".
TEST(ConfiguracoesNFe, Setters) {
    ComponenteNFe c;
    TGeralConfNFe& geral = c.nfe->Configuracoes().Geral();
    geral.SetModeloDF(moNFCe);
    EXPECT_EQ(geral.ModeloDFCodigo(), 65);
    EXPECT_EQ(c.nfe->GetNomeModeloDFe(), "NFCe");
    geral.SetModeloDF(moNFe);
    EXPECT_EQ(geral.ModeloDFCodigo(), 55);

    // Pairs of text given and text read back. The value is treated as a number and padded with
    // zeros to six digits: "12" becomes "000012". Seven digits are kept whole rather than cut,
    // text that is no number becomes "000000", and an already padded value does not change.
    const std::pair<const char*, const char*> ids[] = {
        {"12", "000012"}, {"1", "000001"}, {"1234567", "1234567"}, {"abc", "000000"}, {"000123", "000123"}};
    for (const auto& [dado, lido] : ids) {
        SCOPED_TRACE(dado);
        geral.SetIdCSC(dado);
        EXPECT_EQ(geral.IdCSC(), lido);
    }
    // Blanks and tabs around the token are trimmed; the hyphen inside it stays.
    geral.SetCSC("  ABC-123 \t");
    EXPECT_EQ(geral.CSC(), "ABC-123");
}

// Fills one tree and assigns it to a second, independent one. The model and layout version differ
// from the defaults checked in the first test, so an Assign that skipped them would leave 55 and
// ve400 in the copy.
TEST(ConfiguracoesNFe, AssignCopiesTheNFeParts) {
    ComponenteNFe a, b;
    TConfiguracoesNFe& origem = a.nfe->Configuracoes();
    origem.Geral().SetModeloDF(moNFCe);
    origem.Geral().SetVersaoDF(ve310);
    origem.Geral().SetIdCSC("7");
    origem.Geral().SetCSC("TOKEN");
    origem.Geral().SetForcarGerarTagRejeicao938(fgtSempre);
    origem.Arquivos().EmissaoPathNFe = true;
    origem.Arquivos().PathInu = "/tmp/inu-copiado";
    origem.WebServices().SetUF("RS");
    // One call on the root has to reach the Geral, Arquivos and WebServices parts; the checks
    // below read at least one value from each.
    b.nfe->Configuracoes().Assign(origem);
    const TConfiguracoesNFe& copia = b.nfe->Configuracoes();
    EXPECT_EQ(copia.Geral().ModeloDFCodigo(), 65);
    EXPECT_EQ(copia.Geral().VersaoDF(), ve310);
    EXPECT_EQ(copia.Geral().IdCSC(), "000007");
    EXPECT_EQ(copia.Geral().CSC(), "TOKEN");
    EXPECT_EQ(copia.Geral().ForcarGerarTagRejeicao938(), fgtSempre);
    EXPECT_TRUE(copia.Arquivos().EmissaoPathNFe);
    EXPECT_EQ(copia.Arquivos().PathInu, "/tmp/inu-copiado");
    EXPECT_EQ(copia.WebServices().UF(), "RS");
}

TEST(ConfiguracoesNFe, IniRoundTripReadByConfigparser) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    ComponenteNFe a;
    TConfiguracoesNFe& conf = a.nfe->Configuracoes();
    conf.Geral().SetModeloDF(moNFCe);
    conf.Geral().SetVersaoDF(ve310);
    conf.Geral().SetIdCSC("42");
    conf.Geral().SetCSC("SEGREDO");
    conf.Geral().SetAtualizarXMLCancelado(true);
    conf.Geral().SetVersaoQRCode(veqr100);
    conf.Geral().SetCamposFatObrigatorios(false);
    conf.Geral().SetForcarGerarTagRejeicao938(fgtSomenteHomologacao);
    conf.Geral().SetForcarGerarTagRejeicao906(fgtSempre);
    conf.Arquivos().SalvarEvento = true;
    conf.Arquivos().SalvarApenasNFeProcessadas = true;
    conf.Arquivos().EmissaoPathNFe = true;
    conf.Arquivos().NormatizarMunicipios = true;
    conf.Arquivos().PathArquivoMunicipios = "/tmp/municipios";

    // The file lives in the component's own folder, so a has to outlive the later reads of it.
    const std::string arquivo = (a.pasta / "conf.ini").string();
    {
        // The inner block destroys the writer before Python opens the file, so the reading process
        // does not meet a file object still in use.
        TIniFile ini(arquivo);
        conf.GravarIni(ini);
    }
    const std::string saida = test::RunCommand("/usr/bin/python3 " +
                                               test::ShellQuote(std::string(VREL_SOURCE_DIR) +
                                                                "/tests/dfe_core/ini_read.py") +
                                               " " + test::ShellQuote(arquivo) + " ''")
                                  .output;
    std::map<std::string, std::string> lido;
    // Splits at the first '=', so a value may itself contain that sign. Lines without one are
    // ignored, and a repeated key would keep its last value.
    std::istringstream linhas(saida);
    for (std::string linha; std::getline(linhas, linha);) {
        const auto igual = linha.find('=');
        if (igual != std::string::npos) lido[linha.substr(0, igual)] = linha.substr(igual + 1);
    }
    // Enumerations are stored by ordinal and flags as 1 or 0: moNFCe is "1", ve310 is "2" and
    // fgtSempre is "3". The 938 setting goes under the key TagNT2018005, which is why
    // fgtSomenteHomologacao appears there as "2".
    const std::map<std::string, std::string> esperado = {
        {"NFe|IdCSC", "000042"},        {"NFe|CSC", "SEGREDO"},
        {"NFe|ModeloDF", "1"},          {"NFe|VersaoDF", "2"},
        {"NFe|AtualizarXMLCancelado", "1"}, {"NFe|VersaoQRCode", "1"},
        {"NFe|CamposFatObrigatorios", "0"}, {"NFe|TagNT2018005", "2"},
        {"NFe|ForcarGerarTagRejeicao906", "3"}, {"NFe|SalvarEvento", "1"},
        {"NFe|SalvarApenasNFeProcessadas", "1"}, {"NFe|EmissaoPathNFe", "1"},
        {"NFe|NormatizarMunicipios", "1"}, {"NFe|PathNFe", conf.Arquivos().PathNFe},
        {"NFe|PathArquivoMunicipios", "/tmp/municipios"},
    };
    for (const auto& [chave, valor] : esperado) {
        SCOPED_TRACE(chave);
        // Must come before the lookup below, since operator[] would insert an empty entry for a
        // missing key. A failure stops the test and prints what Python returned.
        ASSERT_TRUE(lido.count(chave)) << saida;
        EXPECT_EQ(lido[chave], valor);
    }
    // The setting has a single key, TagNT2018005; a second one named after the setter must not
    // appear.
    EXPECT_FALSE(lido.count("NFe|ForcarGerarTagRejeicao938"));

    // A second component starts from its own defaults, so the values checked below can't be left
    // over from the setters called on a.
    ComponenteNFe b;
    {
        TIniFile ini(arquivo);
        b.nfe->Configuracoes().LerIni(ini);
    }
    const TConfiguracoesNFe& outra = b.nfe->Configuracoes();
    EXPECT_EQ(outra.Geral().ModeloDFCodigo(), 65);
    EXPECT_EQ(outra.Geral().VersaoDF(), ve310);
    EXPECT_EQ(outra.Geral().IdCSC(), "000042");
    EXPECT_EQ(outra.Geral().CSC(), "SEGREDO");
    EXPECT_TRUE(outra.Geral().AtualizarXMLCancelado());
    EXPECT_EQ(outra.Geral().VersaoQRCode(), veqr100);
    EXPECT_FALSE(outra.Geral().CamposFatObrigatorios());
    EXPECT_EQ(outra.Geral().ForcarGerarTagRejeicao938(), fgtSomenteHomologacao);
    EXPECT_EQ(outra.Geral().ForcarGerarTagRejeicao906(), fgtSempre);
    EXPECT_TRUE(outra.Arquivos().SalvarEvento);
    EXPECT_TRUE(outra.Arquivos().SalvarApenasNFeProcessadas);
    EXPECT_TRUE(outra.Arquivos().EmissaoPathNFe);
    EXPECT_TRUE(outra.Arquivos().NormatizarMunicipios);
    EXPECT_EQ(outra.Arquivos().PathNFe, conf.Arquivos().PathNFe);
    EXPECT_EQ(outra.Arquivos().PathArquivoMunicipios, "/tmp/municipios");

    // An ordinal beyond its enumeration keeps the current value.
    TMemIniFile fora("");
    // Both current values came from the file read above, and moNFCe is not the default. Falling
    // back to the default model would therefore be noticed, not just accepting the 7.
    fora.WriteInteger("NFe", "ModeloDF", 7);
    fora.WriteInteger("NFe", "TagNT2018005", 9);
    // Reads the Geral part alone. The reference outra points into this same tree, so the checks
    // below see the result of this second read.
    b.nfe->Configuracoes().Geral().LerIni(fora);
    EXPECT_EQ(outra.Geral().ModeloDF(), moNFCe);
    EXPECT_EQ(outra.Geral().ForcarGerarTagRejeicao938(), fgtSomenteHomologacao);
}

TEST(ConfiguracoesNFe, DocumentFolders) {
    ComponenteNFe c;
    TArquivosConfNFe& arquivos = c.nfe->Configuracoes().Arquivos();
    // With this option on, the getters append a folder named after the kind of document, such as
    // "/NFe" or "/Inu", to the configured path.
    arquivos.SetAdicionarLiteral(true);
    const std::string base = arquivos.PathNFe;
    const TDateTime data = EncodeDate(2018, 8, 20);
    // The last argument is the model code. 55 and 65 choose the folder directly, whatever the
    // configuration says, and 0 falls back to the configured model, so the same call gives "/NFe"
    // here and "/NFCe" once the model is changed below. The date passed leaves no trace in these
    // paths.
    EXPECT_EQ(arquivos.GetPathNFe(data, "", "", 55), base + "/NFe");
    EXPECT_EQ(arquivos.GetPathNFe(data, "", "", 65), base + "/NFCe");
    EXPECT_EQ(arquivos.GetPathNFe(data, "", "", 0), base + "/NFe");
    c.nfe->Configuracoes().Geral().SetModeloDF(moNFCe);
    EXPECT_EQ(arquivos.GetPathNFe(data, "", "", 0), base + "/NFCe");
    // A code that is neither of the two models nor 0 gets no literal folder, just the base path.
    EXPECT_EQ(arquivos.GetPathNFe(data, "", "", 57), base);
    EXPECT_EQ(arquivos.GetPathInu(), arquivos.PathInu + "/Inu");

    // Events get two levels, a common "Evento" folder and one for the event type. The test never
    // creates the folder itself, so the existence check below relies on the getter doing so.
    const std::string evento = arquivos.GetPathEvento(teCCe);
    EXPECT_EQ(evento, arquivos.PathEvento + "/Evento/CCe");
    EXPECT_TRUE(DirectoryExists(evento));
}

}  // namespace
}  // namespace vrel
