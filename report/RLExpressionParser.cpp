/*
 * Turns formula text into a tree of nodes and evaluates it to a variant. Parse resets the scan
 * state, ScanToken cuts the text into tokens, and ParseExpression hangs them in the tree by
 * priority, calling itself for brackets and blocks. Eval walks the tree; a name goes through
 * Resolve, which may run a user function whose own tree is parsed on first call. Scan position,
 * parameters in force and the depth and step counters live in the one parser, so one parse has to
 * finish before another begins. Errors are exceptions, which EvaluateTree can hand to OnException.
 */
#include "report/RLExpressionParser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Convert.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"

namespace vrel {

using enum TRLParserOperation;

namespace {

// Nesting of brackets and blocks, the height of a tree (operator and operand
// chains such as "!!!1" or "1+1+1" deepen it without any bracket), calls of
// user functions and the evaluation as a whole are bounded so that a formula
// can never exhaust the stack.
constexpr int kMaxNesting = 256;
// Checked while nodes are hung in the tree, so an overlong chain is refused during parsing, before
// Eval or the destruction of the nested children would recurse through it.
constexpr int kMaxTreeHeight = 256;
constexpr int kMaxCallDepth = 200;
// Counts the Eval calls in progress over all trees together. One tree of the greatest height fits
// in it; the rest is left for functions called from inside, so functions with deep bodies reach
// this bound long before kMaxCallDepth.
constexpr int kMaxEvalDepth = 512;
// Nodes one evaluation may visit: a user function calling itself twice at
// every level would otherwise take exponential time within the bounds above.
constexpr std::int64_t kMaxEvalSteps = 250000;

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
// ASCII only, with the underscore as a letter. A byte of an accented character ends an identifier,
// and outside quotes it becomes an unknown token.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsOperatorChar(char c) {
    return c == '!' || c == '#' || c == '&' || c == '*' || c == '+' || c == '-' || c == '/' || c == '<' || c == '=' ||
           c == '>' || c == '\\' || c == '^' || c == '|';
}

// A higher number binds tighter, and operators of equal priority group from the left. Subtraction
// stands above sum, so 5-2+1 becomes (5-2)+1 and 1+5-2 becomes 1+(5-2), both 4. The signs outrank
// the power: -2^2 is (-2)^2 = 4. Because | and & stand above the comparisons, joined comparisons
// need brackets, as in (a > 1) and (b > 2). The 255 of operands and blocks lets an operator climb
// past them.
std::uint8_t PriorityOf(TRLParserOperation op) {
    switch (op) {
        case opSum: return 9;
        case opSubtract: return 10;
        case opMultiply: return 11;
        case opDivide: return 12;
        case opPower: return 13;
        case opRoot: return 14;
        case opPlus: return 15;
        case opMinus: return 16;
        case opNot: return 17;
        case opGreater: return 3;
        case opLess: return 4;
        case opEqual: return 1;
        case opInequal: return 2;
        case opNotLess: return 5;
        case opNotGreater: return 6;
        case opOr: return 7;
        case opAnd: return 8;
        case opSet: return 0;
        default: return 255;
    }
}

TRLParserOperation OperationOf(const std::string& text, bool unary) {
    if (text == "+") return unary ? opPlus : opSum;
    if (text == "-") return unary ? opMinus : opSubtract;
    // After a complete operand a "!" becomes opNull, like an operator text not listed here; such a
    // node evaluates to unassigned.
    if (text == "!") return unary ? opNot : opNull;
    if (text == "*") return opMultiply;
    if (text == "/") return opDivide;
    if (text == "^") return opPower;
    if (text == "\\") return opRoot;
    if (text == ">") return opGreater;
    if (text == "<") return opLess;
    if (text == "=") return opEqual;
    if (text == "<>" || text == "#") return opInequal;
    if (text == ">=") return opNotLess;
    if (text == "<=") return opNotGreater;
    if (text == "|") return opOr;
    if (text == "&") return opAnd;
    if (text == ":=") return opSet;
    return opNull;
}

bool IsOperand(TRLParserOperation op) { return op == opIdentifier || op == opValue || op == opLiteral; }

// Numbers are read with the decimal point whatever the regional settings of the user, so a stored
// formula means the same on every machine.
bool TryNumber(const std::string& text, double& value) {
    static const TFormatSettings invariant = InvariantFormatSettings();
    return TryStrToFloat(text, value, invariant);
}

// The nearest integer; a value outside the 64-bit range (or not a number)
// has none and is refused.
std::int64_t RoundToInt64(double v) {
    const double r = std::nearbyint(v);
    // Written as a negated range test so that a NaN, for which both comparisons are false, is
    // refused too. The upper bound is exclusive because 2^63 itself is one more than the largest
    // 64-bit integer.
    if (!(r >= -0x1p63 && r < 0x1p63))
        throw EInvalidCast("Could not convert variant of type (Double) into type (Int64)");
    return static_cast<std::int64_t>(r);
}

// Fifteen significant digits hide the binary remainder of a double: 0.1+0.2 reads "0.3". The text
// need not convert back to exactly the same value.
std::string FloatText(double v) {
    static const TFormatSettings invariant = InvariantFormatSettings();
    return FloatToStrF(v, ffGeneral, 15, 0, invariant);
}

}  // namespace

// ---- Variants -------------------------------------------------------------------------------

TRLVariant TRLVariant::Array(std::vector<TRLVariant> items) {
    TRLVariant v;
    v.kind_ = vkArray;
    v.array_ = std::move(items);
    return v;
}

// The words "true" and "false" are taken in any case; other strings must hold a number, so "2" is
// true, "0" is false and "abc" throws in AsFloat. Unassigned values and arrays throw as well.
bool TRLVariant::AsBoolean() const {
    switch (kind_) {
        case vkBoolean: case vkInteger: return int_ != 0;
        case vkFloat: return float_ != 0;
        case vkString:
            if (SameText(string_, "true")) return true;
            if (SameText(string_, "false")) return false;
            return AsFloat() != 0;
        default: throw EInvalidCast("Could not convert variant to Boolean");
    }
}

// True is -1, all bits set, so that mixing it bitwise with a number keeps the number: True & 6
// gives 6. Floats go to the nearest integer and, in the default rounding mode, halves to the even
// one: 2.5 gives 2 and 3.5 gives 4.
std::int64_t TRLVariant::AsInteger() const {
    switch (kind_) {
        case vkBoolean: return int_ ? -1 : 0;
        case vkInteger: return int_;
        case vkFloat: return RoundToInt64(float_);
        case vkString: return RoundToInt64(AsFloat());
        default: throw EInvalidCast("Could not convert variant to Integer");
    }
}

double TRLVariant::AsFloat() const {
    switch (kind_) {
        case vkBoolean: return int_ ? -1 : 0;
        case vkInteger: return static_cast<double>(int_);
        case vkFloat: return float_;
        case vkString: {
            double v = 0;
            if (!TryNumber(Trim(string_), v))
                throw EInvalidCast("Could not convert variant of type (String) into type (Double)");
            return v;
        }
        default: throw EInvalidCast("Could not convert variant to Double");
    }
}

// An unassigned value reads as empty text here, whereas the conversions to numbers and to Boolean
// throw on it.
std::string TRLVariant::AsString() const {
    switch (kind_) {
        case vkUnassigned: return {};
        case vkBoolean: return int_ ? "True" : "False";
        case vkInteger: return std::to_string(int_);
        case vkFloat: return FloatText(float_);
        case vkString: return string_;
        case vkArray: throw EInvalidCast("Could not convert variant array to String");
    }
    return {};
}

// The kinds must match first: integer 1 and float 1.0 differ here, while VarCompare, which serves
// the "=" of formulas, finds them equal.
bool operator==(const TRLVariant& a, const TRLVariant& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case TRLVariant::vkUnassigned: return true;
        case TRLVariant::vkBoolean: case TRLVariant::vkInteger: return a.int_ == b.int_;
        case TRLVariant::vkFloat: return a.float_ == b.float_;
        case TRLVariant::vkString: return a.string_ == b.string_;
        case TRLVariant::vkArray: return a.array_ == b.array_;
    }
    return false;
}

namespace {

// Booleans count as the integers -1 and 0, so True + True takes the integer path and gives -2.
bool BothIntegral(const TRLVariant& a, const TRLVariant& b) {
    auto integral = [](const TRLVariant& v) {
        return v.VarType() == TRLVariant::vkInteger || v.VarType() == TRLVariant::vkBoolean;
    };
    return integral(a) && integral(b);
}

}  // namespace

// Integer results that leave the 64-bit range are given as floating point.
TRLVariant VarAdd(const TRLVariant& a, const TRLVariant& b) {
    // Only two strings are joined: "2" + "3" gives "23", while "2" + 3 converts the text and gives
    // 5. A string that holds no number throws when the other side is not a string.
    if (a.VarType() == TRLVariant::vkString && b.VarType() == TRLVariant::vkString) return a.AsString() + b.AsString();
    std::int64_t r = 0;
    // The builtin returns true on overflow, and the sum is then computed again in floating point.
    // Numbers written in a formula are floats already, so this path serves integers that come from
    // handlers, variables or bitwise results.
    if (BothIntegral(a, b) && !__builtin_add_overflow(a.AsInteger(), b.AsInteger(), &r)) return r;
    return a.AsFloat() + b.AsFloat();
}
TRLVariant VarSub(const TRLVariant& a, const TRLVariant& b) {
    std::int64_t r = 0;
    if (BothIntegral(a, b) && !__builtin_sub_overflow(a.AsInteger(), b.AsInteger(), &r)) return r;
    return a.AsFloat() - b.AsFloat();
}
TRLVariant VarMul(const TRLVariant& a, const TRLVariant& b) {
    std::int64_t r = 0;
    if (BothIntegral(a, b) && !__builtin_mul_overflow(a.AsInteger(), b.AsInteger(), &r)) return r;
    return a.AsFloat() * b.AsFloat();
}
// The quotient is a float even for two integers: 7/2 gives 3.5. Zero is refused up front, since a
// floating-point division would quietly give an infinity or a NaN.
TRLVariant VarDiv(const TRLVariant& a, const TRLVariant& b) {
    const double d = b.AsFloat();
    if (d == 0) throw EZeroDivide("Division by zero");
    return a.AsFloat() / d;
}
// Two Booleans stay Boolean; any other pair is combined bit by bit after rounding to integers, so
// 6 & 3 gives 2. Both values are computed before the call, so the right side of "and" or "or" is
// evaluated even when the left one decides.
TRLVariant VarAnd(const TRLVariant& a, const TRLVariant& b) {
    if (a.VarType() == TRLVariant::vkBoolean && b.VarType() == TRLVariant::vkBoolean) return a.AsBoolean() && b.AsBoolean();
    return a.AsInteger() & b.AsInteger();
}
TRLVariant VarOr(const TRLVariant& a, const TRLVariant& b) {
    if (a.VarType() == TRLVariant::vkBoolean && b.VarType() == TRLVariant::vkBoolean) return a.AsBoolean() || b.AsBoolean();
    return a.AsInteger() | b.AsInteger();
}
// Only a Boolean is negated logically. A number has its bits inverted: not 5 is -6, and not 1 is
// -2, which still counts as true in a condition.
TRLVariant VarNot(const TRLVariant& a) {
    if (a.VarType() == TRLVariant::vkBoolean) return !a.AsBoolean();
    return ~a.AsInteger();
}
// The smallest 64-bit integer has no positive counterpart, so its negation overflows and falls
// through to floating point. Booleans and numeric strings also take the float path.
TRLVariant VarNeg(const TRLVariant& a) {
    std::int64_t r = 0;
    if (a.VarType() == TRLVariant::vkInteger && !__builtin_sub_overflow(std::int64_t{0}, a.AsInteger(), &r)) return r;
    return -a.AsFloat();
}

// Returns -1, 0 or 1. An unassigned value sorts before any assigned one, and two unassigned ones
// are equal. Two strings compare as text, case-sensitively, so "10" comes before "9"; a string
// against a number is converted, so "10" is greater than 9, and text without a number throws.
int VarCompare(const TRLVariant& a, const TRLVariant& b) {
    if (!a.Assigned() || !b.Assigned()) return (a.Assigned() ? 1 : 0) - (b.Assigned() ? 1 : 0);
    if (a.VarType() == TRLVariant::vkString && b.VarType() == TRLVariant::vkString) {
        const int c = CompareStr(a.AsString(), b.AsString());
        return (c > 0) - (c < 0);
    }
    if (BothIntegral(a, b)) {
        const auto x = a.AsInteger(), y = b.AsInteger();
        return (x > y) - (x < y);
    }
    const double x = a.AsFloat(), y = b.AsFloat();
    return (x > y) - (x < y);
}

// ---- Nodes ---------------------------------------------------------------------------------

TRLParserNode::TRLParserNode(TRLExpressionParser* parser, TRLParserOperation operation, TRLVariant value)
    : Priority(PriorityOf(operation)), parser_(parser), operation_(operation), value_(std::move(value)) {}

// Takes ownership of the child. The returned pointer stays valid when children_ grows, because the
// vector holds pointers and not the nodes themselves.
TRLParserNode* TRLParserNode::AddChild(std::unique_ptr<TRLParserNode> child) {
    child->parent_ = this;
    children_.push_back(std::move(child));
    GrowFor(children_.back()->height_);
    return children_.back().get();
}

void TRLParserNode::GrowFor(int childHeight) {
    // Heights only grow while a tree is built, so the walk stops at the first
    // ancestor that is already high enough.
    int height = childHeight + 1;
    // A child of height 3 hung below a node of height 2 raises that node to 4, and then its parent
    // to 5 unless the parent is that high already.
    for (TRLParserNode* node = this; node && node->height_ < height; node = node->parent_, ++height) {
        if (height > kMaxTreeHeight)
            throw ERLParserError("Expression nested too deeply: more than " + std::to_string(kMaxTreeHeight) +
                                 " levels");
        node->height_ = height;
    }
}

// Puts the replacement at the same index, which keeps the order of the operands, and gives the
// detached child back to the caller, who hangs it below the replacement. When the child is not
// found the result is nullptr and the replacement is destroyed on return.
std::unique_ptr<TRLParserNode> TRLParserNode::Replace(TRLParserNode* child, std::unique_ptr<TRLParserNode> replacement) {
    for (auto& slot : children_)
        if (slot.get() == child) {
            std::unique_ptr<TRLParserNode> old = std::move(slot);
            replacement->parent_ = this;
            slot = std::move(replacement);
            old->parent_ = nullptr;
            GrowFor(slot->height_);
            return old;
        }
    return nullptr;
}

// The root is 0 and each level below adds the index among the siblings plus 1. In f(a, g(c)) f is
// 0, a is 1, g is 2, and c is 0 + 2 + 1 = 3.
int TRLParserNode::PositionNumber() const {
    if (!parent_) return 0;
    int index = 0;
    for (std::size_t i = 0; i < parent_->children_.size(); ++i)
        if (parent_->children_[i].get() == this) index = static_cast<int>(i);
    return index + parent_->PositionNumber() + 1;
}

TRLVariant TRLParserNode::Eval() {
    // Formulas calling user functions evaluate one tree inside another.
    if (parser_->evalDepth_ >= kMaxEvalDepth)
        parser_->Fail("Expression evaluated more than " + std::to_string(kMaxEvalDepth) + " levels deep");
    // Depth zero marks the outermost evaluation, the one point where the step count starts anew.
    // Functions called from inside draw on the same budget.
    if (parser_->evalDepth_ == 0) parser_->evalSteps_ = 0;
    if (++parser_->evalSteps_ > kMaxEvalSteps)
        parser_->Fail("Expression needs more than " + std::to_string(kMaxEvalSteps) + " evaluation steps");
    ++parser_->evalDepth_;
    // Lowers the depth on every way out, exceptions included. Without it a failed formula would
    // leave the depth above zero, and later evaluations would never reset the step count.
    struct TLeave {
        int& depth;
        ~TLeave() { --depth; }
    } leave{parser_->evalDepth_};
    auto child = [&](int i) { return children_[static_cast<std::size_t>(i)]->Eval(); };
    auto need = [&](std::size_t n) {
        if (children_.size() < n) parser_->Fail("Wrong number of arguments");
    };
    switch (operation_) {
        case opValue:
        case opLiteral: return value_;
        case opIdentifier: {
            const std::string name = value_.AsString();
            // Handled before any argument is evaluated, so that only the chosen branch runs. This
            // lets if(x = 0, 0, 1/x) avoid the division, and lets a function that calls itself
            // come to an end.
            if (SameText(name, "if")) {
                if (children_.size() != 3) parser_->Fail("Wrong number of arguments");
                return child(0).AsBoolean() ? child(1) : child(2);
            }
            std::vector<TRLVariant> args;
            for (auto& c : children_) args.push_back(c->Eval());
            // A single argument also travels as an array of one item; a name without arguments
            // passes an unassigned value.
            const TRLVariant params = args.empty() ? TRLVariant() : TRLVariant::Array(std::move(args));
            const int savedId = parser_->IdentifierId;
            // Set only after the arguments are evaluated, because the names among them set and
            // restore it themselves. The handlers called by Resolve can thus tell which place in
            // the tree is asking, and the old number comes back even when Resolve throws.
            parser_->IdentifierId = PositionNumber();
            TRLVariant result;
            try {
                result = parser_->Resolve(name, params);
            } catch (...) {
                parser_->IdentifierId = savedId;
                throw;
            }
            parser_->IdentifierId = savedId;
            // A name has to yield an assigned value. A parameter for which the call gave no
            // argument is therefore reported as undefined too.
            if (!result.Assigned()) parser_->Fail("Undefined identifier \"" + name + "\"");
            return result;
        }
        // The left operand is stored first because C++ leaves the order of function arguments
        // open. An assignment inside it must take effect before the right operand is read; the
        // other two-operand cases follow the same pattern.
        case opSum: need(2); { auto a = child(0); return VarAdd(a, child(1)); }
        case opSubtract: need(2); { auto a = child(0); return VarSub(a, child(1)); }
        case opMultiply: need(2); { auto a = child(0); return VarMul(a, child(1)); }
        case opDivide: need(2); { auto a = child(0); return VarDiv(a, child(1)); }
        case opAnd: need(2); { auto a = child(0); return VarAnd(a, child(1)); }
        case opOr: need(2); { auto a = child(0); return VarOr(a, child(1)); }
        case opPower: need(2); { const double a = child(0).AsFloat(); return std::pow(a, child(1).AsFloat()); }
        // The radicand stands on the left and the degree on the right: 8\3 is 8 to the power 1/3,
        // which is 2.
        case opRoot: need(2); { const double a = child(0).AsFloat(); return std::pow(a, 1.0 / child(1).AsFloat()); }
        case opPlus: need(1); return child(0);
        case opMinus: need(1); return VarNeg(child(0));
        case opNot: need(1); return VarNot(child(0));
        case opGreater: need(2); { auto a = child(0); return VarCompare(a, child(1)) > 0; }
        case opLess: need(2); { auto a = child(0); return VarCompare(a, child(1)) < 0; }
        case opEqual: need(2); { auto a = child(0); return VarCompare(a, child(1)) == 0; }
        case opInequal: need(2); { auto a = child(0); return VarCompare(a, child(1)) != 0; }
        case opNotLess: need(2); { auto a = child(0); return VarCompare(a, child(1)) >= 0; }
        case opNotGreater: need(2); { auto a = child(0); return VarCompare(a, child(1)) <= 0; }
        case opSet: {
            // The left child is never evaluated, only its name is used; otherwise a name that does
            // not exist yet would fail as undefined.
            if (children_.size() < 2 || children_[0]->operation_ != opIdentifier)
                parser_->Fail("Left side cannot be Assigned");
            const std::string name = children_[0]->value_.AsString();
            TRLVariant value = child(1);
            // A property of a component is tried first when component scanning is on. When the
            // path names none that accepts the value, the name becomes a variable of the parser.
            if (!(parser_->Options.Contains(poScanComponents) && parser_->WriteComponentPath(name, value)))
                parser_->CreateValue(name, value);
            return value;
        }
        // Statements run in order and the last one gives the value: {a := 2; a * 3} yields 6. An
        // empty block yields an unassigned value.
        case opInline: {
            TRLVariant last;
            for (auto& c : children_) last = c->Eval();
            return last;
        }
        case opNull: return TRLVariant();
    }
    return TRLVariant();
}

// ---- Functions -----------------------------------------------------------------------------

TRLParserFunction::TRLParserFunction(TRLExpressionParser* parser, std::string name, std::string expression)
    : parser_(parser), name_(std::move(name)), expression_(std::move(expression)) {}

TRLParserFunction::~TRLParserFunction() = default;

void TRLParserFunction::SetExpression(const std::string& expression) {
    if (expression == expression_) return;
    expression_ = expression;
    Invalidate();
}

void TRLParserFunction::Invalidate() { root_.reset(); }

// Clears the parameters first, because they live in the function and would otherwise still hold
// the values of an earlier call.
TRLVariant TRLParserFunction::Evaluate() {
    for (auto& p : params_) p.Value = TRLVariant();
    return Run();
}

// An array is spread over the parameters, and any other value goes to the first one. Calls written
// in a formula arrive as arrays, since Eval packs even one argument.
TRLVariant TRLParserFunction::Evaluate(const TRLVariant& arguments) {
    if (arguments.VarType() == TRLVariant::vkArray) return Evaluate(arguments.Items());
    for (auto& p : params_) p.Value = TRLVariant();
    if (arguments.Assigned() && !params_.empty()) params_[0].Value = arguments;
    return Run();
}

TRLVariant TRLParserFunction::Evaluate(const std::vector<TRLVariant>& arguments) {
    // Missing arguments leave their parameters unassigned, and surplus ones are ignored.
    for (std::size_t i = 0; i < params_.size(); ++i)
        params_[i].Value = i < arguments.size() ? arguments[i] : TRLVariant();
    return Run();
}

TRLVariant TRLParserFunction::Run() {
    if (parser_->callDepth_ >= kMaxCallDepth)
        parser_->Fail("Function \"" + name_ + "\" calls itself more than " + std::to_string(kMaxCallDepth) +
                      " levels deep");
    // The body is parsed on the first call and the tree is kept until the expression changes, so a
    // syntax error in it shows only when the function is called.
    if (!root_) root_ = parser_->Parse(expression_);
    std::vector<TRLParserParam>* saved = parser_->params_;
    // One parameter list is in force at a time: the body sees its own parameters and not those of
    // the function that called it. TRestore brings the caller's list back even when the body
    // throws.
    parser_->params_ = &params_;
    ++parser_->callDepth_;
    struct TRestore {
        TRLExpressionParser* parser;
        std::vector<TRLParserParam>* saved;
        ~TRestore() {
            parser->params_ = saved;
            --parser->callDepth_;
        }
    } restore{parser_, saved};
    return parser_->EvaluateTree(root_.get());
}

// ---- Parser ------------------------------------------------------------------------------------

TRLExpressionParser::TRLExpressionParser(TComponent* owner) : TComponent(owner) {}

TRLExpressionParser::~TRLExpressionParser() = default;

void TRLExpressionParser::Fail(const std::string& message) const { throw ERLParserError(message); }

void TRLExpressionParser::SetExpression(const std::string& expression) {
    // Returning before Invalidate keeps a tree that was already parsed from the same text.
    if (expression == expression_) return;
    expression_ = expression;
    Invalidate();
}

void TRLExpressionParser::Clear() {
    functions_.clear();
    values_.clear();
}

TRLVariant TRLExpressionParser::Evaluate() {
    // Parsing happens outside EvaluateTree, so a syntax error in this expression goes straight to
    // the caller and not to OnException.
    if (!root_) root_ = Parse(expression_);
    return EvaluateTree(root_.get());
}

// Parses the text anew on each call and leaves the stored expression and its tree untouched.
TRLVariant TRLExpressionParser::Evaluate(const std::string& expression) {
    std::unique_ptr<TRLParserNode> tree = Parse(expression);
    return EvaluateTree(tree.get());
}

// Function bodies pass through here as well. With a handler set, an error inside a function is
// replaced by the handler's result at that level, and the calling formula goes on with it. Without
// a handler the exception travels on unchanged.
TRLVariant TRLExpressionParser::EvaluateTree(TRLParserNode* root) {
    if (!root) return TRLVariant();
    try {
        return root->Eval();
    } catch (const std::exception& e) {
        if (!OnException) throw;
        TRLVariant result;
        OnException(*this, e, result);
        return result;
    }
}

char TRLExpressionParser::ReadChar() {
    if (pushedChar_ >= 0) {
        const char c = static_cast<char>(pushedChar_);
        pushedChar_ = -1;
        return c;
    }
    // The end of the text and an embedded zero character both read as '\0' and are not consumed,
    // so further calls keep returning the end.
    if (consumed_ >= buffer_.size()) return '\0';
    const char c = buffer_[consumed_];
    if (c == '\0') return '\0';
    ++consumed_;
    return c;
}

void TRLExpressionParser::PushBackChar(char c) {
    // The end needs no push-back because ReadChar repeats it. The cast keeps bytes above 127 from
    // turning negative, which would read as "nothing pushed back". There is room for one
    // character, and consumed_ does not move back.
    if (c != '\0') pushedChar_ = static_cast<unsigned char>(c);
}

TRLExpressionParser::TToken TRLExpressionParser::ScanToken() {
    TToken t;
    char c = ReadChar();
    while (IsBlank(c)) c = ReadChar();
    if (c == '\0') return t;
    if (IsLetter(c)) {
        t.kind = tkIdentifier;
        // Dots belong to the identifier, so a path such as Label1.Caption is one token, which
        // WalkPath takes apart later.
        while (IsLetter(c) || IsDigit(c) || c == '.') {
            t.text += c;
            c = ReadChar();
        }
        PushBackChar(c);
    } else if (IsDigit(c)) {
        t.kind = tkValue;
        bool point = false, exponent = false, expSign = false;
        // Collects the characters while they can still belong to a number and leaves the
        // conversion to the parser. In 1.5e-3 the minus follows an exponent and is kept; in 2-1
        // there is no exponent, so the minus is pushed back and becomes an operator.
        while (true) {
            if (IsDigit(c)) {
            } else if (c == '.') {
                if (point || exponent) Fail("Incorrect number format at " + std::to_string(consumed_) + "!");
                point = true;
            } else if (c == 'E' || c == 'e') {
                if (exponent) Fail("Incorrect number format at " + std::to_string(consumed_) + "!");
                exponent = true;
            } else if (c == '+' || c == '-') {
                if (!exponent) break;  // a sign before an exponent starts the next token
                if (expSign) Fail("Incorrect number format at " + std::to_string(consumed_) + "!");
                expSign = true;
            } else {
                break;
            }
            t.text += c;
            c = ReadChar();
        }
        PushBackChar(c);
    } else if (c == '"' || c == '\'') {
        t.kind = tkLiteral;
        const char quote = c;
        // A quote is inserted by doubling it: 'it''s' reads as it's. Blanks between the two quotes
        // are skipped, so 'a' 'b' reads as a'b. The other kind of quote is plain text inside, and
        // a literal that is never closed runs to the end of the text.
        while (true) {
            c = ReadChar();
            if (c == '\0') break;
            if (c != quote) {
                t.text += c;
                continue;
            }
            c = ReadChar();
            while (IsBlank(c)) c = ReadChar();
            if (c == quote) {
                t.text += quote;
                continue;
            }
            PushBackChar(c);
            break;
        }
    } else if (IsOperatorChar(c)) {
        t.kind = tkOperator;
        t.text = c;
        // Blanks may stand inside the two-character operators, so "< =" is read as "<=".
        if (c == '<' || c == '>') {
            char d = ReadChar();
            while (IsBlank(d)) d = ReadChar();
            if (d == '=' || (c == '<' && d == '>')) t.text += d;
            else PushBackChar(d);
        }
    } else if (c == ':') {
        char d = ReadChar();
        while (IsBlank(d)) d = ReadChar();
        if (d == '=') {
            t.kind = tkOperator;
            t.text = ":=";
        } else {
            PushBackChar(d);
            t.kind = tkUnknown;
            t.text = ":";
        }
    } else {
        t.text = c;
        switch (c) {
            case '(': t.kind = tkEnterBrackets; break;
            case ')': t.kind = tkExitBrackets; break;
            case ',': t.kind = tkBracketsBreak; break;
            case '{': t.kind = tkCodeEnter; break;
            case ';': t.kind = tkCodeBreak; break;
            case '}': t.kind = tkCodeExit; break;
            default: t.kind = tkUnknown; break;
        }
    }
    // Word operators and block keywords (identifiers only: a quoted "end" stays text).
    if (t.kind == tkIdentifier) {
        // Each word becomes the token of its sign, so the parser knows one spelling only. Hence
        // div is the ordinary division: 7 div 2 gives 3.5.
        if (SameText(t.text, "not")) t = TToken{"!", tkOperator};
        else if (SameText(t.text, "and")) t = TToken{"&", tkOperator};
        else if (SameText(t.text, "or")) t = TToken{"|", tkOperator};
        else if (SameText(t.text, "div")) t = TToken{"/", tkOperator};
        else if (SameText(t.text, "begin")) t = TToken{"{", tkCodeEnter};
        else if (SameText(t.text, "end")) t = TToken{"}", tkCodeExit};
    }
    if (t.kind >= tkUnknown && t.kind <= tkOperator) {
        // The hooks run after the words are mapped and so see "&" where the text says "and".
        // TokenProc goes first.
        if (TokenProc) TokenProc(*this, t.text, t.kind);
        if (OnToken) OnToken(*this, t.text, t.kind);
    }
    return t;
}

TRLExpressionParser::TToken TRLExpressionParser::NextToken() {
    // A token that was pushed back is returned as stored and does not pass the token hooks a
    // second time.
    if (hasPushedToken_) {
        hasPushedToken_ = false;
        return pushedToken_;
    }
    return ScanToken();
}

void TRLExpressionParser::PushBackToken(const TToken& token) {
    pushedToken_ = token;
    hasPushedToken_ = true;
}

std::unique_ptr<TRLParserNode> TRLExpressionParser::Parse(const std::string& text) {
    buffer_ = text;
    consumed_ = 0;
    pushedChar_ = -1;
    hasPushedToken_ = false;
    TToken stop;
    // Whatever token stops the outermost level ends the formula: "1; 2" is parsed as 1. Several
    // statements need a block around them.
    return ParseExpression(stop, 0);
}

// Builds one level of the tree up to the token that closes it, which is returned in stop for the
// caller to judge. The variable current is the node where the next operand is hung or where the
// next operator starts its climb. A level without operands returns a null pointer. The depth grows
// by one with each bracket or block.
std::unique_ptr<TRLParserNode> TRLExpressionParser::ParseExpression(TToken& stop, int depth) {
    if (depth > kMaxNesting) Fail("Expression nested too deeply at " + std::to_string(consumed_) + "!");
    std::unique_ptr<TRLParserNode> root;
    TRLParserNode* current = nullptr;
    auto attach = [&](std::unique_ptr<TRLParserNode> node) -> TRLParserNode* {
        if (current) return current->AddChild(std::move(node));
        // A second operand without an operator is dropped with the first as
        // its parent, as the tree rule has it; without a current node the
        // node becomes the root.
        root = std::move(node);
        return root.get();
    };
    while (true) {
        TToken t = NextToken();
        switch (t.kind) {
            case tkIdentifier:
                current = attach(std::make_unique<TRLParserNode>(this, opIdentifier, TRLVariant(t.text)));
                break;
            case tkValue: {
                double v = 0;
                if (!TryNumber(t.text, v)) Fail("Incorrect number format at " + std::to_string(consumed_) + "!");
                current = attach(std::make_unique<TRLParserNode>(this, opValue, TRLVariant(v)));
                break;
            }
            case tkLiteral:
                current = attach(std::make_unique<TRLParserNode>(this, opLiteral, TRLVariant(t.text)));
                break;
            case tkOperator: {
                // A sign is unary at the start or after an operator that still waits for its
                // operand. After an operand or a closed bracket it is binary: the minus in (1)-2
                // subtracts, and the one in 2*-3 negates.
                const bool unary = (t.text == "+" || t.text == "-" || t.text == "!") &&
                                   (!current || (!IsOperand(current->Operation()) && !current->Isolated));
                auto node = std::make_unique<TRLParserNode>(this, OperationOf(t.text, unary), TRLVariant(t.text));
                TRLParserNode* raw = node.get();
                if (current) {
                    TRLParserNode* reached = current;
                    TRLParserNode* last = nullptr;
                    // Climbs from the last operand to the first node that binds weaker than the
                    // new operator. In 1+2*3 the "*" (11) passes the 2 (255) and stops at "+" (9).
                    // It takes the place of the 2, receives it as left operand and then the 3 as
                    // right one, which gives 7.
                    while (!(reached->Priority < raw->Priority) && reached->ParentNode()) {
                        last = reached;
                        reached = reached->ParentNode();
                    }
                    if (reached->Priority < raw->Priority) {
                        // The subtree the climb came from becomes the left operand. When there was
                        // no climb, current is itself a weaker operator waiting for its operand,
                        // and the new node becomes that operand, as the sign does in 2*-3.
                        if (last) {
                            std::unique_ptr<TRLParserNode> taken = reached->Replace(last, std::move(node));
                            raw->AddChild(std::move(taken));
                        } else {
                            current->AddChild(std::move(node));
                        }
                    } else if (TRLParserNode* parent = reached->ParentNode()) {
                        std::unique_ptr<TRLParserNode> taken = parent->Replace(reached, std::move(node));
                        raw->AddChild(std::move(taken));
                    } else {
                        // Nothing above binds weaker, so the whole tree so far becomes the left
                        // operand. In 8-3-2 the second minus meets an equal priority at the root
                        // and takes over 8-3, which gives 3.
                        std::unique_ptr<TRLParserNode> taken = std::move(root);
                        root = std::move(node);
                        raw->AddChild(std::move(taken));
                    }
                } else {
                    root = std::move(node);
                }
                current = raw;
                break;
            }
            case tkEnterBrackets: {
                // Brackets after an identifier hold its arguments, each of which becomes a child
                // of it. Anywhere else they form a single group, where a comma is an error.
                const bool arguments = current && current->Operation() == opIdentifier;
                TRLParserNode* group = nullptr;
                TToken inner;
                do {
                    std::unique_ptr<TRLParserNode> sub = ParseExpression(inner, depth + 1);
                    if (sub) group = current ? current->AddChild(std::move(sub)) : (root = std::move(sub)).get();
                    if (inner.kind == tkBracketsBreak) {
                        if (!current || current->Operation() != opIdentifier)
                            Fail("Parameter list not suported at " + std::to_string(consumed_) + "!");
                    } else if (inner.kind != tkExitBrackets) {
                        Fail("Brackets expected at " + std::to_string(consumed_) + "!");
                    }
                } while (inner.kind != tkExitBrackets);
                // A group becomes the operand from which the next operator starts. After an
                // argument list current stays on the identifier, so that the operator takes the
                // whole call.
                if (!arguments && group) current = group;
                break;
            }
            case tkCodeEnter: {
                auto node = std::make_unique<TRLParserNode>(this, opInline, TRLVariant("{"));
                const bool identifier = current && current->Operation() == opIdentifier;
                TRLParserNode* block = attach(std::move(node));
                // After an identifier the block is one more argument and current stays put. So
                // if(c){a}{b} gives the three children that the evaluation of "if" asks for.
                if (!identifier) current = block;
                TToken inner;
                do {
                    std::unique_ptr<TRLParserNode> statement = ParseExpression(inner, depth + 1);
                    // Empty statements leave no child, so a semicolon before the closing brace
                    // does not change the value of the block.
                    if (statement) block->AddChild(std::move(statement));
                    if (inner.kind != tkCodeBreak && inner.kind != tkCodeExit)
                        Fail("Inline expected at " + std::to_string(consumed_) + "!");
                } while (inner.kind != tkCodeExit);
                break;
            }
            case tkUnknown: break;
            default:
                stop = t;
                if (root) {
                    // Seals the finished level. With priority 255 an outer operator climbs over it
                    // as a whole, so (1+2)*3 gives 9, and Isolated makes a following sign binary.
                    root->Priority = 255;
                    root->Isolated = true;
                }
                return root;
        }
    }
}

// Takes a declaration such as "Area(w, h)". A function without parameters is declared by its name
// alone, since an opening bracket must be followed by an identifier. Names here hold no dots.
TRLParserFunction& TRLExpressionParser::CreateFunction(const std::string& declaration, const std::string& expression) {
    std::size_t i = 0;
    const std::size_t n = declaration.size();
    auto skip = [&] {
        while (i < n && IsBlank(declaration[i])) ++i;
    };
    auto identifier = [&]() {
        std::string name;
        while (i < n && (IsLetter(declaration[i]) || IsDigit(declaration[i]))) name += declaration[i++];
        return name;
    };
    skip();
    if (i >= n) Fail("Identifier name expected!");
    if (!IsLetter(declaration[i])) Fail("Identifier expected!");
    const std::string name = identifier();
    std::vector<std::string> params;
    skip();
    if (i < n) {
        if (declaration[i] != '(') Fail("Brackets expected!");
        ++i;
        while (true) {
            skip();
            if (i >= n) Fail("Unclosed brackets!");
            if (!IsLetter(declaration[i])) Fail("Identifier expected!");
            params.push_back(identifier());
            skip();
            if (i >= n) Fail("Unclosed brackets!");
            if (declaration[i] == ',') {
                ++i;
                continue;
            }
            if (declaration[i] == ')') break;
            Fail("Sintax error!");
        }
    }
    // The old function of that name goes only after the declaration has been read, so a faulty
    // declaration leaves it in place. Pointers to the replaced function become invalid.
    functions_.erase(std::remove_if(functions_.begin(), functions_.end(),
                                    [&](const auto& f) { return SameText(f->Name(), name); }),
                     functions_.end());
    auto function = std::make_unique<TRLParserFunction>(this, name, expression);
    for (const std::string& p : params) function->Params().push_back(TRLParserParam{p, TRLVariant()});
    functions_.push_back(std::move(function));
    // The reference survives later additions because the functions are held by pointer; it ends
    // when the name is declared again or Clear is called.
    return *functions_.back();
}

void TRLExpressionParser::CreateValue(const std::string& name, const TRLVariant& value) {
    // Names compare without regard to case and occur once, so a new assignment replaces the old
    // value.
    values_.erase(std::remove_if(values_.begin(), values_.end(), [&](const auto& v) { return SameText(v.first, name); }),
                  values_.end());
    values_.emplace_back(name, value);
}

TRLParserFunction* TRLExpressionParser::FunctionByName(const std::string& name) const {
    for (const auto& f : functions_)
        if (SameText(f->Name(), name)) return f.get();
    return nullptr;
}

// The pointer leads into values_ and is good only until the next CreateValue or Clear; Resolve
// copies the value at once.
const TRLVariant* TRLExpressionParser::ValueByName(const std::string& name) const {
    for (const auto& v : values_)
        if (SameText(v.first, name)) return &v.second;
    return nullptr;
}

// The first source that knows the name wins, so the order is the rule of precedence: OnIdentifier
// can override everything, a parameter hides a function, a function hides a variable, and both
// hide the built-in names. Unassigned means that nobody knew the name, and Eval turns that into an
// error.
TRLVariant TRLExpressionParser::Resolve(const std::string& name, const TRLVariant& args) {
    TRLVariant result;
    if (OnIdentifier) {
        OnIdentifier(*this, name, args, result);
        if (result.Assigned()) return result;
    }
    // A matching parameter ends the search even when it is unassigned, so a missing argument is
    // not replaced by a variable of the same name.
    if (params_)
        for (const TRLParserParam& p : *params_)
            if (SameText(p.Name, name)) return p.Value;
    if (TRLParserFunction* f = FunctionByName(name)) return f->Evaluate(args);
    if (const TRLVariant* v = ValueByName(name)) return *v;
    if (SameText(name, "pi")) return 3.1415926535897932385;
    if (SameText(name, "true")) return true;
    if (SameText(name, "false")) return false;
    if (SameText(name, "minor") || SameText(name, "major")) {
        const bool minor = SameText(name, "minor");
        const auto& items = args.Items();
        if (args.VarType() != TRLVariant::vkArray) return args;
        if (items.empty()) return TRLVariant();
        // Keeps the best item so far, and the earlier one on a tie: minor(3, 1, 2) goes from 3 to
        // 1 and stays there. The comparison is that of the formula operators, so strings and
        // numbers mix by the same rules.
        TRLVariant best = items[0];
        for (std::size_t k = 1; k < items.size(); ++k) {
            const int c = VarCompare(items[k], best);
            if (minor ? c < 0 : c > 0) best = items[k];
        }
        return best;
    }
    // The remaining sources are asked in turn, each only while the result is still unassigned.
    if (ResourceProc) ResourceProc(*this, name, args, result);
    if (!result.Assigned() && Options.Contains(poScanComponents)) result = ReadComponentPath(name);
    if (!result.Assigned() && OnUnknown) OnUnknown(*this, name, args, result);
    return result;
}

namespace {

// Walks a dotted name from the start component; `last` receives the last
// object reached and `attribute` the unresolved last part (empty when every
// part named an object). False when a part in the middle fails.
bool WalkPath(TRLExpressionParser& parser, TComponent* start, const std::string& path, TComponent*& last,
              std::string& attribute, const TRLExpressionParser::TFindAgregate& find) {
    // With an owner named Form1, both "Form1.Label1.Caption" and "Label1.Caption" reach Label1 and
    // leave Caption as the attribute.
    std::vector<std::string> parts = SplitString(path, ".");
    last = start;
    attribute.clear();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part.empty() || !last) return false;
        TComponent* next = nullptr;
        // The hook is asked before the component names, so it can redirect any part of the path.
        if (find) find(parser, last, part, next);
        // Only the first part may name the start component itself; further down a name has to lead
        // to another object.
        if (!next && i == 0 && SameText(last->Name(), part)) next = last;
        if (!next)
            for (int k = 0; k < last->ComponentCount(); ++k)
                if (SameText(last->Components(k)->Name(), part)) {
                    next = last->Components(k);
                    break;
                }
        if (!next)
            if (const auto* published = dynamic_cast<const IRLPublished*>(last)) next = published->PublishedObject(part);
        if (!next) {
            // An unresolved part is accepted as an attribute only at the end of the path. Whether
            // the object has such an attribute is left to the caller to find out.
            if (i + 1 != parts.size()) return false;
            attribute = part;
            return true;
        }
        last = next;
    }
    return true;
}

}  // namespace

TRLVariant TRLExpressionParser::ReadComponentPath(const std::string& path) {
    TComponent* object = nullptr;
    std::string attribute;
    if (!WalkPath(*this, Owner(), path, object, attribute, FindAgregateProc)) return TRLVariant();
    TRLVariant value;
    // The hook comes before the published properties and is also called when the path names a
    // whole object, with an empty attribute.
    if (GetAttributeProc) GetAttributeProc(*this, object, attribute, value);
    if (value.Assigned()) return value;
    if (!attribute.empty()) {
        // A property the object does not know leaves the value unassigned, so Resolve can still
        // turn to OnUnknown.
        if (const auto* published = dynamic_cast<const IRLPublished*>(object)) published->GetPublished(attribute, value);
        return value;
    }
    if (!object) return TRLVariant("nil");
    const auto* published = dynamic_cast<const IRLPublished*>(object);
    return TRLVariant("[" + (published ? published->PublishedClassName() : std::string("TComponent")) + "]");
}

// Returns false when nothing took the value, and also when the path names a whole object; the
// assignment then creates a variable instead.
bool TRLExpressionParser::WriteComponentPath(const std::string& path, const TRLVariant& value) {
    TComponent* object = nullptr;
    std::string attribute;
    if (!WalkPath(*this, Owner(), path, object, attribute, FindAgregateProc) || attribute.empty()) return false;
    bool handled = false;
    // Here the published property goes first and the hook gets what it refused, the reverse of the
    // order used for reading.
    if (auto* published = dynamic_cast<IRLPublished*>(object)) handled = published->SetPublished(attribute, value);
    if (!handled && SetAttributeProc) SetAttributeProc(*this, object, attribute, value, handled);
    return handled;
}

}  // namespace vrel
