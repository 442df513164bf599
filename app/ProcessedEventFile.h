// A processed event file (procEventoNFe: the signed event and the
// authority's result) read as XML: what the event is about and what the
// authority answered. The cancellation's recording and the letters' e-mail
// pass decide on these values, never on a search of the file's text.
#pragma once

#include <string>

#include "foundation/EventCodes.h"

namespace vrel {

struct TProcessedEvent {
    bool read = false;  // a well-formed procEventoNFe with its event and one result
    std::string key;    // the event's access key
    TvogTpEvento type = teNaoMapeado;
    int status = 0;  // the result's cStat
    std::string reason;
    std::string protocol;  // the result's nProt
    std::string why;       // why the file was not read, when it was not
};

// Reads the file; a missing, oversized, malformed file or another document
// reads as not read, with the reason.
TProcessedEvent ReadProcessedEvent(const std::string& file);

}  // namespace vrel
