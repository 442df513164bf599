/*
 * Prepares a TLS plug-in to check the server of a connection, and words the refusal when that
 * check fails. The overload that takes the facade only unpacks its settings and hands them to the
 * other, which either turns the check on with the CA folder's files or turns it off and sends a
 * warning. After a failed handshake, the verification code goes through DescreverRecusaServidor,
 * which takes the reason from MotivoVerificacao. Nothing is remembered between calls here.
 */
#include "dfe_core/ssl/VrelDFeVerificacaoServidor.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "dfe_core/ssl/VrelDFeSSL.h"
#include "net/Quibssl.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace vrel {

std::vector<std::string> ArquivosCertificadosCA(const std::string& pasta) {
    std::vector<std::string> arquivos;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
        // An entry whose kind cannot be read is skipped without ending the scan, because increment
        // sets ec anew before the loop tests it.
        if (!it->is_regular_file(ec)) continue;
        const std::string ext = LowerCase(it->path().extension().string());
        if (ext == ".pem" || ext == ".crt" || ext == ".cer") arquivos.push_back(it->path().string());
    }
    // A directory is listed in no fixed order; sorting gives the same list on each run.
    std::sort(arquivos.begin(), arquivos.end());
    return arquivos;
}

void ConfigurarVerificacaoServidor(TSSLOpenSSL& ssl, TDFeSSL& facade, const std::string& host) {
    ConfigurarVerificacaoServidor(ssl, facade.VerificarCertificadoServidor(), facade.PastaCertificadosCA(),
                                  facade.OnAviso, host);
}

void ConfigurarVerificacaoServidor(TSSLOpenSSL& ssl, bool verificar, const std::string& pastaCA,
                                   const std::function<void(const std::string&)>& aviso, const std::string& host) {
    ssl.SetCertCAFile("");
    if (verificar) {
        ssl.VerifyCert = true;
        ssl.ExtraCAFiles = ArquivosCertificadosCA(pastaCA);
        return;
    }
    // Both branches set VerifyCert and ExtraCAFiles, so a plug-in used before keeps nothing of its
    // earlier setting.
    ssl.VerifyCert = false;
    ssl.ExtraCAFiles.clear();
    if (aviso)
        aviso("AVISO: certificado do servidor " + host +
              " não verificado (VerificarCertificadoServidor desligado na configuração)");
}

// Joined with no separator, so ApplicationPath() has to end in one.
std::string PastaCertificadosCAPadrao() { return ApplicationPath() + "CA/"; }

namespace {

// The codes are OpenSSL's X509_V_ERR values; one not listed keeps its number in the text.
std::string MotivoVerificacao(long codigo) {
    switch (codigo) {
        case 2:   // unable to get issuer certificate
        case 20:  // unable to get local issuer certificate
        case 21:  // unable to verify the first certificate
            return "autoridade certificadora desconhecida";
        case 18: return "certificado autoassinado";
        case 19: return "autoridade certificadora da cadeia não confiável";
        case 9: return "certificado ainda não válido";
        case 10: return "certificado expirado";
        case 62: return "certificado emitido para outro nome de servidor";
        case 64: return "certificado emitido para outro endereço IP";
        default: return "verificação X.509 falhou (código " + std::to_string(codigo) + ")";
    }
}

}  // namespace

std::string DescreverRecusaServidor(long codigoVerificacao, const std::string& host, const std::string& pastaCA) {
    if (codigoVerificacao == 0) return {};
    return "Certificado do servidor " + host + " recusado: " + MotivoVerificacao(codigoVerificacao) +
           ". São aceitas as autoridades do sistema e as dos arquivos PEM da pasta " + pastaCA;
}

}  // namespace vrel
