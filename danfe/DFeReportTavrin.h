// Steps every fiscal-document layout repeats when it hands a report to the
// report engine: the printer component's options applied to the report, its
// margins, the PDF filter prepared for a file or a stream, the issuer's logo
// loaded and placed, a memo's font shrunk until its text fits and a text
// spread to a drawn width. Stateless: class operations only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "danfe/CacheFiguras.h"
#include "dfe_core/VrelDFeReport.h"
#include "report/RLImage.h"
#include "report/RLLabel.h"
#include "report/RLPDFFilter.h"
#include "report/RLReport.h"

namespace vrel {

// How a word wider than its cell is broken onto further lines.
enum class TQuebraDePalavra {
    // a code, a name: after as many whole characters as fit
    Caracteres,
    // a number: only at its group separators (after a "." or before a ","
    // between digits), never inside a group of digits; a group wider than
    // the cell on its own starts a line and is cut after whole characters
    Grupos,
};

// The text with line breaks inserted inside every word wider than `largura`
// in the font, as `quebra` says, each line as long as fits (one character at
// least), so a memo that grows with its text keeps within its width; words
// that fit and every character are kept as they are.
std::string QuebrarPalavrasLongas(const std::string& texto, const TFont& fonte, int largura,
                                  TQuebraDePalavra quebra = TQuebraDePalavra::Caracteres);

class TDFeReportTavrin {
public:
    TDFeReportTavrin() = delete;

    // The smallest size a cell of an item row or a value cell (codes,
    // quantities, values, instalments) is printed at, that of a product
    // row's text: what does not fit at it goes on to further lines of its
    // cell.
    static constexpr int kMenorFonteDeCelula = 6;

    // Report options for printing: progress, print dialog and, with copies
    // asked, the shared printer's name, duplex and copies. A printer name
    // that no installed printer has leaves the selection as it was; the
    // warning naming it goes to `AAviso` when given.
    static void AjustarReport(TRLReport& FReport, const TVrelDFeReport& AConfig, std::string* AAviso = nullptr);
    // Report options for a file or stream export: progress and print dialog
    // only; the shared printer is left as it is, since nothing is printed.
    static void AjustarReportExportacao(TRLReport& FReport, const TVrelDFeReport& AConfig);
    static void AjustarMargem(TRLReport& FReport, const TVrelDFeReport& AConfig);
    // Trims the name, refuses a blank one, places a bare name in the program's
    // folder, creates a missing folder; raises Exception with the message.
    static void AjustarFiltroPDF(TRLPDFFilter& PDFFilter, const TVrelDFeReport& AConfig, const std::string& AFile);
    static void AjustarFiltroStream(TRLPDFFilter& PDFFilter, const TVrelDFeReport& AConfig);
    // A file name or the picture's own bytes; false (and no picture) when the
    // text is blank or its bytes are no picture. A file that exists but is
    // no picture the engine reads (another format, a damaged or truncated
    // file) gives false too, with the reason in `AMotivo` when given: the
    // document prints without it.
    // With `ACache`, a file's picture is decoded once for every document
    // that shows the same file.
    static bool CarregarLogo(TRLImage& ALogoImage, const std::string& ALogo, std::string* AMotivo = nullptr,
                             TCacheFiguras* ACache = nullptr);
    // A picture file for a document, decoded within kLimiteFiguras; null,
    // with the reason in `AMotivo` (in Portuguese), when the file is no
    // picture the engine reads.
    static std::unique_ptr<TGraphic> CarregarFigura(const std::string& AArquivo, std::string& AMotivo);
    // The watermark picture from a file: shown when the file exists and is a
    // picture; a missing file (or none named) leaves it hidden silently, an
    // unreadable one with the reason in `AMotivo`. `ACache` as for the logo.
    static bool CarregarMarcaDagua(TRLImage& AImagem, const std::string& AArquivo, std::string& AMotivo,
                                   TCacheFiguras* ACache = nullptr);
    // Lowers the memo's font one point at a time, never below max(1, minimum),
    // until its whole text measured as one run fits its client width.
    static void DiminuirFonteSeNecessario(TRLMemo& ARLMemo, int TamanhoMinimo);
    // Gives the one-line label its font at `Tamanho` points, then lowers it a
    // point at a time (never below 1) until the caption, with the half blank
    // a label keeps at its edge, fits its client width: a number or code is
    // printed smaller instead of losing characters at the cell's edge.
    static void CaberRotuloNaCelula(TRLLabel& ARotulo, int Tamanho);
    // Gives the memo its font at `Tamanho` points, then lowers it a point at
    // a time, never below `Minimo` (nor 1), until its widest word fits its
    // client width (a right-aligned line keeps a digit's width free): a code
    // or a number is printed smaller instead of being broken inside (blanks
    // still wrap the text). A word still too wide at `Minimo` is broken onto
    // further lines of the memo as `AQuebra` says. The memo's height follows
    // its final font and lines.
    static void CaberPalavrasNoMemo(TRLMemo& AMemo, int Tamanho, int Minimo,
                                    TQuebraDePalavra AQuebra = TQuebraDePalavra::Caracteres);
    // The height a band of cells takes: its tallest shown control's bottom
    // (each measured with its current text and font) plus `Folga` pixels,
    // and never less than `AlturaMinima`. A row of an item table is as tall
    // as its tallest cell.
    static int AlturaDaCelulaMaisAlta(TRLCustomControl& ABanda, int AlturaMinima, int Folga);
    // Lays the rows of a grid one under the other from `ATopo`: a row starts
    // `APasso` pixels under the one above it, or lower when one of its shown
    // cells takes more lines (that cell's height and `AFolga`). Returns where
    // a row after the last would start.
    static int EmpilharLinhas(const std::vector<std::vector<TRLCustomControl*>>& ALinhas, int ATopo, int APasso,
                              int AFolga);
    // The longest "|"-justified form of the text whose width stays below
    // AWidth; never shorter (in characters) than the text itself, so a width
    // below the text's own gives the text with each "|" as one blank.
    static std::string EspacejarTextoGrafico(const std::string& AText, int AWidth, const TFont& AFonte);
    static void AjustarLogo(TRLImage& ALogoImage, const TExpandeLogoMarcaConfig& APropExpandeLogoMarca);
};

// The cells a layout fills again and again (an item row's cells for every
// item) or places anew (a grid's cells as a page opens), each fitted from the
// size it had when it was first filled: the text at that size, or smaller
// down to the cells' floor, and on further lines of the cell beyond it
// (TDFeReportTavrin::CaberPalavrasNoMemo).
class TAjusteDeCelulas {
public:
    void Caber(TRLMemo& ACelula, const std::string& ATexto, TQuebraDePalavra AQuebra);
    // The cell's last text fitted again, in the width it has now (nothing
    // for a cell never filled).
    void Recaber(TRLMemo& ACelula);
    // The size the cell is fitted from (its font's size when never filled).
    int Tamanho(const TRLMemo& ACelula) const;

private:
    struct TCelula {
        int tamanho = 0;
        std::string texto;
        TQuebraDePalavra quebra = TQuebraDePalavra::Caracteres;
    };
    std::map<const TRLMemo*, TCelula> celulas_;
};

}  // namespace vrel
