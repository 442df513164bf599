// Container of the NF-e web-service operations. This build holds none of
// the operations yet: the calls that need them raise EVrelNFeException
// naming the missing web services.
#pragma once

#include <string>

namespace vrel {

class TVrelNFe;

class TWebServices {
public:
    explicit TWebServices(TVrelNFe& AOwner);
    TWebServices(const TWebServices&) = delete;
    TWebServices& operator=(const TWebServices&) = delete;

    TVrelNFe& Owner() const { return FOwner; }

    // Sending a batch and voiding numbers need the operations; both raise.
    bool Envia(int ALote, bool ASincrono = false, bool AZipado = false);
    void Inutiliza(const std::string& CNPJ, const std::string& AJustificativa, int Ano, int Modelo, int Serie,
                   int NumeroInicial, int NumeroFinal);

private:
    TVrelNFe& FOwner;
};

}  // namespace vrel
