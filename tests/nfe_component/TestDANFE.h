// A small DANFE printer for the tests: it records the invoice it was asked
// to print and writes key + "-nfe.pdf" (a tiny placeholder file) into its
// PDF folder for each invoice, naming them in ArquivoPDF.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/VrelUtil_Strings.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeDANFEClass.h"
#include "nfe_component/VrelNFeNotasFiscais.h"

namespace vrel::test {

class TTestDANFE : public TVrelNFeDANFEClass {
public:
    using TVrelNFeDANFEClass::ImprimirDANFEPDF;

    std::string ClassName() const override { return "TTestDANFE"; }

    void ImprimirDANFEPDF(TNFe* ANFe) override {
        recebidas.push_back(ANFe);
        FArquivoPDF.clear();
        std::vector<const TNFe*> notas;
        if (ANFe)
            notas.push_back(ANFe);
        else if (VrelNFe())
            for (int i = 0; i < VrelNFe()->NotasFiscais().Count(); ++i)
                notas.push_back(&VrelNFe()->NotasFiscais().Items(i)->NFe());
        for (const TNFe* nfe : notas) {
            const std::string nome = PathPDF() + DigitsOnly(nfe->infNFe.ID) + "-nfe.pdf";
            WriteFile(nome, "%PDF-1.4 teste " + nfe->Emit.xNome + "\n%%EOF\n");
            if (!FArquivoPDF.empty()) FArquivoPDF += "\r\n";
            FArquivoPDF += nome;
        }
    }

    void ImprimirDANFE(TNFe* ANFe) override {
        recebidas.push_back(ANFe);
        canceladaDurante = Cancelada;
        if (falharImpressao) throw std::runtime_error("impressora sem papel");
    }

    std::vector<TNFe*> recebidas;
    bool canceladaDurante = false;
    bool falharImpressao = false;
};

}  // namespace vrel::test
