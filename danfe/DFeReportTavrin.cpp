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

// Why a picture file was refused, as the notice says it: the decoders' own
// texts are the engine's (libjpeg's among them, in English).
std::string PorqueRecusada(const std::exception& AErro) {
    const auto* figura = dynamic_cast<const EInvalidGraphic*>(&AErro);
    if (!figura) return AErro.what();
    switch (figura->Fault()) {
        case EInvalidGraphic::gfIncomplete: return "arquivo de imagem incompleto";
        case EInvalidGraphic::gfUnknownFormat: return "formato de imagem não reconhecido";
        case EInvalidGraphic::gfUnsupported: return "tipo de imagem não suportado";
        case EInvalidGraphic::gfPrecision: return "JPEG de " + std::to_string(figura->Bits()) + " bits não suportado";
        case EInvalidGraphic::gfTooLarge:
            return "imagem de " + std::to_string(figura->Width()) + " x " + std::to_string(figura->Height()) +
                   " pixels, maior que o aceito (até " + std::to_string(kMaxPictureSide) +
                   " pixels de lado e 64 megapixels)";
        case EInvalidGraphic::gfDamaged: break;
    }
    return "arquivo de imagem danificado";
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
        figura = ACache->Figura(AArquivo);
    } catch (const std::exception& e) {
        AMotivo = MotivoFiguraIgnorada(AArquivo, PorqueRecusada(e));
        return false;
    }
    if (!figura.Grafico || figura.Grafico->Empty()) {
        AMotivo = MotivoFiguraIgnorada(AArquivo, "imagem vazia");
        return false;
    }
    AImagem.SharePicture(figura.Grafico, figura.Registros);
    return true;
}

}  // namespace

namespace {

// The engine wraps a memo's text at blanks, tabs and line ends.
bool QuebraDoMotor(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }


// Where a word may go on to the next line, as offsets of the pieces' starts
// after the first: after every whole character (never inside the UTF-8
// bytes of one), or, for a number, only after a "." and before a "," that
// stand between digits.
std::vector<std::size_t> Cortes(const std::string& palavra, TQuebraDePalavra quebra) {
    std::vector<std::size_t> cortes;
    for (std::size_t i = 1; i < palavra.size(); ++i) {
        if (quebra == TQuebraDePalavra::Caracteres) {
            if ((static_cast<unsigned char>(palavra[i]) & 0xC0) != 0x80) cortes.push_back(i);
            continue;
        }
        const bool entreDigitos = IsDigitChar(palavra[i - 1]) && i + 1 < palavra.size() && IsDigitChar(palavra[i + 1]);
        if (palavra[i] == ',' && entreDigitos) cortes.push_back(i);
        else if (IsDigitChar(palavra[i]) && palavra[i - 1] == '.' && i >= 2 && IsDigitChar(palavra[i - 2]))
            cortes.push_back(i);
    }
    return cortes;
}

}  // namespace

std::string QuebrarPalavrasLongas(const std::string& texto, const TFont& fonte, int largura,
                                  TQuebraDePalavra quebra) {
    // no word is wider than the whole text: when that fits, the text stays as it is
    if (MeasureTextWidth(fonte, Utf8ToCp1252(texto)) <= largura) return texto;
    std::string r;
    std::size_t i = 0;
    while (i < texto.size()) {
        if (QuebraDoMotor(texto[i])) {
            r += texto[i++];
            continue;
        }
        std::size_t fim = i;
        while (fim < texto.size() && !QuebraDoMotor(texto[fim])) ++fim;
        const std::string palavra = texto.substr(i, fim - i);
        i = fim;
        if (MeasureTextWidth(fonte, Utf8ToCp1252(palavra)) <= largura) {
            r += palavra;
            continue;
        }
        // the pieces between the cuts on a line while they fit, each line as
        // long as fits; a piece wider than a line on its own starts a line
        // and is cut after as many whole characters as fit
        const auto cabe = [&](const std::string& s) { return MeasureTextWidth(fonte, Utf8ToCp1252(s)) <= largura; };
        std::string linha;
        const auto acrescentar = [&](const std::string& pedaco) {
            if (!linha.empty() && !cabe(linha + pedaco)) {
                r += linha + "\r\n";
                linha.clear();
            }
            linha += pedaco;
        };
        std::vector<std::size_t> cortes = Cortes(palavra, quebra);
        cortes.push_back(palavra.size());
        std::size_t inicio = 0;
        for (const std::size_t corte : cortes) {
            const std::string pedaco = palavra.substr(inicio, corte - inicio);
            inicio = corte;
            if (quebra == TQuebraDePalavra::Caracteres || cabe(pedaco)) {
                acrescentar(pedaco);
                continue;
            }
            if (!linha.empty()) r += linha + "\r\n";
            linha.clear();
            std::size_t k = 0;
            for (const std::size_t c : Cortes(pedaco, TQuebraDePalavra::Caracteres)) {
                acrescentar(pedaco.substr(k, c - k));
                k = c;
            }
            acrescentar(pedaco.substr(k));
        }
        r += linha;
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
        figura = GraphicFromBytes(LoadFileBytes(AArquivo), kLimiteFiguras);
    } catch (const std::exception& e) {
        AMotivo = MotivoFiguraIgnorada(AArquivo, PorqueRecusada(e));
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
    if (FileExists(ALogo)) {
        std::string motivo;
        if (!MostrarArquivo(ALogoImage, ALogo, motivo, ACache)) {
            if (AMotivo) *AMotivo = motivo;
            return false;
        }
        return true;
    }
    try {
        std::unique_ptr<TGraphic> figura = GraphicFromBytes(Utf8ToCp1252(ALogo), kLimiteFiguras);
        const bool carregada = figura != nullptr;
        ALogoImage.TakePicture(std::move(figura));
        return carregada;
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

void TDFeReportTavrin::CaberPalavrasNoMemo(TRLMemo& AMemo, int Tamanho, int Minimo, TQuebraDePalavra AQuebra) {
    TFont& fonte = AMemo.EditFont();
    fonte.SetSize(Tamanho);
    const std::string texto = AMemo.Lines().Text();
    const std::string ansi = Utf8ToCp1252(texto);
    std::vector<std::string> palavras;
    for (std::size_t i = 0; i < ansi.size();) {
        while (i < ansi.size() && QuebraDoMotor(ansi[i])) ++i;
        std::size_t fim = i;
        while (fim < ansi.size() && !QuebraDoMotor(ansi[fim])) ++fim;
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
    if (!cabem()) AMemo.SetText(QuebrarPalavrasLongas(texto, fonte, largura(), AQuebra));
    // the height of the lines at the font they print in
    AMemo.AdjustBounds();
}

void TAjusteDeCelulas::Caber(TRLMemo& ACelula, const std::string& ATexto, TQuebraDePalavra AQuebra) {
    TCelula& c = celulas_.emplace(&ACelula, TCelula{ACelula.Font().Size(), {}, AQuebra}).first->second;
    c.texto = ATexto;
    c.quebra = AQuebra;
    Recaber(ACelula);
}

void TAjusteDeCelulas::Recaber(TRLMemo& ACelula) {
    const auto c = celulas_.find(&ACelula);
    if (c == celulas_.end()) return;
    ACelula.SetText(c->second.texto);
    TDFeReportTavrin::CaberPalavrasNoMemo(ACelula, c->second.tamanho, TDFeReportTavrin::kMenorFonteDeCelula,
                                          c->second.quebra);
}

int TAjusteDeCelulas::Tamanho(const TRLMemo& ACelula) const {
    const auto c = celulas_.find(&ACelula);
    return c == celulas_.end() ? ACelula.Font().Size() : c->second.tamanho;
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

int TDFeReportTavrin::EmpilharLinhas(const std::vector<std::vector<TRLCustomControl*>>& ALinhas, int ATopo,
                                     int APasso, int AFolga) {
    int y = ATopo;
    for (const std::vector<TRLCustomControl*>& linha : ALinhas) {
        int passo = APasso;
        for (TRLCustomControl* c : linha) {
            c->SetTop(y);
            c->AdjustBounds();
            if (c->Visible) passo = std::max(passo, c->Height() + AFolga);
        }
        y += passo;
    }
    return y;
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
