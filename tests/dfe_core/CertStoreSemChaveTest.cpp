// A certificate the store folder holds without a key it can use (its key in
// a file of its own, its key encrypted, a PFX of the certificate alone) is
// not loaded by its serial number, and the "não encontrado" the user reads
// says which file holds it and why its key is not there, with what to do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CertStoreMaterial.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

namespace fs = std::filesystem;

struct Caso {
    const char* nome;
    std::string preparar;  // shell commands in the material's folder making the folder's files
    std::vector<std::string> arquivos;
    const char* arquivoDoCertificado;  // the file named
    const char* motivo;                // what is said of its key
};

TEST(CertStoreSemChave, ACertificateFoundWithoutItsKeySaysWhy) {
    const auto* m = test::CertStoreMaterial::Get();
    ASSERT_TRUE(m) << "the openssl program could not make the certificate material";
    const std::string senha = test::kStorePassword;
    const std::vector<Caso> casos = {
        {"chaveEmOutroArquivo", "cp company.pem sc-company.crt && cp company.key sc-company.key",
         {"sc-company.crt", "sc-company.key"}, "sc-company.crt",
         "sem a chave privada dele; o repositório só usa a chave que está no mesmo arquivo PEM do certificado"},
        {"chaveCifrada",
         "openssl pkey -in company.key -aes256 -passout pass:" + senha +
             " -out sc-cifrada.key && cat company.pem sc-cifrada.key > sc-cifrada.pem",
         {"sc-cifrada.pem"}, "sc-cifrada.pem", "mas a chave privada ao lado dele está cifrada (protegida por senha)"},
        {"pfxSemChave", "openssl pkcs12 -export -nokeys -in company.pem -passout pass:" + senha + " -out sc-so-cert.pfx",
         {"sc-so-cert.pfx"}, "sc-so-cert.pfx", "mas o PFX não traz a chave privada dele"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ASSERT_EQ(test::RunCommand("cd " + test::ShellQuote(m->File("").string()) + " && (" + caso.preparar + ") 2>&1")
                      .exitCode,
                  0);
        const fs::path pasta = m->NewStore(caso.arquivos);
        TDFeSSL ssl;
        ssl.SetSSLCryptLib(cryWinCrypt);
        ssl.SetPastaStoreCertificados(pasta.string());
        ssl.SetModuloPKCS11("none");
        ssl.SetSenha(senha);
        ssl.SetNumeroSerie(test::kCompanySerial);
        const std::string erro = test::ErrorTextOf<EVrelDFeException>([&] { ssl.CarregarCertificado(); });
        EXPECT_EQ(erro.rfind(std::string("Certificado Série: \"") + test::kCompanySerial + "\", não encontrado!", 0), 0u)
            << erro;
        EXPECT_NE(erro.find((pasta / caso.arquivoDoCertificado).string() + ": o certificado de número de série " +
                            test::kCompanySerial + " está neste arquivo"),
                  std::string::npos)
            << erro;
        EXPECT_NE(erro.find(caso.motivo), std::string::npos) << erro;
    }
}

}  // namespace
}  // namespace vrel
