// The service reply readers: any text reads into the reply or raises the
// library's error; nothing else escapes, and a text reads the same way twice.
#pragma once

#include <string>

#include "nfe_messages/vogRetAdmCSCNFCe.h"
#include "nfe_messages/vogRetConsCad.h"
#include "nfe_messages/vogRetConsReciDFe.h"
#include "nfe_messages/vogRetConsSitNFe.h"
#include "nfe_messages/vogRetConsStatServ.h"
#include "nfe_messages/vogRetEnvEventoNFe.h"
#include "nfe_messages/vogRetEnvNFe.h"
#include "nfe_messages/vogRetInutNFe.h"
#include "platform/Exception.h"
#include "tools/fuzz/FuzzCheck.h"

namespace vrel::fuzz {

// Reads the text with a new reply object; the reader's verdict, or the
// error's message after a "!".
template <class Reply, class... Args>
std::string ReadReply(const std::string& xml, bool (Reply::*read)(), Args... args) {
    Reply reply(args...);
    reply.Leitor().SetArquivo(xml);
    try {
        return (reply.*read)() ? "true" : "false";
    } catch (const Exception& e) {
        return std::string("!") + e.what();
    }
}

template <class Reply, class... Args>
void ReadTwice(const std::string& xml, bool (Reply::*read)(), Args... args) {
    Require(ReadReply(xml, read, args...) == ReadReply(xml, read, args...), "a reply reads differently twice");
}

// The first byte chooses the reader; the rest is the reply.
inline void FuzzServiceReplies(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const std::string xml(AsText(data + 1, size - 1));
    switch (data[0] % 8) {
        case 0: ReadTwice(xml, &TRetConsStatServ::LerXml, std::string("")); break;
        case 1: ReadTwice(xml, &TretEnvNFe::LerXml); break;
        case 2: ReadTwice(xml, &TRetConsReciDFe::LerXML, std::string("NFe")); break;
        case 3: ReadTwice(xml, &TRetConsSitNFe::LerXml); break;
        case 4: ReadTwice(xml, &TRetInutNFe::LerXml); break;
        case 5: ReadTwice(xml, &TRetConsCad::LerXML); break;
        case 6: ReadTwice(xml, &TRetEventoNFe::LerXml); break;
        default: ReadTwice(xml, &TRetAdmCSCNFCe::LerXml); break;
    }
}

}  // namespace vrel::fuzz
