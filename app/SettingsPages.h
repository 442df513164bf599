// The seven settings pages of the main window as a model free of any
// toolkit: every control by its name with its kind, caption, range and
// hidden flag, the values it holds, and the routines that fill the pages
// from the settings, keep the back-end lists in step with the component,
// check the pages and turn them back into settings for the file.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/SettingsFile.h"
#include "app/WindowShell.h"
#include "platform/StringList.h"

namespace vrel {

class TGeralConf;

enum class TControlKind { Edit, PasswordEdit, NumberEdit, CheckBox, PickList, EditableList, RadioGroup, Memo, Button };

struct TSettingsControl {
    std::string name;
    TControlKind kind = TControlKind::Edit;
    std::string caption;
    int page = 0;
    bool hidden = false;
    bool enabled = true;
    int minValue = 0, maxValue = 0;  // number fields
    std::vector<std::string> items;  // lists and radio groups
    std::string hint;

    std::string text;    // edits, editable lists, number fields
    bool typed = false;  // the user typed into the edit since it was filled or saved
    bool checked = false;
    int itemIndex = -1;  // lists and radio groups
    TStringList lines;   // memo

    // Number fields: the text as a number clamped to the range, the minimum
    // when the text is not a number; setting clamps as well.
    int Value() const;
    void SetValue(int value);
    // The selected entry, empty without a selection.
    std::string SelectedText() const;
};

class TSettingsPages {
public:
    static constexpr int kPageCount = 7;
    static const char* const kPageCaptions[kPageCount];
    static const char* const kStates[27];

    TSettingsPages();

    TSettingsControl& operator[](const std::string& name);
    const TSettingsControl& operator[](const std::string& name) const;
    const std::vector<TSettingsControl>& Controls() const { return controls_; }

    int activePage = 0;
    std::string focused;  // control asked to take the focus
    bool pageEnabled[kPageCount] = {true, true, true, true, true, true, true};

    // Tells the toolkit layer that values changed under it.
    std::function<void()> OnChange;
    void Changed() const {
        if (OnChange) OnChange();
    }

private:
    void Add(TSettingsControl control);
    std::vector<TSettingsControl> controls_;
    std::map<std::string, std::size_t> byName_;
};

// Fills the five back-end lists from their enumerations and selects the first entry.
void FillLibraryLists(TSettingsPages& pages);
// Every control takes its setting; a state outside the list leaves `cbUF`
// without a selection. `cbSSLType` is enabled for the WinHTTP and OpenSSL
// HTTP back-ends only.
void FillSettingsControls(TSettingsPages& pages, const TSettings& settings, int httpLib);
// Selects in the four back-end lists the component's current choices.
void SyncLibraryChoices(TSettingsPages& pages, const TGeralConf& geral);
// A change of one of the four back-end lists: the component takes the
// choice (the library list applies its preset), then the lists follow it.
void LibraryChoiceChanged(TSettingsPages& pages, const std::string& listName, TGeralConf& geral);

// Warns about bad folders and files (page switch, focus, and the warning
// through `warn`, or as an error box of the shell) and normalises the folder
// texts; empties the monitor name in manual mode. Nothing here stops a save.
void ValidateSettingsPages(TSettingsPages& pages, const std::function<void(const std::string&)>& warn);
void ValidateSettingsPages(TSettingsPages& pages, IWindowShell& shell);

// The hidden number fields' keys as the file holds them; the save writes them back unchanged.
struct THiddenNumbers {
    int timeout = 1000, tentativa = 5, intervalo = 1000, quantideProd = 1;
};
THiddenNumbers ReadHiddenNumbers(const std::string& settingsFile);

// The values to write: the pages' values; batch size 1; the stored state
// when `cbUF` has no selection; the hidden number fields from the file.
TSettings SettingsFromPages(const TSettingsPages& pages, const TSettings& current, const THiddenNumbers& hidden);

// What the settings reader would refuse in these values: its message and
// the page to show. Checked on a copy of the file, so nothing is written.
struct TSettingsRefusal {
    std::string message;
    int page = 0;
    std::string control;  // the field to focus; empty when the message names a key of the file
};
// A value the program cannot work with, naming its field: a mail server
// name with a blank, a port that is not a number from 1 to 65535, an
// embedded database file that does not exist.
std::optional<TSettingsRefusal> InvalidFieldRefusal(const TSettingsPages& pages);
std::optional<TSettingsRefusal> SettingsRefusal(const TSettings& values, const std::string& settingsFile);
// Writes the values through a checked copy renamed over the file; a refusal
// writes nothing and is returned.
std::optional<TSettingsRefusal> WriteCheckedSettingsFile(const TSettings& values, const std::string& settingsFile);

}  // namespace vrel
