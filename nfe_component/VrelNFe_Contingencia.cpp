// The contingency key printed on a DANFE security form and the NFC-e
// QR-code and query URLs.
#include <cmath>
#include <cstdio>

#include "foundation/FiscalCodes.h"
#include "foundation/Quibcode.h"
#include "foundation/VrelUtil_Math.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_component/VrelNFe.h"
#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Two separate results are built here from invoice data. GerarChaveContingencia joins fixed-width
// fields read from the invoice and closes them with a weighted check digit, so the field widths
// keep the weights aligned. The URL methods first settle the QR-code version from the
// configuration and the XML layout, and look up the base address with it. GetURLQRCode then
// gathers its arguments and the configured CSC in a TDadosQRCode, and MontarURLQRCode turns that
// into the final text. The parameters are hashed exactly as they are written in the URL, while the
// token enters only the hashed text.
std::string DoisDigitos(int valor) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", valor);
    return buffer;
}

// Modulus 11 with the fixed weights of the contingency key; 0 when a
// position of the 35 holds no digit.
int DigitoChaveContingencia(const std::string& corpo) {
    // One weight per position of the body: 2 + 1 + 14 + 14 + 1 + 1 + 2 = 35. Changing a field's
    // width in GerarChaveContingencia shifts the weights of what follows it.
    static constexpr std::string_view kPesos = "43298765432987654329876543298765432";
    int soma = 0;
    for (std::size_t i = 0; i < kPesos.size(); ++i) {
        if (i >= corpo.size() || corpo[i] < '0' || corpo[i] > '9') return 0;
        soma += (corpo[i] - '0') * (kPesos[i] - '0');
    }
    // A sum of 158 leaves 4 and gives 7. Remainders 0 and 1 would give 11 and 10, which do not fit
    // in one digit, so both become 0.
    const int resto = soma % 11;
    return resto <= 1 ? 0 : 11 - resto;
}

// Pads but does not cut: a longer text comes back whole, so callers needing an exact width cut it
// themselves.
std::string ComZerosAEsquerda(std::string texto, std::size_t tamanho) {
    if (texto.size() < tamanho) texto.insert(0, tamanho - texto.size(), '0');
    return texto;
}

}  // namespace

std::string TVrelNFe::GerarChaveContingencia(const TNFe& FNFe) const {
    const bool exterior = FNFe.Dest.EnderDest.UF == "EX";
    std::string chave;
    if (exterior)
        chave = "99";
    else {
        // The state is the first two digits of the municipality code, 3550308 giving "35": the
        // recipient's on an outgoing invoice, the issuer's otherwise.
        const int cMun = FNFe.Ide.tpNF == tnSaida ? FNFe.Dest.EnderDest.cMun : FNFe.Emit.EnderEmit.cMun;
        chave = Copy(std::to_string(cMun), 1, 2);
    }

    switch (FNFe.Ide.tpEmis) {
        case teContingencia: case teFSDA: case teSVCAN: case teSVCRS:
            chave += TipoEmissaoToCode(FNFe.Ide.tpEmis);
            break;
        default:
            chave += "0";
            break;
    }

    if (exterior)
        chave += std::string(14, '0');
    else
        chave += Copy(ComZerosAEsquerda(Trim(FNFe.Dest.CNPJCPF), 14), 1, 14);

    // The total goes in as cents without a separator: 1234.56 becomes 123456, then
    // "00000000123456". A negative total loses its sign, and only the last 14 digits of a longer
    // one are kept.
    const std::int64_t centavos = (FNFe.Total.ICMSTot.vNF * Currency(100)).Round();
    const std::string valor = ComZerosAEsquerda(std::to_string(centavos < 0 ? -centavos : centavos), 14);
    chave += valor.substr(valor.size() - 14);

    chave += FNFe.Total.ICMSTot.vICMS != Currency(0) ? "1" : "2";
    chave += FNFe.Total.ICMSTot.vST != Currency(0) ? "1" : "2";

    int ano = 0, mes = 0, dia = 0;
    DecodeDate(FNFe.Ide.dEmi, ano, mes, dia);
    chave += DoisDigitos(dia);

    return chave + std::to_string(DigitoChaveContingencia(chave));
}

TvogVersaoQrCode TVrelNFe::AjustarVersaoQRCode(TvogVersaoQrCode AVersaoQRCode, TvogVersaoDF AVersaoXML) {
    // Layouts up to ve310 take veqr000 whatever is configured. Later ones take at least veqr100,
    // so a configured veqr000 is raised and veqr200 stays. The comparisons rely on the order of
    // the enumerators.
    if (AVersaoXML <= ve310) return veqr000;
    return AVersaoQRCode > veqr100 ? AVersaoQRCode : veqr100;
}

std::string TVrelNFe::GetURLConsultaNFCe(int CUF, TvogTipoAmbiente TipoAmbiente, double Versao) {
    bool ok = false;
    const TvogVersaoQrCode qr = AjustarVersaoQRCode(Configuracoes().Geral().VersaoQRCode(), NumberToVersaoDF(ok, Versao));
    return LerURLDeParams("NFCe", UfAbbrevByCode(CUF), TipoAmbiente, "URL-ConsultaNFCe", VersaoQrCodeToNumber(qr));
}

std::string TVrelNFe::GetURLQRCode(int CUF, TvogTipoAmbiente TipoAmbiente, const std::string& AChaveNFe,
                                   const std::string& Destinatario, TDateTime DataHoraEmissao, double ValorTotalNF,
                                   double ValorTotalICMS, const std::string& DigestValue, double Versao) {
    bool ok = false;
    const TGeralConfNFe& geral = Configuracoes().Geral();
    TDadosQRCode dados;
    dados.VersaoQRCode = AjustarVersaoQRCode(geral.VersaoQRCode(), NumberToVersaoDF(ok, Versao));
    const std::string base = LerURLDeParams("NFCe", UfAbbrevByCode(CUF), TipoAmbiente, "URL-QRCode",
                                            VersaoQrCodeToNumber(dados.VersaoQRCode));
    dados.CUF = CUF;
    dados.TipoAmbiente = TipoAmbiente;
    dados.ChaveNFe = AChaveNFe;
    dados.Destinatario = Destinatario;
    dados.DataHoraEmissao = DataHoraEmissao;
    dados.ValorTotalNF = ValorTotalNF;
    dados.ValorTotalICMS = ValorTotalICMS;
    dados.DigestValue = DigestValue;
    dados.IdCSC = geral.IdCSC();
    dados.CSC = geral.CSC();
    return MontarURLQRCode(base, dados);
}

std::string MontarURLQRCode(const std::string& URLBase, const TDadosQRCode& dados) {
    static const TFormatSettings ponto = InvariantFormatSettings();
    const std::string chave = DigitsOnly(dados.ChaveNFe);
    const std::string destinatario = Trim(dados.Destinatario);

    // The offset is asked for the state at the emission date. The resulting text is then written
    // as the hex of its characters, so "2024" becomes "32303234".
    const std::string dhEmiTexto = DateTimeWithZone(
        TimeZoneOffsetForState(UfAbbrevByCode(dados.CUF), dados.DataHoraEmissao), dados.DataHoraEmissao);
    std::string dhEmi = BytesToUpperHex(dhEmiTexto);
    std::string digVal = BytesToUpperHex(dados.DigestValue);
    // The case must be settled before hashing, because the hash covers these characters: "4A" and
    // "4a" give different hashes.
    if (dados.CUF == 35 || dados.CUF == 41 || dados.CUF == 50) {
        dhEmi = LowerCase(dhEmi);
        digVal = LowerCase(digVal);
    }

    const int idNumero = StrToIntDef(Trim(dados.IdCSC), 0);
    // An IdCSC of "000001" is written "1" in veqr200 and "000001" in the other versions; one that
    // is not a number counts as 0.
    const std::string idToken = dados.VersaoQRCode == veqr200 ? std::to_string(idNumero)
                                                              : ComZerosAEsquerda(std::to_string(idNumero), 6);
    std::string token = dados.CSC;
    // Without a CSC the token is derived: a key starting 35240112345678 with idToken "000001"
    // gives "12345678" + "20" + "24" + "0001".
    if (token.empty()) token = Copy(chave, 7, 8) + "20" + Copy(chave, 3, 2) + Copy(idToken, 3, 4);

    const std::string vNF = FormatFloat("0.00", static_cast<long double>(dados.ValorTotalNF), ponto);
    const std::string vICMS = FormatFloat("0.00", static_cast<long double>(dados.ValorTotalICMS), ponto);
    const std::string ambiente = TipoAmbienteToCode(dados.TipoAmbiente);

    if (dados.VersaoQRCode == veqr200) {
        std::string parametros = chave + "|" + VersaoQrCodeToCode(veqr200) + "|" + ambiente + "|";
        // Offline contingency carries the day, the total and the digest.
        if (chave.size() >= 35 && chave[34] == '9') {
            int ano = 0, mes = 0, dia = 0;
            DecodeDate(dados.DataHoraEmissao, ano, mes, dia);
            parametros += DoisDigitos(dia) + "|" + vNF + "|" + digVal + "|";
        }
        const std::string hash = BytesToUpperHex(SHA1Digest(parametros + idToken + token));
        // The base address may already end in its parameter name, so "?p=" is added only when
        // absent.
        const std::string prefixo = URLBase.find("?p=") == std::string::npos ? "?p=" : "";
        return URLBase + prefixo + parametros + idToken + "|" + hash;
    }

    std::string parametros = "chNFe=" + chave + "&nVersao=100&tpAmb=" + ambiente;
    if (!destinatario.empty()) parametros += "&cDest=" + destinatario;
    parametros += "&dhEmi=" + dhEmi + "&vNF=" + vNF + "&vICMS=" + vICMS + "&digVal=" + digVal + "&cIdToken=";
    // The hash covers everything from "chNFe=" to the idToken value, plus the token. Reordering or
    // reformatting a parameter changes it.
    const std::string hash = BytesToUpperHex(SHA1Digest(parametros + idToken + token));
    const std::string juncao = URLBase.find('?') == std::string::npos ? "?" : "&";
    return URLBase + juncao + parametros + idToken + "&cHashQRCode=" + hash;
}

}  // namespace vrel
