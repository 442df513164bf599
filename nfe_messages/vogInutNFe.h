// The number-voiding request (inutNFe): voids a range of invoice numbers of
// one model and series. It carries an identifier built from its values and
// is signed (the signature element is inserted by the signer; values of an
// existing signature are written back). The request, or a processed voiding
// document, can be read back from text.
#pragma once

#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/vogGerador.h"
#include "foundation/vogLeitor.h"
#include "nfe_messages/LeitorNFe.h"
#include "nfe_messages/vogRetInutNFe.h"
#include "nfe_model/vogSignature.h"

namespace vrel {

class TinutNFe {
public:
    TinutNFe() = default;
    TinutNFe(const TinutNFe&) = delete;
    TinutNFe& operator=(const TinutNFe&) = delete;

    TGerador& Gerador() { return FGerador; }
    const TGerador& Gerador() const { return FGerador; }
    TLeitor& Leitor() { return FLeitor; }

    TvogTipoAmbiente tpAmb = taProducao;
    int cUF = 0;
    // Four or two digits; GerarXML turns a year above 2000 into two digits.
    int ano = 0;
    // The issuer's CNPJ, or CPF for an issuer of state 51.
    std::string CNPJ;
    int modelo = 0;
    int serie = 0;
    int nNFIni = 0;
    int nNFFin = 0;
    std::string xJust;
    std::string ID;
    std::string Versao;
    TRetInutNFe RetInutNFe;
    TSignature signature;
    // The text last read by LerXMLFromString.
    std::string XML;

    // Builds ID and writes the request; True when no alert was raised.
    bool GerarXML();
    // The digits of ID followed by "-ped-inu.xml".
    std::string ObterNomeArquivo() const;
    bool LerXML(const std::string& CaminhoArquivo);
    // Reads a request or processed document; RetInutNFe takes the reply
    // part. True when the reply reader accepted the text.
    bool LerXMLFromString(const std::string& AXML);

private:
    std::string Identificador() const;

    TGerador FGerador;
    TLeitorNFe FLeitor;
};

}  // namespace vrel
