#include "danfe/frlDANFeRL.h"

#include <cmath>
#include <cstdio>

#include "danfe/DFeReportTavrin.h"
#include "danfe/VrelNFeDANFeRL.h"
#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_DateTime.h"
#include "foundation/VrelUtil_Strings.h"
#include "report/RLFilters.h"

namespace vrel {

std::string NumeroNoveDigitos(int numero) {
    return FormatFloatBrazilian(numero, "000,000,000");
}

TfrlDANFeRL::TfrlDANFeRL() : form_(std::make_unique<TComponent>(nullptr)) {
    form_->SetName("frlDANFeRL");
    RLNFe_ = new TRLReport(form_.get());
    RLNFe_->SetName("RLNFe");
    RLNFe_->EditFont().SetName("Arial");
    RLNFe_->EditFont().SetSize(10);
    RLNFe_->ShowProgress = false;
    RLNFe_->PreviewOptions.ShowModal = true;
    RLNFe_->PreviewOptions.Caption = "DANFe";
    RLPDFFilter1_ = new TRLPDFFilter(form_.get());
    RLPDFFilter1_->SetName("RLPDFFilter1");
    RLPDFFilter1_->DocumentInfo.Author = "Emissor de documentos fiscais";
    RLPDFFilter1_->DocumentInfo.Creator = "Gerador de DANFE";
    FormCreate();
}

TfrlDANFeRL::~TfrlDANFeRL() = default;

std::string TfrlDANFeRL::Dinheiro(Currency valor) { return FormatCurrencyBrazilian(valor); }

void TfrlDANFeRL::FormCreate() {
    Scaled = false;
    fpCorDestaqueProdutos = 0x00E5E5E5;
}

void TfrlDANFeRL::AjustarEscala() {
    if (!fpDANFe || !fpDANFe->AlterarEscalaPadrao) return;
    Scaled = false;
    Escala = static_cast<double>(fpDANFe->NovaEscala) / 96.0;
}

void TfrlDANFeRL::AjustarInformacoesPDF() {
    const TNFe& nfe = *fpNFe;
    const std::string numero = NumeroNoveDigitos(nfe.Ide.nNF);
    RLPDFFilter1_->DocumentInfo.Title = "DANFE - Nota fiscal nº " + numero;
    RLPDFFilter1_->DocumentInfo.KeyWords = "Número:" + numero + "; Data de emissão: " +
                                           FormatDateBrazilian(nfe.Ide.dEmi) + "; Destinatário: " +
                                           nfe.Dest.xNome + "; CNPJ: " + nfe.Dest.CNPJCPF + "; Valor total: " +
                                           Dinheiro(nfe.Total.ICMSTot.vNF);
}

void TfrlDANFeRL::PrepararOuFalhar(TfrlDANFeRL& form) {
    if (!form.RLNFe().Prepare())
        throw EDANFePreparacao("Erro ao gerar PDF. O DANFE da nota fiscal " + NumeroNoveDigitos(form.fpNFe->Ide.nNF) +
                               " não foi preparado; nenhum arquivo foi gravado");
}

std::unique_ptr<TfrlDANFeRL> TfrlDANFeRL::CriarParaExportar(const TfrlDANFeRLFabrica& Classe, TVrelNFeDANFeRL& ADANFe,
                                                           TNFe& ANFe) {
    std::unique_ptr<TfrlDANFeRL> form = Classe();
    form->fpNFe = &ANFe;
    form->fpDANFe = &ADANFe;
    form->AjustarEscala();
    TDFeReportTavrin::AjustarReportExportacao(form->RLNFe(), ADANFe);
    form->AjustarInformacoesPDF();
    // The cells keep the widths printing and the preview give them: the PDF
    // draws each text as wide as it was measured, so a text that fits on
    // paper fits in the PDF at the same size.
    return form;
}

void TfrlDANFeRL::SalvarPDF(const TfrlDANFeRLFabrica& Classe, TVrelNFeDANFeRL& ADANFe, TNFe& ANFe,
                            const std::string& AFile) {
    std::unique_ptr<TfrlDANFeRL> form = CriarParaExportar(Classe, ADANFe, ANFe);
    TDFeReportTavrin::AjustarFiltroPDF(form->RLPDFFilter1(), ADANFe, AFile);
    PrepararOuFalhar(*form);
    if (!form->RLPDFFilter1().FilterPages(form->RLNFe().Pages()))
        throw EDANFePreparacao("Erro ao gerar PDF. Gravação de " + form->RLPDFFilter1().FileName + " cancelada");
}

void TfrlDANFeRL::SalvarPDF(const TfrlDANFeRLFabrica& Classe, TVrelNFeDANFeRL& ADANFe, TNFe& ANFe,
                            TStream& AStream) {
    std::unique_ptr<TfrlDANFeRL> form = CriarParaExportar(Classe, ADANFe, ANFe);
    TDFeReportTavrin::AjustarFiltroStream(form->RLPDFFilter1(), ADANFe);
    PrepararOuFalhar(*form);
    if (!form->RLPDFFilter1().FilterPages(form->RLNFe().Pages(), AStream))
        throw EDANFePreparacao("Erro ao gerar PDF. Gravação cancelada");
}

void TfrlDANFeRL::Imprimir(const TfrlDANFeRLFabrica& Classe, TVrelNFeDANFeRL& ADANFe, const std::vector<TNFe*>& ANFes) {
    if (ANFes.empty()) return;
    std::vector<std::unique_ptr<TfrlDANFeRL>> forms;
    for (TNFe* nfe : ANFes) {
        std::unique_ptr<TfrlDANFeRL> form = Classe();
        form->fpNFe = nfe;
        form->fpDANFe = &ADANFe;
        form->AjustarEscala();
        form->RLNFe().CompositeOptions.ResetPageNumber = true;
        forms.push_back(std::move(form));
    }
    TRLReport& head = forms.front()->RLNFe();
    for (std::size_t i = 1; i < forms.size(); ++i) {
        TRLCustomReport* last = &head;
        while (last->NextReport()) last = last->NextReport();
        last->SetNextReport(&forms[i]->RLNFe());
    }
    std::string aviso;
    TDFeReportTavrin::AjustarReport(head, ADANFe, &aviso);
    if (!aviso.empty()) ADANFe.Avisar(aviso);
    // the print jobs (and the files a PDF printer makes of them) carry the
    // document's name, not the program's and its forms'
    const std::string chave = DigitsOnly(ANFes.front()->infNFe.ID);
    const std::string trabalho =
        ANFes.size() == 1 ? "DANFE " + chave : "DANFE " + chave + " e mais " + std::to_string(ANFes.size() - 1);
    for (const auto& form : forms) form->RLNFe().SetJobTitle(trabalho);
    struct SemFiltro {
        ~SemFiltro() { SetSelectedFilter(nullptr); }
    } semFiltro;
    if (ADANFe.MostraPreview) {
        SetSelectedFilter(&forms.back()->RLPDFFilter1());
        head.PreviewModal();
    } else {
        // Printing prepares the pages with the printer's unprintable margins
        // and hands them to the selected filter or the shared spool filter.
        head.Print();
        // A preparation that stopped (refused, cancelled) prints nothing:
        // say so instead of returning as if the DANFE was printed.
        if (head.ReportState() != rsReady)
            throw EDANFePreparacao("Erro ao imprimir o DANFE: o relatório não foi preparado");
    }
}

std::vector<TRLSite*> TfrlDANFeRL::BandasDoRelatorio() {
    std::vector<TRLSite*> bandas;
    for (TRLControl* filho : RLNFe().ChildrenInCreationOrder()) {
        if (auto* banda = ControlCast<TRLCustomBand>(filho)) bandas.push_back(banda);
        else if (auto* sub = ControlCast<TRLCustomSubDetail>(filho)) bandas.push_back(sub);
    }
    return bandas;
}

void TfrlDANFeRL::EmpilharBandas(const std::vector<TRLSite*>& ordem) {
    {
        // no alignment while the tops are set: one in the middle would sort
        // the bands by a mix of new and old tops
        struct Carregando {
            TRLReport& r;
            const bool antes;
            ~Carregando() { r.Loading = antes; }
        } carregando{RLNFe(), RLNFe().Loading};
        RLNFe().Loading = true;
        int topo = 0;
        for (TRLSite* banda : ordem) {
            banda->SetTop(topo);
            if (banda->Visible) topo += banda->Height();
        }
    }
    RLNFe().RealignControls();
}

void TfrlDANFeRL::LimitarMargensLaterais() {
    // the margins asked for, not a printer's unprintable edges (which no
    // lower margin takes back)
    const TRect m = RLNFe().TRLSite::GetMarginsInPixels();
    const int papel = RLNFe().PaperSizeInPixels().X;
    const int minima = LarguraMinimaDoCorpo();
    if (papel - m.Left - m.Right >= minima || m.Left + m.Right <= 0) return;
    // both side margins lose alike, in proportion to what they ask
    TRLMargins& margens = RLNFe().Margins();
    const double esquerda = margens.LeftMargin(), direita = margens.RightMargin();
    const double fator = static_cast<double>(std::max(0, papel - minima)) / (m.Left + m.Right);
    margens.SetLeftMargin(std::floor(esquerda * fator * 10) / 10);
    margens.SetRightMargin(std::floor(direita * fator * 10) / 10);
    char texto[200];
    std::snprintf(texto, sizeof texto,
                  "margens laterais de %.1f e %.1f mm reduzidas para %.1f e %.1f mm: o DANFE precisa de %d mm de "
                  "largura entre elas",
                  esquerda, direita, margens.LeftMargin(), margens.RightMargin(),
                  static_cast<int>(std::lround(minima * 25.4 / 96)));
    fpDANFe->Avisar(texto);
}

}  // namespace vrel
