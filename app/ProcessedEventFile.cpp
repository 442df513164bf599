/*
 * Turns a stored event file into the few values its callers decide on. Existence, size, XML form,
 * root name and the number of results are checked in that order, and a failed check throws. The
 * catch block at the end turns the exception into an unread event carrying its message, so callers
 * test read before using the other fields.
 */
#include "app/ProcessedEventFile.h"

#include "nfe_messages/vogRetEnvEventoNFe.h"
#include "platform/Exception.h"
#include "nfe_model/VrelDFeXmlCheck.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace vrel {

TProcessedEvent ReadProcessedEvent(const std::string& file) {
    TProcessedEvent event;
    // An event file is well under this; a larger one is no processed event.
    constexpr std::int64_t kLargest = 4 * 1024 * 1024;
    try {
        if (!FileExists(file)) throw Exception("arquivo não encontrado");
        const std::int64_t size = FileSize(file);
        if (size <= 0 || size > kLargest) throw Exception("tamanho " + std::to_string(size));
        const std::string text = LoadFileBytes(file);
        const std::string root = XmlLocalName(WellFormedXmlRoot(text));
        if (root != "procEventoNFe") throw Exception("documento " + root + ", não procEventoNFe");
        TRetEventoNFe reader;
        reader.Leitor().SetArquivo(text);
        if (!reader.LerXml() || reader.retEvento.Count() != 1) throw Exception("evento ou resultado ausente");
        const TRetInfEvento& result = reader.retEvento.Items(0)->RetInfEvento;
        event.key = Trim(reader.InfEvento.chNFe);
        event.type = reader.InfEvento.tpEvento;
        event.status = result.cStat;
        event.reason = result.xMotivo;
        event.protocol = Trim(result.nProt);
        // The result answers this event.
        if (!Trim(result.chNFe).empty() && Trim(result.chNFe) != event.key)
            throw Exception("resultado da chave " + Trim(result.chNFe));
        event.read = true;
    } catch (const std::exception& e) {
        // Key, type and the result's values may be filled already, as when the result names
        // another key, so everything is reset before why is set.
        event = {};
        event.why = e.what();
    }
    return event;
}

}  // namespace vrel
