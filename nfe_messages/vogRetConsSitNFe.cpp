/*
 * Reads the authority's answer about one invoice into typed fields. LerXml takes the status values
 * from the root first, and the cStat found there decides whether the protocol and the cancellation
 * group are looked for at all. Each processed event is then handed to a reader of its own. Every
 * extraction replaces the reader's current group, and the field reads after it work on that group,
 * so the order of the steps matters.
 */
#include "nfe_messages/vogRetConsSitNFe.h"

#include <algorithm>
#include <array>

#include "nfe_messages/MessageFields.h"

namespace vrel {

namespace {

// Statuses whose reply carries the invoice's protocol.
constexpr std::array<int, 10> kStatusComProtocolo{100, 101, 104, 110, 150, 151, 155, 301, 302, 303};

}  // namespace

// Created empty, so that the event list can be read before any reply.
TRetConsSitNFe::TRetConsSitNFe() : FprocEventoNFe(std::make_unique<TRetEventoNFeCollection>()) {}

bool TRetConsSitNFe::LerXml() {
    try {
        TLeitor& l = FLeitor;
        if (l.rExtrai(1, "retConsSitNFe").empty()) return false;
        versao = l.rAtributo("versao");
        tpAmb = LerTipoAmbiente(l);
        verAplic = LerStr(l, "verAplic");
        nRec = LerStr(l, "nRec");
        cStat = LerInt(l, "cStat");
        xMotivo = LerStr(l, "xMotivo");
        cUF = LerInt(l, "cUF");
        dhRecbto = LerDataHora(l, "dhRecbto");
        chNfe = LerStr(l, "chNFe");

        // A status outside the list, such as 217, skips the block and leaves protNFe and
        // XMLprotNFe as they were.
        if (std::find(kStatusComProtocolo.begin(), kStatusComProtocolo.end(), cStat) != kStatusComProtocolo.end()) {
            std::string prot = l.rExtrai(1, "protNFe");
            if (!prot.empty()) {
                // Stored before infProt is looked for, so the protocol's text is kept even when
                // that group is absent.
                XMLprotNFe = std::move(prot);
                if (!l.rExtrai(2, "infProt").empty()) {
                    protNFe.tpAmb = LerTipoAmbiente(l);
                    protNFe.verAplic = LerStr(l, "verAplic");
                    protNFe.chNFe = LerStr(l, "chNFe");
                    protNFe.dhRecbto = LerDataHora(l, "dhRecbto");
                    protNFe.nProt = LerStr(l, "nProt");
                    protNFe.digVal = LerStr(l, "digVal");
                    // This is the protocol's own status, separate from the reply's: a reply with
                    // cStat 101 can carry a protocol with 100.
                    protNFe.cStat = LerInt(l, "cStat");
                    protNFe.xMotivo = LerStr(l, "xMotivo");
                    protNFe.cMsg = LerInt(l, "cMsg");
                    protNFe.xMsg = LerStr(l, "xMsg");
                }
            }
        }

        // Zero tells the caller that this reply gave no cancellation result. The other fields of
        // the group are not reset, so check cStat before using them.
        retCancNFe.cStat = 0;
        if ((cStat == 101 || cStat == 151 || cStat == 155) && !l.rExtrai(1, "infCanc").empty()) {
            retCancNFe.tpAmb = LerTipoAmbiente(l);
            retCancNFe.verAplic = LerStr(l, "verAplic");
            retCancNFe.cStat = LerInt(l, "cStat");
            retCancNFe.xMotivo = LerStr(l, "xMotivo");
            retCancNFe.cUF = LerInt(l, "cUF");
            retCancNFe.chNFE = LerStr(l, "chNFe");
            retCancNFe.dhRecbto = LerDataHora(l, "dhRecbto");
            retCancNFe.nProt = LerStr(l, "nProt");
        }

        // The earlier list is destroyed here, so a reference obtained from procEventoNFe() before
        // the read must not be used afterwards. A value that fails to convert further up leaves
        // the earlier list in place.
        FprocEventoNFe = std::make_unique<TRetEventoNFeCollection>();
        for (int i = 1;; ++i) {
            const std::string_view evento = l.rExtraiView(1, "procEventoNFe", "", i);
            if (evento.empty()) break;
            TRetEventoNFe& ret = FprocEventoNFe->New()->RetEventoNFe;
            // The view does not own its characters, so the item takes a copy and its reader is
            // given that copy.
            ret.XML = std::string(evento);
            ret.Leitor().SetArquivo(ret.XML);
            // The result is not checked: an event that cannot be read stays in the list with its
            // XML and does not make the whole read False.
            ret.LerXml();
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace vrel
