/*
 * Assembles, checks and searches document texts: BuildAccessKey turns to GenerateNumericCode when
 * it is given no code, and the field checks settle the length of a value before they look into its
 * parts. The municipality functions share one process-wide lookup through SharedIBGE, which
 * creates it on first use and points its cache file at the folder of the current call.
 * SetMunicipioLookupFactory drops that object, so a factory belongs in place before the first
 * search. NowInConfiguredTimeZone also writes shared state, because the state offset is worked out
 * from SharedTimeZoneConf.
 */
#include "nfe_model/VrelDFeUtil.h"
#include "nfe_model/VrelDFeUtil_IBGE.h"

#include <algorithm>

#include "foundation/Quibcode.h"
#include "foundation/VrelUtil_DateTime.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "foundation/VrelValidador.h"
#include "foundation/XmlTagIndex.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/Convert.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/FormatDateTime.h"
#include "platform/Random.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// The decimal form padded on the left with "0" up to n characters; a wider
// value is kept whole.
std::string ZeroPadded(std::int64_t value, int n) {
    std::string text = IntToStr(value);
    if (static_cast<int>(text.size()) < n) text.insert(0, static_cast<std::size_t>(n) - text.size(), '0');
    return text;
}

// Last two digits of the reference date's year (today for 0).
int TwoDigitYear(TDateTime referenceDate) {
    // 0 is the mark for "no date given", so the zero date itself cannot serve as a reference.
    const TDateTime date = referenceDate != 0 ? referenceDate : Now();
    int year = 0, month = 0, day = 0;
    DecodeDate(date, year, month, day);
    return year % 100;
}

// Plain ranges instead of isalpha and isdigit keep the answer independent of the locale and accept
// a negative char without undefined behaviour.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The shared municipality lookup and the factory it is created with.
struct TSharedLookup {
    // Empty until one is installed; SharedIBGE then falls back to TIBGEMunicipioLookup.
    TMunicipioLookupFactory factory;
    // Null until the first SharedIBGE call and again after each change of factory.
    std::unique_ptr<IMunicipioLookup> lookup;
};

TSharedLookup& SharedLookup() {
    // A function-local static is built at the first call, so code that runs during static
    // initialisation in another unit can already install a factory.
    static TSharedLookup shared;
    return shared;
}

}  // namespace

// ---- Access key and numeric code ----------------------------------------------

std::string BuildAccessKey(int ufCode, const std::string& issuerDocument, int series, TDateTime emissionDate,
                           int number, int emissionType, int numericCode, int model, int extraDigit) {
    int code = numericCode;
    if (code == 0 || code == -1)
        code = GenerateNumericCode(number, 8);
    else if (code <= -2)
        code = 0;

    TFormatSettings settings;
    std::string key = ZeroPadded(ufCode, 2);
    // The date passes through StateDateTimeByCode first, so near midnight at a month's end the key
    // carries the month of the date returned for the state. A date in March 2024 gives "2403".
    key += FormatDateTime("yymm", StateDateTimeByCode(ufCode, emissionDate), settings);
    // Punctuation goes before the filling, otherwise it would count towards the width; an 11-digit
    // CPF gets three leading zeros.
    key += FillLeftToWidth(DigitsOnly(issuerDocument), 14, U'0');
    key += ZeroPadded(model, 2);
    key += ZeroPadded(series, 3);
    key += ZeroPadded(number, 9);
    key += ZeroPadded(emissionType, 1);
    // Both forms fill the same eight places, so values that fit their fields give 2+4+14+2+3+9+1+8
    // = 43 digits here.
    if (extraDigit == -1)
        key += ZeroPadded(code, 8);
    else
        key += ZeroPadded(extraDigit, 1) + ZeroPadded(code, 7);
    // Has to come last, since the check digit is computed over everything written before it.
    key += Modulo11CheckDigit(key, 2, 9);
    return key;
}

int GenerateNumericCode(int documentNumber, int digits) {
    digits = std::clamp(digits, 1, 9);  // the nines must fit in 32 bits
    // For 8 digits the loop reaches 100000000 and the decrement leaves 99999999. The largest case,
    // 9 digits, passes through 1000000000, which still fits in 32 bits.
    std::int32_t range = 1;
    for (int d = 0; d < digits; ++d) range *= 10;
    --range;  // `digits` nines
    // Draws again until a code is accepted; there is no limit on the attempts, so the acceptance
    // rule must leave codes to be found in the range.
    for (;;) {
        const std::int32_t code = Random(range);
        if (IsAcceptableRandomCode(code, documentNumber, digits)) return code;
    }
}

std::string FormatAccessKey(std::string_view key) {
    const std::string digits = DigitsOnly(key);
    std::string result;
    // 44 digits reserve 55 characters, enough for the 11 groups and the 10 blanks between them.
    result.reserve(digits.size() + digits.size() / 4);
    for (std::size_t i = 0; i < digits.size(); i += 4) {
        if (i > 0) result += ' ';
        // substr stops at the end of the text, so a last group of fewer than four digits is kept
        // as it is.
        result += digits.substr(i, 4);
    }
    return result;
}

std::string FormatNineDigitNumber(std::string_view number) {
    const std::string text = ZeroFillLeft(number, 9);
    // Copy counts from 1. "1234" is first filled to "000001234" and comes out as "000.001.234".
    return Copy(text, 1, 3) + "." + Copy(text, 4, 3) + "." + Copy(text, 7, 3);
}

// ---- Field checks -----------------------------------------------------------------

bool IsValidExportRegistration(std::string_view nRE, TDateTime referenceDate) {
    if (nRE.empty() || nRE == "000000000000") return true;
    // Must precede the conversions below: std::stoi throws on text that does not start with a
    // number.
    if (nRE.size() != 12 || !IsDigitsText(nRE)) return false;
    const int yy = TwoDigitYear(referenceDate);
    const int year = std::stoi(std::string(nRE.substr(0, 2)));
    const int sequence = std::stoi(std::string(nRE.substr(9, 3)));
    // With a reference year of 2024 the first two digits may be 23, 24 or 25.
    return year >= yy - 1 && year <= yy + 1 && sequence >= 1;
}

bool IsValidDrawbackNumber(std::string_view nDraw, TDateTime referenceDate) {
    std::string digits = DigitsOnly(nDraw);
    // Dropping the first two of 11 digits puts the year at the front, so both forms share the
    // checks below.
    if (digits.size() == 11) digits = digits.substr(2);
    if (digits.size() != 9) return false;
    const int yy = TwoDigitYear(referenceDate);
    const int year = std::stoi(digits.substr(0, 2));
    if (year < yy - 2 || year > yy + 2) return false;
    // The ninth digit is checked against the eight before it, the year included.
    return Modulo11CheckDigit(digits.substr(0, 8), 2, 9) == digits.substr(8, 1);
}

bool IsValidRecopiNumber(std::string_view nRECOPI) {
    const std::string digits = DigitsOnly(nRECOPI);
    if (digits.size() != 20) return false;
    // The second check digit covers the first one too: digit 19 is computed over 18 digits, digit
    // 20 over 19. The upper bound passed grows with the length checked.
    return Modulo11CheckDigit(digits.substr(0, 18), 1, 18) == digits.substr(18, 1) &&
           Modulo11CheckDigit(digits.substr(0, 19), 1, 19) == digits.substr(19, 1);
}

bool IsValidNVE(std::string_view nve) {
    // Guards the fixed indexes 0 to 5 below.
    if (nve.size() != 6) return false;
    return IsAsciiLetter(nve[0]) && IsAsciiLetter(nve[1]) && IsAsciiDigit(nve[2]) && IsAsciiDigit(nve[3]) &&
           IsAsciiDigit(nve[4]) && IsAsciiDigit(nve[5]);
}

// ---- XML texts ----------------------------------------------------------------------

bool IsXmlSigned(std::string_view xml) {
    // "<signature" in any case, looked for at each "<" without a lower-cased
    // copy of the text, from the end: a signature closes the document it signs.
    constexpr std::string_view kName = "signature";
    // A "<" at position 0 ends the loop explicitly: at - 1 would wrap to npos, and rfind would
    // start over from the end of the text for ever.
    for (std::size_t at = xml.rfind('<'); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : xml.rfind('<', at - 1)) {
        // Too few characters follow this "<" to hold the name; an earlier one may still match, so
        // the search goes on.
        if (xml.size() - at - 1 < kName.size()) continue;
        // Only the beginning of the tag name is compared, so "<SignatureValue" matches as well,
        // while a prefixed "<ds:Signature" does not.
        std::size_t k = 0;
        while (k < kName.size() && AsciiLower(xml[at + 1 + k]) == kName[k]) ++k;
        if (k == kName.size()) return true;
    }
    return false;
}

std::string BuildSignatureTemplate(const std::string& uri, bool withX509Data, const std::string& signatureAttributes,
                                   TSSLDgst digest) {
    // The texts built from this are XML-DSig algorithm identifiers, compared as strings and never
    // fetched, so they must stay exact to the character.
    const std::string w3 = "http://www.w3.org/";
    std::string signatureMethod, digestMethod;
    // Both methods are chosen together, so the reference digest and the signature use the same
    // hash.
    switch (digest) {
        case dgstSHA256:
            signatureMethod = w3 + "2001/04/xmldsig-more#rsa-sha256";
            digestMethod = w3 + "2001/04/xmlenc#sha256";
            break;
        case dgstSHA512:
            signatureMethod = w3 + "2001/04/xmldsig-more#rsa-sha512";
            digestMethod = w3 + "2001/04/xmlenc#sha512";
            break;
        default:
            signatureMethod = w3 + "2000/09/xmldsig#rsa-sha1";
            digestMethod = w3 + "2000/09/xmldsig#sha1";
            break;
    }
    const std::string c14n = w3 + "TR/2001/REC-xml-c14n-20010315";
    auto method = [](const std::string& name, const std::string& algorithm) {
        return "<" + name + " Algorithm=\"" + algorithm + "\" />";
    };
    std::string result = "<Signature xmlns=\"" + w3 + "2000/09/xmldsig#\"" + signatureAttributes + ">";
    result += "<SignedInfo>";
    result += method("CanonicalizationMethod", c14n);
    result += method("SignatureMethod", signatureMethod);
    // In XML-DSig an empty URI refers to the whole document, and "#" plus an identifier to the
    // element that carries it.
    result += "<Reference URI=\"" + (uri.empty() ? std::string() : "#" + uri) + "\">";
    result += "<Transforms>";
    // Takes the Signature element out of the digested data, without which filling in the values
    // would change the digest. Transforms apply in the order written, so canonicalisation sees the
    // result.
    result += method("Transform", w3 + "2000/09/xmldsig#enveloped-signature");
    result += method("Transform", c14n);
    result += "</Transforms>";
    result += method("DigestMethod", digestMethod);
    result += "<DigestValue></DigestValue></Reference></SignedInfo><SignatureValue></SignatureValue>";
    result += "<KeyInfo>";
    if (withX509Data) result += "<X509Data><X509Certificate></X509Certificate></X509Data>";
    result += "</KeyInfo></Signature>";
    return result;
}

std::string ExtractSignatureURI(const std::string& xml, const std::string& element, const std::string& idAttribute) {
    const std::string attribute = idAttribute.empty() ? "Id" : idAttribute;
    std::size_t start = 0;
    if (!element.empty()) {
        start = xml.find("<" + element);
        if (start == std::string::npos) return {};
    }
    const std::size_t match = xml.find(attribute + "=", start);
    if (match == std::string::npos) return {};
    // The offset skips no quote: for "Id=" it lands on the "=", and for a longer name still inside
    // the name.
    const std::size_t open = xml.find('"', match + 2);
    if (open == std::string::npos) throw EVrelDFeException("Não encontrei inicio do URI: aspas inicial");
    const std::size_t close = xml.find('"', open + 1);
    if (close == std::string::npos) throw EVrelDFeException("Não encontrei inicio do URI: aspas final");
    // In Id="NFe35" the quotes stand at 3 and 9, counted from the "I", so 9 - 3 - 1 = 5 characters
    // are taken.
    return xml.substr(open + 1, close - open - 1);
}

std::string ExtractNodeWithNamespace(const std::string& xml, const std::string& element,
                                     const std::string& namespaceUri) {
    const std::string declaration = GetXmlDeclaration(xml);
    std::string result;
    // Matches only when xmlns directly follows the name and one blank; any other start tag takes
    // the rebuilding branch.
    const std::size_t start = xml.find("<" + element + " xmlns");
    if (start != std::string::npos) {
        const std::string endTag = "</" + element + ">";
        // (A search that does not stop at every "<" of a whole invoice.)
        const std::size_t end = XmlFindLiteral(xml, endTag, start);
        // Without an end tag the rest of the text is returned from the start tag on.
        result = end == std::string::npos ? xml.substr(start) : xml.substr(start, end + endTag.size() - start);
    } else {
        const std::string content = ExtractTagContent(xml, element, false, true, true);
        if (!content.empty())
            result = "<" + element + " xmlns=\"" + namespaceUri + "\">" + content + "</" + element + ">";
    }
    // The declaration alone is never returned, so callers can test for empty to learn that nothing
    // was extracted.
    return result.empty() ? std::string() : declaration + result;
}

// ---- Municipalities -------------------------------------------------------------------

void SetMunicipioLookupFactory(TMunicipioLookupFactory factory) {
    TSharedLookup& shared = SharedLookup();
    // Destroys the current lookup, so references obtained earlier from SharedIBGE must not be used
    // after this call.
    shared.lookup.reset();
    shared.factory = std::move(factory);
}

IMunicipioLookup& SharedIBGE(const std::string& cacheFolder) {
    TSharedLookup& shared = SharedLookup();
    if (!shared.lookup) {
        // Without an installed factory the lookup is the public localities
        // service with its cache file.
        shared.lookup = shared.factory ? shared.factory() : std::make_unique<TIBGEMunicipioLookup>();
        // The pointer stays null after this error, so the next call asks the factory again.
        if (!shared.lookup) throw EVrelDFeException("Consulta de municípios não disponível");
    }
    const std::string folder = Trim(cacheFolder).empty() ? ApplicationFolder() : cacheFolder;
    // Only the folder changes from call to call: a cache file named x.txt keeps that name in the
    // new folder.
    std::string name = ExtractFileName(shared.lookup->CacheArquivo());
    if (name.empty()) name = "VrelIBGE.txt";
    shared.lookup->SetCacheArquivo(WithTrailingBackslash(folder) + name);
    return *shared.lookup;
}

std::string LookupMunicipalityByCode(int code, std::string& uf, const std::string& cacheFolder, bool raiseErrors) {
    // Cleared before anything can return, so a state left over from an earlier call never survives
    // a miss.
    uf.clear();
    // Code 3550308 is tested by its first two digits, 35. A code that fails here costs no lookup
    // and raises nothing, whatever raiseErrors says.
    if (!IsValidUfCode(StrToIntDef(Copy(IntToStr(code), 1, 2), -1))) return {};
    try {
        // SharedIBGE is called inside the try, so a factory that gives no lookup is subject to
        // raiseErrors as well.
        const std::vector<TMunicipioEncontrado> found = SharedIBGE(cacheFolder).BuscarPorCodigo(code);
        if (found.empty()) return {};
        uf = found.front().UF;
        return found.front().Municipio;
    } catch (const Exception& e) {
        uf.clear();
        // The second argument selects the constructor that takes the message unchanged. Whatever
        // type was caught, callers see a plain EVrelDFeException.
        if (raiseErrors) throw EVrelDFeException(std::string(e.what()), 0);
        return {};
    }
}

int LookupMunicipalityCode(const std::string& name, const std::string& uf, const std::string& cacheFolder) {
    // A prefix can match several names, and then the order in which the lookup returns them
    // decides; passing uf narrows the choice.
    const std::vector<TMunicipioEncontrado> found = SharedIBGE(cacheFolder).BuscarPorNome(name, uf, false);
    return found.empty() ? 0 : found.front().CodMunicipio;
}

// ---- Other ----------------------------------------------------------------------------

std::string CalcCSRTHash(const std::string& csrt, const std::string& key) {
    // The order of the two parts matters to the hash. SHA-1 gives 20 bytes, which Base64 writes as
    // 28 characters.
    return Base64Encode(SHA1Digest(TextToAnsiBytes(csrt + key)));
}

TDateTime NowInConfiguredTimeZone(const IVrelDFeConfig& component) {
    // Read once, so that the offset and both conversions refer to the same instant.
    const TDateTime now = Now();
    const TTimeZoneConf& conf = component.TimeZoneConf();
    if (conf.ModoDeteccao() == tzSistema) return now;
    // Has to precede the offset lookup, which is given only the state and the time and no setting.
    SharedTimeZoneConf().Assign(conf);
    const std::string offset = TimeZoneOffsetForState(component.UF(), now);
    const int bias = UtcBiasFromSuffix(FormatIsoDateTime(now) + offset);
    // The local clock is taken to UTC with the machine's own offset; the state's offset is applied
    // only afterwards.
    const TDateTime utc = LocalToUtcWithZone(SystemTimeZoneOffset(), now);
    // The bias is in minutes and a day has 1440 of them: a bias of 180 subtracts 0.125 day, three
    // hours.
    return utc - static_cast<double>(bias) / (24.0 * 60.0);
}

}  // namespace vrel
