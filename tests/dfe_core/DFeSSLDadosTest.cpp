// Certificate data derived from subject and issuer, and the text surgery
// the signers share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::ErrorTextOf;

// One call to SetSubjectName fills both the company name and the tax number. A number that does
// not validate leaves CNPJ() empty but does not affect the name.
TEST(DadosCertificado, SubjectGivesNameAndTaxNumber) {
    struct Caso {
        std::string subject, razao, cnpj;
    };
    // In the punctuated case the 14 characters are "11.222.333/000", which hold 11 digits,
    // 11222333000. That is the length of a CPF, but the check digits do not fit. The case ending
    // in 00 has the right length for a CNPJ, but its check digits would have to be 81.
    const std::vector<Caso> casos = {
        {"CN=EMPRESA TESTE LTDA:11222333000181, OU=AR, O=ICP-Brasil, C=BR", "EMPRESA TESTE LTDA", "11222333000181"},
        // Only the 14 characters after the colon count: a punctuated number
        // leaves too few digits.
        {"CN=EMPRESA:11.222.333/0001-81", "EMPRESA", ""},
        // CPF after the colon.
        {"CN=FULANO DE TAL:52998224725, O=ICP-Brasil", "FULANO DE TAL", "52998224725"},
        // No colon: the name up to the first comma, no number.
        {"CN=EMPRESA SEM NUMERO, O=ICP-Brasil", "EMPRESA SEM NUMERO", ""},
        // Digits that form neither a CNPJ nor a CPF.
        {"CN=EMPRESA:11222333000100, C=BR", "EMPRESA", ""},
        // No common name at all.
        {"O=ICP-Brasil, C=BR", "", ""},
        {"CN=ULTIMO", "ULTIMO", ""},
    };
    for (const auto& caso : casos) {
        // A new record for each case, so an expected empty value cannot be hidden by one left from
        // the case before.
        TDadosCertificado dados;
        dados.SetSubjectName(caso.subject);
        EXPECT_EQ(dados.RazaoSocial(), caso.razao) << caso.subject;
        EXPECT_EQ(dados.CNPJ(), caso.cnpj) << caso.subject;
    }
}

TEST(DadosCertificado, IssuerGivesTheAuthorityAndUnchangedWritesDoNothing) {
    struct Caso {
        std::string issuer, certificadora;
    };
    // The first name loses its " RFB G2" ending while the second is kept whole up to the comma. An
    // issuer without a common name gives an empty authority.
    const std::vector<Caso> casos = {
        {"CN=AC DIGITALSIGN RFB G2, OU=Secretaria da Receita Federal do Brasil - RFB, O=ICP-Brasil", "AC DIGITALSIGN"},
        {"CN=AC SOLUTI Multipla v5, OU=AC SOLUTI v5, O=ICP-Brasil", "AC SOLUTI Multipla v5"},
        {"O=Sem CN", ""},
    };
    for (const auto& caso : casos) {
        TDadosCertificado dados;
        dados.SetIssuerName(caso.issuer);
        EXPECT_EQ(dados.Certificadora(), caso.certificadora) << caso.issuer;
    }

    TDadosCertificado dados;
    dados.SetSubjectName("CN=A:11222333000181");
    // Stands in for a value more exact than the one derived from the subject. Setting the same
    // subject again must not derive 11222333000181 over it; if the setter always recalculated, the
    // zeros would be lost.
    dados.SetCNPJ("00000000000000");  // filled by a back-end from an extension
    dados.SetSubjectName("CN=A:11222333000181");
    EXPECT_EQ(dados.CNPJ(), "00000000000000");
    dados.SetDataVenc(45000);
    dados.SetTipo(tpcA1);
    // Clear has to reset the fields that were set directly as well as the subject, so each is
    // given a value other than its default first.
    dados.Clear();
    EXPECT_EQ(dados.SubjectName(), "");
    EXPECT_EQ(dados.DataVenc(), 0);
    EXPECT_EQ(dados.Tipo(), tpcDesconhecido);
}

TEST(ListaCertificados, NewAddsAnEmptyRecord) {
    TListaCertificados lista;
    // The list owns the record and New returns a plain pointer to it, so the serial written
    // through the pointer is seen through lista[0].
    TDadosCertificado* primeiro = lista.New();
    primeiro->SetNumeroSerie("01");
    // Add takes ownership and returns the zero-based index of the new record, here 1 because New
    // already filled position 0.
    EXPECT_EQ(lista.Add(std::make_unique<TDadosCertificado>()), 1);
    EXPECT_EQ(lista.Count(), 2);
    EXPECT_EQ(lista[0].NumeroSerie(), "01");
}

// ---- Signer text surgery -----------------------------------------------------------------

class XmlSign : public ::testing::Test {
protected:
    TDFeSSL ssl;
    // The signer belongs to the facade and is fetched from it on each use. No signing library is
    // chosen in the fixture, so these tests run with the one a default facade provides.
    TDFeSSLXmlSignClass& signer() { return *ssl.SSLXmlSignClass(); }
};

TEST_F(XmlSign, TemplateGoesBeforeTheClosingTagWithTheFacadesDigest) {
    const std::string xml = "<NFe><infNFe Id=\"NFe123\" versao=\"4.00\"><x/></infNFe></NFe>";
    // Must come before the template is built, because the digest's algorithm name is written into
    // the text.
    ssl.SetSSLDgst(dgstSHA256);
    // The last argument is pasted straight after the xmlns attribute, so it has to bring its own
    // leading space.
    const std::string out = signer().AdicionarModeloAssinatura(xml, true, "NFe", " Id=\"S1\"");
    const auto sig = out.find("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"S1\">");
    ASSERT_NE(sig, std::string::npos) << out;
    // The text before the signature is the input untouched. Together with the ending checked
    // below, this puts the signature after infNFe but still inside NFe.
    EXPECT_EQ(out.substr(0, sig), "<NFe><infNFe Id=\"NFe123\" versao=\"4.00\"><x/></infNFe>");
    // The reference is the Id attribute found in the document with "#" in front: NFe123 gives
    // #NFe123.
    EXPECT_NE(out.find("URI=\"#NFe123\""), std::string::npos) << out;
    EXPECT_NE(out.find("rsa-sha256"), std::string::npos) << out;
    EXPECT_NE(out.find("<X509Data>"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("</Signature></NFe>")) << out;

    // The document has no closing evento tag, so there is no place to insert the signature and the
    // call throws instead of returning the text unsigned.
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { signer().AdicionarModeloAssinatura(xml, false, "evento"); }),
              "Não encontrei final do elemento: </evento>");
}

TEST_F(XmlSign, NormalisingKeepsOnlyTheLastCertificate) {
    // One input covers several clean-ups: the ISO-8859-1 declaration goes, "AB\r\n CD" becomes
    // ABCD with both the line break and the space removed, and the break between certificates
    // disappears.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<a><Signature><SignatureValue>AB\r\n CD</SignatureValue>"
        "<KeyInfo><X509Data><X509Certificate>C1</X509Certificate>\n<X509Certificate>C2</X509Certificate>"
        "<X509Certificate>C3</X509Certificate></X509Data></KeyInfo></Signature></a>";
    // With an empty second argument no certificate is put in; of C1, C2 and C3 already in the
    // text, the last one stays.
    EXPECT_EQ(signer().NormalizarXMLAssinado(xml, ""),
              "<a><Signature><SignatureValue>ABCD</SignatureValue><KeyInfo><X509Data>"
              "<X509Certificate>C3</X509Certificate></X509Data></KeyInfo></Signature></a>");
}

TEST_F(XmlSign, NormalisingPlacesTheGivenCertificate) {
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    struct Caso {
        std::string entrada, esperado;
    };
    // The first case also shows that a UTF-8 declaration is kept, unlike the ISO-8859-1 one in the
    // test above.
    const std::vector<Caso> casos = {
        // An X509Data element gets exactly the certificate.
        {utf8 + "<a><SignatureValue>S</SignatureValue><KeyInfo><X509Data><X509Certificate>old"
                "</X509Certificate></X509Data></KeyInfo></a>",
         utf8 + "<a><SignatureValue>S</SignatureValue><KeyInfo><X509Data><X509Certificate>NEW"
                "</X509Certificate></X509Data></KeyInfo></a>"},
        // Only a KeyInfo: the whole X509Data goes in.
        {"<a><SignatureValue>S</SignatureValue><KeyInfo></KeyInfo></a>",
         "<a><SignatureValue>S</SignatureValue><KeyInfo><X509Data><X509Certificate>NEW"
         "</X509Certificate></X509Data></KeyInfo></a>"},
        // Neither: unchanged.
        {"<a><SignatureValue>S</SignatureValue></a>", "<a><SignatureValue>S</SignatureValue></a>"},
        // No signature value: only line breaks go.
        {"<a>\r\n<b/></a>", "<a><b/></a>"},
    };
    for (const auto& caso : casos) EXPECT_EQ(signer().NormalizarXMLAssinado(caso.entrada, "NEW"), caso.esperado);
}

TEST_F(XmlSign, DigestOfASignedText) {
    // Builds the smallest signature that names an algorithm; the digest is read from
    // SignatureMethod, as no DigestMethod is present.
    const auto metodo = [](const std::string& algoritmo) {
        return "<Signature><SignedInfo><SignatureMethod Algorithm=\"" + algoritmo + "\"/></SignedInfo></Signature>";
    };
    struct Caso {
        std::string algoritmo;
        TSSLDgst esperado;
    };
    // The upper-case entry shows that the algorithm name is matched without regard to case.
    const std::vector<Caso> casos = {
        {"http://www.w3.org/2000/09/xmldsig#rsa-sha1", dgstSHA1},
        {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", dgstSHA256},
        {"http://www.w3.org/2001/04/xmldsig-more#RSA-SHA256", dgstSHA256},
        {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha512", dgstSHA512},
    };
    for (const auto& caso : casos) EXPECT_EQ(signer().ObterDigestAssinatura(metodo(caso.algoritmo)), caso.esperado);

    // A text with no algorithm and one with an unknown algorithm fail with different messages. The
    // second quotes only the part after "#", so the long address becomes "rsa-md5".
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { signer().ObterDigestAssinatura("<a/>"); }),
              "Não foi possivel recuperar o \"Digest Algorithm\" do XML");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>(
                  [&] { signer().ObterDigestAssinatura(metodo("http://www.w3.org/2001/04/xmldsig-more#rsa-md5")); }),
              "Digest Algorithm, \"rsa-md5\" não suportado");
}

}  // namespace
}  // namespace vrel
