// What every method of the command processor shares: the reply blocks
// (a heading in square brackets and key=value lines, each ended by CR LF),
// the success and failure lines of memos and logs, and the texts that mark
// a failure as a communication failure rather than a rejection.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/LogFiles.h"
#include "app/TransmittedKeys.h"
#include "foundation/FiscalCodes.h"
#include "platform/FileSystem.h"

namespace vrel {

// The memos the methods write their lines into, how many failures the
// command (its nested query included) has booked so far, and whether the
// table of transmitted keys was found (its absence is told once).
struct TCommandMemos {
    TMemo mCriacao, mContingencia, mCancelamento, mInutilizacao;
    int failuresBooked = 0;
    TKeyTableWatch keyTable;
};

// The text folded for searching: accents stripped and lower case over the
// whole text, so "REJEIÇÃO", "Rejeição" and "rejeicao" read alike.
std::string FoldForSearch(const std::string& text);
// True when the folded text contains the folded needle.
bool ContainsFolded(const std::string& text, const std::string& needle);
// An answer or error that reports a rejection ("rejeição" in any case, with
// or without accents).
bool IsRejection(const std::string& text);

// One reply block being written.
class TReplyBlock {
public:
    // Starts with the heading ("[STATUS]"); an empty heading writes none.
    explicit TReplyBlock(const std::string& heading);
    TReplyBlock& Add(const std::string& key, const std::string& value);
    TReplyBlock& Add(const std::string& key, long long value);
    // Dates as "dd/mm/yy hh:nn:ss".
    TReplyBlock& AddDate(const std::string& key, TDateTime value);
    // The environment as its code ("1" production, "2" homologation).
    TReplyBlock& AddTpAmb(const std::string& key, TvogTipoAmbiente value);
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

std::string ReplyDate(TDateTime value);

// The block of an event's result ("[CANCELAMENTO]", "[EPEC]"): Versao,
// TpAmb, CStat, XMotivo, ChNFe, DhRecbto (the event's registration) and NProt.
std::string EventResultBlock(const std::string& heading, const std::string& version, TvogTipoAmbiente tpAmb,
                             int cStat, const std::string& reason, const std::string& key, TDateTime when,
                             const std::string& protocol);

// "[dd/mm/yyyy hh:nn:ss OK] Numord: " + numord + detail.
std::string CommandSuccessLine(const std::string& numord, const std::string& detail);
// "[dd/mm/yyyy hh:nn:ss ERRO] Numord: " + numord + detail.
std::string CommandFailureLine(const std::string& numord, const std::string& detail);

// True when the text holds one of the communication-failure texts; with
// `withInactive` the list begins with the "service inactive" text.
bool IsCommunicationFailure(const std::string& text, bool withInactive);
const std::vector<std::string>& CommunicationFailureTexts(bool withInactive);

}  // namespace vrel
