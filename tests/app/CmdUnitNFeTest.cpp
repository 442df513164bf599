/*
 * Checks how TVrelNFeCmd cuts a command such as NFE.EnviarEmail(a,b) into object, method and
 * parameters, and what remains readable after a command is refused. A table of accepted commands
 * feeds one parameterized test, while separate tests cover refused commands, reuse of one object,
 * quoting and random text. SetComando does the parsing, so the getters are read only after it has
 * returned or thrown. The quoting test joins both directions: text from QuoteCommandParam must
 * parse back to the value it was given.
 */
#include "app/CmdUnitNFe.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Exception.h"

namespace vrel {
namespace {

struct ParseCase {
    // Becomes the suffix of the generated test name, so it must be unique in the table and hold
    // only letters, digits or underscores.
    const char* name;
    std::string command;
    std::string objeto;
    // Expected in lower case whatever the command's spelling; the form with := also gains the
    // prefix "set", so Valor becomes setvalor.
    std::string metodo;
    std::vector<std::string> params;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase; failures then show the command instead of raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.command; }

class CmdParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CmdParseTest, SplitsObjectMethodAndParameters) {
    const ParseCase& c = GetParam();
    TVrelNFeCmd cmd;
    // Seeds a stale answer, so the empty Resposta expected below proves that SetComando cleared
    // it.
    cmd.SetResposta("old answer");
    cmd.SetComando(c.command);
    EXPECT_EQ(cmd.Comando(), c.command);
    EXPECT_EQ(cmd.Objeto(), c.objeto);
    EXPECT_EQ(cmd.Metodo(), c.metodo);
    EXPECT_EQ(cmd.Resposta(), "");
    ASSERT_EQ(cmd.ParamCount(), static_cast<int>(c.params.size()));
    for (std::size_t i = 0; i < c.params.size(); ++i) EXPECT_EQ(cmd.Params(static_cast<int>(i)), c.params[i]) << i;
    // An index past the end or below zero yields empty text, just like a parameter that is present
    // but empty; only ParamCount tells them apart.
    EXPECT_EQ(cmd.Params(static_cast<int>(c.params.size()) + 7), "");
    EXPECT_EQ(cmd.Params(-1), "");
}

// A closing parenthesis ends a value as a comma does, so "(a) b" gives "a" and " b", and one blank
// after it counts as a parameter. A quote closes a value only when a separator follows, blanks
// aside: "a"b" yields a"b. Without a closing quote the last non-blank character is lost, so "abc
// before the comma yields ab.
INSTANTIATE_TEST_SUITE_P(
    Commands, CmdParseTest,
    ::testing::Values(
        ParseCase{"NoParentheses", "NFE.EnviarEmail", "NFE", "enviaremail", {}},
        ParseCase{"BlanksKeptInValues", "  nfe . EnviarEmail ( a@b.com , /x/y.xml , 1 ) ", "NFE", "enviaremail",
                  {" a@b.com ", " /x/y.xml ", " 1 ", " "}},
        ParseCase{"EmptyFourthValue", "NFE.EnviarEmail(a,b,1,,e)", "NFE", "enviaremail", {"a", "b", "1", "", "e"}},
        ParseCase{"QuotedCommaAndParenthesis", "NFE.EnviarEmail(\"a,b)c\",\"say \"\"hi\"\"\",x)", "NFE",
                  "enviaremail", {"a,b)c", "say \"hi\"", "x"}},
        ParseCase{"QuotedValueClosedBeforeBlanks", "NFE.EnviarEmail(\"a\"  , b)", "NFE", "enviaremail", {"a", " b"}},
        ParseCase{"TextBeforeQuoteDropped", "NFE.EnviarEmail(xy\"a\",b)", "NFE", "enviaremail", {"a", "b"}},
        ParseCase{"QuoteInsideValueBelongsToIt", "NFE.EnviarEmail(\"a\"b\",c)", "NFE", "enviaremail",
                  {"a\"b", "c"}},
        ParseCase{"UnclosedQuoteStopsBeforeLastNonBlank", "NFE.EnviarEmail(\"abc  ,x)", "NFE", "enviaremail",
                  {"ab", "x"}},
        ParseCase{"UnquotedCommaSplits", "NFE.EnviarEmail(/notas/a,b.xml)", "NFE", "enviaremail",
                  {"/notas/a", "b.xml"}},
        ParseCase{"PropertyForm", "NFE.Valor := 5", "NFE", "setvalor", {"5"}},
        ParseCase{"TextAfterParenthesisIsAParameter", "NFE.X(a) b", "NFE", "x", {"a", " b"}},
        ParseCase{"AccentsKept", "NFE.EnviarEmail(joão@exemplo.com.br,ação.xml)", "NFE", "enviaremail",
                  {"joão@exemplo.com.br", "ação.xml"}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(CmdParseErrors, MalformedCommandsRaiseTheirMessages) {
    struct Case {
        std::string command;
        std::string message;
    };
    // The object name is matched whole: NF is refused although NFE begins with it, and so is an
    // empty name.
    const std::vector<Case> cases = {
        {"NFEEnviarEmail(a)", "Objeto nao definido"},
        {"NFX.EnviarEmail(a)", "Objeto inválido: NFX\r\n Permitidos: \"NFE\""},
        {".EnviarEmail(a)", "Objeto inválido: \r\n Permitidos: \"NFE\""},
        {"NF.EnviarEmail(a)", "Objeto inválido: NF\r\n Permitidos: \"NFE\""},
        {"NFE. (a,b)", "Metodo não informado"},
        {"NFE.", "Metodo não informado"},
    };
    for (const Case& c : cases) {
        TVrelNFeCmd cmd;
        EXPECT_EQ(test::ErrorTextOf<Exception>([&] { cmd.SetComando(c.command); }), c.message) << c.command;
        // A refused command leaves no method or parameters, even for "NFE. (a,b)", which does list
        // two values.
        EXPECT_EQ(cmd.Metodo(), "") << c.command;
        EXPECT_EQ(cmd.ParamCount(), 0) << c.command;
    }
}

TEST(CmdParseErrors, ReassigningClearsThePreviousCommand) {
    TVrelNFeCmd cmd;
    cmd.SetComando("NFE.EnviarEmail(a,b,c)");
    cmd.SetResposta("answer");
    EXPECT_THROW(cmd.SetComando("NFX.Outro(z)"), Exception);
    // The refused object name stays readable after the throw, while the method, the three earlier
    // parameters and the answer are gone.
    EXPECT_EQ(cmd.Objeto(), "NFX");
    EXPECT_EQ(cmd.Metodo(), "");
    EXPECT_EQ(cmd.ParamCount(), 0);
    EXPECT_EQ(cmd.Resposta(), "");
}

// Values the e-mail workflow puts into a command (addresses, folders, event
// files) come back exactly when quoted, whatever characters they hold.
TEST(CmdQuoting, QuotedParametersRoundTrip) {
    // The hard values contain what could pass for the end of a parameter, such as a quote followed
    // by a comma; the empty one must still count as a parameter.
    const std::vector<std::string> values = {
        "cliente@exemplo.com.br",  "/srv/notas,2024)/35240112345678000190550010000000011000000010-nfe.xml",
        "say \"hi\"",              "a\",b",
        "ab\"",                    "\"",
        "",                        "  blanks around  ",
        "x\" \"y",                 "C",
        "pasta (antiga)/ação.xml", "a\"\"b",
    };
    for (const std::string& v : values) {
        TVrelNFeCmd cmd;
        // The value stands both first and last, so it is tried before a comma and before the
        // closing parenthesis; the fixed values between would shift if it split.
        cmd.SetComando("NFE.EnviarEmail(" + QuoteCommandParam(v) + ",\"tail\",1,\"C\"," + QuoteCommandParam(v) + ")");
        ASSERT_EQ(cmd.ParamCount(), 5) << v;
        EXPECT_EQ(cmd.Params(0), v);
        EXPECT_EQ(cmd.Params(1), "tail");
        EXPECT_EQ(cmd.Params(2), "1");
        EXPECT_EQ(cmd.Params(3), "C");
        EXPECT_EQ(cmd.Params(4), v);
    }
}

// Random commands over the characters that steer the parser never crash,
// never hang and never produce more parameters than the text has bytes.
TEST(CmdQuoting, RandomCommandsEndWithinBounds) {
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937 rng(20261212);
    const std::string alphabet = "NFE.nfe(),\"\" :=ab\t";
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int len = static_cast<int>(rng() % 40);
        for (int i = 0; i < len; ++i) text += alphabet[rng() % alphabet.size()];
        TVrelNFeCmd cmd;
        // Refusal is an accepted outcome here; an exception of another type still fails the test.
        try {
            cmd.SetComando(text);
        } catch (const Exception&) {
        }
        // Checked after a refusal too. A text of n bytes has at most n separators, hence at most n
        // + 1 pieces.
        EXPECT_LE(cmd.ParamCount(), static_cast<int>(text.size()) + 1) << text;
    }
}

}  // namespace
}  // namespace vrel
