/*
 * Builds the reply and memo texts the command methods share, and sorts error texts by searching
 * them. A reply block grows by appending: each Add variant ends in the string one, which returns
 * the block so that calls chain. Rejections are looked for with case and accents folded,
 * communication failures as exact substrings.
 */
#include "app/CommandReplies.h"

#include "app/LogFiles.h"
#include "foundation/VrelUtil_Strings.h"
#include "platform/FormatDateTime.h"
#include "platform/Text.h"

namespace vrel {

TReplyBlock::TReplyBlock(const std::string& heading) {
    if (!heading.empty()) text_ = heading + "\r\n";
}

TReplyBlock& TReplyBlock::Add(const std::string& key, const std::string& value) {
    text_ += key + "=" + value + "\r\n";
    return *this;
}

// The number goes through the string overload, so Add("CStat", 135) appends "CStat=135" and CR LF.
TReplyBlock& TReplyBlock::Add(const std::string& key, long long value) { return Add(key, std::to_string(value)); }

TReplyBlock& TReplyBlock::AddDate(const std::string& key, TDateTime value) { return Add(key, ReplyDate(value)); }

TReplyBlock& TReplyBlock::AddTpAmb(const std::string& key, TvogTipoAmbiente value) {
    return Add(key, TipoAmbienteToCode(value));
}

std::string FoldForSearch(const std::string& text) { return LowerCase(StripAccents(text)); }

// Both sides are folded, so a caller may write the needle with its accents, as IsRejection does.
bool ContainsFolded(const std::string& text, const std::string& needle) {
    return FoldForSearch(text).find(FoldForSearch(needle)) != std::string::npos;
}

bool IsRejection(const std::string& text) { return ContainsFolded(text, "rejeição"); }

std::string ReplyDate(TDateTime value) { return FormatDateTime("dd/mm/yy hh:nn:ss", value); }

std::string EventResultBlock(const std::string& heading, const std::string& version, TvogTipoAmbiente tpAmb,
                             int cStat, const std::string& reason, const std::string& key, TDateTime when,
                             const std::string& protocol) {
    TReplyBlock block(heading);
    block.Add("Versao", version)
        .AddTpAmb("TpAmb", tpAmb)
        .Add("CStat", cStat)
        .Add("XMotivo", reason)
        .Add("ChNFe", key)
        .AddDate("DhRecbto", when)
        .Add("NProt", protocol);
    return block.Text();
}

std::string CommandSuccessLine(const std::string& numord, const std::string& detail) {
    return LogLine(true, "Numord: " + numord + detail);
}

std::string CommandFailureLine(const std::string& numord, const std::string& detail) {
    return LogLine(false, "Numord: " + numord + detail);
}

const std::vector<std::string>& CommunicationFailureTexts(bool withInactive) {
    static const std::vector<std::string> plain{"O tempo limite da operação foi atingido", "The operation timed out",
                                                "The connection with the server was reset", "Erro HTTP:",
                                                "Falha nao tratada"};
    // Built once, on the first call, from the plain list, which must therefore be declared above
    // it. Both lists are static, so the returned reference stays valid after the call.
    static const std::vector<std::string> inactive = [] {
        std::vector<std::string> list{"Inativo ou Inoperante tente novamente"};
        list.insert(list.end(), plain.begin(), plain.end());
        return list;
    }();
    return withInactive ? inactive : plain;
}

// The search keeps case and accents: "the operation timed out" in lower case does not match. A
// marker counts wherever it stands in the text.
bool IsCommunicationFailure(const std::string& text, bool withInactive) {
    for (const auto& marker : CommunicationFailureTexts(withInactive)) {
        if (text.find(marker) != std::string::npos) return true;
    }
    return false;
}

}  // namespace vrel
