// Document-level routines shared by the NF-e writer, the signing back-ends,
// the invoice collection and the printed layouts: the access key and its
// random numeric code, checks of a few special layout fields, the XML-DSig
// signature template, small searches in XML texts, municipality lookups that
// normalise addresses, the technical contact's CSRT hash and the current
// time of a fiscal component's configured zone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nfe_model/VrelDFeConfig.h"
#include "platform/DateTime.h"

namespace vrel {

// ---- Access key and numeric code ----------------------------------------------

// The 44-digit access key: state (2), YYMM of the emission date (4), issuer
// CNPJ/CPF digits zero-filled to 14, model (2), series (3), number (9),
// emission type (1), then with extraDigit -1 the numeric code (8), otherwise
// extraDigit (1) and the numeric code (7), and the modulus-11 check digit.
// numericCode 0 or -1 draws a code (GenerateNumericCode(number, 8)); -2 or
// less gives the code 0. Ranges are not checked: a value wider than its
// field is written in full.
std::string BuildAccessKey(int ufCode, const std::string& issuerDocument, int series, TDateTime emissionDate,
                           int number, int emissionType, int numericCode, int model, int extraDigit);
// A random code below `digits` nines (7 or 8) that IsAcceptableRandomCode
// accepts for the document number (never 0).
int GenerateNumericCode(int documentNumber, int digits);
// The key's digits in groups of four separated by one blank.
std::string FormatAccessKey(std::string_view key);
// The number trimmed, zero-filled (or cut) to 9 characters, as "ddd.ddd.ddd".
std::string FormatNineDigitNumber(std::string_view number);

// ---- Field checks ---------------------------------------------------------------
// The year rules compare with the year of referenceDate; 0 (the default)
// stands for today. Writers pass the document's emission date, so an old
// document keeps validating.

// Export registration (nRE): empty, "000000000000", or 12 digits whose first
// two lie within the reference year's last two digits -1..+1 and whose
// digits 10-12 are not 000.
bool IsValidExportRegistration(std::string_view nRE, TDateTime referenceDate = 0);
// Drawback act (nDraw): 9 digits (an 11-digit value counts by its last 9),
// year within -2..+2, modulus-11 check digit in position 9.
bool IsValidDrawbackNumber(std::string_view nDraw, TDateTime referenceDate = 0);
// RECOPI number: 20 digits with two modulus-11 check digits.
bool IsValidRecopiNumber(std::string_view nRECOPI);
// NVE code: two ASCII letters and four digits.
bool IsValidNVE(std::string_view nve);

// ---- XML texts ------------------------------------------------------------------

// The lower-cased text contains "<signature".
bool IsXmlSigned(std::string_view xml);
// The empty Signature element a signing back-end fills, in one line; the
// Reference URI is "#" + uri (empty for an empty uri); signatureAttributes
// follows the namespace attribute as given (leading blank included).
std::string BuildSignatureTemplate(const std::string& uri, bool withX509Data,
                                   const std::string& signatureAttributes = "", TSSLDgst digest = dgstSHA1);
// The value of idAttribute ("Id" when empty) of the element to be signed;
// empty when the element or the attribute is absent. An attribute value
// without its opening or closing double quote raises EVrelDFeException.
std::string ExtractSignatureURI(const std::string& xml, const std::string& element = "",
                                const std::string& idAttribute = "");
// The element with a namespace declaration, preceded by the text's XML
// declaration; an element without one is rebuilt with namespaceUri; empty
// when the element is absent.
std::string ExtractNodeWithNamespace(const std::string& xml, const std::string& element,
                                     const std::string& namespaceUri);

// ---- Municipalities ---------------------------------------------------------------

// One municipality found by a lookup.
struct TMunicipioEncontrado {
    int CodMunicipio = 0;
    std::string Municipio;
    std::string UF;
};

// The municipality lookup the utilities search through: the public
// localities service with its local cache file, implemented by the HTTP
// layer. Errors of the lookup are raised as exceptions.
class IMunicipioLookup {
public:
    virtual ~IMunicipioLookup() = default;

    // Path of the cache file.
    virtual std::string CacheArquivo() = 0;
    virtual void SetCacheArquivo(const std::string& value) = 0;
    // The municipalities with that IBGE code (none or one).
    virtual std::vector<TMunicipioEncontrado> BuscarPorCodigo(int codMunicipio) = 0;
    // The municipalities whose name matches, within the state when uf is not
    // empty; exact asks for the whole name, otherwise a prefix matches.
    virtual std::vector<TMunicipioEncontrado> BuscarPorNome(const std::string& nome, const std::string& uf,
                                                             bool exact) = 0;
};

using TMunicipioLookupFactory = std::function<std::unique_ptr<IMunicipioLookup>()>;

// Installs what SharedIBGE creates the shared lookup with; without one (or
// after installing an empty factory) it is TIBGEMunicipioLookup, the public
// localities service with its cache file. Replacing the factory drops a
// shared object created by the previous one.
void SetMunicipioLookupFactory(TMunicipioLookupFactory factory);
// The process-wide lookup, created on first use by the factory (raises
// EVrelDFeException when the factory gives none). Every call points its cache
// file into cacheFolder (the program's folder when empty), keeping the
// file's name ("VrelIBGE.txt" when it has none); the last caller wins.
IMunicipioLookup& SharedIBGE(const std::string& cacheFolder);
// The name of the municipality with that code and its state in uf; both
// empty when the code's first two digits are no state code or nothing is
// found. Lookup errors (the platform's Exception) become EVrelDFeException
// with raiseErrors, and are swallowed otherwise.
std::string LookupMunicipalityByCode(int code, std::string& uf, const std::string& cacheFolder = "",
                                     bool raiseErrors = true);
// The code of the first municipality whose name begins with name within the
// state; 0 when none. Lookup errors pass through.
int LookupMunicipalityCode(const std::string& name, const std::string& uf, const std::string& cacheFolder = "");

// ---- Other -------------------------------------------------------------------------

// Base64 of the SHA-1 of csrt followed by key (hashCSRT, 28 characters).
std::string CalcCSRTHash(const std::string& csrt, const std::string& key);
// The current date-time in the zone configured for the component: the local
// time for tzSistema; otherwise the offset of the component's state by its
// setting (which is copied into SharedTimeZoneConf, and stays there).
TDateTime NowInConfiguredTimeZone(const IVrelDFeConfig& component);

}  // namespace vrel
