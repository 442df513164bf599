// Signing, validating, checking and saving invoices with the OpenSSL
// certificate back-end and the libxml2 signer, against xmlsec1 and xmllint.
// Key material is made per run with the openssl program for the issuer of
// sample 01.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "NFeComponentSupport.h"
#include "TestCertificates.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "nfe_model/VrelDFeException.h"
#include "nfe_model/VrelDFeUtil.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"

namespace vrel {
namespace {

using test::ComponenteNFe;

using test::kSenha;
// Expectations below depend on this sample's contents: the issuer CNPJ is 90954334000197, and
// natOp must not already begin with X, or the altered copies would equal the signed text.
constexpr const char* kAmostra01 = "01_nfeProc55_prod_41itens_ICMS00_transp_vol_7dup.xml";

using test::Certificados;

// GoogleTest builds a new fixture object for each TEST_F, so a certificate, switch or hook set on
// c by one case does not carry over to the next. SetUp leaves the issuer's certificate selected; a
// case that needs another one selects it before signing.
class NotaFiscalAssinatura : public ::testing::Test {
protected:
    void SetUp() override {
        VREL_REQUIRE_PATH(test::SamplesDir() / kAmostra01);
        VREL_REQUIRE_PATH(test::SchemasDir() / "PL_009_V4");
        VREL_REQUIRE_PROGRAM("xmlsec1");
        VREL_REQUIRE_PROGRAM("xmllint");
        certificados = Certificados::Get();
        // GTEST_SKIP returns from SetUp and the body of the case is then not run, so the helpers
        // can dereference certificados without testing it. The check has to stay ahead of
        // UsarCertificado, which is the first to use the pointer.
        if (!certificados) GTEST_SKIP() << "skipped: key material could not be made with openssl";
        UsarCertificado("emitente");
        c.nfe->Configuracoes().Geral().SetSSLCryptLib(cryOpenSSL);
        c.nfe->Configuracoes().Geral().SetSSLXmlSignLib(xsLibXml2);
    }
    void UsarCertificado(const std::string& nome) {
        c.nfe->Configuracoes().Certificados().SetArquivoPFX(certificados->Pfx(nome));
        c.nfe->Configuracoes().Certificados().SetSenha(kSenha);
    }
    // Loaded from a copy: signing saves beside the loaded file.
    NotaFiscal& CarregarAmostra01() {
        const std::string copia = (c.pasta / "carregadas" / kAmostra01).string();
        ForceDirectories((c.pasta / "carregadas").string());
        test::WriteFile(copia, test::ReadFile(test::SamplesDir() / kAmostra01));
        // Emptying the collection first makes Items(0) the invoice just loaded. Callers that clear
        // the collection again take a new reference instead of using the one returned here.
        c.Notas().Clear();
        EXPECT_TRUE(c.Notas().LoadFromFile(copia, false));
        return *c.Notas().Items(0);
    }
    // Trust is limited to the "emitente" certificate, so a text signed by "outra" is not expected
    // to pass here. The --id-attr option names Id as the identifier of infNFe; without a DTD,
    // xmlsec1 could not resolve the "#NFe..." reference otherwise. Any exit code but 0 counts as a
    // refusal.
    bool XmlsecAceita(const std::string& arquivo) {
        return test::RunCommand("xmlsec1 --verify --trusted-pem " + test::ShellQuote(certificados->Pem("emitente")) +
                                " --id-attr:Id infNFe " + test::ShellQuote(arquivo) + " >/dev/null 2>&1")
                   .exitCode == 0;
    }
    // The callers pass a file whose root is NFe, cut out of any wrapper beforehand. False also
    // covers a text that is not well formed, as only exit code 0 is accepted.
    bool XmllintValida(const std::string& arquivo) {
        const std::string schema = (test::SchemasDir() / "PL_009_V4" / "nfe_v4.00.xsd").string();
        return test::RunCommand("xmllint --noout --schema " + test::ShellQuote(schema) + " " +
                                test::ShellQuote(arquivo) + " >/dev/null 2>&1")
                   .exitCode == 0;
    }
    // Returns the full path so that the call can be nested inside XmlsecAceita or XmllintValida.
    std::string Gravar(const std::string& nome, const std::string& texto) {
        const std::string arquivo = (c.pasta / nome).string();
        test::WriteFile(arquivo, texto);
        return arquivo;
    }

    const Certificados* certificados = nullptr;
    ComponenteNFe c;
};

TEST_F(NotaFiscalAssinatura, SignedThroughTheCollectionVerifiesValidatesAndIsSaved) {
    NotaFiscal& nota = CarregarAmostra01();
    // With the loaded name removed, signing has to build the file name from the configured folder
    // and the key; otherwise it would save beside the loaded copy.
    nota.SetNomeArq("");
    const TDateTime hoje = EncodeDate(2019, 3, 4) + EncodeTime(10, 0, 0, 0);
    // The override lasts as long as this named object, so it must exist before Assinar, which
    // saves the file and picks the month folder: 2019-03-04 gives "201903".
    const TClockOverride relogio(hoje);
    c.nfe->Configuracoes().Arquivos().SetSepararPorMes(true);
    c.Notas().Assinar();

    const std::string assinado = nota.XMLAssinado();
    // Signing also replaces the original text, so both accessors return the same signed document.
    EXPECT_EQ(assinado, nota.XMLOriginal());
    EXPECT_TRUE(DeclaresUtf8(assinado));
    EXPECT_FALSE(nota.NFe().signature.DigestValue.empty());
    EXPECT_EQ(nota.NFe().signature.URI, "#NFe" + nota.NumID());
    EXPECT_TRUE(XmlsecAceita(Gravar("assinado.xml", assinado)));

    // Saved by default under the invoice folder of the clock's month.
    const std::string salvo = c.nfe->Configuracoes().Arquivos().PathNFe + "/201903/" + nota.NumID() + "-nfe.xml";
    ASSERT_TRUE(FileExists(salvo)) << salvo;
    EXPECT_EQ(test::ReadFile(salvo), assinado);
    EXPECT_TRUE(XmlsecAceita(salvo));

    // Validation agrees with xmllint on the same document.
    const bool xmllint = XmllintValida(Gravar("nfe.xml", ExtractNodeWithNamespace(assinado, "NFe", test::kNsNFe)));
    // The outcome is not fixed in advance: whichever verdict xmllint gives on this document,
    // Validar has to reach the same one.
    if (xmllint)
        EXPECT_NO_THROW(c.Notas().Validar());
    else
        EXPECT_THROW(c.Notas().Validar(), EVrelNFeException);
    EXPECT_TRUE(nota.VerificarAssinatura()) << nota.ErroValidacao();
    std::string erros;
    EXPECT_TRUE(c.Notas().VerificarAssinatura(erros)) << erros;
    EXPECT_TRUE(erros.empty());
}

TEST_F(NotaFiscalAssinatura, SignerIsKeptAndComparedWithTheIssuer) {
    NotaFiscal& nota = CarregarAmostra01();
    c.nfe->Configuracoes().Arquivos().SetSalvar(false);
    c.Notas().Assinar();
    const std::string assinadoEmitente = nota.XMLAssinado();
    ASSERT_TRUE(nota.VerificarAssinatura()) << nota.ErroValidacao();
    EXPECT_EQ(nota.DadosAssinante().CNPJ(), "90954334000197");
    EXPECT_NE(nota.DadosAssinante().SubjectName().find("RAZAO"), std::string::npos);
    std::string erros;
    EXPECT_TRUE(c.Notas().VerificarEmitenteAssinante(erros)) << erros;
    EXPECT_TRUE(erros.empty());

    // The same invoice signed, validly, with another company's certificate.
    TDFeSSL outra;
    // A separate signer is used because the collection compares the certificate's CNPJ with the
    // issuer's and would refuse this one.
    outra.SetSSLCryptLib(cryOpenSSL);
    outra.SetSSLXmlSignLib(xsLibXml2);
    outra.SetArquivoPFX(certificados->Pfx("outra"));
    outra.SetSenha(kSenha);
    // The input already carries the issuer's signature. The checks below find 11222333000181 as
    // signer, so the new signature is the one that counts afterwards.
    const std::string assinadoOutra = outra.Assinar(assinadoEmitente, "NFe", "infNFe", "", "", "", "Id");
    c.Notas().Clear();
    ASSERT_TRUE(c.Notas().LoadFromString(assinadoOutra, false));
    NotaFiscal& deOutra = *c.Notas().Items(0);
    // Verification passes and the issuer comparison further down fails on the same invoice: a
    // sound signature and a signature by the issuer are separate questions.
    EXPECT_TRUE(c.Notas().VerificarAssinatura(erros)) << erros;
    EXPECT_EQ(deOutra.DadosAssinante().CNPJ(), "11222333000181");
    EXPECT_FALSE(c.Notas().VerificarEmitenteAssinante(erros));
    EXPECT_EQ(erros, "Nota " + std::to_string(deOutra.NFe().Ide.nNF) +
                         ": o certificado que assinou (CNPJ/CPF \"11222333000181\", " +
                         deOutra.DadosAssinante().SubjectName() +
                         ") não é do emitente (CNPJ/CPF \"90954334000197\")\r\n");

    // The genuine invoice inside a comment before a changed one: the signature
    // checked is the one of the invoice that is read.
    std::string comentado = assinadoEmitente;
    // The search is case-sensitive, so a wrapper element such as nfeProc does not match. Whatever
    // precedes the invoice stays outside the comment built below.
    const auto raiz = comentado.find("<NFe");
    std::string mudado = comentado.substr(raiz);
    // "<natOp>" is 7 characters long, so the offset lands on the first character of the value. One
    // character is swapped for one, which changes the digest but leaves the markup intact.
    mudado.replace(mudado.find("<natOp>") + 7, 1, "X");
    // The result is the prefix, the genuine invoice as a comment, then the changed invoice. It is
    // well formed only while the signed text contains no "--", which XML forbids inside a comment.
    comentado = comentado.substr(0, raiz) + "<!-- " + comentado.substr(raiz) + " -->" + mudado;
    c.Notas().Clear();
    ASSERT_TRUE(c.Notas().LoadFromString(assinadoEmitente, false));
    // The clean text is loaded first and the altered one set directly, so the verification works
    // on exactly this string.
    c.Notas().Items(0)->SetXMLAssinado(comentado);
    EXPECT_FALSE(c.Notas().Items(0)->VerificarAssinatura());
    EXPECT_NE(c.Notas().Items(0)->ErroValidacao().find("DigestValue não confere"), std::string::npos)
        << c.Notas().Items(0)->ErroValidacao();

    // A signature that does not verify leaves no signer behind.
    std::string alterado = assinadoOutra;
    alterado.replace(alterado.find("<natOp>") + 7, 1, "X");
    c.Notas().Clear();
    ASSERT_TRUE(c.Notas().LoadFromString(alterado, false));
    // No verification was requested after this load, yet the digest error is reported: the issuer
    // comparison checks the signature itself before looking at the signer.
    EXPECT_FALSE(c.Notas().VerificarEmitenteAssinante(erros));
    EXPECT_TRUE(c.Notas().Items(0)->DadosAssinante().CNPJ().empty());
    EXPECT_NE(erros.find("DigestValue não confere"), std::string::npos) << erros;
}

TEST_F(NotaFiscalAssinatura, InvalidValueFailsValidationWithTheValidatorsMessage) {
    NotaFiscal& nota = CarregarAmostra01();
    nota.NFe().Ide.serie = 12345;  // the layout allows three digits
    // Signing writes the XML anew from the model, which is how the five-digit series reaches the
    // signed text.
    nota.Assinar();
    EXPECT_FALSE(XmllintValida(Gravar("nfe.xml", ExtractNodeWithNamespace(nota.XMLAssinado(), "NFe", test::kNsNFe))));
    const std::string prefixo = "Falha na validação dos dados da nota: " + std::to_string(nota.NFe().Ide.nNF) + "\r\n";
    const std::string completo = test::ErrorTextOf<EVrelNFeException>([&] { nota.Validar(); });
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // without scanning the rest.
    EXPECT_EQ(completo.rfind(prefixo, 0), 0u) << completo;
    EXPECT_NE(completo.find("not accepted by the pattern"), std::string::npos) << completo;
    EXPECT_EQ(nota.ErroValidacaoCompleto(), completo);

    // With the switch off, the exception carries the short text also kept in ErroValidacao; with
    // it on, the one kept in ErroValidacaoCompleto.
    c.nfe->Configuracoes().Geral().SetExibirErroSchema(false);
    const std::string curto = test::ErrorTextOf<EVrelNFeException>([&] { nota.Validar(); });
    EXPECT_EQ(curto, nota.ErroValidacao());
    // The writer's alerts, without the validator's message.
    EXPECT_EQ(curto.find("not accepted by the pattern"), std::string::npos) << curto;
    EXPECT_EQ(curto, "Falha na validação dos dados da nota: " + std::to_string(nota.NFe().Ide.nNF) + "\r\n" +
                         nota.Alertas());

    // A text without an NFe element.
    nota.SetXMLAssinado("<outro/>");
    c.nfe->Configuracoes().Geral().SetExibirErroSchema(true);
    const std::string semNFe = test::ErrorTextOf<EVrelNFeException>([&] { nota.Validar(); });
    EXPECT_TRUE(EndsStr("\r\nNFe não encontrada no XML", semNFe)) << semNFe;
}

TEST_F(NotaFiscalAssinatura, CertificateOfAnotherCompanyIsRefused) {
    UsarCertificado("outra");
    NotaFiscal& nota = CarregarAmostra01();
    const std::string antes = nota.XMLOriginal();
    EXPECT_EQ(test::ErrorTextOf<EVrelDFeException>([&] { c.Notas().Assinar(); }),
              "O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
    // The refusal comes before any change: the text is as loaded, and the invoice folder has not
    // even been created.
    EXPECT_EQ(nota.XMLOriginal(), antes);
    EXPECT_FALSE(std::filesystem::exists(c.nfe->Configuracoes().Arquivos().PathNFe));

    // A signing hook of the host takes over the check and the signature.
    c.nfe->SetOnAntesDeAssinar([](std::string& xml, const std::string&, const std::string&, const std::string&,
                                  const std::string&, const std::string&) {
        // The hook edits the text through the reference. The empty Signature element serves as a
        // marker that the hook's result, not the library's own signature, ended up in the invoice.
        xml = ReplaceAll(xml, "</NFe>", "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/></NFe>");
    });
    c.nfe->Configuracoes().Arquivos().SetSalvar(false);
    // The other company's certificate is still selected, so the same call that threw above now
    // passes only because the hook is set.
    c.Notas().Assinar();
    EXPECT_NE(nota.XMLAssinado().find("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/>"), std::string::npos);
}

TEST_F(NotaFiscalAssinatura, NFCeSigningStopsWhenTheTableLacksTheConsumerAddress) {
    // The compiled-in table has no published consumer page of SP's NFC-e.
    NotaFiscal& nota = CarregarAmostra01();
    // Changing the model after loading makes signing build a consumer invoice, which needs the
    // consultation address from the service table.
    nota.NFe().Ide.modelo = 65;
    const std::string erro = test::ErrorTextOf<EVrelDFeException>([&] { nota.Assinar(); });
    EXPECT_EQ(erro, "URL para o serviço \"URL-ConsultaNFCe\" não encontrada na sessão \"NFCe_SP_P\" no arquivo "
                    "\"VrelNFeServicos\"");
}

TEST_F(NotaFiscalAssinatura, VerificarAssinaturaOfEverySampleAgreesWithXmlsec1) {
    for (const auto& entrada : std::filesystem::directory_iterator(test::SamplesDir())) {
        const std::string nome = entrada.path().filename().string();
        // Only .xml files whose name starts with 0 take part; everything else in the folder is
        // passed over.
        if (nome[0] != '0' || entrada.path().extension() != ".xml") continue;
        SCOPED_TRACE(nome);
        c.Notas().Clear();
        ASSERT_TRUE(c.Notas().LoadFromFile(entrada.path().string(), false));
        // The --insecure option leaves out the certificate chain, since the samples' issuers are
        // not in the trusted file made for this run. What is compared is the digest and signature
        // result alone.
        const bool xmlsec = test::RunCommand("xmlsec1 --verify --insecure --id-attr:Id infNFe " +
                                             test::ShellQuote(entrada.path().string()) + " >/dev/null 2>&1")
                                .exitCode == 0;
        NotaFiscal& nota = *c.Notas().Items(0);
        EXPECT_EQ(nota.VerificarAssinatura(), xmlsec) << nota.ErroValidacao();
        if (!xmlsec) {
            EXPECT_EQ(nota.ErroValidacao().rfind("Falha na validação da assinatura da nota: " +
                                                     std::to_string(nota.NFe().Ide.nNF) + "\r\n",
                                                 0),
                      0u);
        }
    }
    c.Notas().Clear();
    std::string erros;
    // An empty collection yields false with a message instead of counting as verified for lack of
    // failures.
    EXPECT_FALSE(c.Notas().VerificarAssinatura(erros));
    EXPECT_EQ(erros, "Nenhuma NFe carregada");
}

TEST_F(NotaFiscalAssinatura, FileNamesFollowTheKey) {
    NotaFiscal& nota = CarregarAmostra01();
    c.nfe->Configuracoes().Arquivos().SetSalvar(false);
    nota.GerarXML();
    const std::string chave = nota.NumID();
    ASSERT_EQ(chave.size(), 44u);

    // An explicit save works although saving on signing is off. It goes to PathNFe rather than the
    // folder of the loaded copy, with no month folder because that option is not set here.
    ASSERT_TRUE(c.Notas().GravarXML());
    const std::string padrao = c.nfe->Configuracoes().Arquivos().PathNFe + "/" + chave + "-nfe.xml";
    EXPECT_EQ(nota.NomeArq(), padrao);
    EXPECT_EQ(test::ReadFile(padrao), nota.XMLOriginal());

    // A changed key renames the file in the same folder.
    nota.NFe().Ide.nNF += 1;
    nota.GerarXML();
    EXPECT_NE(nota.NumID(), chave);
    EXPECT_EQ(nota.NomeArq(), c.nfe->Configuracoes().Arquivos().PathNFe + "/" + nota.NumID() + "-nfe.xml");

    // A name with a folder is taken as it is; a bare name and a folder get a separator.
    EXPECT_EQ(nota.CalcularNomeArquivoCompleto("/x/y.xml", "/ignorada"), "/x/y.xml");
    // The blanks around the folder are trimmed and the missing separator is added: " /pasta " and
    // "y.xml" give "/pasta/y.xml".
    EXPECT_EQ(nota.CalcularNomeArquivoCompleto("y.xml", " /pasta "), "/pasta/y.xml");
    // Without an ID there is no key to form a default name from, so the call without arguments
    // throws.
    nota.NFe().infNFe.ID.clear();
    EXPECT_EQ(test::ErrorTextOf<EVrelNFeException>([&] { nota.CalcularNomeArquivoCompleto(); }),
              "ID Inválido. Impossível Salvar XML");

    // One name for every invoice of the collection.
    const std::string unico = (c.pasta / "unico" / "nota.xml").string();
    // The ID is still empty from the step above, yet saving succeeds because the name is given in
    // full.
    ASSERT_TRUE(c.Notas().GravarXML(unico));
    EXPECT_TRUE(FileExists(unico));

    TMemoryStream stream;
    // The old bytes must be gone afterwards, not just overwritten at the front: the comparison
    // takes the stream's whole size, so any remainder would show.
    stream.WriteString("lixo anterior que deve sumir");
    ASSERT_TRUE(nota.GravarStream(stream));
    EXPECT_EQ(std::string(stream.Memory(), static_cast<std::size_t>(stream.Size())), nota.XMLOriginal());
}

}  // namespace
}  // namespace vrel
