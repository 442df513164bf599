// The CAPICOM certificate back-end over the store-based one.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "dfe_core/ssl/VrelDFeCapicom.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "foundation/VrelUtil_Strings.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Matched as plain text against the formatted extensions, so it has to keep the dotted numeric
// form that FormatarNomesAlternativos writes.
constexpr const char* kOidCNPJ = "2.16.76.1.3.3";

// Lower-case pairs with one space between them: bytes 0x04 0x0E 0x31 give "04 0e 31". A count of
// zero gives an empty text.
std::string HexComEspacos(const unsigned char* data, int n) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 0x0F];
    }
    return out;
}

// The alternative names, one line each; an other-name gives its OID and the
// DER bytes of its value in hexadecimal.
std::string FormatarNomesAlternativos(X509_EXTENSION* ext) {
    // The decoded list is a new object owned here and freed at the end; an extension that does not
    // decode gives an empty text.
    auto* nomes = static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(ext));
    if (!nomes) return {};
    std::string texto;
    for (int i = 0; i < sk_GENERAL_NAME_num(nomes); ++i) {
        const GENERAL_NAME* nome = sk_GENERAL_NAME_value(nomes, i);
        if (nome->type == GEN_OTHERNAME) {
            char oid[128];
            // The last argument 1 forces the numeric OID even where OpenSSL knows a name for it,
            // which the search for kOidCNPJ relies on.
            OBJ_obj2txt(oid, sizeof oid, nome->d.otherName->type_id, 1);
            unsigned char* der = nullptr;
            // With a null pointer passed in, OpenSSL allocates the buffer itself, hence the
            // OPENSSL_free below. The bytes are the whole DER value, tag and length included.
            const int len = i2d_ASN1_TYPE(nome->d.otherName->value, &der);
            texto += "Other Name:\r\n     " + std::string(oid) + "=" + (len > 0 ? HexComEspacos(der, len) : "") +
                     "\r\n";
            OPENSSL_free(der);
        } else {
            BIO* bio = BIO_new(BIO_s_mem());
            GENERAL_NAME_print(bio, const_cast<GENERAL_NAME*>(nome));
            char* dados = nullptr;
            const long n = BIO_get_mem_data(bio, &dados);
            // The data pointer leads into the BIO's own buffer and has no terminating zero, so it
            // is copied by length before BIO_free.
            texto += std::string(dados, static_cast<std::size_t>(n)) + "\r\n";
            BIO_free(bio);
        }
    }
    GENERAL_NAMES_free(nomes);
    return texto;
}

}  // namespace

TDFeCapicom::TDFeCapicom(TDFeSSL& ADFeSSL) : TDFeWinCrypt(ADFeSSL) {}

TDFeCapicom::~TDFeCapicom() {
    try {
        // The qualified call runs this class's version without virtual dispatch; an exception
        // leaving a destructor would end the program, so it is swallowed.
        TDFeCapicom::DescarregarCertificado();
    } catch (...) {
    }
}

// The pointer is borrowed: FContexto keeps the ownership, so it has to be taken again whenever the
// parent loads another context.
void TDFeCapicom::AdotarContexto() { FCertificado = FContexto.get(); }

void TDFeCapicom::CarregarCertificadoDeArquivoPFX() {
    // The parent reads the file into the facade's PFX bytes and loads them
    // (CarregarCertificadoDeDadosPFX below makes the certificate object).
    TDFeWinCrypt::CarregarCertificadoDeArquivoPFX();
}

void TDFeCapicom::CarregarCertificadoDeDadosPFX() {
    TDFeWinCrypt::CarregarCertificadoDeDadosPFX();
    // Every load makes the certificate object, so a reload from the PFX bytes
    // that a file load left behind works as the first load did.
    AdotarContexto();
}

void TDFeCapicom::CarregarCertificadoDeNumeroSerie() {
    // Dropped before the parent replaces its context, so a load that throws leaves no pointer to
    // the earlier certificate.
    FCertificado = nullptr;
    TDFeWinCrypt::CarregarCertificadoDeNumeroSerie();
    // A context with another serial number is not adopted; FCertificado then stays null and
    // LerInformacoesCertificado raises.
    if (GetSerialNumber(FContexto.get()) == FpDFeSSL.NumeroSerie()) AdotarContexto();
}

std::vector<std::string> TDFeCapicom::ExtensoesFormatadas() const {
    std::vector<std::string> textos;
    if (!FCertificado || !FCertificado->Certificado()) return textos;
    X509* cert = FCertificado->Certificado();
    for (int i = 0; i < X509_get_ext_count(cert); ++i) {
        X509_EXTENSION* ext = X509_get_ext(cert, i);
        // Formatted here rather than by the generic printer, because CNPJFromExtensions needs the
        // "<oid>=<hex bytes>" line.
        if (OBJ_obj2nid(X509_EXTENSION_get_object(ext)) == NID_subject_alt_name) {
            textos.push_back(FormatarNomesAlternativos(ext));
            continue;
        }
        BIO* bio = BIO_new(BIO_s_mem());
        // With flags 0 the printer fails on an extension type it does not know; the raw data is
        // then written as text, so the entry still exists.
        if (X509V3_EXT_print(bio, ext, 0, 0) != 1) ASN1_STRING_print(bio, X509_EXTENSION_get_data(ext));
        char* dados = nullptr;
        const long n = BIO_get_mem_data(bio, &dados);
        textos.emplace_back(dados, static_cast<std::size_t>(n));
        BIO_free(bio);
    }
    // Extensions that failed to decode or print leave entries in the thread's OpenSSL error queue,
    // where a later call could take them for its own.
    ERR_clear_error();
    return textos;
}

// Undoes the hexadecimal of the matching line and keeps just the ASCII digits. For
// "2.16.76.1.3.3=04 0e 31 32" the pairs 04 and 0e (DER tag and length) lie outside '0' to '9' and
// drop out, leaving "12". The first line with the OID and an equals sign decides, even if it
// yields no digits.
std::string TDFeCapicom::CNPJFromExtensions() {
    for (const std::string& texto : ExtensoesFormatadas()) {
        if (texto.find(kOidCNPJ) == std::string::npos) continue;
        for (const std::string& linha : SplitToArray('\n', texto)) {
            if (linha.find(kOidCNPJ) == std::string::npos) continue;
            const auto igual = linha.find('=');
            // Leaves the line loop alone; the search goes on with the next extension.
            if (igual == std::string::npos) break;
            std::string hex;
            for (char c : linha.substr(igual + 1))
                if (c != ' ' && c != '\r' && c != '\t') hex += c;
            std::string digitos;
            // Stepping while a full pair remains ignores an odd last character.
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
                int byte = 0;
                try {
                    byte = std::stoi(hex.substr(i, 2), nullptr, 16);
                } catch (...) {
                    // A pair that is not hexadecimal becomes a blank, which the digit test below
                    // discards.
                    byte = ' ';
                }
                if (byte >= '0' && byte <= '9') digitos += static_cast<char>(byte);
            }
            return digitos;
        }
    }
    return {};
}

void TDFeCapicom::LerInformacoesCertificado() {
    if (!FCertificado) throw EVrelDFeException("Certificado Digital não Carregado!");
    TDadosCertificado& dados = *FpDadosCertificado;
    dados.Clear();
    dados.SetNumeroSerie(GetSerialNumber(FCertificado));
    dados.SetSubjectName(GetSubjectName(FCertificado));
    // A CNPJ already in the record at this point wins; the extensions are parsed only without one.
    if (dados.CNPJ().empty()) dados.SetCNPJ(CNPJFromExtensions());
    dados.SetDataVenc(GetNotAfter(FCertificado));
    dados.SetDataInicioValidade(GetNotBefore(FCertificado));
    dados.SetIssuerName(GetIssuerName(FCertificado));
    dados.SetTipo(FCertificado->Hardware ? tpcA3 : tpcA1);
    // The store's name doubles as the mark that it is filled, so reading the same certificate
    // again adds no second entry. DescarregarCertificado empties both together, which lets the
    // next certificate in.
    if (FNomeMemoryStore.empty()) {
        FNomeMemoryStore = "VrelStore";
        FMemoryStore.push_back(GetDERBase64(FCertificado));
    }
    FpCertificadoLido = true;
}

void TDFeCapicom::DescarregarCertificado() {
    TDFeWinCrypt::DescarregarCertificado();
    FCertificado = nullptr;
    FNomeMemoryStore.clear();
    FMemoryStore.clear();
}

std::string TDFeCapicom::SelecionarCertificado() {
    if (!FpDFeSSL.OnSelecionarCertificado)
        throw EVrelDFeException("Nenhuma janela de seleção de certificados disponível em: " + ClassName());
    LerCertificadosStore();
    const std::string escolhido =
        FpDFeSSL.OnSelecionarCertificado("Certificado(s) Digital(is) disponível(is)",
                                         "Selecione o Certificado Digital para uso no aplicativo", *FpListaCertificados);
    // An empty choice returns before the facade's serial number is touched, so the earlier
    // selection stays.
    if (escolhido.empty()) return {};
    // Set before loading, because CarregarCertificadoDeNumeroSerie compares the loaded context
    // with the facade's number.
    FpDFeSSL.SetNumeroSerie(escolhido);
    CarregarCertificado();
    return FpDadosCertificado->NumeroSerie();
}

}  // namespace vrel
