// Report formulas: the edge cases of the language, random bracketed
// arithmetic checked by Python, user functions, named values, hooks and
// component paths.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "ReportTestSupport.h"
#include "TestSupport.h"
#include "report/RLExpressionParser.h"
#include "report/RLLabel.h"

namespace vrel {
namespace {

// Runs formulas through TRLExpressionParser and compares values, error texts and side effects.
// Eval returns the value and lets exceptions through, while ErrorOf turns a formula error into its
// text, so tables of formulas can hold plain expectations. Named values, functions and hooks stay
// in a parser between calls, so the order of lines within a test matters; each test builds its own
// parser. The random test takes its expected values from Python instead of from a table.
TRLVariant Eval(TRLExpressionParser& p, const std::string& text) { return p.Evaluate(text); }

// Catches ERLParserError alone; a failed cast or a division by zero passes through to the caller.
// The "<no error>" text matches none of the expected messages, so a formula that unexpectedly
// works fails the comparison.
std::string ErrorOf(TRLExpressionParser& p, const std::string& text) {
    try {
        p.Evaluate(text);
    } catch (const ERLParserError& e) {
        return e.what();
    }
    return "<no error>";
}

TEST(ExpressionParser, Arithmetic) {
    TRLExpressionParser p;
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1 + 2 * 3", 7}, {"10 - 2 - 3", 5}, {"2 ^ 3", 8}, {"27 \\ 3", 3}, {"- 3 * 2", -6}, {"2 * - 3", -6},
        {"1e5", 100000}, {"1-2", -1}, {"(1 + 2) * 3", 9}, {"7 div 2", 3.5}, {"1 + 2) * 9", 3},
        {"minor(3, 1, 2)", 1}, {"major(3, 1, 2)", 3}, {"12 / 4 / 3", 1},
        // Every operator has its own level: subtraction binds tighter than addition.
        {"10 - 3 + 2", 9}, {"1 + 10 - 3", 8},
    };
    for (const auto& c : cases) {
        const TRLVariant v = Eval(p, c.text);
        EXPECT_NEAR(v.AsFloat(), c.value, 1e-9) << c.text;
    }
    EXPECT_EQ(Eval(p, "not true"), TRLVariant(false));
    // The name x is undefined, so this passes only because the branch not taken is never
    // evaluated.
    EXPECT_EQ(Eval(p, "if(1 = 1, 'yes', x)"), TRLVariant("yes"));
    EXPECT_EQ(Eval(p, "'it''s'"), TRLVariant("it's"));
    // Blanks between a closing and an opening quote are skipped, so the pair reads like the
    // doubled quote of the line above.
    EXPECT_EQ(Eval(p, "'a'   'b'"), TRLVariant("a'b"));
    // Blanks may also split a two-character operator.
    EXPECT_EQ(Eval(p, "3 <   = 3"), TRLVariant(true));
    EXPECT_EQ(Eval(p, "3 <> 4"), TRLVariant(true));
    EXPECT_EQ(Eval(p, "3 # 3"), TRLVariant(false));
    EXPECT_EQ(Eval(p, "'ab' + 'cd'"), TRLVariant("abcd"));
    // A string without its closing quote runs to the end of the text and is no error.
    EXPECT_EQ(Eval(p, "'unclosed"), TRLVariant("unclosed"));
}

TEST(ExpressionParser, ComparisonsTakeTheLogicalOperatorsAsTheirRightSide) {
    TRLExpressionParser p;
    p.CreateValue("a", 2);
    p.CreateValue("b", 3);
    // a > (1 & b): 1 & 3 is 1, so 2 > 1.
    EXPECT_EQ(Eval(p, "a > 1 & b"), TRLVariant(true));
    // Creating a value under an existing name replaces it. The right side drops from 1 to 0, still
    // below a = 2.
    p.CreateValue("b", 2);
    EXPECT_EQ(Eval(p, "a > 1 & b"), TRLVariant(true));  // 1 & 2 = 0
    // Now both sides are 0, and 0 > 0 is false.
    p.CreateValue("a", 0);
    EXPECT_EQ(Eval(p, "a > 1 & b"), TRLVariant(false));
}

TEST(ExpressionParser, ErrorsAreFormulaErrorsNotCancels) {
    TRLExpressionParser p;
    // Positions count characters from 1: in "1.2.3" the second dot is character 4, in "(1, 2)" the
    // comma is character 3. Messages are compared whole, so their spelling is part of the
    // expectation.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"1.2.3", "Incorrect number format at 4!"},
        {"1e5e2", "Incorrect number format at 4!"},
        {"(1 + 2", "Brackets expected at 6!"},
        {"(1, 2)", "Parameter list not suported at 3!"},
        {"if(1, 2)", "Wrong number of arguments"},
        {"f(1, 2)", "Undefined identifier \"f\""},
        {"1 := 2", "Left side cannot be Assigned"},
        {"{ 1 ) 2 }", "Inline expected at 5!"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(p, c.text), c.message) << c.text;
    // Derived from the silent abort, but a type of its own.
    try {
        p.Evaluate("nothing_here");
        FAIL();
    } catch (const EAbort& e) {
        // A handler for EAbort also receives formula errors, so code that treats EAbort as a
        // silent cancel has to test for this type first.
        EXPECT_NE(dynamic_cast<const ERLParserError*>(&e), nullptr);
    }
    // Deep nesting is refused, not a stack overflow.
    EXPECT_NE(ErrorOf(p, std::string(100000, '(') + "1").find("nested too deeply"), std::string::npos);
}

std::string Repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(ExpressionParser, ChainsWithoutBracketsAreBoundedToo) {
    // Operator and operand chains deepen the tree as brackets do; 20,000
    // links overflowed the stack in the release build.
    TRLExpressionParser p;
    // The rows of "1 " and "(1)" hold no operator at all: operands standing side by side form a
    // chain as well, and its length has to be bounded like the others.
    const std::string cases[] = {
        Repeated("!", 20000) + "1",
        Repeated("-", 20000) + "1",
        Repeated("1+", 20000) + "1",
        Repeated("2*", 20000) + "1",
        Repeated("1 ", 20000),
        Repeated("(1)", 20000),
        test::ReadFile(test::TestDataDir() / "fuzz" / "ExpressionParser" / "regress-expr-not-chain-100k-stackoverflow.txt"),
    };
    for (const std::string& text : cases)
        EXPECT_NE(ErrorOf(p, text).find("nested too deeply"), std::string::npos) << text.substr(0, 12);
    // Long formulas of a sensible size still work.
    EXPECT_EQ(Eval(p, Repeated("1+", 199) + "1"), TRLVariant(200.0));
}

TEST(ExpressionParser, EvaluationThroughUserFunctionsIsBounded) {
    // Each call adds a tree of 200 levels before it reaches the next call:
    // 199 calls would need some 40,000 nested evaluations.
    TRLExpressionParser p;
    p.CreateFunction("deep(n)", "if(n > 0, deep(n - 1), 0)" + Repeated(" + 1", 200));
    EXPECT_NE(ErrorOf(p, "deep(199)").find("evaluated more than"), std::string::npos);
    // deep(0) is 0 plus 200 ones; deep(1) adds another 200 to that, giving 400. The recursion ends
    // because the branch not taken is left unevaluated.
    EXPECT_EQ(Eval(p, "deep(1)"), TRLVariant(400.0));
    // Two calls at every level (the second operand is an argument of the
    // first call): some 2^40 evaluations within every depth bound.
    p.CreateFunction("twice(a)", "if(a > 0, twice(a - 1) twice(a - 1) + 0, 0)");
    EXPECT_NE(ErrorOf(p, "twice(40)").find("evaluation steps"), std::string::npos);
    // With two calls per level this makes 1 + 2 + 4 + 8 + 16 + 32 = 63 calls, well within the step
    // limit that twice(40) exceeds.
    EXPECT_EQ(Eval(p, "twice(5)"), TRLVariant(0.0));
}

TEST(ExpressionParser, IntegersOutOfRangeAreRefusedOrWidened) {
    TRLExpressionParser p;
    // "&" and "|" take integers: a value that has none is refused.
    for (const char* text : {"1e30 & 1", "1 | -1e19", "9223372036854775808 & 1", "'1e300' & 1"})
        EXPECT_THROW(p.Evaluate(text), EInvalidCast) << text;
    // The number is 2^63 - 1024, the largest double below 2^63. All bits of -1 are set, so "&"
    // hands back the other operand as an integer.
    EXPECT_EQ(Eval(p, "9223372036854774784 & -1"), TRLVariant(std::int64_t{9223372036854774784}));
    // Integer sums, differences, products and negations that leave the
    // 64-bit range give the floating-point result, not a wrapped integer.
    const struct {
        // "& -1" forces integer operands, so the integer paths are what is tested. For example,
        // 9e18 + 9e18 is 1.8e19, beyond the 64-bit limit of about 9.22e18; and negating -2^63
        // gives 2^63, which has no 64-bit integer.
        const char* text;
        double value;
    } widened[] = {
        {"(9e18 & -1) + (9e18 & -1)", 1.8e19},
        {"(-9e18 & -1) - (9e18 & -1)", -1.8e19},
        {"(4e18 & -1) * (4 & -1)", 1.6e19},
        {"-(-9223372036854775808 & -1)", 9223372036854775808.0},
    };
    for (const auto& c : widened) EXPECT_EQ(Eval(p, c.text), TRLVariant(c.value)) << c.text;
    // A sum that fits stays an integer. The last digit proves it: doubles of this size lie 1024
    // apart and could not hold the final 1.
    EXPECT_EQ(Eval(p, "(9e18 & -1) + (1 & -1)"), TRLVariant(std::int64_t{9000000000000000001}));
}

TEST(ExpressionParser, BlocksAssignmentsAndNamedValues) {
    TRLExpressionParser p;
    // A block has the value of its last expression, and x outlives the evaluation as a named value
    // that is found in either case.
    EXPECT_EQ(Eval(p, "{ x := 5; x }"), TRLVariant(5.0));
    ASSERT_NE(p.ValueByName("X"), nullptr);
    EXPECT_EQ(*p.ValueByName("x"), TRLVariant(5.0));
    // Uses the x left by the first formula: 2 * 5 is 10.
    EXPECT_EQ(Eval(p, "begin y := 2; y * x end"), TRLVariant(10.0));
    EXPECT_EQ(Eval(p, "1; 2"), TRLVariant(1.0)) << "text after ';' at the outer level is not evaluated";
    EXPECT_EQ(Eval(p, "'end'"), TRLVariant("end")) << "a quoted keyword stays text";
}

TEST(ExpressionParser, UserFunctionsAndTheirDeclarations) {
    TRLExpressionParser p;
    p.CreateFunction("twice(v)", "v * 2");
    p.CreateFunction("sum3(a, b, c)", "a + b + c");
    EXPECT_EQ(Eval(p, "twice(21)"), TRLVariant(42.0));
    EXPECT_EQ(Eval(p, "sum3(1, 2, 3)"), TRLVariant(6.0));
    // A function can also be called directly with its argument, without a formula, and its lookup
    // ignores case.
    EXPECT_EQ(p.FunctionByName("TWICE")->Evaluate(TRLVariant(5.0)), TRLVariant(10.0));
    p.CreateFunction("twice(v)", "v * 3");  // replaced by name
    EXPECT_EQ(p.FunctionCount(), 2);
    EXPECT_EQ(Eval(p, "twice(2)"), TRLVariant(6.0));
    // The body "1" is valid in every row, so the errors come from the declaration, which is parsed
    // as soon as the function is created.
    const struct {
        const char* declaration;
        const char* message;
    } errors[] = {
        {"", "Identifier name expected!"}, {"1f", "Identifier expected!"}, {"f x", "Brackets expected!"},
        {"f(1)", "Identifier expected!"}, {"f(a b)", "Sintax error!"}, {"f(a,", "Unclosed brackets!"},
    };
    for (const auto& e : errors) {
        std::string message = "<no error>";
        try {
            p.CreateFunction(e.declaration, "1");
        } catch (const ERLParserError& error) {
            message = error.what();
        }
        EXPECT_EQ(message, e.message) << e.declaration;
    }
    // A function that calls itself without end stops at a fixed depth.
    p.CreateFunction("loop(n)", "loop(n + 1)");
    EXPECT_NE(ErrorOf(p, "loop(0)").find("calls itself more than"), std::string::npos);
    // By now twice means v * 3. A depth count left standing by the exception would make this call
    // fail.
    EXPECT_EQ(Eval(p, "twice(1)"), TRLVariant(3.0)) << "the parser works on after the refused call";
}

TEST(ExpressionParser, HooksInTheirOrder) {
    TRLExpressionParser p;
    std::vector<std::string> asked;
    // Leaving result untouched means the name was not resolved here. "PageNumber" is answered and
    // stops, while "Nothing" goes on to OnUnknown, as the recorded list shows.
    p.ResourceProc = [&](TRLExpressionParser&, const std::string& name, const TRLVariant&, TRLVariant& result) {
        asked.push_back("resource:" + name);
        if (name == "PageNumber") result = 7;
    };
    p.OnUnknown = [&](TRLExpressionParser&, const std::string& name, const TRLVariant&, TRLVariant& result) {
        asked.push_back("unknown:" + name);
        result = "?";
    };
    EXPECT_EQ(Eval(p, "PageNumber + 1"), TRLVariant(8.0));
    EXPECT_EQ(Eval(p, "Nothing"), TRLVariant("?"));
    EXPECT_EQ(asked, (std::vector<std::string>{"resource:PageNumber", "resource:Nothing", "unknown:Nothing"}));
    int ids = 0;
    p.OnIdentifier = [&](TRLExpressionParser& sender, const std::string& name, const TRLVariant&, TRLVariant& r) {
        if (name == "id") {
            r = sender.IdentifierId;
            ++ids;
        }
    };
    EXPECT_EQ(Eval(p, "id"), TRLVariant(0));
    // The node number of id is 2 here, and 1 + 2 gives 3; alone at the root it was 0.
    EXPECT_EQ(Eval(p, "1 + id"), TRLVariant(3.0));  // second child of the root: 1 + 0 + 1... plus the 1
    EXPECT_EQ(ids, 2);
    TRLVariant handled;
    // Installed last, because from here on a failing formula returns -1 instead of throwing.
    p.OnException = [&](TRLExpressionParser&, const std::exception&, TRLVariant& result) { result = -1; };
    EXPECT_EQ(Eval(p, "if(1, 2)"), TRLVariant(-1));
}

TEST(ExpressionParser, ComponentPathsReadAndWriteProperties) {
    TComponent form;
    form.SetName("frmDanfe");
    auto* label = new TRLLabel(&form);
    label->SetName("lblNumero");
    label->SetCaption("000.001.234");
    // The form is where paths start: they may begin with its own name or directly with a component
    // it owns.
    TRLExpressionParser p(&form);
    EXPECT_EQ(Eval(p, "frmDanfe.lblNumero.Caption"), TRLVariant("000.001.234"));
    EXPECT_EQ(Eval(p, "lblNumero.caption"), TRLVariant("000.001.234"));
    // A path ending at a component, with no property, gives its class name in brackets.
    EXPECT_EQ(Eval(p, "lblNumero"), TRLVariant("[TRLLabel]"));
    Eval(p, "lblNumero.Caption := 'trocado'");
    EXPECT_EQ(label->Caption(), "trocado");
    EXPECT_EQ(p.ValueByName("lblNumero.Caption"), nullptr) << "a written property creates no value";
    // With no options set, components are no longer searched and the whole path counts as one
    // unknown identifier.
    p.Options = {};
    EXPECT_EQ(ErrorOf(p, "lblNumero.Caption"), "Undefined identifier \"lblNumero.Caption\"");
}

TEST(ExpressionParser, RandomBracketedArithmeticAgreesWithPython) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    std::mt19937 gen(1805);
    // A lambda has no name of its own to call, so the recursion goes through the std::function
    // captured by reference.
    std::function<std::string(int)> make = [&](int depth) -> std::string {
        // Numbers run from 1 to 97.5, so a zero divisor can arise only from a computed part such
        // as (5 - 5). Brackets around every operation keep the parser's own operator levels out of
        // the comparison with Python.
        if (depth == 0 || gen() % 4 == 0) return std::to_string(1 + gen() % 97) + (gen() % 3 == 0 ? ".5" : "");
        static const char* ops[] = {" + ", " - ", " * ", " / "};
        return "(" + make(depth - 1) + ops[gen() % 4] + make(depth - 1) + ")";
    };
    std::vector<std::string> expressions;
    for (int i = 0; i < 300; ++i) expressions.push_back(make(5));
    test::TempDir dir;
    // Python prints one line per expression, "zero" included, which keeps the output in step with
    // the list. repr writes enough digits for stod to restore the same double.
    std::string script = "import sys\nfor line in open(sys.argv[1]):\n    try:\n        print(repr(float(eval(line))))\n"
                         "    except ZeroDivisionError:\n        print('zero')\n";
    test::WriteFile(dir / "eval.py", script);
    std::string all;
    for (const auto& e : expressions) all += e + "\n";
    test::WriteFile(dir / "exprs.txt", all);
    const auto run = test::RunCommand("/usr/bin/python3 " + (dir / "eval.py").string() + " " + (dir / "exprs.txt").string());
    ASSERT_EQ(run.exitCode, 0);
    std::istringstream lines(run.output);
    TRLExpressionParser p;
    int compared = 0;
    for (const auto& e : expressions) {
        std::string expected;
        std::getline(lines, expected);
        if (expected == "zero") {
            EXPECT_THROW(p.Evaluate(e), EZeroDivide) << e;
            continue;
        }
        const double want = std::stod(expected);
        const double got = p.Evaluate(e).AsFloat();
        // The tolerance is relative for large results and absolute below 1: a result of 5000 may
        // differ by 5e-6, one of 0.2 by 1e-9.
        EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want))) << e;
        ++compared;
    }
    // Of 300 expressions at most 49 may end in a zero division; otherwise too little would have
    // been compared.
    EXPECT_GT(compared, 250);
}

}  // namespace
}  // namespace vrel
