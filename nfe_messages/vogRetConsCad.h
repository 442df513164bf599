// The register-query reply (retConsCad): the query as the authority repeats
// it and one entry per register record found.
#pragma once

#include <string>

#include "foundation/VrelBase.h"
#include "foundation/vogLeitor.h"
#include "nfe_messages/LeitorNFe.h"
#include "platform/DateTime.h"

namespace vrel {

// One register entry (infCad).
struct TInfCadCollectionItem {
    std::string IE;
    std::string CNPJ;
    std::string CPF;
    std::string UF;
    int cSit = 0;
    int indCredNFe = 0;
    int indCredCTe = 0;
    std::string xNome;
    std::string xFant;
    std::string xRegApur;
    int CNAE = 0;
    TDateTime dIniAtiv = 0;
    TDateTime dUltSit = 0;
    TDateTime dBaixa = 0;
    std::string IEUnica;
    std::string IEAtual;
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
    int cMun = 0;
    std::string xMun;
    int CEP = 0;
};
class TInfCadCollection : public TVrelObjectList<TInfCadCollectionItem> {};

class TRetConsCad {
public:
    TRetConsCad() = default;
    TRetConsCad(const TRetConsCad&) = delete;
    TRetConsCad& operator=(const TRetConsCad&) = delete;

    TLeitor& Leitor() { return FLeitor; }

    std::string versao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    std::string UF;
    // The identifier of the query as the authority repeats it (infCons).
    std::string IE;
    std::string CNPJ;
    std::string CPF;
    TDateTime dhCons = 0;
    int cUF = 0;
    TInfCadCollection InfCad;

    // False when infCons is missing or a value cannot be read. A read that
    // finds no entry appends one empty entry.
    bool LerXML();

private:
    TLeitorNFe FLeitor;
};

}  // namespace vrel
