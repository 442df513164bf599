/*
 * Supplies the user-visible texts of the report engine in nine languages and picks one table for
 * the running program from the locale environment variables. English and Portuguese are complete
 * tables, while the other seven start as copies of the English one and replace a handful of rows,
 * each built on first request. The choice runs from environment variable to locale name, to
 * language value, to table, and is made once, on the first call for the active strings.
 * Separately, it creates components through a replaceable hook, falling back to the class's own
 * creator when the hook yields nothing.
 */
#include "report/RLConsts.h"

#include <cstdlib>
#include <mutex>

#include "platform/Component.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// The entries are matched to the struct's fields by position alone, so their order must follow the
// declaration of TRLLocaleStrings. A string inserted or removed in the middle shifts every later
// text into the wrong field, and the compiler does not notice as long as the count still fits.
// This table is also the base of the partly translated languages, so a text changed here changes
// there too wherever no row replaces it.
const TRLLocaleStrings kEnglish{
        "Printing in progress...",
        "Saving report...",
        "Preparing report...",
        "Printer not found",
        "No printer selected.",
        "Invalid printer path",
        "Load default configuration",
        "Printer driver error",
        "Page",
        "Error while preparing report",
        "Continues...",
        "Continuation",
        "End",
        "File already exists. Overwrite?",
        "File not found",
        "File name not Specified",
        "File Name",
        "All files",
        "Load report",
        "Not found",
        "Wait...",
        "Finished",
        "Cancel",
        "Close",
        "Save",
        "Send",
        "Print",
        "About",
        "Preview",
        "of",
        "Zoom",
        "First page",
        "Prior page",
        "Next page",
        "Last page",
        "Entire page",
        "Entire width",
        "Multiple pages",
        "Configure printer",
        "Save to file",
        "Send to",
        "Printer",
        "Name",
        "Print to file",
        "Print in background",
        "Options",
        "Save in background",
        "Page range",
        "Copy as Bitmap",
        "Copy as Metafile",
        "from",
        "to",
        "All",
        "Pages",
        "Selection",
        "Copies",
        "Number of copies",
        "OK",
        "Divide the screen",
        "Invalid name",
        "Name already in use",
        "Use filter",
        "Web page",
        "RichText Format",
        "PDF Document",
        "Excel spreadsheet 97-2013",
        "Excel spreadsheet",
        "at",
        "Form",
        "Default",
        "Increase zoom",
        "Decrease zoom",
        "Copy",
        "Edit",
        "Find",
        "Te&xt",
        "Find &Next",
        "&Whole words only",
        "&Match Case",
        "&Up",
        "&Down",
        "Direction",
        "Columns",
        "Setup...",
        "Font size error",
        "Odd",
        "Even",
        "Odd pages only",
        "Even pages only",
        "All",
        "Problems with print dialog",
        "Separate page numbers or page intervals with \";\". i.e.: 1;3;5-12;4",
        "Report \"%s\"",
        "Change zoom level",
        "Use",
        "Settings",
        "Save as",
        "File is corrupted!",
        "Corrupted file header \"%s\"!",
        "Invalid file version %d!",
        "Page Configuration",
        "Margins",
        "Top",
        "Bottom",
        "Right",
        "Left",
        "Paper Margins",
        "Paper",
        "Paper Size",
        "Width",
        "Height",
        "Orientation",
        "Landscape",
        "Portrait",
        "Automatic two-sided printing",
        "Only one instance of %s is allowed!",
        "%s is not yet implemented for this platform!",
        "Handle not available!",
        ""
};

// Filled by position like kEnglish, so a new field needs its text at the same place in both
// tables. The %s and %d placeholders occur in the same rows with the same kinds in both, and must
// stay so, because code that fills them in works with whichever table is active.
const TRLLocaleStrings kPortuguese{
        "Imprimindo o relatório...",
        "Salvando o relatório...",
        "Preparando o relatório...",
        "Nenhuma impressora encontrada",
        "Nenhuma impressora selecionada.",
        "Caminho inválido para a impressora",
        "Será carregada a configuração padrão",
        "Erro no driver da impressora",
        "Página",
        "Erro durante a preparação do relatório",
        "Continua...",
        "Continuação",
        "Fim",
        "Arquivo já existe. Sobreescrever?",
        "Arquivo não encontrado",
        "Nome do arquivo não especificado",
        "Nome do arquivo",
        "Todos os arquivos",
        "Carregar relatório",
        "Não encontrado",
        "Aguarde...",
        "Concluído",
        "Cancelar",
        "Fechar",
        "Salvar",
        "Enviar",
        "Imprimir",
        "Sobre o",
        "Pré-visualização",
        "de",
        "Zoom",
        "Primeira página",
        "Página anterior",
        "Próxima página",
        "Última página",
        "Página inteira",
        "Largura da página",
        "Várias páginas",
        "Configurar impressora",
        "Salvar em disco",
        "Enviar para",
        "Impressora",
        "Nome",
        "Imprimir em arquivo",
        "Imprimir em segundo plano",
        "Opções",
        "Salvar em segundo plano",
        "Intervalo de páginas",
        "Copiar como Bitmap",
        "Copiar como Metafile",
        "de",
        "até",
        "Tudo",
        "Páginas",
        "Seleção",
        "Cópias",
        "Número de cópias",
        "OK",
        "Dividir a tela",
        "Nome inválido",
        "Nome já utilizado",
        "Usar Filtro",
        "Página da Web",
        "Formato RichText",
        "Documento PDF",
        "Planilha Excel 97-2013",
        "Planilha Excel",
        "em",
        "Formulário",
        "Padrão",
        "Aumentar o zoom",
        "Diminuir o zoom",
        "Copiar",
        "Editar",
        "Procurar",
        "Te&xto",
        "&Próxima",
        "Palavras &inteiras",
        "Diferenciar &maiúsculas de minúsculas",
        "A&cima",
        "A&baixo",
        "Direção",
        "Colunas",
        "Configuração",
        "Erro no cálculo das fontes",
        "Ímpares",
        "Pares",
        "Somente Ímpares",
        "Somente Pares",
        "Todas",
        "Problemas com o diálogo da impressora",
        "Separe com ponto-e-vírgula os números ou intervalos de páginas a imprimir. Ex.: 1;3;5-12;4",
        "Relatório \"%s\"",
        "Você também pode aumentar ou reduzir o zoom do relatório" "\r\n" "pressionando \"Ctrl\" e usando a rolagem do mouse.",
        "Aplicar",
        "Propriedades",
        "Salvar Como",
        "Arquivo Corrompido",
        "Cabeçalho de arquivo corrompido \"%s\"!",
        "Versão de arquivo inválida %d!",
        "Configurações da página",
        "Margem",
        "Superior",
        "Inferior",
        "Direita",
        "Esquerda",
        "Margsss",
        "Papel",
        "Tamanho do Papel",
        "Largura",
        "Altura",
        "Orientação",
        "Paisagem",
        "Retrato",
        "Impressão frente e verso",
        "Apenas uma instância de %s é permitida!",
        "%s ainda não foi implementado para esta plataforma!",
        "Handle não disponível!",
        ""
};

// Tables of the other languages: the rows that tell them apart are their own
// words; rows nobody has translated yet read as the English text.
TRLLocaleStrings Derived(std::initializer_list<std::pair<std::string TRLLocaleStrings::*, const char*>> rows) {
    // A full copy, so the shared English table stays untouched and every field not named in a row
    // already holds usable text. It needs kEnglish to be constructed, so the tables built here
    // must not be requested from static initializers that may run earlier.
    TRLLocaleStrings table = kEnglish;
    // Each row pairs a pointer to member with its text, so rows may come in any order, unlike the
    // positional tables above. If a field is listed twice, the later row wins.
    for (const auto& [field, text] : rows) table.*field = text;
    return table;
}

using S = TRLLocaleStrings;

// The local static is built on the first call and lives until the program ends, so the returned
// reference can be kept. Since C++11 that first construction is also safe when several threads
// arrive together. The other functions of this kind work the same way.
const TRLLocaleStrings& Spanish() {
    static const S table = Derived({{&S::LS_PageStr, "Página"}, {&S::LS_OfStr, "de"},
                                    {&S::LS_NotFoundStr, "No encontrado"}, {&S::LS_PageBreakStr, "Continúa..."},
                                    {&S::LS_PageMendStr, "Continuación"}, {&S::LS_ReportEndStr, "Extremo"},
                                    {&S::LS_PreviewStr, "Ver"}, {&S::LS_PrintStr, "Imprimir"},
                                    {&S::LS_CloseStr, "Cerrar"}, {&S::LS_CancelStr, "Cancelar"}});
    return table;
}

const TRLLocaleStrings& French() {
    static const S table = Derived({{&S::LS_PageStr, "Page"}, {&S::LS_OfStr, "de"},
                                    {&S::LS_NotFoundStr, "Non trouvé"}, {&S::LS_PageBreakStr, "Suite..."},
                                    {&S::LS_PageMendStr, "A suivre"}, {&S::LS_ReportEndStr, "Fin"},
                                    {&S::LS_PreviewStr, "Aperçu avant impression"}, {&S::LS_PrintStr, "Imprimer"},
                                    {&S::LS_CloseStr, "Fermer"}, {&S::LS_CancelStr, "Annuler"}});
    return table;
}

const TRLLocaleStrings& Italian() {
    static const S table = Derived({{&S::LS_PageStr, "Pagina"}, {&S::LS_OfStr, "di"},
                                    {&S::LS_NotFoundStr, "Non trovato"}, {&S::LS_PageBreakStr, "Continua..."},
                                    {&S::LS_PageMendStr, "Continuazione"}, {&S::LS_ReportEndStr, "Fine"},
                                    {&S::LS_PreviewStr, "Anteprima"}, {&S::LS_PrintStr, "Stampa"},
                                    {&S::LS_CloseStr, "Chiudi"}, {&S::LS_CancelStr, "Annulla"}});
    return table;
}

const TRLLocaleStrings& German() {
    static const S table = Derived({{&S::LS_PageStr, "Seite"}, {&S::LS_OfStr, "von"},
                                    {&S::LS_NotFoundStr, "Nicht gefunden"}, {&S::LS_PageBreakStr, "Setze fort..."},
                                    {&S::LS_PageMendStr, "Fortsetzung"}, {&S::LS_ReportEndStr, "Ende"},
                                    {&S::LS_PreviewStr, "Vorschau"}, {&S::LS_PrintStr, "Drucken"},
                                    {&S::LS_CloseStr, "Schließen"}, {&S::LS_CancelStr, "Abbrechen"}});
    return table;
}

// The table a Swedish system gets: German texts worded differently.
const TRLLocaleStrings& Swedish() {
    static const S table = Derived({{&S::LS_PageStr, "Seite"}, {&S::LS_OfStr, "von"},
                                    {&S::LS_NotFoundStr, "Nicht vorhanden"}, {&S::LS_PageBreakStr, "Setzt fort..."},
                                    {&S::LS_PageMendStr, "Fortsetzung"}, {&S::LS_ReportEndStr, "Ende"},
                                    {&S::LS_PreviewStr, "Seitenansicht"}, {&S::LS_PrintStr, "Drucken"},
                                    {&S::LS_CloseStr, "Schließen"}, {&S::LS_CancelStr, "Abbrechen"}});
    return table;
}

// Only eight rows are given here: LS_CloseStr and LS_CancelStr are not among them and so keep the
// English text.
const TRLLocaleStrings& Russian() {
    static const S table = Derived({{&S::LS_PageStr, "Страница"}, {&S::LS_OfStr, "из"},
                                    {&S::LS_NotFoundStr, "Не найдено"}, {&S::LS_PageBreakStr, "Продолжение следует..."},
                                    {&S::LS_PageMendStr, "Продолжение"}, {&S::LS_ReportEndStr, "Конец"},
                                    {&S::LS_PreviewStr, "Просмотр"}, {&S::LS_PrintStr, "Печать"}});
    return table;
}

// As with Russian, the close and cancel texts stay English.
const TRLLocaleStrings& Czech() {
    static const S table = Derived({{&S::LS_PageStr, "Strana"}, {&S::LS_OfStr, "z"},
                                    {&S::LS_NotFoundStr, "Nenalezeno"}, {&S::LS_PageBreakStr, "Pokračování..."},
                                    {&S::LS_PageMendStr, "Pokračování"}, {&S::LS_ReportEndStr, "Konec"},
                                    {&S::LS_PreviewStr, "Náhled"}, {&S::LS_PrintStr, "Tisk"}});
    return table;
}

// Holds the one hook shared by the setter and the factory, returned by reference so that it can be
// both tested and replaced. Being a local static, it exists as soon as anyone asks for it, even if
// a hook is installed during static initialization. Access is not locked, so install the hook
// before other threads create components.
TRLCreateComponentHook& CreateHook() {
    static TRLCreateComponentHook hook;
    return hook;
}

}  // namespace

// Returns a reference to a table with static lifetime and copies nothing. Asking for a language is
// also what triggers the building of its derived table.
const TRLLocaleStrings& LocaleStringsFor(TRLLanguage language) {
    switch (language) {
        case TRLLanguage::English: return kEnglish;
        case TRLLanguage::Portuguese: return kPortuguese;
        case TRLLanguage::Spanish: return Spanish();
        case TRLLanguage::French: return French();
        case TRLLanguage::Italian: return Italian();
        case TRLLanguage::German: return German();
        case TRLLanguage::Swedish: return Swedish();
        case TRLLanguage::Russian: return Russian();
        case TRLLanguage::Czech: return Czech();
    }
    // Reached only by a value outside the cases above, such as a number cast to the enum. A new
    // language without a case here would also end up with English.
    return kEnglish;
}

// Expects a POSIX style name, language_TERRITORY.codeset@modifier, and judges it by the language
// part alone. For example, "pt_BR.UTF-8" is cut to "pt" and gives Portuguese, and "de@euro" gives
// German.
TRLLanguage LanguageOfLocale(std::string_view localeName) {
    std::string name(localeName);
    // Cuts at whichever separator comes first, so "C.UTF-8" becomes "C" and is caught by the test
    // for the neutral locale below.
    if (const auto cut = name.find_first_of("_.@"); cut != std::string::npos) name.erase(cut);
    name = LowerCase(name);
    // No locale and the neutral ones mean Portuguese, not English. This also covers a name that
    // starts with a separator, since nothing is left of it after the cut.
    if (name.empty() || name == "c" || name == "posix") return TRLLanguage::Portuguese;
    if (name == "pt") return TRLLanguage::Portuguese;
    if (name == "es") return TRLLanguage::Spanish;
    if (name == "fr") return TRLLanguage::French;
    if (name == "it") return TRLLanguage::Italian;
    if (name == "de") return TRLLanguage::German;
    if (name == "sv") return TRLLanguage::Swedish;
    if (name == "ru") return TRLLanguage::Russian;
    if (name == "cs") return TRLLanguage::Czech;
    // A named language without a table gets English: "ja_JP" ends here, as does "en_US", which
    // needs no test of its own.
    return TRLLanguage::English;
}

// The first variable with a value decides alone, even when its language has no table: with
// LC_ALL=ja_JP and LANG=pt_BR the result is English.
TRLLanguage SystemLanguage() {
    // The order is the POSIX precedence for message texts: LC_ALL overrides LC_MESSAGES, and LANG
    // is only the default.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable that is set but empty counts as unset, so the search goes on to the next one.
        if (value && *value) return LanguageOfLocale(value);
    }
    // With none of the three set, "C" leads to the neutral case of LanguageOfLocale, hence to
    // Portuguese.
    return LanguageOfLocale("C");
}

const TRLLocaleStrings& ActiveLocaleStrings() {
    // The environment is read only once, at the first call. Changing the variables later has no
    // effect on the texts, so any override must be in place before then.
    static const TRLLocaleStrings& active = LocaleStringsFor(SystemLanguage());
    return active;
}

// Lets the hook go first and uses the class's creator only when the hook leaves the result null.
// With neither delivering, component stays null, so callers have to check it.
void TRLComponentFactory::CreateComponent(const TComponentClass& componentClass, TComponent* owner,
                                          TComponent*& component) {
    // Clears whatever the caller's pointer held. Otherwise a stale value would look like a
    // component made by the hook and the fallback would be skipped.
    component = nullptr;
    if (CreateHook()) CreateHook()(componentClass, owner, component);
    // Create is tested as well, because a class entry may come without a creator.
    if (!component && componentClass.Create) component = componentClass.Create(owner);
}

// Replaces the earlier hook rather than chaining to it. Passing an empty hook brings back plain
// creation through the class.
void TRLComponentFactory::SetCreateComponentHook(TRLCreateComponentHook hook) { CreateHook() = std::move(hook); }

}  // namespace vrel
