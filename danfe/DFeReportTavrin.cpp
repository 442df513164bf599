#include "danfe/DFeReportTavrin.h"

#include <algorithm>
#include <vector>

#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/VrelUtil_Strings.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "report/RLPrinters.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/FontService.h"
#include "report/graphics/Canvas.h"
#include "report/graphics/Picture.h"

namespace vrel {

namespace {

std::string MotivoFiguraIgnorada(const std::string& AArquivo, const std::string& APorque) {
    return "Imagem " + AArquivo + " ignorada (" + APorque + "); documento impresso sem ela";
}

// The picture of a file shown by the control: decoded for this document, or
// taken from the cache; false, with the reason, when the file is no picture.
bool MostrarArquivo(TRLImage& AImagem, const std::string& AArquivo, std::string& AMotivo, TCacheFiguras* ACache) {
    if (!ACache) {
        std::unique_ptr<TGraphic> figura = TDFeReportTavrin::CarregarFigura(AArquivo, AMotivo);
        if (!figura) return false;
        AImagem.TakePicture(std::move(figura));  // decoded once: the control keeps this picture
        return true;
    }
    TCacheFiguras::TFigura figura;
    try {
        figura = ACache->Figura(LoadFileBytes(AArquivo));
    } catch (const std::exception& e) {
        AMotivo = MotivoFiguraIgnorada(AArquivo, e.what());
        return false;
    }
    if (!figura.Grafico || figura.Grafico->Empty()) {
        AMotivo = MotivoFiguraIgnorada(AArquivo, "imagem vazia");
        return false;
    }
    AImagem.SharePicture(figura.Grafico, figura.Registro);
    return true;
}

}  // namespace

std::string QuebrarPalavrasLongas(const std::string& texto, const TFont& fonte, int largura) {
    // the engine wraps at blanks, tabs and line ends
    const auto quebra = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // no word is wider than the whole text: when that fits, the text stays as it is
    if (MeasureTextWidth(fonte, Utf8ToCp1252(texto)) <= largura) return texto;
    std::string r;
    std::size_t i = 0;
    while (i < texto.size()) {
        if (quebra(texto[i])) {
            r += texto[i++];
            continue;
        }
        std::size_t fim = i;
        while (fim < texto.size() && !quebra(texto[fim])) ++fim;
        const std::string palavra = texto.substr(i, fim - i);
        i = fim;
        if (MeasureTextWidth(fonte, Utf8ToCp1252(palavra)) <= largura) {
            r += palavra;
            continue;
        }
        // piece by piece, whole characters, each as long as fits
        std::string pedaco;
        for (std::size_t k = 0; k < palavra.size();) {
            std::size_t n = 1;
            while (k + n < palavra.size() && (static_cast<unsigned char>(palavra[k + n]) & 0xC0) == 0x80) ++n;
            const std::string caractere = palavra.substr(k, n);
            k += n;
            if (!pedaco.empty() && MeasureTextWidth(fonte, Utf8ToCp1252(pedaco + caractere)) > largura) {
                r += pedaco + "\r\n";
                pedaco.clear();
            }
            pedaco += caractere;
        }
        r += pedaco;
    }
    return r;
}

void TDFeReportTavrin::AjustarReportExportacao(TRLReport& FReport, const TVrelDFeReport& AConfig) {
    FReport.ShowProgress = AConfig.MostraStatus;
    FReport.PrintDialog = AConfig.MostraSetup && !AConfig.MostraPreview;
}

void TDFeReportTavrin::AjustarReport(TRLReport& FReport, const TVrelDFeReport& AConfig, std::string* AAviso) {
    AjustarReportExportacao(FReport, AConfig);
    if (AConfig.NumCopias() <= 0) return;
    TRLPrinterWrapper& printer = GetSharedPrinterWrapper();
    if (!AConfig.Impressora.empty() && AConfig.Impressora != printer.PrinterName() &&
        !printer.SetPrinterName(AConfig.Impressora) && AAviso) {
        const std::string atual = printer.PrinterName();
        *AAviso = "Impressora \"" + AConfig.Impressora + "\" não encontrada; impressão na impressora " +
                  (atual.empty() ? std::string("padrão") : "\"" + atual + "\"");
    }
    if (printer.SupportsDuplex()) printer.SetDuplex(false);
    if (printer.Copies() != AConfig.NumCopias()) printer.SetCopies(AConfig.NumCopias());
}

void TDFeReportTavrin::AjustarMargem(TRLReport& FReport, const TVrelDFeReport& AConfig) {
    FReport.Margins().SetTopMargin(AConfig.MargemSuperior());
    FReport.Margins().SetBottomMargin(AConfig.MargemInferior());
    FReport.Margins().SetLeftMargin(AConfig.MargemEsquerda());
    FReport.Margins().SetRightMargin(AConfig.MargemDireita());
}

void TDFeReportTavrin::AjustarFiltroPDF(TRLPDFFilter& PDFFilter, const TVrelDFeReport& AConfig,
                                        const std::string& AFile) {
    std::string name = Trim(AFile);
    if (name.empty()) throw Exception("Erro ao gerar PDF. Arquivo não informado");
    std::string folder = ExtractFilePath(name);
    if (folder.empty()) {
        name = ApplicationFolder() + name;
    } else if (!ForceDirectories(folder)) {
        throw Exception("Erro ao gerar PDF. Diretório: " + folder + " não pode ser criado");
    }
    PDFFilter.ShowProgress = AConfig.MostraStatus;
    PDFFilter.FileName = name;
}

void TDFeReportTavrin::AjustarFiltroStream(TRLPDFFilter& PDFFilter, const TVrelDFeReport& AConfig) {
    PDFFilter.ShowProgress = AConfig.MostraStatus;
}

std::unique_ptr<TGraphic> TDFeReportTavrin::CarregarFigura(const std::string& AArquivo, std::string& AMotivo) {
    std::unique_ptr<TGraphic> figura;
    try {
        figura = GraphicFromBytes(LoadFileBytes(AArquivo));
    } catch (const std::exception& e) {
        AMotivo = MotivoFiguraIgnorada(AArquivo, e.what());
        return nullptr;
    }
    if (!figura || figura->Empty()) {
        AMotivo = MotivoFiguraIgnorada(AArquivo, "imagem vazia");
        return nullptr;
    }
    return figura;
}

bool TDFeReportTavrin::CarregarMarcaDagua(TRLImage& AImagem, const std::string& AArquivo, std::string& AMotivo,
                                          TCacheFiguras* ACache) {
    if (AArquivo.empty() || !FileExists(AArquivo)) return false;
    if (!MostrarArquivo(AImagem, AArquivo, AMotivo, ACache)) return false;
    AImagem.Visible = true;
    return true;
}

bool TDFeReportTavrin::CarregarLogo(TRLImage& ALogoImage, const std::string& ALogo, std::string* AMotivo,
                                    TCacheFiguras* ACache) {
    ALogoImage.SetPicture(nullptr);
    if (Trim(ALogo).empty()) return false;
    TPicture picture;
    if (FileExists(ALogo)) {
        std::string motivo;
        if (!MostrarArquivo(ALogoImage, ALogo, motivo, ACache)) {
            if (AMotivo) *AMotivo = motivo;
            return false;
        }
        return true;
    }
    try {
        picture.LoadFromBytes(Utf8ToCp1252(ALogo));
        ALogoImage.SetPicture(picture.Graphic());
        return picture.Graphic() != nullptr;
    } catch (const std::exception&) {
        ALogoImage.SetPicture(nullptr);
        return false;
    }
}

void TDFeReportTavrin::DiminuirFonteSeNecessario(TRLMemo& ARLMemo, int TamanhoMinimo) {
    TBitmap scratch(1, 1);
    TCanvas canvas(&scratch);
    canvas.Font = ARLMemo.Font();
    const int minimo = TamanhoMinimo < 1 ? 1 : TamanhoMinimo;
    const std::string texto = Utf8ToCp1252(ARLMemo.Lines().Text());
    struct Aplicar {
        TRLMemo& memo;
        TCanvas& canvas;
        ~Aplicar() { memo.EditFont().SetSize(canvas.Font.Size()); }
    } aplicar{ARLMemo, canvas};
    while (canvas.Font.Size() > minimo) {
        if (canvas.TextWidth(texto) <= ARLMemo.ClientWidth()) break;
        canvas.Font.SetSize(canvas.Font.Size() - 1);
    }
}

namespace {
// The room a cell's run leaves beside it as the PDF writer and the printer
// place it: a right-aligned run ends a digit's width before the cell's right
// edge; a label's other runs keep half a blank at each side.
int Margem(const TFont& fonte, TRLTextAlignment alinhamento, bool rotulo) {
    const TFontSizeMetrics& m = FontMetricsOf(fonte);
    if (alinhamento == taRightJustify) return m.Widths[static_cast<unsigned char>('1')];
    return rotulo ? m.Widths[static_cast<unsigned char>(' ')] : 0;
}
}  // namespace

void TDFeReportTavrin::CaberRotuloNaCelula(TRLLabel& ARotulo, int Tamanho) {
    TFont& fonte = ARotulo.EditFont();
    fonte.SetSize(Tamanho);
    const std::string texto = Utf8ToCp1252(ARotulo.Caption());
    while (fonte.Size() > 1 &&
           MeasureTextWidth(fonte, texto) + Margem(fonte, ARotulo.Alignment, true) > ARotulo.ClientWidth())
        fonte.SetSize(fonte.Size() - 1);
}

void TDFeReportTavrin::CaberPalavrasNoMemo(TRLMemo& AMemo, int Tamanho, int Minimo) {
    TFont& fonte = AMemo.EditFont();
    fonte.SetSize(Tamanho);
    const std::string texto = AMemo.Lines().Text();
    const std::string ansi = Utf8ToCp1252(texto);
    const auto separador = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::vector<std::string> palavras;
    for (std::size_t i = 0; i < ansi.size();) {
        while (i < ansi.size() && separador(ansi[i])) ++i;
        std::size_t fim = i;
        while (fim < ansi.size() && !separador(ansi[fim])) ++fim;
        if (fim > i) palavras.push_back(ansi.substr(i, fim - i));
        i = fim;
    }
    const auto largura = [&] {
        return AMemo.ClientWidth() - Margem(fonte, AMemo.Alignment, false);
    };
    const auto cabem = [&] {
        for (const std::string& p : palavras)
            if (MeasureTextWidth(fonte, p) > largura()) return false;
        return true;
    };
    const int minimo = std::max(1, Minimo);
    while (fonte.Size() > minimo && !cabem()) fonte.SetSize(fonte.Size() - 1);
    // what does not fit at the smallest size goes on to further lines
    if (!cabem()) AMemo.SetText(QuebrarPalavrasLongas(texto, fonte, largura()));
    // the height of the lines at the font they print in
    AMemo.AdjustBounds();
}

int TDFeReportTavrin::AlturaDaCelulaMaisAlta(TRLCustomControl& ABanda, int AlturaMinima, int Folga) {
    int altura = AlturaMinima;
    for (TRLControl* filho : ABanda.Children()) {
        auto* c = ControlCast<TRLCustomControl>(filho);
        if (!c || !c->Visible) continue;
        c->AdjustBounds();
        altura = std::max(altura, c->Top() + c->Height() + Folga);
    }
    return altura;
}

std::string TDFeReportTavrin::EspacejarTextoGrafico(const std::string& AText, int AWidth, const TFont& AFonte) {
    TBitmap scratch(1, 1);
    TCanvas canvas(&scratch);
    canvas.Font = AFonte;
    // Justification counts characters, not the bytes of their UTF-8 form.
    const int comprimento = TextLength(AText);
    int n = comprimento;
    int largura = 0;
    // Bounded: every added character is at least one pixel wide in practice;
    // the cap keeps a zero-width font from looping for ever.
    const int limite = n + AWidth + 1;
    while (largura < AWidth && n < limite) {
        ++n;
        largura = canvas.TextWidth(Utf8ToCp1252(JustifyOnSeparator(AText, n, "|", U' ', true)));
    }
    // A width below the text's own (0 or less included) gives the text with
    // its separators as single blanks: no character of it is cut away.
    return JustifyOnSeparator(AText, std::max(n - 1, comprimento), "|", U' ', true);
}

void TDFeReportTavrin::AjustarLogo(TRLImage& ALogoImage, const TExpandeLogoMarcaConfig& APropExpandeLogoMarca) {
    const TExpandeLogoMarcaConfig& c = APropExpandeLogoMarca;
    ALogoImage.SetScaled(c.Dimensionar);
    ALogoImage.SetStretch(c.Esticar);
    if (c.Altura > 0 || c.Esquerda > 0 || c.Topo > 0 || c.Largura > 0)
        ALogoImage.SetBounds(c.Esquerda, c.Topo, c.Largura, c.Altura);
}

}  // namespace vrel
