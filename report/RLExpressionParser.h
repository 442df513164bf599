// Report formulas: a small expression language parsed into a tree of nodes
// and evaluated to a variant. Identifiers resolve against event handlers,
// user-function parameters, user functions, named values, built-ins, the
// hooks of the owning report and the components reachable from the parser's
// owner by dotted names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Exception.h"
#include "platform/Set.h"

namespace vrel {

// Formula errors: distinct from a user's cancel, though derived from the
// silent abort the engine uses for both.
class ERLParserError : public EAbort {
public:
    using EAbort::EAbort;
};

// A variant value: unassigned, Boolean, integer, floating point, text or an
// array of variants.
class TRLVariant {
public:
    enum Kind : std::uint8_t { vkUnassigned, vkBoolean, vkInteger, vkFloat, vkString, vkArray };
    TRLVariant() = default;
    TRLVariant(bool v) : kind_(vkBoolean), int_(v ? 1 : 0) {}
    TRLVariant(int v) : kind_(vkInteger), int_(v) {}
    TRLVariant(std::int64_t v) : kind_(vkInteger), int_(v) {}
    TRLVariant(double v) : kind_(vkFloat), float_(v) {}
    TRLVariant(const char* v) : kind_(vkString), string_(v) {}
    TRLVariant(std::string v) : kind_(vkString), string_(std::move(v)) {}
    static TRLVariant Array(std::vector<TRLVariant> items);

    Kind VarType() const { return kind_; }
    bool Assigned() const { return kind_ != vkUnassigned; }
    bool IsNumeric() const { return kind_ == vkInteger || kind_ == vkFloat || kind_ == vkBoolean; }
    bool AsBoolean() const;
    std::int64_t AsInteger() const;
    double AsFloat() const;
    std::string AsString() const;
    const std::vector<TRLVariant>& Items() const { return array_; }

    friend bool operator==(const TRLVariant& a, const TRLVariant& b);

private:
    Kind kind_ = vkUnassigned;
    std::int64_t int_ = 0;
    double float_ = 0;
    std::string string_;
    std::vector<TRLVariant> array_;
};

// Variant arithmetic and comparison.
TRLVariant VarAdd(const TRLVariant& a, const TRLVariant& b);
TRLVariant VarSub(const TRLVariant& a, const TRLVariant& b);
TRLVariant VarMul(const TRLVariant& a, const TRLVariant& b);
TRLVariant VarDiv(const TRLVariant& a, const TRLVariant& b);
TRLVariant VarAnd(const TRLVariant& a, const TRLVariant& b);
TRLVariant VarOr(const TRLVariant& a, const TRLVariant& b);
TRLVariant VarNot(const TRLVariant& a);
TRLVariant VarNeg(const TRLVariant& a);
// Negative, zero or positive.
int VarCompare(const TRLVariant& a, const TRLVariant& b);

// Published properties of an object, as the component paths reach them.
class IRLPublished {
public:
    virtual ~IRLPublished() = default;
    virtual std::string PublishedClassName() const = 0;
    // False when the object has no such property.
    virtual bool GetPublished(const std::string& name, TRLVariant& value) const = 0;
    virtual bool SetPublished(const std::string& name, const TRLVariant& value) = 0;
    // A property of class type holding an object (nullptr when none).
    virtual TComponent* PublishedObject(const std::string&) const { return nullptr; }
};

enum TRLParserTokenKind : std::uint8_t {
    tkNull, tkUnknown, tkIdentifier, tkValue, tkLiteral, tkOperator, tkEnterBrackets, tkExitBrackets,
    tkBracketsBreak, tkCodeEnter, tkCodeBreak, tkCodeExit
};

// Scoped: its value names (opLiteral, opSet, ...) would otherwise collide with
// other enumerations of the library that a unit may include beside this one.
enum class TRLParserOperation : std::uint8_t {
    opNull, opIdentifier, opValue, opLiteral, opSum, opSubtract, opMultiply, opDivide, opPower, opRoot, opPlus,
    opMinus, opNot, opGreater, opLess, opEqual, opInequal, opNotLess, opNotGreater, opOr, opAnd, opSet, opInline
};

enum TRLParserOption : std::uint8_t { poScanComponents };
using TRLParserOptions = TSet<TRLParserOption, 1>;

class TRLExpressionParser;
class TRLParserFunction;

class TRLParserNode {
public:
    TRLParserNode(TRLExpressionParser* parser, TRLParserOperation operation, TRLVariant value);
    TRLParserNode(const TRLParserNode&) = delete;
    TRLParserNode& operator=(const TRLParserNode&) = delete;

    TRLExpressionParser* Parser() const { return parser_; }
    TRLParserNode* ParentNode() const { return parent_; }
    TRLParserOperation Operation() const { return operation_; }
    const TRLVariant& Value() const { return value_; }
    std::uint8_t Priority = 255;
    bool Isolated = false;
    int ChildCount() const { return static_cast<int>(children_.size()); }
    TRLParserNode& Child(int index) const { return *children_[static_cast<std::size_t>(index)]; }

    // Appends a child (taken from its former parent).
    TRLParserNode* AddChild(std::unique_ptr<TRLParserNode> child);
    // Swaps `child` for `replacement` in the children; returns the child.
    std::unique_ptr<TRLParserNode> Replace(TRLParserNode* child, std::unique_ptr<TRLParserNode> replacement);
    // The node's position number: 0 for a root, else its index among its
    // parent's children + the parent's number + 1.
    int PositionNumber() const;
    TRLVariant Eval();
    // Levels below the node (0 for a leaf). A tree never grows deeper than
    // the parser's limit: AddChild and Replace raise ERLParserError instead.
    int Height() const { return height_; }

private:
    // Raises the heights of the node and its ancestors for a child of
    // `childHeight` levels.
    void GrowFor(int childHeight);

    TRLExpressionParser* parser_;
    TRLParserNode* parent_ = nullptr;
    int height_ = 0;
    TRLParserOperation operation_;
    TRLVariant value_;
    std::vector<std::unique_ptr<TRLParserNode>> children_;
};

class TRLParserParam {
public:
    std::string Name;
    TRLVariant Value;
};

class TRLParserFunction {
public:
    TRLParserFunction(TRLExpressionParser* parser, std::string name, std::string expression);
    ~TRLParserFunction();
    const std::string& Name() const { return name_; }
    const std::string& Expression() const { return expression_; }
    void SetExpression(const std::string& expression);
    std::vector<TRLParserParam>& Params() { return params_; }
    void Invalidate();
    TRLVariant Evaluate();
    // An array fills the parameters by position; a single assigned value
    // fills the first.
    TRLVariant Evaluate(const TRLVariant& arguments);
    TRLVariant Evaluate(const std::vector<TRLVariant>& arguments);

private:
    TRLVariant Run();
    TRLExpressionParser* parser_;
    std::string name_;
    std::string expression_;
    std::unique_ptr<TRLParserNode> root_;
    std::vector<TRLParserParam> params_;
};

class TRLExpressionParser : public TComponent {
public:
    using TOnIdentifier = std::function<void(TRLExpressionParser& sender, const std::string& identifier,
                                             const TRLVariant& params, TRLVariant& result)>;
    using TOnToken = std::function<void(TRLExpressionParser& sender, std::string& token, TRLParserTokenKind& kind)>;
    using TOnException = std::function<void(TRLExpressionParser& sender, const std::exception& error, TRLVariant& result)>;
    using TFindAgregate = std::function<void(TRLExpressionParser& sender, TComponent* owner, const std::string& name,
                                             TComponent*& agregate)>;
    using TGetAttribute = std::function<void(TRLExpressionParser& sender, TComponent* owner, const std::string& name,
                                             TRLVariant& value)>;
    using TSetAttribute = std::function<void(TRLExpressionParser& sender, TComponent* owner, const std::string& name,
                                             const TRLVariant& value, bool& handled)>;

    explicit TRLExpressionParser(TComponent* owner = nullptr);
    ~TRLExpressionParser() override;

    const std::string& Expression() const { return expression_; }
    void SetExpression(const std::string& expression);
    TRLParserOptions Options{poScanComponents};
    void Clear();
    void Invalidate() { root_.reset(); }
    TRLVariant Evaluate();
    TRLVariant Evaluate(const std::string& expression);

    TRLParserFunction& CreateFunction(const std::string& declaration, const std::string& expression);
    void CreateValue(const std::string& name, const TRLVariant& value);
    TRLParserFunction* FunctionByName(const std::string& name) const;
    const TRLVariant* ValueByName(const std::string& name) const;
    int FunctionCount() const { return static_cast<int>(functions_.size()); }
    int ValueCount() const { return static_cast<int>(values_.size()); }
    int IdentifierId = 0;

    TOnIdentifier OnIdentifier;
    TOnIdentifier ResourceProc;
    TOnIdentifier OnUnknown;
    TOnToken TokenProc;
    TOnToken OnToken;
    TOnException OnException;
    TFindAgregate FindAgregateProc;
    TGetAttribute GetAttributeProc;
    TSetAttribute SetAttributeProc;

    // The tree of a text (nullptr for an empty one); raises ERLParserError.
    std::unique_ptr<TRLParserNode> Parse(const std::string& text);
    // Evaluates a tree through the exception hook.
    TRLVariant EvaluateTree(TRLParserNode* root);

private:
    friend class TRLParserNode;
    friend class TRLParserFunction;

    struct TToken {
        std::string text;
        TRLParserTokenKind kind = tkNull;
    };
    char ReadChar();
    void PushBackChar(char c);
    TToken ScanToken();
    TToken NextToken();
    void PushBackToken(const TToken& token);
    std::unique_ptr<TRLParserNode> ParseExpression(TToken& stop, int depth);
    [[noreturn]] void Fail(const std::string& message) const;

    TRLVariant Resolve(const std::string& name, const TRLVariant& args);
    TRLVariant ReadComponentPath(const std::string& path);
    bool WriteComponentPath(const std::string& path, const TRLVariant& value);

    std::string expression_;
    std::unique_ptr<TRLParserNode> root_;
    std::vector<std::unique_ptr<TRLParserFunction>> functions_;
    std::vector<std::pair<std::string, TRLVariant>> values_;
    std::vector<TRLParserParam>* params_ = nullptr;
    int callDepth_ = 0;
    int evalDepth_ = 0;  // nodes being evaluated, across user-function calls
    std::int64_t evalSteps_ = 0;  // nodes visited by the outermost evaluation

    // Scanner state of the text being parsed.
    std::string_view buffer_;
    std::size_t consumed_ = 0;
    int pushedChar_ = -1;
    bool hasPushedToken_ = false;
    TToken pushedToken_;
};

}  // namespace vrel
