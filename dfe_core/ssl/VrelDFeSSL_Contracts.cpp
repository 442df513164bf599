// Certificate data record and the common logic of the three back-end
// families: certificate source order, PFX file and PFX-from-URL loading, the
// HTTP send with its status check, and the text surgery of the signers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string_view>

#include "dfe_core/GravarArquivo.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelValidador.h"
#include "nfe_model/VrelDFeException.h"
#include "nfe_model/VrelDFeUtil.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace vrel {

// ---- TDadosCertificado ----------------------------------------------------------------

void TDadosCertificado::Clear() {
    // The empty serial number matters beyond this record: GarantirDadosCertificado takes it as the
    // sign that no certificate data has been read yet.
    FThumbPrint.clear();
    FCertificadora.clear();
    FCNPJ.clear();
    FIssuerName.clear();
    FNumeroSerie.clear();
    FRazaoSocial.clear();
    FSubjectName.clear();
    FDERBase64.clear();
    FDataVenc = 0;
    FDataInicioValidade = 0;
    FTipo = tpcDesconhecido;
}

namespace {

// The text after the first "CN=" up to the first `stop` after it, else the
// first "," after it, else the end; nullopt-like empty flag when no "CN=".
bool CommonNameUpTo(std::string_view name, std::string_view stop, std::string& out) {
    // Only the first "CN=" counts, and the search for `stop` runs over the rest of the name, not
    // just this component. With ":" as stop, "CN=EMPRESA X:123,O=Y" gives "EMPRESA X"; without a
    // colon, "CN=EMPRESA X,O=Y" ends at the comma and gives the same text. `out` is left untouched
    // when false is returned.
    const auto cn = name.find("CN=");
    if (cn == std::string_view::npos) return false;
    const auto start = cn + 3;
    auto end = name.find(stop, start);
    if (end == std::string_view::npos) end = name.find(',', start);
    if (end == std::string_view::npos) end = name.size();
    out.assign(name.substr(start, end - start));
    return true;
}

// A TDateTime counts days, with the time of day as its fraction, so 45000.75 becomes 45000.
// Comparing whole days keeps the hour from affecting the expiry and same-day tests.
std::int64_t WholeDays(TDateTime value) { return static_cast<std::int64_t>(std::floor(value)); }

}  // namespace

// The flag from CommonNameUpTo can be ignored because `result` starts empty and stays so when
// there is no "CN=".
std::string TDadosCertificado::GetRazaoSocialFromSubjectName(const std::string& SubjectName) {
    std::string result;
    CommonNameUpTo(SubjectName, ":", result);
    return result;
}

std::string TDadosCertificado::GetCNPJFromSubjectName(const std::string& SubjectName) {
    const auto cn = SubjectName.find("CN=");
    if (cn == std::string::npos) return {};
    const auto colon = SubjectName.find(':', cn + 3);
    if (colon == std::string::npos) return {};
    // Copy counts from 1, so this takes at most 14 characters after the colon, the length of a
    // CNPJ. A CPF has 11 digits: from "12345678901,OU=X" the slice is "12345678901,OU", and
    // DigitsOnly drops the tail.
    const std::string digits = DigitsOnly(Copy(std::string_view(SubjectName).substr(colon + 1), 1, 14));
    if (digits.empty()) return {};
    // An empty error text means the number is valid. Digits that pass neither check are discarded,
    // so the field holds a valid CNPJ, a valid CPF or nothing.
    if (CnpjValidationError(digits).empty() || CpfValidationError(digits).empty()) return digits;
    return {};
}

std::string TDadosCertificado::GetCertificadoraFromIssuerName(const std::string& IssuerName) {
    std::string result;
    CommonNameUpTo(IssuerName, "RFB", result);
    // Stopping at "RFB" leaves the space before it: "CN=AC Exemplo RFB G5,O=X" yields "AC Exemplo
    // ", hence the Trim.
    return Trim(result);
}

void TDadosCertificado::SetSubjectName(const std::string& v) {
    // The derived fields depend only on this text, so an unchanged value needs no new parsing.
    // Clear empties the text and the derived fields together, which keeps this shortcut valid.
    if (v == FSubjectName) return;
    FSubjectName = v;
    FRazaoSocial = GetRazaoSocialFromSubjectName(v);
    FCNPJ = GetCNPJFromSubjectName(v);
}

void TDadosCertificado::SetIssuerName(const std::string& v) {
    if (v == FIssuerName) return;
    FIssuerName = v;
    FCertificadora = GetCertificadoraFromIssuerName(v);
}

// ---- TDFeSSLCryptClass --------------------------------------------------------------

TDFeSSLCryptClass::TDFeSSLCryptClass(TDFeSSL& ADFeSSL)
    : FpDFeSSL(ADFeSSL),
      FpDadosCertificado(std::make_unique<TDadosCertificado>()),
      FpListaCertificados(std::make_unique<TListaCertificados>()) {}

TDFeSSLCryptClass::~TDFeSSLCryptClass() = default;

void TDFeSSLCryptClass::NaoSuportado(const std::string& operacao) const {
    throw EVrelDFeException("\"" + operacao + "\" não suportado em: " + ClassName());
}

const TCertContext* TDFeSSLCryptClass::GetCertContextWinApi() { return nullptr; }

std::shared_ptr<const TCertContext> TDFeSSLCryptClass::CertContextCompartilhado() { return nullptr; }

std::string TDFeSSLCryptClass::GetCertPFXData() { return FpDFeSSL.DadosPFX(); }

void TDFeSSLCryptClass::CarregarCertificadoDeArquivoPFX() {
    // The path is copied up front, so the same name serves the existence check, the read and
    // OrigemPFX, whatever SetDadosPFX does to the settings.
    const std::string arquivo = FpDFeSSL.ArquivoPFX();
    if (!FileExists(arquivo)) throw EVrelDFeException("Arquivo: " + arquivo + " não encontrado");
    TFileStream fs(arquivo, fmOpenRead | fmShareDenyNone);
    const std::string dados = fs.ReadString(fs.Size());
    FpDFeSSL.SetDadosPFX(dados);
    // The bytes are refused under the file's name, not as "DadosPFX".
    FArquivoPFXEmCarga = arquivo;
    // The name must be cleared on success and on failure alike; otherwise OrigemPFX would go on
    // naming this file for later loads that come from other bytes.
    try {
        CarregarCertificadoDeDadosPFX();
    } catch (...) {
        FArquivoPFXEmCarga.clear();
        throw;
    }
    FArquivoPFXEmCarga.clear();
}

// Gives the name under which PFX bytes are reported: the file being loaded right now, else the
// configured path, else the literal "DadosPFX".
std::string TDFeSSLCryptClass::OrigemPFX() const {
    if (!FArquivoPFXEmCarga.empty()) return FArquivoPFXEmCarga;
    return FpDFeSSL.ArquivoPFX().empty() ? std::string("DadosPFX") : FpDFeSSL.ArquivoPFX();
}

void TDFeSSLCryptClass::CarregarCertificadoDeURLPFX() {
    const std::string arquivoCache = FpDFeSSL.ArquivoPFX();
    const std::string url = FpDFeSSL.URLPFX();
    std::string cnpjAtual;

    // A cached PFX stays in use while it has more than 15 days left, and an
    // expiring one is fetched again at most once a day.
    if (!arquivoCache.empty() && FileExists(arquivoCache)) {
        // The cached file is loaded before it is judged, because its expiry date and CNPJ come
        // from the certificate itself. On the early return below it is therefore already the one
        // in use.
        CarregarCertificadoDeArquivoPFX();
        LerInformacoesCertificado();
        const auto diasRestantes = WholeDays(FpDadosCertificado->DataVenc()) - WholeDays(Date());
        // Kept now because DescarregarCertificado clears the record before the downloaded
        // certificate is read. It stays empty when there was no cached file, and then the holder
        // comparison is skipped.
        cnpjAtual = FpDadosCertificado->CNPJ();
        const bool baixadoHoje = WholeDays(FileAge(arquivoCache)) == WholeDays(Date());
        // With 16 days left the cache is kept; with 15 it is fetched again, unless the file
        // already carries today's date.
        if (diasRestantes > 15 || baixadoHoje) return;
    }

    std::string resposta;
    {
        const bool usaCertificado = FpDFeSSL.UseCertificateHTTP();
        // The download goes out without a client certificate, and the previous setting is put back
        // on both the normal and the throwing path.
        FpDFeSSL.SetUseCertificateHTTP(false);
        try {
            resposta = FpDFeSSL.HTTPGet(url);
        } catch (...) {
            FpDFeSSL.SetUseCertificateHTTP(usaCertificado);
            throw;
        }
        FpDFeSSL.SetUseCertificateHTTP(usaCertificado);
    }
    const int status = FpDFeSSL.HTTPResultCode();
    // Only 200, 201 and 202 are accepted.
    if (status < 200 || status > 202)
        throw EVrelDFeException("Http erro %d, baixando Certificado de %s", {status, url});
    if (resposta.empty()) throw EVrelDFeException("Certificado obtido de %s é inválido", {url});

    // A failure to load the downloaded bytes is reported with the URL, replacing the back-end's
    // own message.
    try {
        FpDFeSSL.SetDadosPFX(resposta);
        DescarregarCertificado();
        CarregarCertificadoDeDadosPFX();
    } catch (const std::exception&) {
        throw EVrelDFeException("Certificado obtido de %s é inválido", {url});
    }

    // This check comes before the cache is written, so a certificate for a different CNPJ cannot
    // overwrite the file on disk.
    if (!cnpjAtual.empty()) {
        LerInformacoesCertificado();
        if (FpDadosCertificado->CNPJ() != cnpjAtual)
            throw EVrelDFeException("CNPJ do Certificado obtido de %s é diferente do CNPJ atual", {url});
    }

    // Without a configured path nothing is stored, and each load by URL downloads again.
    if (!arquivoCache.empty()) {
        const std::string pasta = ExtractFilePath(arquivoCache);
        if (!pasta.empty()) ForceDirectories(pasta);
        // The cache holds a private key: readable by its owner only. The old
        // cache stays until the new one replaces it.
        try {
            GravarArquivoSubstituindo(arquivoCache, resposta, S_IRUSR | S_IWUSR);
        } catch (const std::exception& e) {
            throw EVrelDFeException("Erro ao gravar o arquivo: " + arquivoCache + " (" + e.what() + ")");
        }
    }
}

void TDFeSSLCryptClass::CarregarCertificadoDeDadosPFX() {
    throw EVrelDFeException("\"CarregarCertificadoDeDadosPFX\" não implementado em: " + ClassName());
}

void TDFeSSLCryptClass::CarregarCertificadoDeNumeroSerie() { NaoSuportado("CarregarCertificadoDeNumeroSerie"); }

// Does nothing at this level, so the record stays as it was unless a derived class fills it in.
void TDFeSSLCryptClass::LerInformacoesCertificado() {}

void TDFeSSLCryptClass::Clear() {
    FpDadosCertificado->Clear();
    FpListaCertificados->Clear();
}

std::string TDFeSSLCryptClass::Versao() { return {}; }

// NaoSuportado always throws, which is why this and the similar bodies below have no return
// statement.
std::string TDFeSSLCryptClass::CalcHash(TStream&, TSSLDgst, bool) { NaoSuportado("CalcHash"); }

bool TDFeSSLCryptClass::ValidarHash(TStream&, TSSLDgst, const std::string&, bool) { NaoSuportado("ValidarHash"); }

void TDFeSSLCryptClass::DescarregarCertificado() {
    Clear();
    // Lowering the flag makes the next CarregarCertificadoSeNecessario load again.
    FpCertificadoLido = false;
    FpDFeSSL.CertificadoDescarregado();
}

std::string TDFeSSLCryptClass::SelecionarCertificado() { NaoSuportado("SelecionarCertificado"); }

void TDFeSSLCryptClass::LerCertificadosStore() { NaoSuportado("LerCertificadosStore"); }

bool TDFeSSLCryptClass::CarregarCertificadoPublico(const std::string&) {
    NaoSuportado("CarregarCertificadoPublico");
}

// Uses the first source that is set, in the order URL, bytes, file, serial number. When a URL and
// a file path are both set, the URL wins and the file acts as its cache.
void TDFeSSLCryptClass::CarregarCertificado() {
    DescarregarCertificado();
    Clear();
    if (!FpDFeSSL.URLPFX().empty())
        CarregarCertificadoDeURLPFX();
    else if (!FpDFeSSL.DadosPFX().empty())
        CarregarCertificadoDeDadosPFX();
    else if (!FpDFeSSL.ArquivoPFX().empty())
        CarregarCertificadoDeArquivoPFX();
    else if (!FpDFeSSL.NumeroSerie().empty())
        CarregarCertificadoDeNumeroSerie();
    else
        throw EVrelDFeException("DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
    LerInformacoesCertificado();
    // Set last: DescarregarCertificado lowered the flag at the start, so an exception from any
    // step leaves it false and a later call tries again.
    FpCertificadoLido = true;
}

// By default a loaded certificate is never considered lost, so CarregarCertificadoSeNecessario
// loads only while the flag is false.
bool TDFeSSLCryptClass::CertificadoPerdido() const { return false; }

bool TDFeSSLCryptClass::TokenDeixouDeResponder() { return false; }

void TDFeSSLCryptClass::CarregarCertificadoSeNecessario() {
    if (!FpCertificadoLido || CertificadoPerdido()) CarregarCertificado();
}

void TDFeSSLCryptClass::GarantirDadosCertificado() {
    // If a certificate is already loaded but its record has no serial number, nothing is reloaded
    // and the getters return the record as it stands.
    if (FpDadosCertificado->NumeroSerie().empty()) CarregarCertificadoSeNecessario();
}

// This getter and those below may trigger a full load on first use, so they can throw any error of
// CarregarCertificado, including the one for no configured source.
std::string TDFeSSLCryptClass::CertNumeroSerie() {
    GarantirDadosCertificado();
    return FpDadosCertificado->NumeroSerie();
}
std::string TDFeSSLCryptClass::CertIssuerName() {
    GarantirDadosCertificado();
    return FpDadosCertificado->IssuerName();
}
std::string TDFeSSLCryptClass::CertCertificadora() {
    GarantirDadosCertificado();
    return FpDadosCertificado->Certificadora();
}
TDateTime TDFeSSLCryptClass::CertDataVenc() {
    GarantirDadosCertificado();
    return FpDadosCertificado->DataVenc();
}
std::string TDFeSSLCryptClass::CertSubjectName() {
    GarantirDadosCertificado();
    return FpDadosCertificado->SubjectName();
}
std::string TDFeSSLCryptClass::CertRazaoSocial() {
    GarantirDadosCertificado();
    return FpDadosCertificado->RazaoSocial();
}
std::string TDFeSSLCryptClass::CertCNPJ() {
    GarantirDadosCertificado();
    return FpDadosCertificado->CNPJ();
}
TSSLTipoCertificado TDFeSSLCryptClass::CertTipo() {
    GarantirDadosCertificado();
    return FpDadosCertificado->Tipo();
}

}  // namespace vrel
