// The invoice builder on the business database: sample 01 (41 items,
// transport with volumes, seven instalments) seeded into the rows it reads
// and rebuilt, its XML compared with the sample element by element; the
// same over ODBC; the failures it books; and its four helpers against small
// independent computations.
#include <gtest/gtest.h>

#include "EmailRoadFixture.h"
#include "app/NFeBuilder.h"
#include "foundation/vogAuxiliar.h"
#include "foundation/VrelUtil_Strings.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "platform/Text.h"

namespace vrel::test {
namespace {

class NFeBuilderTest : public EmailRoad {
protected:
    // Every case seeds the business database from sample 01's rows.
    void SetUp() override {
        VREL_REQUIRE_PATH(SamplesDir() / Samples().at("01").file);
        EmailRoad::SetUp();
    }
    bool Build(const std::string& numord, const std::string& command = "criarenviarnfe",
               TSQLConnection* connection = nullptr) {
        env_.mCriacao = &criacao_;
        env_.mContingencia = &contingencia_;
        env_.programFolder = (dir_ / "programa").string();
        return BuildNFeFromDatabase(*nfe_, connection ? *connection : connection_, 0, 1, numord, "S", log_, "", "1",
                                    command, env_);
    }
    // Leaf texts of the sample's and the built invoice's infNFe that differ,
    // one "path: sample | built" line each (Python's ElementTree).
    std::string Differences(const std::string& builtXml) {
        const auto built = dir_ / "built.xml";
        WriteFile(built, builtXml);
        const std::string script = R"(
import sys, xml.etree.ElementTree as ET
NS = '{http://www.portalfiscal.inf.br/nfe}'
def leaves(path):
    inf = ET.parse(path).getroot().find('.//' + NS + 'infNFe')
    out = {}
    def walk(node, prefix):
        counts = {}
        for child in node:
            tag = child.tag.replace(NS, '')
            counts[tag] = counts.get(tag, 0) + 1
            name = prefix + '/' + tag + ('[%d]' % counts[tag] if counts[tag] > 1 else '')
            if len(child):
                walk(child, name)
            else:
                out[name] = (child.text or '').strip()
    walk(inf, '')
    return out
a, b = leaves(sys.argv[1]), leaves(sys.argv[2])
for k in sorted(set(a) | set(b)):
    if a.get(k) != b.get(k):
        print('%s: %s | %s' % (k, a.get(k), b.get(k)))
)";
        WriteFile(dir_ / "diff.py", script);
        const CommandResult r =
            RunCommand(std::string(kSystemPython) + " " + ShellQuote((dir_ / "diff.py").string()) + " " +
                       ShellQuote((SamplesDir() / Samples().at("01").file).string()) + " " + ShellQuote(built.string()));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }
    TNFeBuilderEnvironment env_;
    TMemo criacao_, contingencia_;
};

TEST_F(NFeBuilderTest, SampleInvoiceRebuiltFromItsRows) {
    const auto numords = Seed({"01"}, 1000, {"--for-builder"});
    ASSERT_TRUE(Build(numords.at("01"))) << criacao_.Lines.Text() << ReadFile(log_);
    TNotasFiscais& notas = nfe_->NotasFiscais();
    ASSERT_EQ(notas.Count(), 1);
    const TNFe& nfe = notas.Items(0)->NFe();
    EXPECT_EQ(nfe.Det.Count(), 41);
    EXPECT_EQ(nfe.Cobr.Dup.Count(), 7);
    EXPECT_EQ(nfe.Ide.cNF, DeriveNumericCode(69916));
    EXPECT_EQ(nfe.Ide.verProc, "Zorv: 1.1.0.08");
    EXPECT_EQ(nfe_->Configuracoes().Geral().FormaEmissao(), teNormal);
    notas.GerarNFe();
    // What may differ from the sample: the numeric code and check digit
    // (hence the key), the program's version, the emission time's offset, the
    // producer CNPJ of IPI (always written, as zeros), the payment's
    // description (no column holds it) and the ICMS base mode of situation
    // 00, which the builder always writes as 0 (value-added margin);
    // everything else comes back.
    const std::string diff = Differences(notas.Items(0)->XMLOriginal());
    std::string unexpected;
    for (const auto& line : Lines(diff)) {
        static const char* allowed[] = {"/ide/cNF:", "/ide/cDV:", "/ide/verProc:", "/ide/dhEmi:",
                                        "/pag/detPag/xPag: Duplicata Mercantil | None"};
        bool ok = line.find("/imposto/IPI/CNPJProd: None | 00000000000000") != std::string::npos ||
                  line.find("/imposto/ICMS/ICMS00/modBC: 3 | 0") != std::string::npos;
        for (const char* a : allowed) ok = ok || line.rfind(a, 0) == 0;
        if (!ok) unexpected += line + "\n";
    }
    EXPECT_EQ(unexpected, "");
    EXPECT_NE(diff.find("/ide/cNF: 00043619 | " + ZeroFillLeft(std::to_string(DeriveNumericCode(69916)), 8)), std::string::npos)
        << diff;
}

TEST_F(NFeBuilderTest, SameInvoiceThroughOdbc) {
    VREL_REQUIRE_ODBC_SQLITE();
    const auto numords = Seed({"01"}, 1000, {"--for-builder"});
    OdbcTestConfig::Instance().AddDataSource("vrel_builder", db_);
    TSQLConnection odbc;
    odbc.DriverKind = dkODBC;
    odbc.Params.Add("DSN=vrel_builder");
    odbc.Open();
    ASSERT_TRUE(Build(numords.at("01"), "criarenviarnfe", &odbc)) << ReadFile(log_);
    const TNFe& nfe = nfe_->NotasFiscais().Items(0)->NFe();
    EXPECT_EQ(nfe.Det.Count(), 41);
    EXPECT_EQ(nfe.Total.ICMSTot.vNF, Currency::FromRaw(2386430700));
    EXPECT_EQ(nfe.Det.Items(0)->Prod.qCom, Currency(200));
    EXPECT_EQ(nfe.Transp.Vol.Items(0)->pesoB, Currency::FromRaw(39241880));
}

// A volume count past a 32-bit int (Oracle's NUMBER(10) holds ten digits)
// is built as the database holds it, not cut to another number.
TEST_F(NFeBuilderTest, AVolumeCountPastAnIntIsBuiltWhole) {
    const auto numords = Seed({"01"}, 1000, {"--for-builder"});
    Sql("UPDATE dadostransportenfe SET qVol = 9999999999 WHERE numord = 1000;");
    ASSERT_TRUE(Build(numords.at("01"))) << criacao_.Lines.Text() << ReadFile(log_);
    const TNFe& nfe = nfe_->NotasFiscais().Items(0)->NFe();
    ASSERT_GE(nfe.Transp.Vol.Count(), 1);
    EXPECT_EQ(nfe.Transp.Vol.Items(0)->qVol, 9999999999LL);
}

// Delivery and pickup places whose CEP and country code are empty or NULL
// build like the recipient's address: the values are left out of the XML,
// which stays valid; the rest of the place is kept.
TEST_F(NFeBuilderTest, PlacesWithoutCepOrCountryBuild) {
    const auto numords = Seed({"01"}, 1000, {"--for-builder"});
    Sql("DELETE FROM dadoslocalnfe; INSERT INTO dadoslocalnfe (numord, tipolocal, cnpj, xnome, xlgr, nro, xbairro, "
        "cmun, xmun, uf, cep, cpais, xpais) VALUES (1000, 'E', '11222333000181', 'DEPOSITO', 'RUA A', '10', "
        "'CENTRO', 3550308, 'SAO PAULO', 'SP', '', '', 'BRASIL'), (1000, 'R', '11222333000181', 'FABRICA', "
        "'RUA B', '20', 'CENTRO', 3509502, 'CAMPINAS', 'SP', NULL, NULL, 'BRASIL');");
    ASSERT_TRUE(Build(numords.at("01"))) << criacao_.Lines.Text() << ReadFile(log_);
    TNotasFiscais& notas = nfe_->NotasFiscais();
    const TNFe& nfe = notas.Items(0)->NFe();
    EXPECT_EQ(nfe.Entrega.xLgr, "RUA A");
    EXPECT_EQ(nfe.Entrega.CEP, 0);
    EXPECT_EQ(nfe.Entrega.cPais, 0);
    EXPECT_EQ(nfe.Retirada.xLgr, "RUA B");
    EXPECT_EQ(nfe.Retirada.CEP, 0);
    EXPECT_EQ(nfe.Retirada.cPais, 0);
    notas.GerarNFe();
    const std::string xml = notas.Items(0)->XMLOriginal();
    const std::string entrega = xml.substr(xml.find("<entrega>"), xml.find("</entrega>") - xml.find("<entrega>"));
    EXPECT_EQ(entrega.find("<CEP>"), std::string::npos) << entrega;
    EXPECT_EQ(entrega.find("<cPais>"), std::string::npos) << entrega;
    EXPECT_NE(xml.find("<retirada>"), std::string::npos);
    // A CEP that is not a number is still refused.
    Sql("UPDATE dadoslocalnfe SET cep = 'CEP-9' WHERE tipolocal = 'E';");
    EXPECT_FALSE(Build(numords.at("01")));
}

TEST_F(NFeBuilderTest, FailuresAreBookedByCommand) {
    struct Case {
        const char* command;
        const char* setup;  // SQL run before the build
        const char* numord;
        const char* code;
        const char* situation;
        const char* history;
        const char* message;
        bool contingency;
    } cases[] = {
        {"criarenviarnfe", "", "1999", "N01", "B", "Erro ao enviar NFe.",
         "Erro ao enviar NFe. Mensagem: Registro não encontrado na tabela [dadosnotanfe].", false},
        {"enviardpecnfe", "DELETE FROM dadositemnfe WHERE numord = 1000;", "1000", "D02", "B",
         "Erro ao enviar NFe [DPEC].",
         "Erro ao enviar NFe. Mensagem: Nenhum registro encontrado na tabela [dadositemnfe].", false},
        {"contingencianfe", "UPDATE dadosnotanfe SET cep = 'CEP-9' WHERE numord = 1000;", "1000", "T03", "G",
         "Erro ao enviar NFe [FSDA].", "Erro ao enviar NFe. Mensagem: ", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command);
        Sql("DELETE FROM dadosnotanfe; DELETE FROM dadositemnfe; DELETE FROM complementonfsaida; DELETE FROM "
            "filanfe; DELETE FROM inconsistencianfe; DELETE FROM historiconfe; DELETE FROM filaretornonfe; DELETE "
            "FROM nfsaidacad; DELETE FROM pessoa; DELETE FROM comunicacao; DELETE FROM dadostransportenfe; DELETE "
            "FROM dadoscobrancanfe; DELETE FROM dadospagamentonfe;");
        std::filesystem::remove_all(dir_ / "in-1000");
        Seed({"01"}, 1000, {"--for-builder"});
        if (*k.setup) Sql(k.setup);
        criacao_.Lines.Clear();
        contingencia_.Lines.Clear();
        EXPECT_FALSE(Build(k.numord, k.command));
        const std::string rows = Rows("select codmensagem, descricao from inconsistencianfe");
        EXPECT_EQ(rows.rfind("'" + std::string(k.code) + "'|'" + k.message, 0), 0u) << rows;
        EXPECT_NE(Rows("select historico from historiconfe").find(k.history), std::string::npos);
        TMemo& memo = k.contingency ? contingencia_ : criacao_;
        ASSERT_EQ(memo.Lines.Count(), 1);
        EXPECT_NE(memo.Lines[0].find(" ERRO] Numord: " + std::string(k.numord) + ". Erro ao enviar NFe."),
                  std::string::npos);
        if (std::string(k.numord) == "1000") {
            EXPECT_EQ(Rows("select situacaonfe from complementonfsaida where numord = 1000"),
                      "'" + std::string(k.situation) + "'\n");
        }
    }
    // An empty numord touches no table: only the memo line.
    trace_.clear();
    criacao_.Lines.Clear();
    EXPECT_FALSE(Build(""));
    EXPECT_TRUE(trace_.empty());
    ASSERT_EQ(criacao_.Lines.Count(), 1);
    EXPECT_NE(criacao_.Lines[0].find(" ERRO] Numord vazio."), std::string::npos);
}

TEST_F(NFeBuilderTest, MunicipalityFoundByItsWholeNameAndAmbiguityRefused) {
    const auto folder = dir_ / "programa" / "MunIBGE";
    std::filesystem::create_directories(folder);
    // A longer name that merely contains the wanted one comes first.
    WriteFile(folder / "MunIBGE-UF35.txt",
              "3500001 SAO PAULO DAS MISSOES\r\n3550308 São Paulo\r\n3509502 CAMPINAS\r\n");
    WriteFile(folder / "MunIBGE-UF43.txt", "4300001 VERA CRUZ\r\n4322707 Vera Cruz\r\n");
    const std::string program = (dir_ / "programa").string();
    EXPECT_EQ(MunicipalityCodeFromFile(program, "SAO PAULO", "SP"), 3550308);
    EXPECT_EQ(MunicipalityCodeFromFile(program, "são paulo", "SP"), 3550308);
    EXPECT_EQ(MunicipalityCodeFromFile(program, "Campinas", "SP"), 3509502);
    EXPECT_EQ(MunicipalityCodeFromFile(program, "Paulo", "SP"), 0);
    EXPECT_EQ(MunicipalityCodeFromFile(program, "Campinas", "MG"), 0);  // no file for state 31
    EXPECT_THROW(MunicipalityCodeFromFile(program, "Vera Cruz", "RS"), EAmbiguousMunicipality);

    // In the builder an ambiguous name is a booked failure, never a guess.
    const auto numords = Seed({"01"}, 1000, {"--for-builder"});
    Sql("UPDATE dadosnotanfe SET cmund = 0 WHERE numord = 1000;");
    EXPECT_FALSE(Build(numords.at("01")));
    EXPECT_NE(Rows("select codmensagem, descricao from inconsistencianfe").find("'N03'|'Erro ao enviar NFe. Mensagem: Município Vera Cruz/RS ambíguo"),
              std::string::npos);
    WriteFile(folder / "MunIBGE-UF43.txt", "4300001 VERA CRUZ DO OESTE\r\n4322707 Vera Cruz\r\n");
    ASSERT_TRUE(Build(numords.at("01")));
    EXPECT_EQ(nfe_->NotasFiscais().Items(0)->NFe().Dest.EnderDest.cMun, 4322707);
}

TEST(NFeBuilderHelpers, AgainstIndependentComputations) {
    // DeriveNumericCode as a few lines of Python compute it.
    const std::string script = R"(
def derive(n):
    s = str(n) * 10
    for _ in range(9):
        s = str(sum(int(d) * (k + 2) for k, d in enumerate(s[:9])) % 11) + s
    return int(s[:8])
print(' '.join(str(derive(n)) for n in (1, 2, 9, 10, 69916, 123456789, 999999999)))
)";
    TempDir dir;
    WriteFile(dir / "derive.py", script);
    const CommandResult r = RunCommand(std::string(kSystemPython) + " " + ShellQuote((dir / "derive.py").string()));
    ASSERT_EQ(r.exitCode, 0);
    std::string mine;
    for (int n : {1, 2, 9, 10, 69916, 123456789, 999999999}) mine += (mine.empty() ? "" : " ") + std::to_string(DeriveNumericCode(n));
    EXPECT_EQ(mine + "\n", r.output);
    EXPECT_EQ(DeriveNumericCode(1), 17204277);

    const std::pair<const char*, int> states[] = {{"AC", 12}, {"SP", 35}, {"RS", 43}, {"BA", 29}, {"TO", 17},
                                                  {"sp", 0},  {"XX", 0},  {"", 0},    {"S", 0},   {"P.", 0}};
    for (const auto& [uf, code] : states) EXPECT_EQ(UfAbbrevToCode(uf), code) << uf;

    EXPECT_EQ(NormalizeProductText("Pão, côco/óleo"), "Pao coco_oleo");
    EXPECT_EQ(NormalizeProductText("AÇÚCAR   ÉTER"), "ACUCAR  ETER");  // one pass: three blanks become two
    EXPECT_EQ(NormalizeProductText("a,,b"), "a b");
}

}  // namespace
}  // namespace vrel::test
