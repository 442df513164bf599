// The report engine's texts (window captions, progress phases, continuation
// marks, error messages) in one record per language, and the active record
// chosen once from the system's language; the component factory through which
// the engine creates its windows.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vrel {

class TComponent;

struct TRLLocaleStrings {
    std::string LS_PrintingInProgressStr;
    std::string LS_FilterInProgressStr;
    std::string LS_PreparingReportStr;
    std::string LS_PrinterNotFoundStr;
    std::string LS_NoPrinterSelected;
    std::string LS_NoPathToPrinterStr;
    std::string LS_LoadDefaultConfigStr;
    std::string LS_PrinterDriverErrorStr;
    std::string LS_PageStr;
    std::string LS_PrepareErrorStr;
    std::string LS_PageBreakStr;
    std::string LS_PageMendStr;
    std::string LS_ReportEndStr;
    std::string LS_FileExists;
    std::string LS_FileNotFoundStr;
    std::string LS_FileNameIsEmpty;
    std::string LS_FileNameStr;
    std::string LS_AllFileTypesStr;
    std::string LS_LoadReportStr;
    std::string LS_NotFoundStr;
    std::string LS_WaitStr;
    std::string LS_FinishedStr;
    std::string LS_CancelStr;
    std::string LS_CloseStr;
    std::string LS_SaveStr;
    std::string LS_SendStr;
    std::string LS_PrintStr;
    std::string LS_AboutTheStr;
    std::string LS_PreviewStr;
    std::string LS_OfStr;
    std::string LS_ZoomStr;
    std::string LS_FirstPageStr;
    std::string LS_PriorPageStr;
    std::string LS_NextPageStr;
    std::string LS_LastPageStr;
    std::string LS_EntirePageStr;
    std::string LS_EntireWidthStr;
    std::string LS_MultiplePagesStr;
    std::string LS_ConfigPrinterStr;
    std::string LS_SaveToFileStr;
    std::string LS_SendToStr;
    std::string LS_PrinterStr;
    std::string LS_NameStr;
    std::string LS_PrintToFileStr;
    std::string LS_PrintInBackgroundStr;
    std::string LS_OptionsStr;
    std::string LS_SaveInBackground;
    std::string LS_PageRangeStr;
    std::string LS_CopyAsImageStr;
    std::string LS_CopyAsMetafileStr;
    std::string LS_RangeFromStr;
    std::string LS_RangeToStr;
    std::string LS_AllStr;
    std::string LS_PagesStr;
    std::string LS_SelectionStr;
    std::string LS_CopiesStr;
    std::string LS_NumberOfCopiesStr;
    std::string LS_OkStr;
    std::string LS_DivideScreenStr;
    std::string LS_InvalidNameStr;
    std::string LS_DuplicateNameStr;
    std::string LS_UseFilterStr;
    std::string LS_WebPageStr;
    std::string LS_RichFormatStr;
    std::string LS_PDFFormatStr;
    std::string LS_XLSFormatStr97_2013;
    std::string LS_XLSFormatStr;
    std::string LS_AtStr;
    std::string LS_FormStr;
    std::string LS_DefaultStr;
    std::string LS_ZoomInStr;
    std::string LS_ZoomOutStr;
    std::string LS_CopyStr;
    std::string LS_EditStr;
    std::string LS_FindCaptionStr;
    std::string LS_TextToFindStr;
    std::string LS_FindNextStr;
    std::string LS_WholeWordsStr;
    std::string LS_MatchCaseStr;
    std::string LS_DirectionUpStr;
    std::string LS_DirectionDownStr;
    std::string LS_DirectionCaptionStr;
    std::string LS_ColumnsStr;
    std::string LS_SetupStr;
    std::string LS_FontSizeError;
    std::string LS_OddPages;
    std::string LS_EvenPages;
    std::string LS_OddPagesOnly;
    std::string LS_EvenPagesOnly;
    std::string LS_AllOddAndEven;
    std::string LS_PrintDialogError;
    std::string LS_PageSelectionHint;
    std::string LS_DefaultJobTitle;
    std::string LS_ZoomHint;
    std::string Ls_Aplicar;
    std::string Ls_Propriedades;
    std::string Ls_Salvar_Como;
    std::string LS_FileCorrupted;
    std::string LS_FileCorruptedHeader;
    std::string LS_FileVersion;
    std::string LS_PageSettings;
    std::string LS_PageMargins;
    std::string LS_PageMarginsTop;
    std::string LS_PageMarginsBottom;
    std::string LS_PageMarginsRigth;
    std::string LS_PageMarginsLeft;
    std::string LS_PageMarginsPaper;
    std::string LS_PagePaper;
    std::string LS_PaperSize;
    std::string LS_PaperSizeWidth;
    std::string LS_PaperSizeHeigth;
    std::string LS_PaperOrientation;
    std::string LS_PaperOrientationLandscape;
    std::string LS_PaperOrientationPortrait;
    std::string LS_Duplex;
    std::string LS_OnlyOneInstance;
    std::string LS_NotImplemented;
    std::string LS_NoHandle;
    std::string LS_LastFooMsg;
};

enum class TRLLanguage { English, Portuguese, Spanish, French, Italian, German, Swedish, Russian, Czech };

// The table of a language.
const TRLLocaleStrings& LocaleStringsFor(TRLLanguage language);
// The language of a locale name ("pt_BR.UTF-8", "de", "C"): the C and POSIX
// locales take Portuguese, as this program's users work in it; a language
// without a table takes English.
TRLLanguage LanguageOfLocale(std::string_view localeName);
// The language of LC_ALL, LC_MESSAGES or LANG (the first one set).
TRLLanguage SystemLanguage();
// The active record, chosen at its first use and never changed afterwards.
const TRLLocaleStrings& ActiveLocaleStrings();

// The engine's component factory: a class is a name and a constructor taking
// the owner. A host may install one creation hook that supplies its own
// component; without it (or when it supplies none) the class creates it.
struct TComponentClass {
    std::string Name;
    std::function<TComponent*(TComponent* owner)> Create;
};
using TRLCreateComponentHook =
    std::function<void(const TComponentClass& componentClass, TComponent* owner, TComponent*& component)>;

class TRLComponentFactory {
public:
    static void CreateComponent(const TComponentClass& componentClass, TComponent* owner, TComponent*& component);
    static void SetCreateComponentHook(TRLCreateComponentHook hook);
};

}  // namespace vrel
