/*
 * Lays out and fills the number-voiding document, in a title band, a data band and a footer. The
 * static Imprimir and SalvarPDF methods each build a new form through Criar, which sets the data
 * pointers and runs the base class's Montar; that calls Construir and then Preencher. The two are
 * tied by control names: a name filed in Construir is the one Preencher looks up. Printed values
 * come from the reply, while the job title can fall back on the request.
 */
#include "danfe/frmNFeDAInutRL.h"

#include "danfe/VrelNFeDANFeRL.h"
#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_DateTime.h"
#include "foundation/VrelUtil_Strings.h"

namespace vrel {

namespace {
// Height of each row of cells: the three rows start at 20, 52 and 84, and the justification
// follows at 116.
constexpr int kLinha = 32;

// The title of the print job: the document and the numbers it voids (the
// request's when the answer does not carry them).
std::string TituloDoTrabalho(const TinutNFe& inut) {
    const TRetInutNFe& ret = inut.RetInutNFe;
    // One positive number is enough to take the series and both ends from the reply, so the title
    // does not mix the two sources.
    const bool daResposta = ret.nNFIni > 0 || ret.nNFFin > 0;
    const int serie = daResposta ? ret.Serie : inut.serie;
    const int inicio = daResposta ? ret.nNFIni : inut.nNFIni;
    const int fim = daResposta ? ret.nNFFin : inut.nNFFin;
    std::string titulo = "Inutilização série " + std::to_string(serie) + " nº " + std::to_string(inicio);
    // A single number is shown once: 5 to 5 gives "nº 5", 5 to 9 gives "nº 5 a 9".
    if (fim != inicio) titulo += " a " + std::to_string(fim);
    return titulo;
}
}  // namespace

TfrmNFeDAInutRLRetrato::TfrmNFeDAInutRLRetrato() : TfrlDocumentoRL("frmNFeDAInutRLRetrato", "RLNFeInut") {
    Relatorio().SetTitle("Inutilização");
}

// Joins the two with " - " only when both have text, so no stray separator prints. Only the
// system's name is trimmed.
std::string TfrmNFeDAInutRLRetrato::TextoSistema(const std::string& sistema, const std::string& usuario) {
    std::string texto = Trim(sistema);
    if (!usuario.empty()) texto = texto.empty() ? usuario : texto + " - " + usuario;
    return texto;
}

void TfrmNFeDAInutRLRetrato::Construir(int largura) {
    const int W = largura;
    // Scales a column from a design 756 px wide: in a body of 700, 150 becomes 138 by integer
    // division. The right edge maps to W - 1 to meet the band's frame. Neighbouring cells pass the
    // same design value and so share their border.
    auto x = [W](int v) { return v >= 756 ? W - 1 : v * W / 756; };
    TRLBand& t = *NovaBanda("rlb_01_Titulo", btTitle, 70);
    Quadro(t, TRect{0, 0, W - 1, 69});
    Rotulo(t, "rllLinha1", 4, 6, W - 8, 22, "INUTILIZAÇÃO DE NUMERAÇÃO DA NF-E", 16, true, taCenter);
    Rotulo(t, "rllLinha2", 4, 30, W - 8, 17,
           "Não possui valor fiscal, simples representação do fato indicado abaixo.", 13, false, taCenter);
    Rotulo(t, "rllLinha3", 4, 47, W - 8, 17, "CONSULTE A AUTENTICIDADE NO SITE DA SEFAZ AUTORIZADORA.", 13, false,
           taCenter);

    TRLBand& b = *NovaBanda("rlb_03_Inutilizacao", btTitle, 22 + 3 * kLinha + 60);
    // The band starts 178 px high and grows with the justification; its frame has bottom -1 so
    // that it follows that growth.
    b.SetAutoSize(true);
    b.SetAutoExpand(true);
    Quadro(b, TRect{0, 0, W - 1, -1});
    Rotulo(b, "rllGrupo", 4, 3, W - 8, 16, "INUTILIZAÇÃO DE NUMERAÇÃO", 11, true);
    Celula(b, x(0), x(150), 20, kLinha, "ORGÃO", "rllOrgao", taCenter, 13, 8);
    Celula(b, x(150), x(756), 20, kLinha, "AMBIENTE", "rllTipoAmbiente", taLeftJustify, 13, 8);
    Celula(b, x(0), x(120), 20 + kLinha, kLinha, "ANO", "rllAno", taLeftJustify, 13, 8);
    Celula(b, x(120), x(240), 20 + kLinha, kLinha, "MODELO", "rllModelo", taLeftJustify, 13, 8);
    Celula(b, x(240), x(360), 20 + kLinha, kLinha, "SÉRIE", "rllSerie", taCenter, 13, 8);
    Celula(b, x(360), x(756), 20 + kLinha, kLinha, "NÚMERAÇÃO INUTILIZADA", "rllNumeracao", taLeftJustify, 13, 8);
    Celula(b, x(0), x(500), 20 + 2 * kLinha, kLinha, "STATUS", "rllStatus", taLeftJustify, 13, 8);
    Celula(b, x(500), x(756), 20 + 2 * kLinha, kLinha, "Nº PROTOCOLO", "rllProtocolo", taCenter, 13, 8);
    // This must come after the protocol's cell, because the name is looked up at once and the
    // caption label is created there.
    Apelidar("rllDescricao", "rllProtocolo_Legenda");
    const int y = 20 + 3 * kLinha;
    Rotulo(b, "rllTituloJustificativa", 4, y + 2, W - 8, 10, "JUSTIFICATIVA", 8, false);
    Memo(b, "rllJustificativa", 4, y + 14, W - 8, 17, 13, false);

    TRLBand& r = *NovaBanda("rlb_07_Rodape", btFooter, 16);
    r.AlignToBottom = true;
    Linha(r, TRect{0, 0, W - 1, 0});
    Rotulo(r, "rllDataHoraImpressao", 2, 3, W / 2, 12, "DATA E HORA DA IMPRESSÃO: ", 9, false);
    Rotulo(r, "rllblSistema", W / 2, 3, W / 2 - 4, 12, "", 9, false, taRightJustify);
}

// Every cell shows the reply's values, without the fallback used for the job title. The numbering
// prints both ends even when they are equal, as in "5 a 5".
void TfrmNFeDAInutRLRetrato::Preencher() {
    TVrelNFeDANFeRL& d = *fpDANFe;
    const TRetInutNFe& ret = fpInutNFe->RetInutNFe;
    L("rllOrgao").SetCaption(std::to_string(ret.cUF));
    // Any environment other than production prints the notice of no fiscal value.
    L("rllTipoAmbiente").SetCaption(ret.tpAmb == taProducao ? "PRODUÇÃO" : "HOMOLOGAÇÃO - SEM VALOR FISCAL");
    L("rllAno").SetCaption(std::to_string(ret.ano));
    L("rllModelo").SetCaption(std::to_string(ret.Modelo));
    L("rllSerie").SetCaption(std::to_string(ret.Serie));
    L("rllNumeracao").SetCaption(std::to_string(ret.nNFIni) + " a " + std::to_string(ret.nNFFin));
    L("rllStatus").SetCaption(std::to_string(ret.cStat) + " - " + ret.xMotivo);
    // a reply without its date shows the protocol alone (no zero date)
    L("rllProtocolo").SetCaption(ret.nProt + (ret.dhRecbto != 0 ? " " + FormatDateTimeBrazilian(ret.dhRecbto) : ""));
    // The cast is unchecked, so this name must stay filed in Construir as a memo; L would raise
    // here, as it accepts labels only.
    static_cast<TRLMemo&>(*Controle("rllJustificativa")).SetText(ret.xJust);
    // SetCaption replaces the whole text, so the prefix given in Construir is repeated.
    L("rllDataHoraImpressao").SetCaption("DATA E HORA DA IMPRESSÃO: " + FormatDateTimeBrazilian(Now()));
    L("rllblSistema").SetCaption(TextoSistema(d.Sistema, d.Usuario));
    Relatorio().SetJobTitle(TituloDoTrabalho(*fpInutNFe));
    // The invoice is optional; without it the PDF's title and keywords are not set here.
    if (fpNFe) {
        const TNFe& n = *fpNFe;
        const std::string numero = NumeroNoveDigitos(n.Ide.nNF);
        TituloPDF("Inutilização - Nota fiscal nº " + numero, "Número:" + numero + "; Data de emissão: " +
                                                                 FormatDateBrazilian(n.Ide.dEmi) + "; Destinatário: " +
                                                                 n.Dest.xNome + "; CNPJ: " + n.Dest.CNPJCPF);
    }
}

// Both pointers are set before Montar, which ends in Preencher and reads them there. ANFe may be
// null, the voiding data may not.
std::unique_ptr<TfrmNFeDAInutRLRetrato> TfrmNFeDAInutRLRetrato::Criar(TVrelNFeDANFeRL& aDANFe, TinutNFe& inut,
                                                                     TNFe* ANFe) {
    auto form = std::make_unique<TfrmNFeDAInutRLRetrato>();
    form->fpInutNFe = &inut;
    form->fpNFe = ANFe;
    form->Montar(aDANFe);
    return form;
}

void TfrmNFeDAInutRLRetrato::Imprimir(TVrelNFeDANFeRL& aDANFe, TinutNFe& AInutNFe, TNFe* ANFe) {
    // The base class is named because the static Imprimir here hides its method. The temporary
    // form lives to the end of the statement, so it outlasts the printing.
    Criar(aDANFe, AInutNFe, ANFe)->TfrlDocumentoRL::Imprimir();
}

void TfrmNFeDAInutRLRetrato::SalvarPDF(TVrelNFeDANFeRL& aDANFe, TinutNFe& AInutNFe, const std::string& AFile,
                                       TNFe* ANFe) {
    Criar(aDANFe, AInutNFe, ANFe)->TfrlDocumentoRL::SalvarPDF(AFile);
}

void TfrmNFeDAInutRLRetrato::SalvarPDF(TVrelNFeDANFeRL& aDANFe, TinutNFe& AInutNFe, TStream& AStream, TNFe* ANFe) {
    Criar(aDANFe, AInutNFe, ANFe)->TfrlDocumentoRL::SalvarPDF(AStream);
}

}  // namespace vrel
