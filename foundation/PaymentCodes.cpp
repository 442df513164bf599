/*
 * Turns a payment code into its printed text and a schema attribute into its enum value, both by
 * table lookups.
 */
#include "foundation/PaymentCodes.h"

#include "platform/Exception.h"

namespace vrel {

std::string FormaPagamentoToDescription(TvogFormaPagamento value, std::string_view otherText) {
    if (value == fpOutro && !otherText.empty()) return std::string(otherText);
    return LookupCodeByEnum(value, kFormaPagamentoDescriptions);
}

TSchemaDFe SchemaNameToSchemaDFe(std::string_view text) {
    // Without a "_" find returns npos, so substr keeps the whole text.
    std::string name(text.substr(0, text.find('_')));
    if (!name.starts_with("sch")) name.insert(0, "sch");

    bool ok = false;
    const TSchemaDFe schema = LookupEnumByCode(ok, name, kSchemaDFeNames);
    if (!ok) throw Exception("\"" + name + "\" não é um valor TSchemaDFe válido.");
    return schema;
}

}  // namespace vrel
