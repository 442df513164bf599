// The event batch request (envEvento): a batch number and one evento per
// event, each with its identifying infEvento and its type-specific
// detEvento. The batch can also be filled from an event document or from an
// INI text, and proposes a file name per event type.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/VrelBase.h"
#include "foundation/vogGerador.h"
#include "nfe_messages/vogEventoNFe.h"
#include "nfe_model/vogSignature.h"
#include "platform/Exception.h"

namespace vrel {

// Raised by TEventoNFe::ObterNomeArquivo for a type without a file name.
VREL_DECLARE_EXCEPTION(EventoException, Exception);

// One event of the batch with its signature values and, once known, the
// authority's result.
class TInfEventoCollectionItem {
public:
    TInfEvento InfEvento;
    TSignature signature;
    TRetInfEvento RetInfEvento;
    // The text the event was read from.
    std::string XML;
};
class TInfEventoCollection : public TVrelObjectList<TInfEventoCollectionItem> {};

class TEventoNFe {
public:
    TEventoNFe() = default;
    TEventoNFe(const TEventoNFe&) = delete;
    TEventoNFe& operator=(const TEventoNFe&) = delete;

    TGerador& Gerador() { return FGerador; }
    const TGerador& Gerador() const { return FGerador; }

    std::int64_t idLote = 0;
    TInfEventoCollection Evento;
    // Layout version: the versao attributes of envEvento, evento and
    // detEvento and the text of verEvento.
    std::string Versao;

    // Writes the batch (setting each event's id); True when no alert was
    // raised. Events with signature values get their Signature group.
    bool GerarXML();
    // The file name for a batch of the type; raises EventoException for a
    // type without one, and for the types named after the first event's key
    // when the batch is empty.
    std::string ObterNomeArquivo(TvogTpEvento tpEvento) const;
    // Loads the file as text and calls LerXMLFromString (file errors raise).
    bool LerXML(const std::string& CaminhoArquivo);
    // Appends one event read from an evento or procEventoNFe text (also when
    // the reading fails); the result of the reading.
    bool LerXMLFromString(const std::string& AXML);
    // Replaces the events by those of an INI text or file (sections
    // EVENTO001, EVENTO002, ... up to the first missing one); with CCe every
    // event is a correction letter. Raises the INI loader's errors.
    bool LerFromIni(const std::string& AIniString, bool CCe = false);

private:
    void GerarDocumentoEmitente(const TInfEvento& evento);
    void GerarDetalhe(const TInfEvento& evento);
    void GerarAutorEvento(const TDetEvento& det);
    void GerarDestinatarioEPEC(const TInfEvento& evento);

    TGerador FGerador;
};

}  // namespace vrel
