// Report formulas: any text parses and evaluates to a value or raises the
// library's error (a formula error, a conversion or a division by zero);
// nothing overflows the stack or escapes as another exception. The text
// before the first line break, when there is one, is the body of a user
// function fn(a, b) that the formula after it may call (also from itself).
#pragma once

#include <string>
#include <string_view>

#include "platform/Exception.h"
#include "report/RLExpressionParser.h"
#include "tools/fuzz/FuzzCheck.h"

namespace vrel::fuzz {

inline void FuzzExpressionParser(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = AsText(data, size);
    const std::size_t lineBreak = text.find('\n');
    TRLExpressionParser parser;
    parser.CreateValue("ten", TRLVariant(std::int64_t{10}));
    std::string formula(text);
    if (lineBreak != std::string_view::npos) {
        parser.CreateFunction("fn(a, b)", std::string(text.substr(0, lineBreak)));
        formula = std::string(text.substr(lineBreak + 1));
    }
    try {
        const TRLVariant value = parser.Evaluate(formula);
        if (value.VarType() != TRLVariant::vkArray) (void)value.AsString();
    } catch (const Exception&) {
        return;  // refused with a message
    }
}

}  // namespace vrel::fuzz
