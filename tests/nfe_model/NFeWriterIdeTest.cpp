// The identification and party groups of the NF-e writer: version-dependent
// rows of ide, referenced documents, issuer, recipient with its addresses,
// pickup and delivery places, authorised parties, and municipality names
// filled through the municipality lookup.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NFeWriterGroupsSupport.h"
#include "nfe_model/VrelDFeUtil.h"

namespace vrel {
namespace {

using test::CountElements;
using test::Element;
using test::RunWriter;
using test::TWriterRun;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The tags of the element's direct and nested children, in order.
std::vector<std::string> Tags(const std::string& element) {
    // Starting at index 1 steps over the element's own opening tag, and closing tags are skipped
    // by their slash. For "<ide><cUF>35</cUF><xJust/></ide>" the result is cUF, xJust. An empty
    // string, as from a missing element, gives an empty list.
    std::vector<std::string> tags;
    std::size_t at = element.find('<', 1);
    while (at != std::string::npos) {
        if (element[at + 1] != '/') {
            // A name ends at a space, a slash or the closing bracket, so tags with attributes and
            // self-closed ones such as "<xJust/>" come out as bare names.
            const std::size_t end = element.find_first_of(" />", at + 1);
            tags.push_back(element.substr(at + 1, end - at - 1));
        }
        at = element.find('<', at + 1);
    }
    return tags;
}

// Gives the position of the first match, with npos standing for an absent row. The tests compare
// these positions to check both presence and order.
std::size_t IndexOf(const std::vector<std::string>& tags, const std::string& tag) {
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (tags[i] == tag) return i;
    return std::string::npos;
}

TEST(NFeWriterIde, RowsFollowTheLayoutVersion) {
    TNFe v4;
    test::FillCompleteNFe(v4);
    // In 4.00 this one field supplies both the date and the time of dhSaiEnt. The emission moment
    // on 10 May comes from the filled model.
    v4.Ide.dSaiEnt = EncodeDateTime(2024, 5, 11, 8, 0, 0, 0);
    std::string ide = Element(RunWriter(v4).xml, "ide");
    EXPECT_FALSE(Contains(ide, "<indPag>"));
    EXPECT_FALSE(Contains(ide, "<indIntermed>"));
    EXPECT_TRUE(Contains(ide, "<dhEmi>2024-05-10T10:30:00-03:00</dhEmi><dhSaiEnt>2024-05-11T08:00:00-03:00</dhSaiEnt>"));
    // The unset value wrote no row above. Once set, the row has a fixed place between indPres and
    // procEmi, which the joined string checks.
    v4.Ide.indIntermed = iiOperacaoComIntermediador;
    ide = Element(RunWriter(v4).xml, "ide");
    EXPECT_TRUE(Contains(ide, "</indPres><indIntermed>1</indIntermed><procEmi>"));
    // dSaiEnt still holds its value here, so it is the model number alone that removes the row.
    v4.Ide.modelo = 65;
    EXPECT_FALSE(Contains(Element(RunWriter(v4).xml, "ide"), "<dhSaiEnt>"));

    TNFe v2;
    test::FillCompleteNFe(v2, 2.00);
    v2.Ide.NFref.New()->refNFe = "35240511222333000181550010000012341123456781";
    std::vector<std::string> tags = Tags(Element(RunWriter(v2).xml, "ide"));
    EXPECT_NE(IndexOf(tags, "indPag"), std::string::npos);
    EXPECT_NE(IndexOf(tags, "dEmi"), std::string::npos);
    // The filled model has no exit date, so both exit rows are missing here until the fields are
    // set further down.
    EXPECT_EQ(IndexOf(tags, "dSaiEnt"), std::string::npos);
    EXPECT_EQ(IndexOf(tags, "hSaiEnt"), std::string::npos);
    EXPECT_EQ(IndexOf(tags, "idDest"), std::string::npos);
    // In 2.00 the references come in the middle of the group, directly after cMunFG. Tags also
    // lists nested names, so refNFe follows NFref in the list without disturbing this comparison.
    EXPECT_EQ(IndexOf(tags, "NFref"), IndexOf(tags, "cMunFG") + 1);
    // Layout 2.00 takes the exit date and time from two separate fields and writes no UTC offset.
    // The 2012 date lies before the 2024 emission date and is still written as given.
    v2.Ide.dSaiEnt = EncodeDate(2012, 5, 11);
    v2.Ide.hSaiEnt = EncodeTime(8, 15, 0, 0);
    ide = Element(RunWriter(v2).xml, "ide");
    EXPECT_TRUE(Contains(ide, "<dEmi>2024-05-10</dEmi><dSaiEnt>2012-05-11</dSaiEnt><hSaiEnt>08:15:00</hSaiEnt>"));

    // From 3.00 the references close the group.
    TNFe v3;
    test::FillCompleteNFe(v3, 3.10);
    v3.Ide.NFref.New()->refNFe = "35240511222333000181550010000012341123456781";
    tags = Tags(Element(RunWriter(v3).xml, "ide"));
    EXPECT_GT(IndexOf(tags, "NFref"), IndexOf(tags, "verProc"));
    EXPECT_NE(IndexOf(tags, "indPag"), std::string::npos);
}

TEST(NFeWriterIde, ContingencyRowsWithTheirCondition) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    // With no contingency date in the model, the dhCont row is left out.
    EXPECT_FALSE(Contains(Element(RunWriter(nfe).xml, "ide"), "<dhCont>"));
    nfe.Ide.dhCont = EncodeDateTime(2024, 5, 10, 9, 0, 0, 0);
    nfe.Ide.xJust = "FALHA DE COMUNICACAO COM A SEFAZ";
    EXPECT_TRUE(Contains(Element(RunWriter(nfe).xml, "ide"),
                         "<dhCont>2024-05-10T09:00:00-03:00</dhCont><xJust>FALHA DE COMUNICACAO COM A SEFAZ</xJust>"));
    TNFe old;
    test::FillCompleteNFe(old, 2.00);
    // The date alone brings out both rows: the justification was not filled in, so it appears as
    // an empty xJust element. In 2.00 the time has no "-03:00" suffix.
    old.Ide.dhCont = nfe.Ide.dhCont;
    EXPECT_TRUE(Contains(Element(RunWriter(old).xml, "ide"), "<dhCont>2024-05-10T09:00:00</dhCont><xJust/>"));
}

TEST(NFeWriterIde, ReferencedDocuments) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    const std::string key = BuildAccessKey(35, test::kCnpjOutro, 1, EncodeDate(2024, 4, 1), 77, 1, 1234, 55, -1);
    // One item carries two kinds of reference at once. The writer does not choose between them:
    // both land inside the same NFref, refNFe first.
    TNFrefCollectionItem& both = *nfe.Ide.NFref.New();
    both.refNFe = key;
    both.RefNF.cUF = 35;
    both.RefNF.AAMM = "2405";
    both.RefNF.CNPJ = test::kCnpjOutro;
    // The number 1 is padded to two digits and comes out as "01", whereas the series 2 stays
    // unpadded.
    both.RefNF.modelo = 1;
    both.RefNF.serie = 2;
    both.RefNF.nNF = 77;
    TNFrefCollectionItem& nfp = *nfe.Ide.NFref.New();
    nfp.RefNFP.cUF = 35;
    // Month 13 does not exist, so this period raises the B20c alert, yet the row is still written
    // as "2413".
    nfp.RefNFP.AAMM = "2413";
    nfp.RefNFP.CNPJCPF = test::kCpf;
    nfp.RefNFP.IE = "ISENTO";
    nfp.RefNFP.modelo = "04";
    // A zero series is a real value here and is written as "0" instead of being dropped.
    nfp.RefNFP.serie = 0;
    nfp.RefNFP.nNF = 9;
    TNFrefCollectionItem& ecf = *nfe.Ide.NFref.New();
    ecf.RefECF.modelo = ECFModRef2D;
    // The ECF numbers are zero-filled to fixed widths, three digits for nECF and six for nCOO:
    // "12" becomes "012" and "345" becomes "000345".
    ecf.RefECF.nECF = "12";
    ecf.RefECF.nCOO = "345";
    // The modulo-11 check digit of the first 43 digits is 6, but the key ends in 9, so it counts
    // as invalid.
    nfe.Ide.NFref.New()->refCTe = "35240511222333000181570010000012341123456789";

    const TWriterRun run = RunWriter(nfe);
    EXPECT_EQ(CountElements(run.xml, "NFref"), 4);
    // The last argument of Element counts from 1, so 1 is the item filled first.
    EXPECT_EQ(Element(run.xml, "NFref", 1),
              "<NFref><refNFe>" + key + "</refNFe><refNF><cUF>35</cUF>"
              "<AAMM>2405</AAMM><CNPJ>" + test::kCnpjOutro + "</CNPJ><mod>01</mod><serie>2</serie><nNF>77</nNF>"
              "</refNF></NFref>");
    EXPECT_EQ(Element(run.xml, "NFref", 2),
              "<NFref><refNFP><cUF>35</cUF><AAMM>2413</AAMM><CPF>" + test::kCpf + "</CPF><IE>ISENTO</IE>"
              "<mod>04</mod><serie>0</serie><nNF>9</nNF></refNFP></NFref>");
    EXPECT_EQ(Element(run.xml, "NFref", 3), "<NFref><refECF><mod>2D</mod><nECF>012</nECF><nCOO>000345</nCOO></refECF></NFref>");
    EXPECT_TRUE(Contains(run.AlertText(), "ID:B20c/AAMM(Ano e Mês) - Periodo inválido.")) << run.AlertText();
    EXPECT_TRUE(Contains(run.AlertText(), "ID:B20i/refCTe(Chave de acesso do CT-e referenciado) - Conteúdo inválido."))
        << run.AlertText();
    // The key made by BuildAccessKey has to pass, which shows that the alerts above come from the
    // bad values and not from references in general.
    EXPECT_FALSE(Contains(run.AlertText(), "ID:B13/")) << run.AlertText();
}

TEST(NFeWriterIde, IssuerRegistrationAndAddress) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    nfe.Emit.IE = "ISENTO";
    nfe.Emit.EnderEmit.cPais = 0;  // the issuer's country is always written as Brazil
    nfe.Emit.EnderEmit.fone = "(11) 3333-4444";
    std::string emit = Element(RunWriter(nfe).xml, "emit");
    EXPECT_TRUE(Contains(emit, "<IE>ISENTO</IE>"));
    EXPECT_TRUE(Contains(emit, "<cPais>1058</cPais><xPais>BRASIL</xPais><fone>1133334444</fone>"));
    nfe.Emit.IE = "111.111.111.111";
    nfe.Emit.CNAE = "4751201";
    emit = Element(RunWriter(nfe).xml, "emit");
    EXPECT_TRUE(Contains(emit, "<IE>111111111111</IE><CRT>3</CRT>"));  // no IM, so no CNAE
    // CNAE is still set from the step before, so filling IM is enough to bring out both rows.
    nfe.Emit.IM = "12345";
    EXPECT_TRUE(Contains(Element(RunWriter(nfe).xml, "emit"), "<IM>12345</IM><CNAE>4751201</CNAE><CRT>3</CRT>"));
}

TEST(NFeWriterIde, RecipientRows) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    nfe.Ide.tpAmb = taHomologacao;
    EXPECT_TRUE(Contains(Element(RunWriter(nfe).xml, "dest"),
                         "<xNome>NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xNome>"));
    // Getting the real name back in this run shows that the homologation text went into the XML
    // alone and did not overwrite xNome in the model.
    nfe.Ide.tpAmb = taProducao;
    EXPECT_TRUE(Contains(Element(RunWriter(nfe).xml, "dest"), "<xNome>CLIENTE DE TESTE</xNome>"));

    // Exempt recipients get no IE, whatever it holds.
    nfe.Dest.indIEDest = inIsento;
    nfe.Dest.IE = "123456";
    EXPECT_FALSE(Contains(Element(RunWriter(nfe).xml, "dest"), "<IE>"));
    nfe.Dest.indIEDest = inContribuinte;
    nfe.Dest.IE = "110.042.490.114";
    EXPECT_TRUE(Contains(Element(RunWriter(nfe).xml, "dest"), "<indIEDest>1</indIEDest><IE>110042490114</IE>"));

    // Layout 3.00: no indIEDest, and the model becomes a taxpayer.
    TNFe v3;
    test::FillCompleteNFe(v3, 3.00);
    v3.Dest.indIEDest = inNaoContribuinte;
    EXPECT_FALSE(Contains(Element(RunWriter(v3).xml, "dest"), "indIEDest"));
    // The change is a side effect of writing, so this check must come after the RunWriter call.
    // Callers that reuse a model after a 3.00 run will find the new value in it.
    EXPECT_EQ(v3.Dest.indIEDest, inContribuinte);
}

TEST(NFeWriterIde, ConsumerRecipientWithoutAddress) {
    TNFe nfe;
    test::FillCompleteNFe(nfe, 4.00, 65);
    nfe.Ide.tpAmb = taProducao;
    nfe.Dest.CNPJCPF = test::kCpf;
    nfe.Dest.EnderDest.xLgr.clear();
    // An IE of spaces counts as empty. Comparing the whole dest element proves that neither an IE
    // row nor an address group slipped in.
    nfe.Dest.IE = "   ";
    nfe.Dest.indIEDest = inNaoContribuinte;
    EXPECT_EQ(Element(RunWriter(nfe).xml, "dest"),
              "<dest><CPF>" + test::kCpf + "</CPF><xNome>CLIENTE DE TESTE</xNome><indIEDest>9</indIEDest></dest>");
}

TEST(NFeWriterIde, ForeignRecipientAddress) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    // The tax number must be empty for this case: the foreign identifier then takes its place as
    // the first row of dest.
    nfe.Dest.CNPJCPF.clear();
    nfe.Dest.idEstrangeiro = "P12345";
    // A country other than Brazil makes the writer replace the municipality and state with
    // 9999999, EXTERIOR and EX, whatever the filled model held there.
    nfe.Dest.EnderDest.cPais = 1600;
    nfe.Dest.EnderDest.xPais = "CHINA";
    const TWriterRun run = RunWriter(nfe);
    const std::string dest = Element(run.xml, "dest");
    EXPECT_TRUE(Contains(dest, "<dest><idEstrangeiro>P12345</idEstrangeiro><xNome>"));
    EXPECT_TRUE(Contains(dest, "<cMun>9999999</cMun><xMun>EXTERIOR</xMun><UF>EX</UF>"));
    EXPECT_TRUE(Contains(dest, "<cPais>1600</cPais><xPais>CHINA</xPais>"));
    EXPECT_FALSE(Contains(run.AlertText(), "ID:E14")) << run.AlertText();
    nfe.Dest.EnderDest.cPais = 1599;  // not a listed country
    EXPECT_TRUE(Contains(RunWriter(nfe).AlertText(), "ID:E14/cPais(Código do País) - Conteúdo inválido."));
}

TEST(NFeWriterIde, PickupAndDeliveryPlaces) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    // The generic parameter lets one lambda fill both places without naming their types. It takes
    // a reference so that the values reach the model itself.
    auto place = [](auto& local) {
        local.CNPJCPF = "123";  // not zero-filled here
        local.xNome = "DEPOSITO";
        local.xLgr = "RUA DO PORTO";
        local.nro = "S/N";
        local.xBairro = "CAIS";
        local.cMun = test::kSaoPaulo;
        local.xMun = "SAO PAULO";
        local.UF = "SP";
        local.IE = "ISENTO";
    };
    place(nfe.Retirada);
    place(nfe.Entrega);
    // One above the valid 3550308 used for the pickup place. The alert must therefore name the
    // delivery row G07 and leave the pickup row F07 unmentioned.
    nfe.Entrega.cMun = 3550309;
    nfe.Entrega.IE = "11.111";
    const TWriterRun run = RunWriter(nfe);
    EXPECT_EQ(Element(run.xml, "retirada"),
              "<retirada><CPF>123</CPF><xNome>DEPOSITO</xNome><xLgr>RUA DO PORTO</xLgr><nro>S/N</nro>"
              "<xBairro>CAIS</xBairro><cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF><IE>ISENTO</IE></retirada>");
    EXPECT_TRUE(Contains(Element(run.xml, "entrega"), "<IE>11111</IE></entrega>"));
    // A zero postal code or country is left out, not written as zeros.
    EXPECT_FALSE(Contains(run.xml, "<CEP>00000000</CEP>"));
    EXPECT_TRUE(Contains(run.AlertText(), "TAG:<entrega> ID:G07/cMun(Código do Município) - Conteúdo inválido."))
        << run.AlertText();
    EXPECT_FALSE(Contains(run.AlertText(), "ID:F07/")) << run.AlertText();
    // A blank street means no group.
    nfe.Entrega.xLgr = "  ";
    // Element gives an empty string when the group is absent. The other delivery fields are still
    // filled, so the street alone decides.
    EXPECT_EQ(Element(RunWriter(nfe).xml, "entrega"), "");
}

TEST(NFeWriterIde, AuthorisedPartiesAreAllWritten) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    // Even indexes get the CNPJ and odd ones the CPF, so the second element, from i = 1, is a CPF.
    // Eleven entries are one more than the maximum of 10: the excess is reported but not cut off.
    for (int i = 0; i < 11; ++i) nfe.autXML.New()->CNPJCPF = i % 2 ? test::kCpf : test::kCnpjOutro;
    const TWriterRun run = RunWriter(nfe);
    EXPECT_EQ(CountElements(run.xml, "autXML"), 11);
    EXPECT_EQ(Element(run.xml, "autXML", 2), "<autXML><CPF>" + test::kCpf + "</CPF></autXML>");
    EXPECT_TRUE(Contains(run.AlertText(),
                         "ID:G50/autXML() - Número de ocorrências maior que o máximo permitido - Máximo 10."))
        << run.AlertText();
}

TEST(NFeWriterIde, TooManyReferencesAreWrittenAndReported) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    // The same key is repeated on purpose of count alone; duplicates are neither merged nor
    // dropped, and going over the limit raises an alert without shortening the output.
    for (int i = 0; i < 1000; ++i) nfe.Ide.NFref.New()->refNFe = "35240511222333000181550010000012341123456781";
    const TWriterRun run = RunWriter(nfe);
    EXPECT_EQ(CountElements(run.xml, "NFref"), 1000);
    EXPECT_TRUE(Contains(run.AlertText(), "ID:B12a/NFref(Quantidade de Documento Fiscal) - Número de ocorrências"));
}

// The municipality lookup over two known municipalities.
class TTwoCities : public IMunicipioLookup {
public:
    std::string CacheArquivo() override { return cache_; }
    void SetCacheArquivo(const std::string& value) override { cache_ = value; }
    // An unknown code gives an empty list, not an error. "Recife" in mixed case makes it easy to
    // see in the XML that the name came from here.
    std::vector<TMunicipioEncontrado> BuscarPorCodigo(int code) override {
        if (code == 2611606) return {{2611606, "Recife", "PE"}};
        return {};
    }
    // Name and state must match exactly, and the last flag is ignored. The accented "São Paulo"
    // differs from the model's "SAO PAULO", which lets the test tell whether the name was
    // replaced.
    std::vector<TMunicipioEncontrado> BuscarPorNome(const std::string& name, const std::string& uf, bool) override {
        if (name == "SAO PAULO" && uf == "SP") return {{3550308, "São Paulo", "SP"}};
        return {};
    }

private:
    std::string cache_;
};

TEST(NFeWriterIde, MunicipalitiesAreCompletedFromTheLookup) {
    // The factory is global state shared with the other tests, so it has to be reset at the end.
    // The checks in between use EXPECT, which lets the test reach that reset even when one fails.
    SetMunicipioLookupFactory([] { return std::make_unique<TTwoCities>(); });
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    nfe.Emit.EnderEmit.cMun = 0;  // known name, no code
    nfe.Dest.EnderDest.cMun = 2611606;  // known code, no name
    nfe.Dest.EnderDest.xMun.clear();
    nfe.Dest.EnderDest.UF.clear();
    // The factory is already installed in this run, yet the code stays 0: the lookup also needs
    // the option switched on.
    const TWriterRun without = RunWriter(nfe);
    EXPECT_TRUE(Contains(Element(without.xml, "enderEmit"), "<cMun>0</cMun>"));
    const TWriterRun with = RunWriter(nfe, [](TNFeW& w) {
        w.Opcoes().NormatizarMunicipios = true;
        // The test lookup merely stores a cache path and reads nothing from it, so no municipality
        // file has to exist there.
        w.Opcoes().PathArquivoMunicipios = "/tmp";
    });
    // The missing code is filled in from name and state, while the name keeps the model's spelling
    // and does not take the accented one from the lookup.
    EXPECT_TRUE(Contains(Element(with.xml, "enderEmit"), "<cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF>"));
    EXPECT_TRUE(Contains(Element(with.xml, "enderDest"), "<cMun>2611606</cMun><xMun>Recife</xMun><UF>PE</UF>"));
    SetMunicipioLookupFactory(nullptr);
}

}  // namespace
}  // namespace vrel
