// The event document: the printed form of an NF-e event (correction letter,
// cancellation, recipient manifestations, EPEC, cancellation by
// substitution) with the invoice it refers to when given. One form per
// event and call, freed on every path.
#pragma once

#include <string>

#include "danfe/frlDocumentoRL.h"
#include "nfe_messages/vogEnvEventoNFe.h"

namespace vrel {

class TfrlDANFeEventoRLRetrato : public TfrlDocumentoRL {
public:
    TfrlDANFeEventoRLRetrato();

    // Print (or preview) one event; ANFe may be null.
    static void Imprimir(TVrelNFeDANFeRL& ADANFe, TInfEventoCollectionItem& FEventoNFe, TNFe* ANFe);
    static void SalvarPDF(TVrelNFeDANFeRL& ADANFe, TInfEventoCollectionItem& FEventoNFe, const std::string& AFile,
                          TNFe* ANFe);
    static void SalvarPDF(TVrelNFeDANFeRL& ADANFe, TInfEventoCollectionItem& FEventoNFe, TStream& AStream, TNFe* ANFe);

    // The title of an event type: its own for the known types, else the
    // description of the event-code table, else its code.
    static std::string TituloDoEvento(const TInfEvento& evento);

    TInfEventoCollectionItem* fpEventoNFe = nullptr;

protected:
    void Construir(int largura) override;
    void Preencher() override;

private:
    // The band whose bottom places the watermark for an event type (none
    // for the types without one).
    static const char* BandaDaMarca(TvogTpEvento tipo);
    void PosicionarMarca(TRLCustomControl& marca);
    void ConstruirParte(TRLBand& banda, const std::string& prefixo, int y);
    void PreencherParte(const std::string& prefixo, const std::string& nome, const std::string& cnpj,
                        const std::string& xLgr, const std::string& nro, const std::string& xCpl,
                        const std::string& bairro, int cep, const std::string& municipio, const std::string& fone,
                        const std::string& uf, const std::string& ie);
    static std::unique_ptr<TfrlDANFeEventoRLRetrato> Criar(TVrelNFeDANFeRL& ADANFe, TInfEventoCollectionItem& evento,
                                                           TNFe* ANFe);
    int largura_ = 756;
};

}  // namespace vrel
