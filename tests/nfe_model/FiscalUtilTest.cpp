// Fiscal-document utilities: access keys and numeric codes, field checks,
// signature templates and XML searches, municipality lookups through the
// lookup interface, the CSRT hash and the configured zone's current time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "NFeWriterSupport.h"
#include "TestSupport.h"
#include "XmlLint.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_model/VrelDFeException.h"
#include "nfe_model/VrelDFeUtil.h"
#include "nfe_model/VrelDFeUtil_IBGE.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"

namespace vrel {
namespace {

// The 44 digits are state 35, year and month 2301, issuer 12345678000195, model 55, series 001,
// number 000000123, emission type 1, numeric code 10203040 and check digit 6. The offsets used in
// the tests below follow from these widths.
const std::string kKey = "35230112345678000195550010000001231102030406";

// Modulus-11 check digit with weights first..last repeating from the right
// (remainder 0 or 1 gives 0): an independent reference for the checks.
int Mod11(const std::string& digits, int first, int last) {
    // For the first 43 digits of kKey with weights 2 to 9 the sum is 500; 500 % 11 is 5, so the
    // digit is 11 - 5 = 6, the last one of kKey.
    int weight = first, sum = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        sum += (*it - '0') * weight;
        // After the last weight the count starts again at the first one; with a range as long as
        // the text, as for the RECOPI numbers, it never wraps.
        weight = weight == last ? first : weight + 1;
    }
    const int r = sum % 11;
    // For remainders 0 and 1 the subtraction would give 11 and 10, which do not fit in one digit.
    return r < 2 ? 0 : 11 - r;
}

// ---- Access key and numeric code ------------------------------------------------

TEST(FiscalUtilAccessKey, BuildsTheKeyFieldByField) {
    // The punctuation of the issuer's number is dropped, only year and month of the date reach the
    // key, and -1 as the last argument means that there is no extra digit.
    EXPECT_EQ(BuildAccessKey(35, "12.345.678/0001-95", 1, EncodeDate(2023, 1, 15), 123, 1, 10203040, 55, -1), kKey);
    // A CPF issuer is zero-filled to 14 digits.
    const std::string cpf = BuildAccessKey(35, "123.456.789-09", 1, EncodeDate(2023, 1, 15), 123, 1, 10203040, 55, -1);
    // The issuer starts at offset 6, after two digits for the state and four for year and month.
    EXPECT_EQ(cpf.substr(6, 14), "00012345678909");
    // An extra digit takes the first place of the numeric code, which then has 7.
    const std::string extra = BuildAccessKey(35, "12345678000195", 1, EncodeDate(2023, 1, 15), 123, 1, 1234567, 55, 5);
    // Offset 35 is the sum of the widths before the numeric code: 2 + 4 + 14 + 2 + 3 + 9 + 1. The
    // extra 5 is followed by the seven digits 1234567.
    EXPECT_EQ(extra.substr(35, 8), "51234567");
    int digit = -1;
    // The check digit is computed again from the first 43 digits, so the extra digit must have
    // been in place before the key was closed. The comparison below needs a digit, hence the
    // ASSERT.
    ASSERT_TRUE(CalcAccessKeyCheckDigit(extra.substr(0, 43), digit));
    EXPECT_EQ(extra.substr(43), std::to_string(digit));
    // A value wider than its field is written whole.
    EXPECT_EQ(BuildAccessKey(35, "12345678000195", 1234, EncodeDate(2023, 1, 15), 123, 1, 10203040, 55, -1).size(),
              45u);
}

// The code argument has three meanings: -2 writes eight zeros, 0 and -1 draw a random code, and a
// positive value is written as given.
TEST(FiscalUtilAccessKey, NumericCodeIsDrawnOrZero) {
    const std::string zero = BuildAccessKey(35, "12345678000195", 1, EncodeDate(2023, 1, 15), 123, 1, -2, 55, -1);
    EXPECT_EQ(zero.substr(35, 8), "00000000");
    EXPECT_TRUE(IsValidAccessKey(zero));
    // Both values ask for a drawn code. Its digits are unknown beforehand, so the test looks at
    // the rules the code must keep and not at a fixed key.
    for (int code : {0, -1}) {
        const std::string key = BuildAccessKey(35, "12345678000195", 1, EncodeDate(2023, 1, 15), 123, 1, code, 55, -1);
        // The length is asserted first because substr and stoi below would throw on a key that is
        // too short.
        ASSERT_EQ(key.size(), 44u);
        EXPECT_TRUE(IsValidAccessKey(key)) << key;
        // stoi reads in base 10, so leading zeros of the field do no harm: "00001234" gives 1234.
        const int drawn = std::stoi(key.substr(35, 8));
        EXPECT_TRUE(IsAcceptableRandomCode(drawn, 123, 8)) << drawn;
        // The numeric code must not repeat the document number, here 123.
        EXPECT_NE(drawn, 123);
    }
}

TEST(FiscalUtilAccessKey, GeneratedCodesAreAcceptableAndVary) {
    // Only the eight-digit codes are collected; the seven-digit ones are tested for range and
    // acceptance alone.
    std::set<int> seen;
    for (int i = 0; i < 200; ++i) {
        const int code7 = GenerateNumericCode(4567, 7);
        EXPECT_GT(code7, 0);
        // The bound is strict, so the code made of seven nines is refused as well; the eight-digit
        // codes below have the same rule.
        EXPECT_LT(code7, 9999999);
        EXPECT_TRUE(IsAcceptableRandomCode(code7, 4567, 7));
        const int code8 = GenerateNumericCode(4567, 8);
        EXPECT_LT(code8, 99999999);
        EXPECT_TRUE(IsAcceptableRandomCode(code8, 4567, 8));
        seen.insert(code8);
    }
    // Random codes may repeat by chance, so the test does not ask for 200 different ones. More
    // than 190 leaves room for nine repeats but still catches a generator that is stuck or has a
    // small range.
    EXPECT_GT(seen.size(), 190u);
}

TEST(FiscalUtilAccessKey, FormatsKeysAndNumbersForPrinting) {
    EXPECT_EQ(FormatAccessKey(kKey), "3523 0112 3456 7800 0195 5500 1000 0001 2311 0203 0406");
    // Groups of four are cut from the left and the length is not enforced: the 45th digit simply
    // forms a short last group.
    EXPECT_EQ(FormatAccessKey(kKey + "7"), "3523 0112 3456 7800 0195 5500 1000 0001 2311 0203 0406 7");
    EXPECT_EQ(FormatAccessKey(""), "");
    // Short numbers are filled with zeros on the left up to nine digits.
    EXPECT_EQ(FormatNineDigitNumber("123"), "000.000.123");
    EXPECT_EQ(FormatNineDigitNumber(" 123456789 "), "123.456.789");
    // Of a longer number the first nine digits are kept, so the final 0 is dropped here.
    EXPECT_EQ(FormatNineDigitNumber("1234567890"), "123.456.789");
}

// ---- Field checks ----------------------------------------------------------------

TEST(FiscalUtilChecks, ExportRegistrationFollowsTheReferenceYear) {
    // A fixed reference date keeps the accepted years the same whenever the test is run.
    const TDateTime in2024 = EncodeDate(2024, 6, 1);
    struct Case {
        const char* nRE;
        bool valid;
    };
    // The first two digits are the year. Against 2024 the years 23, 24 and 25 pass while 22 and 26
    // fail. Empty text and twelve zeros count as no registration and pass, but 240000000000 names
    // a year with a zero sequence and fails, as do eleven digits or a letter.
    for (const Case& c : std::vector<Case>{{"", true},
                                           {"000000000000", true},
                                           {"240000000001", true},
                                           {"230000000999", true},
                                           {"250000000010", true},
                                           {"260000000001", false},
                                           {"220000000001", false},
                                           {"240000000000", false},
                                           {"24000000001", false},
                                           {"24000000000A", false}})
        EXPECT_EQ(IsValidExportRegistration(c.nRE, in2024), c.valid) << c.nRE;
    // An old document keeps validating with its own date; today is the default.
    EXPECT_TRUE(IsValidExportRegistration("090000000001", EncodeDate(2009, 3, 1)));
    // With the clock set to 2024 the call without a date can be tested; on the real clock the two
    // results below would change with the years.
    TClockOverride clock(EncodeDate(2024, 6, 1));
    EXPECT_TRUE(IsValidExportRegistration("240000000001"));
    EXPECT_FALSE(IsValidExportRegistration("090000000001"));
}

TEST(FiscalUtilChecks, DrawbackNumberHasYearAndCheckDigit) {
    const TDateTime in2024 = EncodeDate(2024, 6, 1);
    // The body is the year 24 and six more digits. Its weighted sum is 127, and 127 % 11 is 6, so
    // the check digit is 5 and the valid number 241234565.
    const std::string body = "24123456";
    const std::string valid = body + std::to_string(Mod11(body, 2, 9));
    EXPECT_TRUE(IsValidDrawbackNumber(valid, in2024));
    EXPECT_TRUE(IsValidDrawbackNumber("20" + valid, in2024));  // 11 digits: the last 9 count
    // A dot after the year is ignored, so printed forms pass too.
    EXPECT_TRUE(IsValidDrawbackNumber(valid.substr(0, 2) + "." + valid.substr(2), in2024));
    // Adding 1 modulo 10 always gives a different single digit, here 6 instead of 5, and keeps the
    // length right so that only the check digit can fail.
    const std::string wrong = body + std::to_string((Mod11(body, 2, 9) + 1) % 10);
    EXPECT_FALSE(IsValidDrawbackNumber(wrong, in2024));
    EXPECT_FALSE(IsValidDrawbackNumber(valid, EncodeDate(2030, 1, 1)));  // year out of the window
    // Seven digits are too few to hold a body and its check digit.
    EXPECT_FALSE(IsValidDrawbackNumber("1234567", in2024));
}

TEST(FiscalUtilChecks, RecopiNumberNeedsBothCheckDigits) {
    // The weights run from 1 to 18 for the first check digit and to 19 for the second, which also
    // covers the first. The sums are 418 and 473, both multiples of 11, so both digits are 0 and
    // the number ends in 00.
    const std::string d18 = "201208311231587650";
    const std::string d19 = d18 + std::to_string(Mod11(d18, 1, 18));
    const std::string valid = d19 + std::to_string(Mod11(d19, 1, 19));
    EXPECT_TRUE(IsValidRecopiNumber(valid));
    // A dash between the digits is ignored.
    EXPECT_TRUE(IsValidRecopiNumber(valid.substr(0, 10) + "-" + valid.substr(10)));
    const std::string wrong20 = d19 + std::to_string((Mod11(d19, 1, 19) + 1) % 10);
    EXPECT_FALSE(IsValidRecopiNumber(wrong20));
    // Only the 19th digit changes, from 0 to 1. The second sum becomes 474 with remainder 1, which
    // still gives 0, so the last digit remains right and the failure can come only from the first
    // check digit.
    const std::string wrong19 = d18 + std::to_string((Mod11(d18, 1, 18) + 1) % 10) + valid.substr(19);
    EXPECT_FALSE(IsValidRecopiNumber(wrong19));
    // Without its first digit the number has 19 digits, one too few.
    EXPECT_FALSE(IsValidRecopiNumber(valid.substr(1)));
}

TEST(FiscalUtilChecks, NVEIsTwoLettersAndFourDigits) {
    // Upper and lower case letters are both accepted, also mixed.
    for (const char* ok : {"AB1234", "ab1234", "Zz0000"}) EXPECT_TRUE(IsValidNVE(ok)) << ok;
    // The bad texts have a digit in either letter place, one digit too few or too many, an
    // accented letter outside A to Z, or nothing at all.
    for (const char* bad : {"A12345", "AB123", "AB12345", "1B1234", "ÁB1234", ""}) EXPECT_FALSE(IsValidNVE(bad)) << bad;
}

// ---- XML texts ---------------------------------------------------------------------

TEST(FiscalUtilXml, DetectsSignedDocuments) {
    EXPECT_TRUE(IsXmlSigned("<NFe><infNFe/><Signature xmlns=\"x\"/></NFe>"));
    // The search looks for the start of a tag name in any case, so SIGNATUREVALUE alone is enough.
    EXPECT_TRUE(IsXmlSigned("<a><SIGNATUREVALUE/></a>"));
    EXPECT_FALSE(IsXmlSigned("<NFe><infNFe/></NFe>"));
    // Wherever the signature stands, also before a short last tag.
    EXPECT_TRUE(IsXmlSigned("<Signature/><a/><b/>"));
    EXPECT_TRUE(IsXmlSigned("<Signature/><x"));
    // A match may end exactly at the end of the text; one character less, as in the next line, is
    // no match, and neither may read past the end.
    EXPECT_TRUE(IsXmlSigned("<signature"));
    EXPECT_FALSE(IsXmlSigned("<signatur"));
    EXPECT_FALSE(IsXmlSigned("<"));
    EXPECT_FALSE(IsXmlSigned(""));
}

TEST(FiscalUtilXml, SignatureTemplateIsTheEmptyGroup) {
    const std::string expected =
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
        "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" />"
        "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\" />"
        "<Reference URI=\"#NFe" + kKey + "\"><Transforms>"
        "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\" />"
        "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" />"
        "</Transforms><DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\" />"
        "<DigestValue></DigestValue></Reference></SignedInfo><SignatureValue></SignatureValue>"
        "<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo></Signature>";
    EXPECT_EQ(BuildSignatureTemplate("NFe" + kKey, true), expected);
    // An MD5 request gives the same text as the default, with the SHA-1 algorithm names.
    EXPECT_EQ(BuildSignatureTemplate("NFe" + kKey, true, "", dgstMD5), expected);

    // An empty identifier gives an empty URI without the # sign, and false leaves KeyInfo empty.
    // The extra attributes are put in as they stand, so the caller supplies the leading space.
    const std::string sha256 = BuildSignatureTemplate("", false, " Id=\"sig\"", dgstSHA256);
    EXPECT_NE(sha256.find("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"sig\">"), std::string::npos);
    EXPECT_NE(sha256.find("Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\""), std::string::npos);
    // The digest name comes from the xmlenc namespace while the signature name above comes from
    // xmldsig-more, so one cannot be derived from the other by changing its ending.
    EXPECT_NE(sha256.find("Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\""), std::string::npos);
    EXPECT_NE(sha256.find("<Reference URI=\"\">"), std::string::npos);
    EXPECT_NE(sha256.find("<KeyInfo></KeyInfo>"), std::string::npos);
    const std::string sha512 = BuildSignatureTemplate("x", true, "", dgstSHA512);
    EXPECT_NE(sha512.find("#rsa-sha512\""), std::string::npos);
    EXPECT_NE(sha512.find("xmlenc#sha512\""), std::string::npos);
}

TEST(FiscalUtilXml, SignatureTemplateIsWellFormed) {
    VREL_REQUIRE_PROGRAM("xmllint");
    // MD5 is left out because the test above shows that it yields the SHA-1 text.
    for (TSSLDgst digest : {dgstSHA1, dgstSHA256, dgstSHA512})
        EXPECT_EQ(test::XmlLintErrors(BuildSignatureTemplate("NFe" + kKey, true, "", digest)), "");
}

TEST(FiscalUtilXml, ExtractsTheReferenceIdentifier) {
    const std::string xml = "<NFe><infNFe versao=\"4.00\" Id=\"NFe" + kKey + "\"><ide/></infNFe></NFe>";
    // The identifier comes back without the # that the template puts before it, so it can be
    // passed on to BuildSignatureTemplate.
    EXPECT_EQ(ExtractSignatureURI(xml, "infNFe"), "NFe" + kKey);
    EXPECT_EQ(ExtractSignatureURI(xml), "NFe" + kKey);
    // The attribute name can be chosen, for documents that write ID and not Id.
    EXPECT_EQ(ExtractSignatureURI("<evento><infEvento ID=\"ID1\"/></evento>", "infEvento", "ID"), "ID1");
    // A missing element, or one without the attribute, gives an empty text; an exception is kept
    // for an attribute whose quotes are broken.
    EXPECT_EQ(ExtractSignatureURI(xml, "infEvento"), "");
    EXPECT_EQ(ExtractSignatureURI("<infNFe versao=\"4.00\"/>", "infNFe"), "");

    try {
        // The value is opened but never closed, which is reported as the missing final quote.
        ExtractSignatureURI("<infNFe Id=\"NFe123/>", "infNFe");
        FAIL() << "no exception";
    } catch (const EVrelDFeException& e) {
        EXPECT_EQ(std::string(e.what()), "Não encontrei inicio do URI: aspas final");
    }
    // Here the opening quote is missing too, and the result is again an exception, not a guessed
    // value.
    EXPECT_THROW(ExtractSignatureURI("<infNFe Id=NFe123/>", "infNFe"), EVrelDFeException);
}

TEST(FiscalUtilXml, ExtractsAnElementWithItsNamespace) {
    const std::string ns = "http://www.portalfiscal.inf.br/nfe";
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // Declared in place: taken as it stands.
    EXPECT_EQ(ExtractNodeWithNamespace(decl + "<a><NFe xmlns=\"" + ns + "\"><x/></NFe></a>", "NFe", ns),
              decl + "<NFe xmlns=\"" + ns + "\"><x/></NFe>");
    // Without a declaration (or with a prefix): rebuilt around its content.
    EXPECT_EQ(ExtractNodeWithNamespace(decl + "<a><NFe versao=\"1\"><x/></NFe></a>", "NFe", ns),
              decl + "<NFe xmlns=\"" + ns + "\"><x/></NFe>");
    // The prefix is dropped from both tags, and no XML declaration is added because the input has
    // none.
    EXPECT_EQ(ExtractNodeWithNamespace("<a><p:NFe><x/></p:NFe></a>", "NFe", ns), "<NFe xmlns=\"" + ns + "\"><x/></NFe>");
    // When the element is not found the result is fully empty, without even the declaration, so
    // callers can test for an empty text.
    EXPECT_EQ(ExtractNodeWithNamespace(decl + "<a/>", "NFe", ns), "");
    // Declared in place: up to the first closing tag after it (a long body
    // of many tags between), or to the end without one.
    std::string body;
    for (int k = 0; k < 200; ++k) body += "<det><x>" + std::to_string(k) + "</x></det>";
    const std::string nfe = "<NFe xmlns=\"" + ns + "\">" + body + "</NFe>";
    // A second element of the same name follows, and the result must stop at the first closing tag
    // and not run on to the last one.
    EXPECT_EQ(ExtractNodeWithNamespace(nfe + "<NFe xmlns=\"" + ns + "\"></NFe>", "NFe", ns), nfe);
    // The 6 is the length of </NFe>, so this text has lost its closing tag and is taken up to its
    // end.
    EXPECT_EQ(ExtractNodeWithNamespace("<a>" + nfe.substr(0, nfe.size() - 6), "NFe", ns), nfe.substr(0, nfe.size() - 6));
}

// ---- Municipalities ---------------------------------------------------------------

// The lookup interface over a fixed table; it counts the searches and can
// fail like the real service does.
class TTableLookup : public IMunicipioLookup {
public:
    // The lookup objects are created by the factory and owned elsewhere, so the tests steer and
    // observe them through static members. These outlive a test, which is why SetUp resets the
    // counter and the failure.
    static inline int searches = 0;
    static inline std::optional<std::string> failure;
    static inline std::string lastCache;

    std::string CacheArquivo() override { return cache_; }
    void SetCacheArquivo(const std::string& value) override { cache_ = lastCache = value; }
    std::vector<TMunicipioEncontrado> BuscarPorCodigo(int code) override {
        // The count rises before a failure is thrown, so a failed search is counted as well.
        ++searches;
        // This is a plain Exception on purpose: the tests below can then tell whether the caller
        // turned it into EVrelDFeException.
        if (failure) throw Exception(*failure);
        std::vector<TMunicipioEncontrado> found;
        for (const auto& m : Table())
            if (m.CodMunicipio == code) found.push_back(m);
        return found;
    }
    // The name matches by its beginning and an empty state matches all of them, so "Rio" with RJ
    // or with no state finds Rio de Janeiro. The last argument is ignored.
    std::vector<TMunicipioEncontrado> BuscarPorNome(const std::string& name, const std::string& uf, bool) override {
        ++searches;
        if (failure) throw Exception(*failure);
        std::vector<TMunicipioEncontrado> found;
        for (const auto& m : Table())
            if (m.Municipio.rfind(name, 0) == 0 && (uf.empty() || m.UF == uf)) found.push_back(m);
        return found;
    }

private:
    static const std::vector<TMunicipioEncontrado>& Table() {
        // The first two digits of a code are its state: 35 is SP, 33 is RJ and 26 is PE. The tests
        // with unknown codes rely on this.
        static const std::vector<TMunicipioEncontrado> table = {
            {3550308, "São Paulo", "SP"}, {3304557, "Rio de Janeiro", "RJ"}, {2611606, "Recife", "PE"}};
        return table;
    }
    std::string cache_;
};

// Puts the table in place of the real service for each test, so that no search leaves the process.
class FiscalUtilMunicipios : public ::testing::Test {
protected:
    void SetUp() override {
        TTableLookup::searches = 0;
        TTableLookup::failure.reset();
        SetMunicipioLookupFactory([] { return std::make_unique<TTableLookup>(); });
    }
    // The factory is global; passing nullptr brings back the default lookup, so later tests do not
    // get the table.
    void TearDown() override { SetMunicipioLookupFactory(nullptr); }
};

TEST_F(FiscalUtilMunicipios, SharedLookupPointsItsCacheIntoTheFolder) {
    IMunicipioLookup& first = SharedIBGE("/tmp/cache");
    // A lookup that has no cache name yet gets the default file name in the folder given.
    EXPECT_EQ(first.CacheArquivo(), "/tmp/cache/VrelIBGE.txt");
    first.SetCacheArquivo("/old/place/Municipios.txt");
    // A later call changes the folder of the same object but keeps its file name, and the slash at
    // the end of the folder is not doubled.
    IMunicipioLookup& second = SharedIBGE("/srv/data/");
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.CacheArquivo(), "/srv/data/Municipios.txt");
    // An empty folder stands for the application's folder, whose text already ends with a
    // separator.
    EXPECT_EQ(SharedIBGE("").CacheArquivo(), ApplicationFolder() + "Municipios.txt");
}

TEST_F(FiscalUtilMunicipios, LooksUpByCodeAndByName) {
    // The state starts with a wrong value, so the checks prove that the call writes it both when
    // it finds something and when it does not.
    std::string uf = "XX";
    EXPECT_EQ(LookupMunicipalityByCode(2611606, uf, "/tmp"), "Recife");
    EXPECT_EQ(uf, "PE");
    // State 26 exists, so this code is really searched for; finding nothing empties both the name
    // and the state.
    EXPECT_EQ(LookupMunicipalityByCode(2611699, uf, "/tmp"), "");
    EXPECT_EQ(uf, "");
    // A code whose first two digits are no state is not looked up.
    const int before = TTableLookup::searches;
    uf = "XX";
    EXPECT_EQ(LookupMunicipalityByCode(9911606, uf, "/tmp"), "");
    EXPECT_EQ(uf, "");
    // An unchanged count proves that the code was refused before the lookup was asked.
    EXPECT_EQ(TTableLookup::searches, before);

    EXPECT_EQ(LookupMunicipalityCode("Rio", "RJ", "/tmp"), 3304557);
    // The name exists but in another state, and 0 stands for not found.
    EXPECT_EQ(LookupMunicipalityCode("Rio", "SP", "/tmp"), 0);
}

TEST_F(FiscalUtilMunicipios, LookupErrorsAreRaisedOnlyWhenAsked) {
    TTableLookup::failure = "Erro na consulta";
    std::string uf = "XX";
    try {
        // With true the lookup's error is raised again as EVrelDFeException with its message
        // unchanged.
        LookupMunicipalityByCode(3550308, uf, "/tmp", true);
        FAIL() << "no exception";
    } catch (const EVrelDFeException& e) {
        EXPECT_EQ(std::string(e.what()), "Erro na consulta");
    }
    // With false the same error is swallowed and looks like a code that was not found: empty name
    // and empty state.
    EXPECT_EQ(LookupMunicipalityByCode(3550308, uf, "/tmp", false), "");
    EXPECT_EQ(uf, "");
    // The search by name has no such switch, so its errors always reach the caller.
    EXPECT_THROW(LookupMunicipalityCode("Recife", "PE", "/tmp"), Exception);
}

TEST(FiscalUtilMunicipiosDefault, WithoutAFactoryTheLookupIsTheLocalitiesService) {
    // No search here: the public service is not reachable from the tests.
    SetMunicipioLookupFactory(nullptr);
    IMunicipioLookup& lookup = SharedIBGE("/tmp/vrel-ibge");
    // The cast looks at the concrete class, since the interface alone would not tell the service
    // from another lookup.
    EXPECT_NE(dynamic_cast<TIBGEMunicipioLookup*>(&lookup), nullptr);
    EXPECT_EQ(lookup.CacheArquivo(), "/tmp/vrel-ibge/VrelIBGE.txt");

    // A factory may return null. That the next call raises also shows that installing a factory
    // discards the shared object created above.
    SetMunicipioLookupFactory([] { return std::unique_ptr<IMunicipioLookup>(); });
    EXPECT_THROW(SharedIBGE("/tmp"), EVrelDFeException);
    std::string uf;
    // The missing lookup is treated like a failed search, so false hides this error too.
    EXPECT_EQ(LookupMunicipalityByCode(3550308, uf, "/tmp", false), "");
    // This test has no fixture to clean up after it, so it removes the null factory itself;
    // otherwise the next lookup in the run would raise.
    SetMunicipioLookupFactory(nullptr);
}

// ---- Other ---------------------------------------------------------------------------

TEST(FiscalUtilOther, CSRTHashIsBase64OfSha1) {
    // Reference values from Python's hashlib and base64.
    EXPECT_EQ(CalcCSRTHash("G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO", kKey), "vY/3w0YDMzOm0WumV3c3gRGWFhA=");
    // Empty input is not an error: SHA-1 of no bytes is still 20 bytes, which Base64 writes as 28
    // characters.
    EXPECT_EQ(CalcCSRTHash("", ""), "2jmj7l5rSw0yVb/vlWAYkK/YBwk=");
    // The hash is taken over bytes, so the encoding of accented letters affects the result.
    EXPECT_EQ(CalcCSRTHash("ção", kKey), "LkNu0Oov3Tlx1y9KZAxlhetb2CY=");
}

// A fiscal component's configuration.
class TConfig : public IVrelDFeConfig {
public:
    // Handed out by reference, so changes that a test makes after creating the object are seen by
    // the next call.
    TTimeZoneConf zone;
    std::string uf = "SP";
    const TTimeZoneConf& TimeZoneConf() const override { return zone; }
    std::string UF() const override { return uf; }
};

// TZ for the scope (the computer's zone).
class TScopedTZ {
public:
    explicit TScopedTZ(const char* zone) {
        // The old value is copied before setenv, which may invalidate the pointer from getenv. If
        // there was none, old_ stays empty and the destructor removes the variable, since an empty
        // TZ is not the same as an unset one. tzset makes the C library read the new zone.
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TScopedTZ() {
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(FiscalUtilOther, NowInTheConfiguredZone) {
    // The function under test writes the shared zone settings, as the last two checks show.
    // Declared first, the guard is destroyed last, after the clock and TZ are back.
    test::TTimeZoneGuard restore("", tzSistema);
    TScopedTZ tokyo("Asia/Tokyo");  // +09:00 all year
    const TDateTime local = EncodeDateTime(2024, 1, 10, 12, 0, 0, 0);
    TClockOverride clock(local);

    TConfig config;
    // The untouched configuration follows the computer's zone, so the local time comes back
    // without any shift.
    EXPECT_DOUBLE_EQ(NowInConfiguredTimeZone(config), local);

    config.zone.SetModoDeteccao(tzManual);
    config.zone.SetTimeZoneStr("-03:00");
    const TDateTime result = NowInConfiguredTimeZone(config);
    // Noon at +09:00 is 03:00 UTC, which is midnight of the same day at -03:00. The value counts
    // in days, so the tolerance of 1e-6 is less than a tenth of a second.
    EXPECT_NEAR(result, EncodeDateTime(2024, 1, 10, 0, 0, 0, 0), 1e-6) << FormatIsoDateTime(result);
    // The call also copies the configuration's zone into the shared settings, a side effect that
    // other code sees.
    EXPECT_EQ(SharedTimeZoneConf().ModoDeteccao(), tzManual);
    EXPECT_EQ(SharedTimeZoneConf().TimeZoneStr(), "-03:00");
}

}  // namespace
}  // namespace vrel
