// The NF-e writer: turns one TNFe into the NF-e XML document of the national
// layout (versions 2.00 to 4.00, models 55 and 65), optionally with its TXT
// twin. Before writing it computes the 44-digit access key and writes the
// key, its check digit and its numeric code back into the model. Broken
// layout rules never raise: each is one alert in Gerador().ListaDeAlertas,
// and the document is written in full anyway. Only errors of the
// municipality lookup (with NormatizarMunicipios) leave GerarXml.
#pragma once

#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/vogGerador.h"
#include "nfe_model/vogNFe.h"

namespace vrel {

namespace vogNFeW {

// Options of the NF-e writer (not those of the XML writer, which live in
// Gerador().Opcoes).
class TGeradorOpcoes {
public:
    // Untaxed IPI items still get an IPI group.
    bool GerarTagIPIparaNaoTributado() const { return FGerarTagIPIparaNaoTributado; }
    // State-registration and SUFRAMA checks of the parties; always off.
    bool ValidarInscricoes() const { return FValidarInscricoes; }
    // Service-list check of the ISSQN group; always off.
    bool ValidarListaServicos() const { return FValidarListaServicos; }

    // Build the TXT twin beside the XML.
    bool GerarTXTSimultaneamente = false;
    // Fill missing municipality codes or names of addresses from the
    // municipality lookup (cache folder PathArquivoMunicipios).
    bool NormatizarMunicipios = false;
    // When the Signature group is written.
    TvogTagAssinatura GerarTagAssinatura = taSomenteSeAssinada;
    std::string PathArquivoMunicipios;
    // The billing fields of fat are required from layout 4.00.
    bool CamposFatObrigatorios = true;
    // Force optional ICMS fields (rejections 938 and 906).
    TForcarGeracaoTag ForcarGerarTagRejeicao938 = fgtNunca;
    TForcarGeracaoTag ForcarGerarTagRejeicao906 = fgtNunca;

private:
    bool FGerarTagIPIparaNaoTributado = true;
    bool FValidarInscricoes = false;
    bool FValidarListaServicos = false;
};

// Texts shared by the group steps of the writer (vogNFeW_*.cpp).
// The alert text of a field whose content is invalid.
std::string Invalido();
// The alert text of a list longer than its maximum.
std::string MaximoOcorrencias(int maximo);
// Text placed between tags or in attributes: the five special characters as
// entities, so that no value can break the document's structure.
std::string XmlText(const std::string& text);
// One observation (obsCont or obsFisco, of infAdic or of an item): the
// element carries the field name in its xCampo attribute; campoChecado is the
// name as checked for its size and presence.
void GerarObservacao(TGerador& g, const char* grupo, const char* idGrupo, const char* idCampo,
                     const char* idTexto, const std::string& xCampo, const std::string& campoChecado,
                     const std::string& xTexto);

}  // namespace vogNFeW

class TNFeW {
public:
    using TGeradorOpcoes = vogNFeW::TGeradorOpcoes;

    // A writer bound to the invoice; the invoice is not owned.
    explicit TNFeW(TNFe* AOwner);
    ~TNFeW();
    TNFeW(const TNFeW&) = delete;
    TNFeW& operator=(const TNFeW&) = delete;

    // The output (ArquivoFormatoXML, ArquivoFormatoTXT) and the alerts.
    TGerador& Gerador() { return FGerador; }
    const TGerador& Gerador() const { return FGerador; }
    TNFe* NFe() const { return FNFe; }
    TGeradorOpcoes& Opcoes() { return FOpcoes; }
    const TGeradorOpcoes& Opcoes() const { return FOpcoes; }

    // Rates and percentages with 4 decimals (layout 3.10 and later); set by
    // GerarXml.
    bool Usar_tcDe4 = false;
    // The layout version with two decimals ("4.00"); set by GerarXml.
    std::string Versao;
    // The access key computed by GerarXml.
    std::string ChaveNFe;
    // The technical contact's security code and its identifier (infRespTec).
    int IdCSRT = 0;
    std::string CSRT;

    // Writes the document (and the TXT twin when asked) from the current
    // state of the model; True when no alert was raised.
    bool GerarXml();
    // The digits of infNFe.ID followed by "-nfe.xml".
    std::string ObterNomeArquivo() const;

private:
    // Group steps implemented in vogNFeW_*.cpp: the frame, the parties and
    // the invoice lines first; the tax, totals, transport, billing, payment
    // and closing groups in the marked section below (whose owners add any
    // further private declarations they need inside that section).

    // A municipality code, name and state as written for an address.
    struct TMunicipioResolvido {
        int cMun = 0;
        std::string xMun;
        std::string UF;
    };

    // The groups inside infNFe, in layout order.
    void GerarInfNFe();

    // Identification and parties.
    void GerarIde();
    void GerarNFref();
    void GerarRefNFe(int i);
    void GerarRefNF(int i);
    void GerarRefNFP(int i);
    void GerarRefCTe(int i);
    void GerarRefECF(int i);
    void GerarEmit();
    void GerarEnderEmit();
    void GerarAvulsa();
    void GerarDest();
    // UF receives the state written in enderDest.
    void GerarEnderDest(std::string& UF);
    void GerarRetirada();
    void GerarEntrega();
    void GerarAutXML();

    // Invoice lines: i is the index of the item in Det.
    void GerarDet();
    void GerarProd(int i);
    void GerarNVE(int i);
    void GerarDI(int i);
    void GerarAdi(int i, int j);
    void GerarDetExport(int i);
    void GerarRastro(int i);
    void GerarVeicProd(int i);
    void GerarMed(int i);
    void GerarArma(int i);
    void GerarComb(int i);
    void GerarCIDE(int i);
    void GerarEncerrante(int i);
    void GerarOrigComb(int i);
    void GerarICMSComb(int i);
    void GerarICMSInter(int i);
    void GerarICMSCons(int i);
    void GerarImposto(int i);

    // ---- BEGIN section kept by the tax, totals and closing groups ----
    // Item taxes (i: index of the item in Det).
    void GerarICMS(int i);
    void GerarIPI(int i);
    void GerarII(int i);
    void GerarPIS(int i);
    void GerarPISST(int i);
    void GerarCOFINS(int i);
    void GerarCOFINSST(int i);
    void GerarISSQN(int i);
    void GerarICMSUFDest(int i);
    void GerarImpostoDevol(int i);
    void GerarObsItem(int i);
    // Totals, transport and billing.
    void GerarTotal();
    void GerarICMSTot();
    void GerarISSQNtot();
    void GerarRetTrib();
    void GerarCobr();
    void GerarFat();
    void GerarDup();
    void GerarTransp();
    void GerarTransporta();
    void GerarRetTransp();
    void GerarVeicTransp();
    void GerarReboque();
    void GerarVol();
    void GerarLacres(int i);
    // Payment, additional data and closing groups.
    void GerarPag();
    void GerarInfIntermed();
    void GerarInfAdic();
    void GerarObsCont();
    void GerarObsFisco();
    void GerarProcRef();
    void GerarExporta();
    void GerarCompra();
    void GerarCana();
    void GerarForDia();
    void GerarDeduc();
    void GerarInfRespTec();
    // The municipality code, name and state to write for an address.
    TMunicipioResolvido ResolverMunicipio(int cMun, const std::string& xMun, const std::string& UF, int cPais);
    // ---- END section kept by the tax, totals and closing groups ----

    TGerador FGerador;
    TNFe* FNFe;
    TGeradorOpcoes FOpcoes;
};

}  // namespace vrel
