// The form every DANFE layout derives from: it owns the report RLNFe and the
// PDF filter RLPDFFilter1, holds the invoice being printed and the printer
// component that supplies the options, and offers the three operations the
// printer calls: Imprimir (one form per invoice, chained into one job) and
// the two SalvarPDF (one invoice into a file or a stream). Each operation
// creates its forms through the layout's factory and frees them on every path.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nfe_model/vogNFe.h"
#include "platform/Component.h"
#include "platform/Streams.h"
#include "report/RLPDFFilter.h"
#include "report/RLReport.h"

namespace vrel {

class TVrelNFeDANFeRL;
class TfrlDANFeRL;

// What the protocol (or its absence) makes of the invoice a DANFE prints.
enum class TSituacaoDANFe {
    sdAutorizada,  // 100, or 150 (authorised late)
    sdCancelada,   // the printer's Cancelada, a registered cancellation, or 101, 135, 151, 155
    sdDenegada,    // 110, 205, 301, 302, 303: the protocol is a denial of use
    sdRecusada,    // any other status: the authority did not authorise the invoice
    sdNaoEnviada,  // no status, normal emission (or SCAN): never sent
    sdSemResposta  // no status, printed in contingency before the authority answered
};

// The protocol under the key is one of use (an authorisation, the
// authorisation of a cancelled invoice, a denial) and gets a caption; a
// refusal or no protocol at all gets none.
bool ProtocoloDeUso(TSituacaoDANFe situacao);

// Creates a form of one layout (the "class" an operation is called on).
using TfrlDANFeRLFabrica = std::function<std::unique_ptr<TfrlDANFeRL>()>;

// A preparation that did not complete (a cancel, a refused BeforePrint, an
// error handed to OnPrepareError): nothing was written.
VREL_DECLARE_EXCEPTION(EDANFePreparacao, Exception);

class TfrlDANFeRL {
public:
    TfrlDANFeRL();
    virtual ~TfrlDANFeRL();
    TfrlDANFeRL(const TfrlDANFeRL&) = delete;
    TfrlDANFeRL& operator=(const TfrlDANFeRL&) = delete;

    // The form's owner of every control (the report and the filter included).
    TComponent& Form() { return *form_; }
    TRLReport& RLNFe() { return *RLNFe_; }
    TRLPDFFilter& RLPDFFilter1() { return *RLPDFFilter1_; }

    void FormCreate();
    // The printer's scale option: with AlterarEscalaPadrao, clears Scaled
    // and records NovaEscala over the screen's 96 pixels per inch in Escala.
    // Nothing on Linux reads the two yet: the pages are laid out in report
    // pixels whatever the option.
    void AjustarEscala();
    // Title and Keywords of the PDF from fpNFe (Brazilian separators).
    void AjustarInformacoesPDF();

    // Prints (or previews) the invoices as one chained job; numbering restarts
    // per invoice.
    static void Imprimir(const TfrlDANFeRLFabrica& Classe, TVrelNFeDANFeRL& ADANFe, const std::vector<TNFe*>& ANFes);
    // One invoice into a file: written under a temporary name and renamed, or
    // nothing at all when the preparation or the filter fails.
    static void SalvarPDF(const TfrlDANFeRLFabrica& Classe, TVrelNFeDANFeRL& ADANFe, TNFe& ANFe,
                          const std::string& AFile);
    static void SalvarPDF(const TfrlDANFeRLFabrica& Classe, TVrelNFeDANFeRL& ADANFe, TNFe& ANFe, TStream& AStream);

    TNFe* fpNFe = nullptr;
    TVrelNFeDANFeRL* fpDANFe = nullptr;
    TColor fpCorDestaqueProdutos = 0;
    int fpLinhasUtilizadas = 0;
    int fpQuantItens = 0;
    int fpItemAtual = 0;
    bool Scaled = true;
    // Scale recorded by AjustarEscala (1 when none).
    double Escala = 1.0;

protected:
    // The invoice's situation, decided alike by every layout (the notices
    // and the protocol's caption follow it).
    TSituacaoDANFe Situacao() const;
    // The status line of a situation: "NF-e CANCELADA", "NF-e DENEGADA",
    // "NF-E NÃO ENVIADA PARA SEFAZ", the authority's reason for a refusal;
    // empty when authorised or not yet answered.
    std::string TextoDaSituacao(TSituacaoDANFe situacao) const;
    // The contingency notice applies: every emission other than the normal
    // one, an EPEC only while it has no protocol.
    bool EmContingencia() const;
    // An amount as the DANFE prints it: "1.234,50" whatever the locale.
    static std::string Dinheiro(Currency valor);
    // The report's bands (and sub-details) in the order they were built.
    std::vector<TRLSite*> BandasDoRelatorio();
    // Each band of `ordem` placed right under the one before it (a hidden
    // one at the top of the next, taking no room), then the report aligned
    // once: the engine prints the bands of a type by their tops, so a band
    // the fill shows, hides or resizes never passes another, whatever the
    // settings make the boxes' heights.
    void EmpilharBandas(const std::vector<TRLSite*>& ordem);
    // Side margins that leave the body narrower than LarguraMinimaDoCorpo
    // come down alike to leave it that wide, and the printer's notice says
    // so.
    void LimitarMargensLaterais();
    // The narrowest body (between the side margins) the layout prints whole
    // in (pixels).
    virtual int LarguraMinimaDoCorpo() const = 0;

private:
    // A form of the invoice set up for an export (scale, report options, PDF
    // title and keywords); each export then sets up its filter.
    static std::unique_ptr<TfrlDANFeRL> CriarParaExportar(const TfrlDANFeRLFabrica& Classe, TVrelNFeDANFeRL& ADANFe,
                                                          TNFe& ANFe);
    static void PrepararOuFalhar(TfrlDANFeRL& form);
    std::unique_ptr<TComponent> form_;
    TRLReport* RLNFe_ = nullptr;
    TRLPDFFilter* RLPDFFilter1_ = nullptr;
};

// "000.000.007" with "." whatever the locale.
std::string NumeroNoveDigitos(int numero);

}  // namespace vrel
