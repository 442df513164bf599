// The in-memory NF-e: initial values, the layout version, deep copies and the
// owning lists; and the fiscal exception classes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "NFeModelDump.h"
#include "TestSupport.h"
#include "nfe_model/VrelDFeException.h"
#include "nfe_model/vogNFe.h"

namespace vrel {
namespace {

using test::TNFeDump;

// The document lives on the heap so that a test can destroy it with reset() and then check that a
// copy still holds its data.
std::unique_ptr<TNFe> ReadFixture() {
    auto nfe = std::make_unique<TNFe>();
    nfe->SetXMLString(test::ReadFile(test::TestDataDir() / "nfe_model" / "rich_nfe.xml"));
    return nfe;
}

TEST(NFeModel, NewDocumentStartsWithTheLayoutDefaults) {
    const TNFe nfe;
    EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), 2.00);
    EXPECT_EQ(nfe.infNFe.VersaoStr(), "versao=\"2.00\"");
    EXPECT_EQ(nfe.Emit.EnderEmit.xPais, "BRASIL");
    EXPECT_EQ(nfe.Emit.EnderEmit.cPais, 1058);
    EXPECT_EQ(nfe.Dest.EnderDest.xPais, "BRASIL");
    EXPECT_EQ(nfe.Dest.EnderDest.cPais, 1058);
    EXPECT_EQ(nfe.Emit.CRT, crtRegimeNormal);
    // Pickup and delivery places get no country.
    EXPECT_EQ(nfe.Retirada.cPais, 0);
    EXPECT_EQ(nfe.Retirada.xPais, "");
    EXPECT_EQ(nfe.Entrega.cPais, 0);
    EXPECT_EQ(nfe.Entrega.xNome, "");
    EXPECT_EQ(nfe.pag.Count(), 0);
    EXPECT_EQ(nfe.pag.vTroco, Currency(0));
    EXPECT_EQ(nfe.Det.Count(), 0);
}

// The stored 0 and -1 both read back as 2.0, so the getter can differ from what was set. The text
// always carries two decimals: 3.1 becomes "3.10" and 4 becomes "4.00".
TEST(NFeModel, VersionReadsTwoWhenUnsetAndFormatsWithTwoDecimals) {
    struct Case {
        double stored;
        double read;
        const char* text;
    };
    const Case cases[] = {{4, 4.0, "versao=\"4.00\""},
                          {3.1, 3.1, "versao=\"3.10\""},
                          {0, 2.0, "versao=\"2.00\""},
                          {-1, 2.0, "versao=\"2.00\""}};
    // One object serves all the cases, so the row that stores 0 comes right after 3.1 and also
    // shows that the fallback looks at the current value, not at an earlier one.
    TInfNFe inf;
    for (const Case& c : cases) {
        inf.SetVersao(c.stored);
        EXPECT_DOUBLE_EQ(inf.Versao(), c.read) << c.stored;
        EXPECT_EQ(inf.VersaoStr(), c.text) << c.stored;
    }
    // A copy takes the version through the read accessor.
    TInfNFe copy;
    // Starting the copy at 4 makes the check meaningful: a fresh object already reads 2.0, so
    // without this line the test would pass even if Assign left the version alone.
    copy.SetVersao(4);
    inf.SetVersao(0);
    copy.Assign(inf);
    EXPECT_DOUBLE_EQ(copy.Versao(), 2.0);
    EXPECT_EQ(copy.VersaoStr(), "versao=\"2.00\"");
}

TEST(NFeModel, NewItemsCarryTheirInitialValues) {
    TNFe nfe;
    // New appends an item that the list owns and returns a pointer to it. The reference is good
    // only while nfe lives and the item stays in its list.
    const TDetCollectionItem& det = *nfe.Det.New();
    EXPECT_EQ(det.Prod.indEscala, ieNenhum);
    EXPECT_EQ(det.Prod.IndTot, itSomaTotalNFe);
    // Counts cannot be negative, so a sum of 0 proves that each of these nested lists is empty.
    EXPECT_EQ(det.Prod.DI.Count() + det.Prod.NVE.Count() + det.Prod.detExport.Count() + det.Prod.rastro.Count() +
                  det.Prod.med.Count() + det.Prod.arma.Count() + det.Prod.comb.origComb.Count(),
              0);
    const TICMS& icms = det.Imposto.ICMS;
    EXPECT_EQ(icms.CST, cst00);
    EXPECT_EQ(icms.CSOSN, csosnVazio);
    EXPECT_EQ(icms.modBC, dbiMargemValorAgregado);
    EXPECT_EQ(icms.modBCST, dbisPrecoTabelado);
    EXPECT_EQ(icms.motDesICMS, mdiTaxi);
    EXPECT_EQ(icms.motDesICMSST, mdiTaxi);
    EXPECT_EQ(icms.motRedAdRem, motTranspColetivo);
    EXPECT_EQ(icms.vBC, Currency(0));
    EXPECT_EQ(det.Imposto.IPI.CST, ipi00);
    EXPECT_EQ(det.Imposto.PIS.CST, pis01);
    EXPECT_EQ(det.Imposto.COFINS.CST, cof01);

    const TpagCollectionItem& pag = *nfe.pag.New();
    EXPECT_EQ(pag.indPag, ipNenhum);
    // The initial value is 255, and the code conversion must accept it and give an empty text.
    EXPECT_EQ(static_cast<int>(pag.tBand), 255);
    EXPECT_EQ(BandeiraCartaoToCode(pag.tBand), "");
    // Add has to prepare an item just as New does, and both append to the list, hence the count of
    // 2 below.
    EXPECT_EQ(nfe.pag.Add()->indPag, ipNenhum);
    EXPECT_EQ(nfe.pag.Count(), 2);
}

// Compares whole documents through their dumps: the expected fields are recorded once, then the
// copy is checked against them right after Assign and again after the source has been changed and
// destroyed.
TEST(NFeModel, AssignCopiesEveryFieldAndSharesNothing) {
    std::unique_ptr<TNFe> source = ReadFixture();
    // Fields that no document fills.
    source->Det.Items(0)->Imposto.COFINS.vBCProd = Currency::Parse("7.5");
    // Needs at least four item lines in the fixture, since Items raises EListError for an index
    // outside the list.
    source->Det.Items(3)->Imposto.ISSQN.indISSRet = iirNao;
    source->procNFe.Versao = "4.00";
    // Held by value and taken before any change to the source, so it still describes the original
    // content after source.reset().
    const TNFeDump::Fields expected = TNFeDump::Of(*source);
    // Two nearly empty dumps would also compare equal. This floor stops the test if the fixture or
    // the dump yields too few fields to prove anything.
    ASSERT_GT(expected.size(), 700u);

    TNFe copy;
    copy.Det.New()->Prod.cProd = "stale line";  // replaced, not appended to
    copy.Assign(*source);
    EXPECT_EQ(TNFeDump::Of(copy), expected);
    // Equal dumps do not rule out shared items, so addresses are compared at several depths: an
    // item, a list inside an item, and a list inside a volume.
    EXPECT_NE(copy.Det.Items(0), source->Det.Items(0));
    EXPECT_NE(copy.Det.Items(0)->Prod.DI.Items(0), source->Det.Items(0)->Prod.DI.Items(0));
    EXPECT_NE(copy.Transp.Vol.Items(0)->Lacres.Items(0), source->Transp.Vol.Items(0)->Lacres.Items(0));

    // Changes to the source do not reach the copy, and the copy outlives it.
    source->Det.Items(0)->Prod.rastro.Clear();
    source->Det.Items(0)->Imposto.ICMS.vBC = Currency(1);
    source->pag.vTroco = Currency(9);
    // From here on, any item the copy still shared with the source would be gone when the second
    // dump reads it.
    source.reset();
    EXPECT_EQ(TNFeDump::Of(copy), expected);
}

TEST(NFeModel, AssignCopiesAllIcmsFields) {
    TNFe source;
    TICMS& icms = source.Det.New()->Imposto.ICMS;
    // Pointers to members let the same table drive both the filling and the checking loop. The
    // static_assert counts only this table, so an amount added to TICMS must also be added here by
    // hand.
    Currency TICMS::* const amounts[] = {
        &TICMS::pRedBC,       &TICMS::vBC,          &TICMS::pICMS,          &TICMS::vICMS,
        &TICMS::pMVAST,       &TICMS::pRedBCST,     &TICMS::vBCST,          &TICMS::pICMSST,
        &TICMS::vICMSST,      &TICMS::pBCOp,        &TICMS::vBCSTRet,       &TICMS::vICMSSTRet,
        &TICMS::pCredSN,      &TICMS::vCredICMSSN,  &TICMS::vBCSTDest,      &TICMS::vICMSSTDest,
        &TICMS::vICMSDeson,   &TICMS::vICMSOp,      &TICMS::pDif,           &TICMS::vICMSDif,
        &TICMS::vBCFCP,       &TICMS::pFCP,         &TICMS::vFCP,           &TICMS::vBCFCPST,
        &TICMS::pFCPST,       &TICMS::vFCPST,       &TICMS::vBCFCPSTRet,    &TICMS::pFCPSTRet,
        &TICMS::vFCPSTRet,    &TICMS::pST,          &TICMS::pRedBCEfet,     &TICMS::vBCEfet,
        &TICMS::pICMSEfet,    &TICMS::vICMSEfet,    &TICMS::vICMSSubstituto, &TICMS::vICMSSTDeson,
        &TICMS::pFCPDif,      &TICMS::vFCPDif,      &TICMS::vFCPEfet,       &TICMS::adRemICMS,
        &TICMS::vICMSMono,    &TICMS::qBCMono,      &TICMS::adRemICMSReten, &TICMS::vICMSMonoReten,
        &TICMS::qBCMonoReten, &TICMS::pRedAdRem,    &TICMS::vICMSMonoOp,    &TICMS::vICMSMonoDif,
        &TICMS::adRemICMSRet, &TICMS::vICMSMonoRet, &TICMS::qBCMonoRet};
    // 51 amounts, 8 enumerations and one text: the 60 fields.
    static_assert(std::size(amounts) == 51);
    // Each amount gets its own nonzero raw value, from 12345 at index 0 to 629595 at index 50, so
    // a field that Assign skips or swaps with another shows up.
    for (std::size_t i = 0; i < std::size(amounts); ++i)
        icms.*amounts[i] = Currency::FromRaw(static_cast<std::int64_t>(i + 1) * 12345);
    icms.orig = static_cast<TvogOrigemMercadoria>(2);
    // This and the enumerations below differ from the initial values of a new item, so a field
    // left out of Assign cannot pass by keeping its default. The two motDes fields also differ
    // from each other, which exposes a mix-up between them.
    icms.CST = cstRep60;
    icms.CSOSN = csosn202;
    icms.modBC = dbiPrecoTabelado;
    icms.modBCST = dbisListaPositiva;
    icms.motDesICMS = mdiProdutorAgropecuario;
    icms.motDesICMSST = mdiDeficienteFisico;
    icms.motRedAdRem = motOutros;
    icms.UFST = "RS";

    TNFe copy;
    copy.Assign(source);
    const TICMS& copied = copy.Det.Items(0)->Imposto.ICMS;
    for (std::size_t i = 0; i < std::size(amounts); ++i) EXPECT_EQ(copied.*amounts[i], icms.*amounts[i]) << i;
    EXPECT_EQ(TNFeDump::Of(copy), TNFeDump::Of(source));

    // icms still refers to the source's item. vBC stands at index 1 of the table, so the copy must
    // keep the raw value 2 * 12345 = 24690.
    icms.vBC = Currency(0);
    icms.CST = cst00;
    EXPECT_EQ(copied.vBC, Currency::FromRaw(2 * 12345));
    EXPECT_EQ(copied.CST, cstRep60);
}

// Covers assignment with =, where the tests above use Assign. Lists nested in an item must be
// copied too, here down to the adi entries inside a DI entry.
TEST(NFeModel, WritingAListCopiesTheCallersItems) {
    TNFe nfe;

    TDetCollection lines;
    TDetCollectionItem& line = *lines.New();
    line.Prod.cProd = "A";
    line.Prod.rastro.New()->nLote = "L1";
    line.Prod.rastro.New()->nLote = "L2";
    TDICollectionItem& di = *line.Prod.DI.New();
    for (int k = 1; k <= 3; ++k) di.adi.New()->nAdicao = k;
    nfe.Det = lines;

    TpagCollection payments;
    // The change amount belongs to the list itself, not to an item, so assigning the list must
    // carry it along with the payments.
    payments.vTroco = Currency(5);
    payments.New()->vPag = Currency(10);
    payments.New()->vPag = Currency(20);
    nfe.pag = payments;

    TautXMLCollection parties;
    parties.New()->CNPJCPF = "11111111000191";
    nfe.autXML = parties;

    TNFrefCollection refs;
    refs.New()->RefNF.nNF = 7;
    nfe.Ide.NFref = refs;

    // The caller's lists keep their own items.
    lines.Items(0)->Prod.cProd = "changed";
    // Clearing ends the life of the caller's items, so the references line and di must not be used
    // after this.
    lines.Clear();
    payments.Items(0)->vPag = Currency(99);
    parties.Items(0)->CNPJCPF = "changed";
    refs.Clear();

    // ASSERT rather than EXPECT, because the following lines index into the list and would throw
    // if it were empty.
    ASSERT_EQ(nfe.Det.Count(), 1);
    const TProd& prod = nfe.Det.Items(0)->Prod;
    EXPECT_EQ(prod.cProd, "A");
    ASSERT_EQ(prod.rastro.Count(), 2);
    EXPECT_EQ(prod.rastro.Items(1)->nLote, "L2");
    ASSERT_EQ(prod.DI.Count(), 1);
    ASSERT_EQ(prod.DI.Items(0)->adi.Count(), 3);
    EXPECT_EQ(prod.DI.Items(0)->adi.Items(2)->nAdicao, 3);

    EXPECT_EQ(nfe.pag.vTroco, Currency(5));
    ASSERT_EQ(nfe.pag.Count(), 2);
    EXPECT_EQ(nfe.pag.Items(0)->vPag, Currency(10));
    EXPECT_EQ(nfe.pag.Items(1)->vPag, Currency(20));
    // The assignment copied the payments and did not move them out of the caller's list.
    EXPECT_EQ(payments.Count(), 2);

    EXPECT_EQ(nfe.autXML.Items(0)->CNPJCPF, "11111111000191");
    ASSERT_EQ(nfe.Ide.NFref.Count(), 1);
    EXPECT_EQ(nfe.Ide.NFref.Items(0)->RefNF.nNF, 7);
}

TEST(NFeModel, CopyingTransportGivesNewVolumesAndSeals) {
    auto source = std::make_unique<TTransp>();
    TVolCollectionItem& first = *source->Vol.New();
    first.qVol = 3;
    first.pesoL = Currency::Parse("10.125");
    for (const char* seal : {"S1", "S2", "S3"}) first.Lacres.New()->nLacre = seal;
    source->Vol.New()->esp = "PALETE";
    source->Reboque.New()->placa = "ABC1D23";

    TTransp copy;
    copy.Assign(*source);
    // Saved before the reset, since source is null afterwards. Only the address is compared and
    // the seal is never read through it. The copy was made while this seal still existed, so a
    // separate seal must have a different address.
    const TLacresCollectionItem* firstSeal = source->Vol.Items(0)->Lacres.Items(0);
    source.reset();

    ASSERT_EQ(copy.Vol.Count(), 2);
    ASSERT_EQ(copy.Vol.Items(0)->Lacres.Count(), 3);
    EXPECT_NE(copy.Vol.Items(0)->Lacres.Items(0), firstSeal);
    EXPECT_EQ(copy.Vol.Items(0)->Lacres.Items(2)->nLacre, "S3");
    EXPECT_EQ(copy.Vol.Items(0)->pesoL, Currency::Parse("10.125"));
    EXPECT_EQ(copy.Vol.Items(1)->esp, "PALETE");
    EXPECT_EQ(copy.Reboque.Items(0)->placa, "ABC1D23");
}

// Valid indexes run from 0 to Count() - 1. With two items, 1 is accepted while 2 and -1 raise the
// error.
TEST(NFeModel, ItemsOutsideTheListRaiseTheListIndexError) {
    TNFe nfe;
    nfe.Det.New();
    nfe.Det.New();
    EXPECT_NO_THROW(nfe.Det.Items(1));
    // A try block instead of EXPECT_THROW, because the message is checked too: it must contain the
    // rejected index.
    try {
        nfe.Det.Items(2);
        FAIL() << "no error for an index equal to Count";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (2)");
    }
    EXPECT_THROW(nfe.Det.Items(-1), EListError);
    EXPECT_THROW(nfe.pag.Items(0), EListError);
    EXPECT_THROW(nfe.autXML.Items(0), EListError);
    EXPECT_THROW(nfe.Ide.NFref.Items(0), EListError);
    // Det.Items(0) exists here and New supplies the DI entry, so the error can only come from the
    // empty adi list.
    EXPECT_THROW(nfe.Det.Items(0)->Prod.DI.New()->adi.Items(0), EListError);
    EXPECT_THROW(nfe.cana.deduc.Items(0), EListError);
}

// A known code may come without its leading zero: "1" gives "01 - ALCOOL". A code with no caption
// comes back unchanged and unpadded, as "19", "0", "XY" and the empty text show.
TEST(NFeModel, FuelTypeCaptions) {
    const struct {
        const char* code;
        const char* caption;
    } cases[] = {{"02", "02 - GASOLINA"},
                 {"1", "01 - ALCOOL"},
                 {"16", "16 - ALCOOL/GASOLINA"},
                 {"18", "18 - GASOLINA/ELETRICO"},
                 {"19", "19"},
                 {"0", "0"},
                 {"XY", "XY"},
                 {"", ""}};
    TveicProd veic;
    for (const auto& c : cases) {
        veic.tpComb = c.code;
        EXPECT_EQ(veic.CombDescricao(), c.caption) << c.code;
    }
}

// qTotMes is a double and keeps all seven decimals, while vFor is a Currency with four, so
// 1234.56789 ends up as 1234.5679.
TEST(NFeModel, SugarCaneTotalsKeepDoublePrecision) {
    TCana cana;
    cana.qTotMes = 1234.5678901;
    cana.vFor = Currency::Parse("1234.56789");
    cana.fordia.New()->qtde = Currency::Parse("1.5");
    TCana copy;
    copy.Assign(cana);
    // Exact comparison is intended, since copying a double must not alter it.
    EXPECT_EQ(copy.qTotMes, 1234.5678901);
    EXPECT_EQ(copy.vFor.ToString(), "1234.5679");
    EXPECT_EQ(copy.fordia.Items(0)->qtde, Currency::Parse("1.5"));
}

TEST(NFeModelException, MessagesAndClassTree) {
    EXPECT_STREQ(EVrelDFeException("Certificado Digital não Carregado!").what(),
                 "Certificado Digital não Carregado!");
    // The second argument, 7, does not become part of the message text.
    EXPECT_EQ(EVrelDFeException("x", 7).Message(), "x");
    EXPECT_EQ(EVrelDFeException("Http erro %d, baixando Certificado de %s", {404, "https://a"}).Message(),
              "Http erro 404, baixando Certificado de https://a");

    // Calls raise once per base class, because a single try block would stop at its first matching
    // handler. Each catch sets its own bit, so 1 + 2 + 4 = 7 means that all three levels caught
    // it. An exception outside a level's class leaves the lambda and fails the test.
    const auto caughtAs = [](auto raise) {
        int caught = 0;
        try {
            raise();
        } catch (const EVrelDFeException&) {
            caught |= 1;
        }
        try {
            raise();
        } catch (const EVrelException&) {
            caught |= 2;
        }
        try {
            raise();
        } catch (const Exception&) {
            caught |= 4;
        }
        return caught;
    };
    EXPECT_EQ(caughtAs([] { throw EVrelNFeException("nfe"); }), 7);
    EXPECT_EQ(caughtAs([] { throw EVrelDFeExceptionNoPrivateKey("Certificado não permite Exportar Chave Privada."); }),
              7);
    EXPECT_EQ(caughtAs([] { throw EVrelNFeException("def", 0); }), 7);
}

}  // namespace
}  // namespace vrel
