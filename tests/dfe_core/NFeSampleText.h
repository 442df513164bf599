// Invoice texts made from the shared samples for signing tests.
#pragma once

#include <string>

#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeR.h"
#include "nfe_model/vogNFeW.h"

namespace vrel::test {

// The NFe element of a processed sample with its namespace, without its
// signature and without the blanks between its tags.
inline std::string UnsignedNFeOf(const std::string& sample) {
    auto start = sample.find("<NFe ");
    if (start == std::string::npos) start = sample.find("<NFe>");
    std::string nfe = sample.substr(start, sample.find("</NFe>") + 6 - start);
    // The namespace may be declared on the envelope only.
    if (nfe.compare(0, 5, "<NFe>") == 0) nfe.replace(0, 5, "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">");
    if (const auto sigStart = nfe.find("<Signature"); sigStart != std::string::npos)
        nfe.erase(sigStart, nfe.find("</Signature>") + 12 - sigStart);
    std::string compact;
    for (std::size_t i = 0; i < nfe.size(); ++i) {
        if (nfe[i] == '\r' || nfe[i] == '\n') continue;
        if (nfe[i] == '>') {
            std::size_t j = i + 1;
            while (j < nfe.size() && (nfe[j] == ' ' || nfe[j] == '\r' || nfe[j] == '\n' || nfe[j] == '\t')) ++j;
            if (j < nfe.size() && nfe[j] == '<') {
                compact += '>';
                i = j - 1;
                continue;
            }
        }
        compact += nfe[i];
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + compact;
}

// The invoice text TNFeW writes for a model read from the sample, without
// a signature group.
inline std::string WrittenWithoutSignature(const std::string& sample) {
    TNFe nfe;
    TNFeR reader(&nfe);
    reader.Leitor().SetArquivo(sample);
    reader.LerXml();
    nfe.signature.Clear();
    TNFeW writer(&nfe);
    writer.GerarXml();
    return UnsignedNFeOf(writer.Gerador().ArquivoFormatoXML);
}

}  // namespace vrel::test
