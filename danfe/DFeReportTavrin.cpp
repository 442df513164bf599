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
#include "report/graphics/JpegImage.h"
#include "report/graphics/Canvas.h"
#include "report/graphics/Picture.h"

namespace vrel {

namespace {

std::string MotivoFiguraIgnorada(const std::string& AArquivo, const std::string& APorque) {
    return "Imagem " + AArquivo + " ignorada (" + APorque + "); documento impresso sem ela";
}

// Whether a logo's text names a file rather than holding a picture's own
// bytes: printable characters on one line, as a path is written (every
// picture format's bytes hold control characters in their first bytes).
bool NomeDeArquivo(const std::string& ATexto) {
    constexpr std::size_t kMaiorCaminho = 4096;  // PATH_MAX
    return ATexto.size() <= kMaiorCaminho &&
           std::none_of(ATexto.begin(), ATexto.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// A picture that must be put together whole before it is reduced, refused
// for its size: the most pixels any box of the layouts takes of such a one.
std::string MaiorQueOAceito(const std::string& AForma, std::uint64_t ALargura, std::uint64_t AAltura) {
    const std::uint64_t limite = WholePictureLimit(kLimiteFiguras);
    return AForma + " de " + std::to_string(ALargura) + " x " + std::to_string(AAltura) +
           " pixels, maior que o aceito (até " + std::to_string(limite / 1000000) + "," +
           std::to_string(limite / 100000 % 10) + " megapixels)";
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
        case EInvalidGraphic::gfProgressiveTooLarge:
            return MaiorQueOAceito("JPEG progressivo", figura->Width(), figura->Height());
        case EInvalidGraphic::gfInterlacedTooLarge:
            return MaiorQueOAceito("PNG entrelaçado", figura->Width(), figura->Height());
        case EInvalidGraphic::gfRunLengthTooLarge:
            return MaiorQueOAceito("bitmap compactado (RLE)", figura->Width(), figura->Height());
        case EInvalidGraphic::gfTooMuchWork:
            return "JPEG de " + std::to_string(figura->Width()) + " x " + std::to_string(figura->Height()) +
                   " pixels em " + std::to_string(figura->Scans()) +
                   " varreduras, de decodificação mais custosa que o aceito para o tamanho do arquivo";
        case EInvalidGraphic::gfDamaged: break;
    }
    return "arquivo de imagem danificado";
}

// Why a picture is not shown although it was read: empty, or so thin that
// the box it prints in would show nothing of it (empty when it is shown).
std::string PorqueNaoMostrada(const TGraphic* AFigura, const TRLImage& ACaixa) {
    if (!AFigura || AFigura->Empty()) return "imagem vazia";
    if (!IsRectEmpty(ACaixa.DrawnPlace(AFigura->Width(), AFigura->Height()))) return {};
    return "imagem fina demais para a caixa de " + std::to_string(ACaixa.ClientWidth()) + " x " +
           std::to_string(ACaixa.ClientHeight()) + " em que é impressa: o lado menor sairia com menos de 1 pixel";
}

// A picture file decoded for one document, for the box it prints in; null,
// with the reason in `AMotivo` (in Portuguese), when the file is no picture
// the engine reads or its box would show nothing of it.
std::unique_ptr<TGraphic> CarregarFigura(const std::string& AArquivo, const TRLImage& ACaixa, std::string& AMotivo) {
    std::unique_ptr<TGraphic> figura;
    try {
        figura = GraphicFromFile(AArquivo, TDFeReportTavrin::LimiteDaCaixa(ACaixa));
    } catch (const std::exception& e) {
        AMotivo = MotivoFiguraIgnorada(AArquivo, PorqueRecusada(e));
        return nullptr;
    }
    if (const std::string porque = PorqueNaoMostrada(figura.get(), ACaixa); !porque.empty()) {
        AMotivo = MotivoFiguraIgnorada(AArquivo, porque);
        return nullptr;
    }
    return figura;
}

// The picture of a file shown by the control: decoded for this document, or
// taken from the cache; false, with the reason, when the file is no picture.
bool MostrarArquivo(TRLImage& AImagem, const std::string& AArquivo, std::string& AMotivo, TCacheFiguras* ACache) {
    if (!ACache) {
        std::unique_ptr<TGraphic> figura = CarregarFigura(AArquivo, AImagem, AMotivo);
        if (!figura) return false;
        AImagem.TakePicture(std::move(figura));  // decoded once: the control keeps this picture
        return true;
    }
    TCacheFiguras::TFigura figura;
    try {
        figura = ACache->Figura(AArquivo, TDFeReportTavrin::LimiteDaCaixa(AImagem));
    } catch (const std::exception& e) {
        AMotivo = MotivoFiguraIgnorada(AArquivo, PorqueRecusada(e));
        return false;
    }
    if (const std::string porque = PorqueNaoMostrada(figura.Grafico.get(), AImagem); !porque.empty()) {
        AMotivo = MotivoFiguraIgnorada(AArquivo, porque);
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
    const auto cabe = [&](const std::string& s) { return MeasureTextWidth(fonte, Utf8ToCp1252(s)) <= largura; };
    // a number's line but its last ends in the mark that it goes on
    const std::string marca = quebra == TQuebraDePalavra::Grupos ? kNumeroContinua : "";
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
        if (cabe(palavra)) {
            r += palavra;
            continue;
        }
        // the pieces between the cuts on a line while they fit (with the
        // mark when more follow), each line as long as fits; a piece wider
        // than a line on its own starts a line and is cut after as many
        // whole characters as fit
        std::string linha;
        const auto acrescentar = [&](const std::string& pedaco, bool ultimo) {
            if (!linha.empty() && !cabe(linha + pedaco + (ultimo ? "" : marca))) {
                r += linha + marca + "\r\n";
                linha.clear();
            }
            linha += pedaco;
        };
        std::vector<std::size_t> cortes = Cortes(palavra, quebra);
        cortes.push_back(palavra.size());
        std::size_t inicio = 0;
        for (const std::size_t corte : cortes) {
            const std::string pedaco = palavra.substr(inicio, corte - inicio);
            const bool ultimo = corte == palavra.size();
            inicio = corte;
            if (quebra == TQuebraDePalavra::Caracteres || cabe(pedaco + (ultimo ? "" : marca))) {
                acrescentar(pedaco, ultimo);
                continue;
            }
            if (!linha.empty()) r += linha + marca + "\r\n";
            linha.clear();
            std::size_t k = 0;
            for (const std::size_t c : Cortes(pedaco, TQuebraDePalavra::Caracteres)) {
                acrescentar(pedaco.substr(k, c - k), false);
                k = c;
            }
            acrescentar(pedaco.substr(k), ultimo);
        }
        r += linha;
    }
    return r;
}

std::string QuebrarEmLinhas(const std::string& texto, const TFont& fonte, int largura, TQuebraDePalavra quebra) {
    // the words too wide for a line broken first, then the lines taken at
    // blanks as the engine takes them
    const std::string ansi = Utf8ToCp1252(QuebrarPalavrasLongas(texto, fonte, largura, quebra));
    std::vector<std::string> linhas;
    std::size_t pos = 0;
    while (pos < ansi.size()) {
        std::string linha = NextTextLine(ansi, pos, fonte, largura).Text;
        while (!linha.empty() && (linha.back() == ' ' || linha.back() == '\t')) linha.pop_back();
        linhas.push_back(Cp1252ToUtf8(linha));
    }
    std::string r;
    for (std::size_t k = 0; k < linhas.size(); ++k) r += (k ? "\r\n" : "") + linhas[k];
    return r;
}

int MargemDaCelula(const TFont& fonte, TRLTextAlignment alinhamento) {
    const TFontSizeMetrics& m = FontMetricsOf(fonte);
    if (alinhamento == taRightJustify) return m.Widths[static_cast<unsigned char>('1')];
    return m.Widths[static_cast<unsigned char>(' ')];
}

bool EhGtin(const std::string& codigo) {
    const std::size_t n = codigo.size();
    return (n == 8 || n == 12 || n == 13 || n == 14) && std::all_of(codigo.begin(), codigo.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int LarguraEmUmaLinha(const std::vector<std::string>& textos, const TFont& fonte, TRLTextAlignment alinhamento) {
    TFont menor = fonte;
    menor.SetSize(TDFeReportTavrin::kMenorFonteDeTexto);
    int largura = 0;
    for (const std::string& t : textos)
        if (!t.empty())
            largura = std::max(largura, MeasureTextWidth(menor, Utf8ToCp1252(t)) + MargemDaCelula(menor, alinhamento));
    return largura;
}

int DescidaAteALinhaDeBase(const TFont& layout, const TFont& fonte) {
    // a line's baseline lies three quarters of its font's height under its top
    const auto base = [](const TFont& f) {
        const int altura = MeasureTextHeight(f);
        return altura - altura / 4;
    };
    return std::max(0, base(layout) - base(fonte));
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

TPictureBound TDFeReportTavrin::LimiteDaCaixa(const TRLImage& AImagem) {
    const TPictureBound caixa = AImagem.ShownBound();
    if (caixa.MaxWidth <= 0 || caixa.MaxHeight <= 0) return kLimiteFiguras;
    // a box the settings make larger than any the layouts give shows the
    // picture a little softer, not with more memory
    const int lado = std::max(kLimiteFiguras.MaxWidth, kLimiteFiguras.MaxHeight);
    // a picture a little larger than its box is kept whole, as the page's
    // record keeps it (a JPEG keeps its own file), while it stays within
    // kLimiteFiguras
    return TPictureBound{std::min(caixa.MaxWidth, lado), std::min(caixa.MaxHeight, lado), caixa.EachSide,
                         std::min(kKeptWholeUpTo * caixa.MaxWidth, kLimiteFiguras.MaxWidth),
                         std::min(kKeptWholeUpTo * caixa.MaxHeight, kLimiteFiguras.MaxHeight)};
}

bool TDFeReportTavrin::CarregarMarcaDagua(TRLImage& AImagem, const std::string& AArquivo, std::string& AMotivo,
                                          TCacheFiguras* ACache) {
    if (Trim(AArquivo).empty()) return false;
    // a name that is no file (one moved or renamed after it was set, or a
    // folder) is said to be missing, as the logo's is
    if (!FileExists(AArquivo)) {
        AMotivo = MotivoFiguraIgnorada(AArquivo, "arquivo não encontrado");
        return false;
    }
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
    // A text of printable characters on one line names a file: one no
    // longer there (moved or renamed after it was set) is said to be missing.
    if (NomeDeArquivo(ALogo)) {
        if (AMotivo) *AMotivo = MotivoFiguraIgnorada(ALogo, "arquivo não encontrado");
        return false;
    }
    // the picture's own bytes
    std::unique_ptr<TGraphic> figura;
    try {
        figura = GraphicFromBytes(Utf8ToCp1252(ALogo), LimiteDaCaixa(ALogoImage));
    } catch (const std::exception& e) {
        if (AMotivo) *AMotivo = MotivoFiguraIgnorada("do logotipo", PorqueRecusada(e));
        return false;
    }
    if (const std::string porque = PorqueNaoMostrada(figura.get(), ALogoImage); !porque.empty()) {
        if (AMotivo) *AMotivo = MotivoFiguraIgnorada("do logotipo", porque);
        return false;
    }
    ALogoImage.TakePicture(std::move(figura));
    return true;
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

bool TDFeReportTavrin::CaberRotuloNaCelula(TRLLabel& ARotulo, int Tamanho, int Minimo) {
    TFont& fonte = ARotulo.EditFont();
    fonte.SetSize(Tamanho);
    const std::string texto = Utf8ToCp1252(ARotulo.Caption());
    const auto cabe = [&] {
        return MeasureTextWidth(fonte, texto) + MargemDaCelula(fonte, ARotulo.Alignment) <= ARotulo.ClientWidth();
    };
    const int minimo = std::max(1, Minimo);
    while (fonte.Size() > minimo && !cabe()) fonte.SetSize(fonte.Size() - 1);
    return cabe();
}

int TDFeReportTavrin::CaberRotuloEmLinhas(TRLLabel& ARotulo, const std::string& AOriginal, int Tamanho, int Minimo,
                                          TQuebraDePalavra AQuebra) {
    ARotulo.SetWordWrap(false);
    ARotulo.SetCaption(AOriginal);
    if (CaberRotuloNaCelula(ARotulo, Tamanho, Minimo)) return 0;
    const TFont& fonte = ARotulo.Font();
    ARotulo.SetCaption(
        QuebrarEmLinhas(AOriginal, fonte, ARotulo.ClientWidth() - MargemDaCelula(fonte, ARotulo.Alignment), AQuebra));
    ARotulo.SetWordWrap(true);
    return LayoutTextLines(Utf8ToCp1252(ARotulo.Caption()), nullptr, fonte, ARotulo.Alignment, false,
                           TRect{0, 0, ARotulo.ClientWidth(), 1 << 20})
        .Y;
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
    const auto largura = [&] { return AMemo.ClientWidth() - MargemDaCelula(fonte, AMemo.Alignment); };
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
    TCelula& c = celulas_.emplace(&ACelula, TCelula{ACelula.Font().Size(), 0, {}, AQuebra}).first->second;
    c.texto = ATexto;
    c.quebra = AQuebra;
    Ajustar(ACelula, c, c.tamanho);
}

void TAjusteDeCelulas::Recaber(TRLMemo& ACelula) {
    const auto c = celulas_.find(&ACelula);
    if (c == celulas_.end()) return;
    Ajustar(ACelula, c->second, c->second.tamanho);
}

void TAjusteDeCelulas::Ajustar(TRLMemo& ACelula, TCelula& c, int Tamanho) {
    ACelula.SetText(c.texto);
    TDFeReportTavrin::CaberPalavrasNoMemo(ACelula, Tamanho, std::min(Tamanho, TDFeReportTavrin::kMenorFonteDeTexto),
                                          c.quebra);
    // wherever the cell has been placed since, it keeps its line's baseline
    const int descida = Descida(ACelula, c);
    ACelula.SetTop(ACelula.Top() - c.descida + descida);
    c.descida = descida;
}

int TAjusteDeCelulas::Descida(const TRLMemo& ACelula, const TCelula& c) {
    TFont layout = ACelula.Font();
    layout.SetSize(c.tamanho);
    return DescidaAteALinhaDeBase(layout, ACelula.Font());
}

int TAjusteDeCelulas::Tamanho(const TRLMemo& ACelula) const {
    const auto c = celulas_.find(&ACelula);
    return c == celulas_.end() ? ACelula.Font().Size() : c->second.tamanho;
}

void TAjusteDeCelulas::AlinharPartes(const std::vector<TRLMemo*>& ACelulas) {
    // one size for all: the smallest any of them needed
    int tamanho = 1 << 20;
    for (const TRLMemo* m : ACelulas) tamanho = std::min(tamanho, m->Font().Size());
    // each cell's parts, each broken into lines as the fit breaks it
    std::vector<std::vector<std::string>> partes;
    for (TRLMemo* m : ACelulas) {
        const auto c = celulas_.find(m);
        if (c == celulas_.end()) return;
        if (m->Font().Size() != tamanho) Ajustar(*m, c->second, tamanho);
        std::vector<std::string>& p = partes.emplace_back();
        const TFont& fonte = m->Font();
        const int largura = m->ClientWidth() - MargemDaCelula(fonte, m->Alignment);
        const std::string& texto = c->second.texto;
        for (std::size_t i = 0; i <= texto.size();) {
            std::size_t fim = texto.find("\r\n", i);
            if (fim == std::string::npos) fim = texto.size();
            p.push_back(QuebrarEmLinhas(texto.substr(i, fim - i), fonte, largura, c->second.quebra));
            i = fim + 2;
        }
    }
    const auto linhas = [](const std::string& parte) {
        return 1 + static_cast<std::size_t>(std::count(parte.begin(), parte.end(), '\n'));
    };
    // a part followed by another takes as many lines as its tallest neighbour
    std::size_t n = 0;
    for (const auto& p : partes) n = std::max(n, p.size());
    for (std::size_t k = 0; k + 1 < n; ++k) {
        std::size_t maior = 1;
        for (const auto& p : partes)
            if (k < p.size()) maior = std::max(maior, linhas(p[k]));
        for (auto& p : partes)
            if (k + 1 < p.size())
                for (std::size_t l = linhas(p[k]); l < maior; ++l) p[k] += "\r\n";
    }
    for (std::size_t j = 0; j < ACelulas.size(); ++j) {
        std::string texto;
        for (std::size_t k = 0; k < partes[j].size(); ++k) texto += (k ? "\r\n" : "") + partes[j][k];
        ACelulas[j]->SetText(texto);
        ACelulas[j]->AdjustBounds();
    }
}

int TAjusteDeCelulas::EmpilharLinhas(const std::vector<std::vector<TRLCustomControl*>>& ALinhas, int ATopo,
                                     int APasso, int AFolga) {
    int y = ATopo;
    for (const std::vector<TRLCustomControl*>& linha : ALinhas) {
        int passo = APasso;
        for (TRLCustomControl* c : linha) {
            // a cell printed smaller stands on the row's baseline
            int descida = 0;
            if (auto* memo = dynamic_cast<TRLMemo*>(c); memo && celulas_.count(memo)) {
                TCelula& celula = celulas_.at(memo);
                descida = celula.descida = Descida(*memo, celula);
            }
            c->SetTop(y + descida);
            c->AdjustBounds();
            if (c->Visible) passo = std::max(passo, descida + c->Height() + AFolga);
        }
        y += passo;
    }
    return y;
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
