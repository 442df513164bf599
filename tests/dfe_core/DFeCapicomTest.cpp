// The CAPICOM certificate back-end: its data record, reloading from the
// same source, loading by serial number and the host's certificate picker
// (also the store-based back-end's).
#include <gtest/gtest.h>

#include <string>

#include "CertStoreMaterial.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelDFeCapicom.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::CertStoreMaterial;
using test::ErrorTextOf;

// Drives the CAPICOM back-end through TDFeSSL with generated certificates. Each test picks the
// library, gives a source (a PFX file, its bytes, or a store folder with a serial number) and the
// password, and then loads or selects. Results are read from the facade or from the back-end
// object behind SSLCryptClass(). The picker test repeats its steps with cryWinCrypt, because both
// libraries offer the store through the same callback.
TEST(DFeCapicomTest, FileLoadFillsTheRecordAndReloadsFromTheSameSource) {
    VREL_REQUIRE_STORE_MATERIAL(m);
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryCapicom);
    ssl.SetArquivoPFX(m->File("company-chain.pfx").string());
    ssl.SetSenha(test::kStorePassword);
    ssl.CarregarCertificado();
    const TDadosCertificado& d = ssl.DadosCertificado();
    EXPECT_EQ(d.NumeroSerie(), test::kCompanySerial);
    EXPECT_EQ(d.SubjectName(), "CN=EMPRESA CADEIA LTDA, OU=Certificado PJ A1, O=ICP-Brasil, C=BR");
    EXPECT_EQ(d.CNPJ(), test::kChainCnpj);  // read from the extensions' text
    EXPECT_EQ(d.Certificadora(), "AC INTERMEDIARIA TESTE");
    EXPECT_EQ(d.Tipo(), tpcA1);
    // This back-end leaves the thumbprint and the DER text empty even after a good load, so
    // callers cannot count on them here.
    EXPECT_TRUE(d.ThumbPrint().empty());
    EXPECT_TRUE(d.DERBase64().empty());
    // The cast proves which class is in use and gives access to its own members. The pointer is
    // borrowed from ssl and must not be deleted.
    auto* capicom = dynamic_cast<TDFeCapicom*>(ssl.SSLCryptClass());
    ASSERT_NE(capicom, nullptr);
    EXPECT_EQ(capicom->NomeMemoryStore(), "VrelStore");
    ASSERT_EQ(capicom->MemoryStore().size(), 1U);

    // The file load left the PFX bytes as the source; loading again from
    // them works as the first load did.
    ssl.DescarregarCertificado();
    EXPECT_TRUE(capicom->MemoryStore().empty());
    // No source or password is set again: unloading empties the memory store but keeps what is
    // needed to load once more.
    ssl.CarregarCertificado();
    EXPECT_EQ(ssl.CertNumeroSerie(), test::kCompanySerial);
    EXPECT_NE(capicom->CertificadoCapicom(), nullptr);
}

TEST(DFeCapicomTest, TaxNumberComesFromTheFormattedOtherName) {
    VREL_REQUIRE_STORE_MATERIAL(m);
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryCapicom);
    ssl.SetDadosPFX(test::ReadFile(m->File("company-chain.pfx")));
    ssl.SetSenha(test::kStorePassword);
    ssl.CarregarCertificado();
    auto* capicom = dynamic_cast<TDFeCapicom*>(ssl.SSLCryptClass());
    std::string texto;
    for (const auto& t : capicom->ExtensoesFormatadas()) texto += t;
    // The other-name as "<oid>=<DER bytes>": an OCTET STRING of 14 digits.
    EXPECT_NE(texto.find("2.16.76.1.3.3=04 0e 31 31 32 32"), std::string::npos) << texto;
    // In the bytes sought above, 04 is the OCTET STRING tag, 0e the length 14, and 31 31 32 32 the
    // ASCII digits 1122 that open the number. The back-end has to get the full CNPJ back from text
    // in that form.
    EXPECT_EQ(capicom->CNPJFromExtensions(), test::kChainCnpj);
}

TEST(DFeCapicomTest, LoadsByWholeSerialNumberFromTheStore) {
    VREL_REQUIRE_STORE_MATERIAL(m);
    const auto store = m->NewStore({"company-chain.pfx", "person-with-key.pem"});
    for (const char* serie : {test::kCompanySerial, test::kPersonSerial}) {
        SCOPED_TRACE(serie);
        // A new facade for each serial keeps the certificate of the previous pass from satisfying
        // this one.
        TDFeSSL ssl;
        ssl.SetSSLCryptLib(cryCapicom);
        ssl.SetPastaStoreCertificados(store.string());
        ssl.SetModuloPKCS11("none");
        ssl.SetNumeroSerie(serie);
        ssl.SetSenha(test::kStorePassword);
        ssl.CarregarCertificado();
        EXPECT_EQ(ssl.CertNumeroSerie(), serie);
    }
}

TEST(DFeCapicomTest, PickersOfferTheStoreThroughTheHostCallback) {
    VREL_REQUIRE_STORE_MATERIAL(m);
    const auto store = m->NewStore({"company-chain.pfx", "person-with-key.pem"});
    struct Caso {
        TSSLCryptLib lib;
        const char* titulo;
    } casos[] = {{cryCapicom, "Certificado(s) Digital(is) disponível(is)"}, {cryWinCrypt, "Selecione um Certificado"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.titulo);
        TDFeSSL ssl;
        ssl.SetSSLCryptLib(c.lib);
        ssl.SetPastaStoreCertificados(store.string());
        ssl.SetModuloPKCS11("none");
        ssl.SetSenha(test::kStorePassword);
        // With no callback assigned yet, selecting must fail with a message, not return an empty
        // serial that would look like a cancelled choice.
        EXPECT_NE(ErrorTextOf<EVrelDFeException>([&] { ssl.SelecionarCertificado(); }).find("seleção de certificados"),
                  std::string::npos);

        std::string titulo;
        std::vector<std::string> oferecidos;
        std::string escolha;
        // The lambda captures by reference, so changing escolha between calls changes the answer
        // without assigning the callback again. The list is cleared first because the callback
        // runs more than once.
        ssl.OnSelecionarCertificado = [&](const std::string& t, const std::string&, const TListaCertificados& lista) {
            titulo = t;
            oferecidos.clear();
            for (int i = 0; i < lista.Count(); ++i) oferecidos.push_back(lista[i].NumeroSerie());
            return escolha;
        };
        escolha = "";  // cancelled: nothing changes
        EXPECT_EQ(ssl.SelecionarCertificado(), "");
        EXPECT_EQ(titulo, c.titulo);
        EXPECT_EQ(oferecidos, (std::vector<std::string>{test::kCompanySerial, test::kPersonSerial}));
        EXPECT_TRUE(ssl.NumeroSerie().empty());

        escolha = test::kPersonSerial;
        EXPECT_EQ(ssl.SelecionarCertificado(), test::kPersonSerial);
        EXPECT_EQ(ssl.NumeroSerie(), test::kPersonSerial);
        // Choosing also loads the certificate: it counts as read without a call to
        // CarregarCertificado.
        EXPECT_TRUE(ssl.CertificadoLido());
    }
}

}  // namespace
}  // namespace vrel
