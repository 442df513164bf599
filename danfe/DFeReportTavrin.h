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

// What ends each line of a number broken onto further lines but the last:
// the line is seen to go on ("9.999.999.»" over "999.999,99") rather than
// read as a number of its own.
inline constexpr const char* kNumeroContinua = "»";

// The text with line breaks inserted inside every word wider than `largura`
// in the font, as `quebra` says, each line as long as fits (one character at
// least), so a memo that grows with its text keeps within its width; words
// that fit and every character are kept as they are. A number's lines but
// its last end in `kNumeroContinua` (counted in the width).
std::string QuebrarPalavrasLongas(const std::string& texto, const TFont& fonte, int largura,
                                  TQuebraDePalavra quebra = TQuebraDePalavra::Caracteres);

// The text broken into lines no wider than `largura` in the font: at blanks
// as the engine wraps a memo, a word wider than a line as
// QuebrarPalavrasLongas breaks it, every line ended by a line break of its
// own, the blanks at a wrap dropped. The engine then draws it line for line
// whatever the width it is drawn in.
std::string QuebrarEmLinhas(const std::string& texto, const TFont& fonte, int largura,
                            TQuebraDePalavra quebra = TQuebraDePalavra::Caracteres);

// The room a cell's text keeps free beside it, as the PDF writer and the
// printer place it: a right-aligned run ends a digit's width before the
// cell's right edge; any other keeps a blank's width (a label half a blank
// at each side, a memo's line the blank at its end), so that a text that
// fills its cell, one line or broken onto several, stays clear of the rule
// beside it.
int MargemDaCelula(const TFont& fonte, TRLTextAlignment alinhamento);

// A GTIN (8, 12, 13 or 14 digits): a code read whole, on one line, or it
// would pass for another (a GTIN-14 broken after 13 digits reads as an
// EAN-13).
bool EhGtin(const std::string& codigo);

// The width a cell in `fonte` at the cells' smallest size needs to show each
// of the texts on one line, with the room its alignment keeps (0 for none).
int LarguraEmUmaLinha(const std::vector<std::string>& textos, const TFont& fonte, TRLTextAlignment alinhamento);

// How far below the top of a line of `layout` the top of a line in `fonte`
// goes for both to stand on one baseline (0 when `fonte` is not smaller).
int DescidaAteALinhaDeBase(const TFont& layout, const TFont& fonte);

class TDFeReportTavrin {
public:
    TDFeReportTavrin() = delete;

    // The smallest size any text of the DANFE and of the event and voiding
    // documents prints at (cells of item rows, values, the boxes' fields, the
    // issuer's address, the stub, Courier New's smaller texts), that of a
    // product row's text: what does not fit at it goes on to further lines.
    static constexpr int kMenorFonteDeTexto = 6;
    // The smallest size a caption of a box or column, or a box's turned
    // title, shrinks to before it wraps or takes its short form: the
    // official minimum of the products box's column captions.
    static constexpr int kMenorFonteDeLegenda = 5;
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
    // text is blank or gives no picture. A logo left out of a text that is
    // not blank gives its reason in `AMotivo` when given, and the document
    // prints without it: a name (printable characters on one line) of a file
    // that is not there ("arquivo não encontrado"), a file or bytes that are
    // no picture the engine reads (another format such as GIF, a damaged or
    // truncated file), or a picture so thin that the logo's box would show
    // nothing of it.
    // The picture is kept at what the control's box shows (LimiteDaCaixa):
    // the control has its final place, size and drawing mode before the
    // logo is loaded.
    // With `ACache`, a file's picture is decoded once for every document
    // that shows the same file in a box of the same size.
    static bool CarregarLogo(TRLImage& ALogoImage, const std::string& ALogo, std::string* AMotivo = nullptr,
                             TCacheFiguras* ACache = nullptr);
    // The most pixels of a picture worth keeping for the control that shows
    // it: what its box shows at 600 dpi (TRLImage::ShownBound), proportions
    // kept when scaled, each side on its own when stretched, neither side
    // over kLimiteFiguras' longer one; a picture with up to kKeptWholeUpTo
    // times those pixels along each side, within kLimiteFiguras, is kept
    // whole. kLimiteFiguras for a picture drawn at its own size.
    static TPictureBound LimiteDaCaixa(const TRLImage& AImagem);
    // The watermark picture from a file: shown when the file exists and is a
    // picture; a blank name leaves it hidden silently; a name of no file (a
    // missing file, a folder) leaves it hidden with "arquivo não encontrado"
    // in `AMotivo`, as the logo's, and an unreadable file with its reason.
    // `ACache` as for the logo.
    static bool CarregarMarcaDagua(TRLImage& AImagem, const std::string& AArquivo, std::string& AMotivo,
                                   TCacheFiguras* ACache = nullptr);
    // Lowers the memo's font one point at a time, never below max(1, minimum),
    // until its whole text measured as one run fits its client width.
    static void DiminuirFonteSeNecessario(TRLMemo& ARLMemo, int TamanhoMinimo);
    // Gives the one-line label its font at `Tamanho` points, then lowers it a
    // point at a time (never below `Minimo`, nor 1) until the caption, with
    // the room a label keeps at its edges, fits its client width: a number
    // or code is printed smaller instead of losing characters at the cell's
    // edge. True when it fits; a caption still too wide at `Minimo` is left
    // as it is (see CaberRotuloEmLinhas).
    static bool CaberRotuloNaCelula(TRLLabel& ARotulo, int Tamanho, int Minimo = 1);
    // As CaberRotuloNaCelula down to `Minimo`; a caption still too wide there
    // goes on to further lines of the label (QuebrarEmLinhas, the label's
    // lines drawn as a block at its `Layout`), and the label keeps its
    // bounds: the height of its lines is returned (0 when it stays one
    // line) for the caller to make room for them. `AOriginal` is the
    // caption as given (the label's caption may hold the lines of an
    // earlier fit).
    static int CaberRotuloEmLinhas(TRLLabel& ARotulo, const std::string& AOriginal, int Tamanho, int Minimo,
                                   TQuebraDePalavra AQuebra);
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
//
// A cell printed smaller than its layout size goes down by the difference
// of the two sizes' ascents, so that its first line stands on the line's
// baseline as its neighbours' do, instead of higher up like an exponent.
class TAjusteDeCelulas {
public:
    void Caber(TRLMemo& ACelula, const std::string& ATexto, TQuebraDePalavra AQuebra);
    // The cell's last text fitted again, in the width it has now (nothing
    // for a cell never filled).
    void Recaber(TRLMemo& ACelula);
    // The size the cell is fitted from (its font's size when never filled).
    int Tamanho(const TRLMemo& ACelula) const;
    // Cells of one row whose texts hold parts one under the other (the
    // commercial and the taxable unit, quantity and unit value, each part a
    // line of the text), each already fitted: all at the size the smallest
    // took, and each part starting on the same line in every cell, a part
    // that takes fewer lines than its neighbours followed by blank lines.
    // So the second quantity stands beside the second unit however many
    // lines the first one took.
    void AlinharPartes(const std::vector<TRLMemo*>& ACelulas);
    // Lays the rows of a grid one under the other from `ATopo`: a row starts
    // `APasso` pixels under the one above it, or lower when one of its shown
    // cells takes more lines (that cell's height and `AFolga`). Returns where
    // a row after the last would start.
    int EmpilharLinhas(const std::vector<std::vector<TRLCustomControl*>>& ALinhas, int ATopo, int APasso,
                       int AFolga);

private:
    struct TCelula {
        int tamanho = 0;
        int descida = 0;  // how far the cell stands below its line's top (see Descida)
        std::string texto;
        TQuebraDePalavra quebra = TQuebraDePalavra::Caracteres;
    };
    // The cell's text fitted from `Tamanho`, then its top on the line's baseline.
    void Ajustar(TRLMemo& ACelula, TCelula& c, int Tamanho);
    // How far below its line's top the cell stands at its font's size.
    static int Descida(const TRLMemo& ACelula, const TCelula& c);
    std::map<const TRLMemo*, TCelula> celulas_;
};

}  // namespace vrel
