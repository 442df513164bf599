// Event types: their codes and names, and the registry of per-family converters.
#include "foundation/EventCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vrel {
namespace {

// Checks the event conversions from two sides: loops go through the enumeration by ordinal and
// compare codes and names with literals, and the dispatch tests register small converters and look
// codes up through them. EventAt turns a loop position into a value, so the loops rely on the
// values running from 0 without gaps up to kTpEventoCount. The literals are written out here, so a
// change to the enumeration or its texts must be repeated in these tables. Registrations stay in a
// shared list that no test empties, so a new dispatch test needs an unused family name.
TvogTpEvento EventAt(std::size_t ordinal) { return static_cast<TvogTpEvento>(ordinal); }

// A sample of rows picked for their differences: two values with the code 110112, values without a
// name, and names that differ from their identifier, such as CancelamentoPorSubstituicao for
// teCancSubst.
TEST(EventRegistryCodes, CodesAndNamesOfTheLayout) {
    const struct {
        TvogTpEvento value;
        const char* code;
        const char* name;
    } cases[] = {
        {teNaoMapeado, "-99999", "NaoMapeado"},
        {teCCe, "110110", "CCe"},
        {teCancelamento, "110111", "Cancelamento"},
        {teManifDestOperNaoRealizada, "210240", "ManifDestOperNaoRealizada"},
        {teEncerramento, "110112", "Encerramento"},
        {teEPECNFe, "110140", "EPECNFe"},
        {teRegistroPassagemBRId, "510620", "RegistroPassagemBRId"},
        {teEventoFiscoCPP2, "411503", "EventoFiscoCPP2"},
        {teCTeAutorizado, "000000", "CTeAutorizado"},
        {teRegPasNfeProMDFeCte, "610514", "RegPasNfeProMDFeCte"},
        {teAverbacaoExportacao, "790700", "AverbacaoExportacao"},
        {teautorizadoRedespIntermed, "440140", "AutorizadoRedespIntermed"},
        {teautorizadoServMultimodal, "440160", "AutorizadoServMultimodal"},
        {teCancSubst, "110112", "CancelamentoPorSubstituicao"},
        {teComprEntrega, "110180", ""},
        {teCancComprEntrega, "110181", ""},
        {tePagamentoOperacao, "110116", ""},
        {teExcessoBagagem, "110117", "ExcessoBagagem"},
        {teEncerramentoFisco, "310112", "EncerramentoFisco"},
        {teAtorInteressadoNFe, "110150", "AtorInteressadoNFe"},
        {teAlteracaoPagtoServMDFe, "110118", ""},
        {teCancPrestDesacordo, "610111", "CancPrestDesacordo"},
        {teCancInsucessoEntregaCTe, "110191", "CancInsucessoEntregaCTe"},
    };
    for (const auto& c : cases) {
        // The ordinal goes into the failure text because the code alone can be ambiguous: 110112
        // belongs to two rows.
        EXPECT_EQ(TpEventoToCode(c.value), c.code) << static_cast<int>(c.value);
        EXPECT_EQ(TpEventoToName(c.value), c.name) << static_cast<int>(c.value);
    }
}

// The event codes of all 74 values in declaration order, as the national
// layouts list them: a transposed or mistyped code fails here even when it is
// not one of the shared ones.
TEST(EventRegistryCodes, EveryCodeInDeclarationOrder) {
    // The position is the ordinal, so a value inserted in the middle of the enumeration shifts
    // what follows. The code 110112 stands at 7 for teEncerramento and again at 53 for
    // teCancSubst.
    const char* const expected[] = {
        "-99999", "110110", "110111", "210200", "210210", "210220", "210240", "110112", "110113", "110114",
        "110160", "310620", "510620", "110140", "610600", "610501", "610550", "610601", "610611", "990900",
        "111500", "111501", "111502", "111503", "411500", "411501", "411502", "411503", "610500", "990910",
        "000000", "610610", "610110", "110170", "310610", "110115", "310611", "610614", "610510", "610514",
        "610554", "610615", "790700", "240130", "240131", "240140", "240150", "240160", "240170", "440130",
        "440140", "440150", "440160", "110112", "110116", "110180", "110181", "110115", "240140", "240150",
        "240170", "110116", "110117", "310112", "110130", "110131", "110150", "610130", "610131", "110117",
        "110118", "610111", "110190", "110191",
    };
    // An assertion rather than an expectation: with more values than entries the loop below would
    // read past the end of the table.
    ASSERT_EQ(std::size(expected), kTpEventoCount);
    for (std::size_t i = 0; i < kTpEventoCount; ++i) EXPECT_EQ(TpEventoToCode(EventAt(i)), expected[i]) << i;
}

TEST(EventRegistryCodes, EveryValueHasASixDigitCode) {
    ASSERT_EQ(kTpEventoCount, 74u);
    // Starts at 1 because ordinal 0 is teNaoMapeado. Its code -99999 also has six characters, but
    // the minus sign would fail the digit check.
    for (std::size_t i = 1; i < kTpEventoCount; ++i) {
        const std::string code = TpEventoToCode(EventAt(i));
        EXPECT_EQ(code.size(), 6u) << i;
        // The parameter is unsigned char because std::isdigit is undefined for negative values
        // other than EOF, which a plain char can hold.
        EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isdigit(c); })) << i;
    }
}

TEST(EventRegistryCodes, ExactlySevenCodesAreShared) {
    std::map<std::string, std::vector<TvogTpEvento>> byCode;
    // Ordinals are added in ascending order, so the values under a code stand in declaration
    // order. The pairs in the table below must follow it, since comparing vectors depends on
    // order.
    for (std::size_t i = 0; i < kTpEventoCount; ++i) byCode[TpEventoToCode(EventAt(i))].push_back(EventAt(i));

    const std::map<std::string, std::vector<TvogTpEvento>> shared = {
        {"110112", {teEncerramento, teCancSubst}},
        {"110115", {teNaoEmbarque, teInclusaoDFe}},
        {"110116", {teAlteracaoPoltrona, tePagamentoOperacao}},
        {"110117", {teExcessoBagagem, teConfirmaServMDFe}},
        {"240140", {teCTeSubstituicao, teAutorizadoSubstituicao}},
        {"240150", {teCTeAnulacao, teAutorizadoAjuste}},
        {"240170", {teLiberacaoPrazoCanc, teLiberacaoPrazoCancelado}},
    };
    // Visits the codes found, not the codes expected, so an entry of the shared table that no
    // value uses would go unnoticed here. The count after the loop covers that case.
    for (const auto& [code, values] : byCode) {
        const auto it = shared.find(code);
        if (it == shared.end())
            EXPECT_EQ(values.size(), 1u) << code;
        else
            EXPECT_EQ(values, it->second) << code;
    }
    // A shared pair takes up one key instead of two: 74 values less 7 pairs leaves 67 distinct
    // codes, counting -99999.
    EXPECT_EQ(byCode.size(), kTpEventoCount - shared.size());
}

TEST(EventRegistryCodes, NineValuesHaveNoName) {
    std::set<int> unnamed;
    std::set<std::string> names;
    for (std::size_t i = 0; i < kTpEventoCount; ++i) {
        const std::string name = TpEventoToName(EventAt(i));
        // Empty names are collected apart because several values have one. Any other name must be
        // new to the set; insert returns false in second when an earlier value already used it.
        if (name.empty())
            unnamed.insert(static_cast<int>(i));
        else
            EXPECT_TRUE(names.insert(name).second) << "duplicate name " << name;
    }
    const std::set<int> expected = {teComprEntrega,           teCancComprEntrega, teInclusaoDFe,
                                    teAutorizadoSubstituicao, teAutorizadoAjuste, teLiberacaoPrazoCancelado,
                                    tePagamentoOperacao,      teConfirmaServMDFe, teAlteracaoPagtoServMDFe};
    EXPECT_EQ(unnamed, expected);
}

TEST(EventRegistryCodes, OrdinalBeyondTheValuesHasNoCodeOrName) {
    // kTpEventoCount is 74 and the last ordinal 73, so this is the first position outside the
    // values. The answer must be an empty text.
    EXPECT_EQ(TpEventoToCode(EventAt(kTpEventoCount)), "");
    EXPECT_EQ(TpEventoToName(static_cast<TvogTpEvento>(255)), "");
}

// ---- Registry --------------------------------------------------------------
// The registry is process-wide; each test uses family names of its own.

TvogTpEvento FirstFamilyConverter(bool& ok, std::string_view s) {
    // Accepts the same single code as SecondFamilyConverter but gives another value for it, so the
    // result of a lookup shows which converter ran.
    ok = s == "110112";
    return ok ? teEncerramento : teNaoMapeado;
}

TvogTpEvento SecondFamilyConverter(bool& ok, std::string_view s) {
    ok = s == "110112";
    return ok ? teCancSubst : teNaoMapeado;
}

// The comparison is case sensitive. Callers pass the name in upper case, so a count of 1 also
// shows that registration stores it that way.
std::size_t CountRegistered(std::string_view name) {
    const auto& list = TpEventoConverterList();
    return static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [&](const TStrToTpEventoDFe& e) { return e.NomeDFe == name; }));
}

TEST(EventRegistryDispatch, ConvertsThroughTheFamilyConverterInAnyCase) {
    RegisterTpEventoConverter(FirstFamilyConverter, "TestMDFe");
    RegisterTpEventoConverter(SecondFamilyConverter, "TestNFe");
    EXPECT_EQ(CountRegistered("TESTMDFE"), 1u);

    // Starts false, so the first lookup has to set it; the unknown code at the end has to set it
    // back.
    bool ok = false;
    EXPECT_EQ(CodeToTpEventoForDFe(ok, "110112", "testmdfe"), teEncerramento);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CodeToTpEventoForDFe(ok, "110112", "TESTNFE"), teCancSubst);
    EXPECT_TRUE(ok);

    // The family's own converter decides about codes it does not know.
    EXPECT_EQ(CodeToTpEventoForDFe(ok, "110110", "TestMDFe"), teNaoMapeado);
    EXPECT_FALSE(ok);
}

TEST(EventRegistryDispatch, UnregisteredFamilyGivesNaoMapeado) {
    // Starts true so that the failing lookup must write the flag itself; it is set to true again
    // before the second lookup for the same reason.
    bool ok = true;
    EXPECT_EQ(CodeToTpEventoForDFe(ok, "110110", "NoSuchFamily"), teNaoMapeado);
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(CodeToTpEventoForDFe(ok, "110110", ""), teNaoMapeado);
    EXPECT_FALSE(ok);
}

TEST(EventRegistryDispatch, FirstRegistrationForANameStays) {
    RegisterTpEventoConverter(FirstFamilyConverter, "TestCTe");
    RegisterTpEventoConverter(SecondFamilyConverter, "testcte");
    RegisterTpEventoConverter(SecondFamilyConverter, "TESTCTE");
    EXPECT_EQ(CountRegistered("TESTCTE"), 1u);

    bool ok = false;
    // teCancSubst here would mean that a later registration, differing only in case, had replaced
    // the first.
    EXPECT_EQ(CodeToTpEventoForDFe(ok, "110112", "TestCTe"), teEncerramento);
    EXPECT_TRUE(ok);
}

// A null converter leaves no entry, so the lookup ends like one for an unregistered family instead
// of calling through a null pointer.
TEST(EventRegistryDispatch, NullConverterIsNotRegistered) {
    RegisterTpEventoConverter(nullptr, "TestNull");
    EXPECT_EQ(CountRegistered("TESTNULL"), 0u);
    bool ok = true;
    EXPECT_EQ(CodeToTpEventoForDFe(ok, "110110", "TestNull"), teNaoMapeado);
    EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace vrel
