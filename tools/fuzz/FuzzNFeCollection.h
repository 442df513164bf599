// The invoice collection's load of a text holding several documents: any
// text adds its invoices, or adds nothing and says why, or is refused with
// the library's error leaving the collection empty; nothing else escapes.
// Every invoice added keeps the text of its own document: loaded alone, that
// text gives the same invoice.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "platform/Exception.h"
#include "tools/fuzz/FuzzCheck.h"

namespace vrel::fuzz {

inline void FuzzNFeCollection(const std::uint8_t* data, std::size_t size) {
    // One component for the whole run: building it reads its settings.
    static const std::unique_ptr<TVrelNFe> componente = TVrelDFe::Criar<TVrelNFe>();
    TNotasFiscais& notas = componente->NotasFiscais();
    notas.Clear();
    bool carregou = false;
    try {
        carregou = notas.LoadFromString(std::string(AsText(data, size)), false);
    } catch (const Exception&) {
        Require(notas.Count() == 0, "a refused text left invoices in the collection");
        return;
    }
    if (!carregou) {
        Require(notas.Count() == 0, "a load that added nothing left invoices in the collection");
        Require(!notas.ErroCarga().empty(), "a load that added nothing says no reason");
        return;
    }
    Require(notas.Count() > 0 && notas.ErroCarga().empty(), "a load that added invoices reports otherwise");

    // Each invoice's own text, loaded alone into the emptied collection.
    const int total = notas.Count();
    std::vector<std::string> textos, chaves;
    std::vector<int> numeros, itens;
    for (int i = 0; i < total; ++i) {
        const NotaFiscal& nota = *notas.Items(i);
        textos.push_back(nota.XMLOriginal());
        chaves.push_back(nota.NFe().infNFe.ID);
        numeros.push_back(nota.NFe().Ide.nNF);
        itens.push_back(nota.NFe().Det.Count());
    }
    for (int i = 0; i < total; ++i) {
        notas.Clear();
        try {
            Require(notas.LoadFromString(textos[static_cast<std::size_t>(i)], false) && notas.Count() == 1,
                    "the text kept by an invoice does not load as one invoice");
        } catch (const Exception&) {
            Require(false, "the text kept by an invoice is refused when loaded alone");
        }
        const NotaFiscal& nota = *notas.Items(0);
        const auto k = static_cast<std::size_t>(i);
        Require(nota.NFe().infNFe.ID == chaves[k] && nota.NFe().Ide.nNF == numeros[k] &&
                    nota.NFe().Det.Count() == itens[k],
                "an invoice loaded alone from its own text reads differently");
    }
    notas.Clear();
}

}  // namespace vrel::fuzz
