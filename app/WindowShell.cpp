/*
 * Stands in for a real window system by writing each request into public fields and answering from
 * preset ones. Messages keep their own list, pickers log their arguments, and tray and visibility
 * changes go to one ordered event list. The pump callback runs inside message boxes as well as in
 * ProcessMessages, but only the latter raises the pump count.
 */
#include "app/WindowShell.h"

namespace vrel {

void THeadlessShell::ShowInformation(const std::string& text) {
    // Recorded before the callback runs, so code inside the pump already finds this message in the
    // list.
    messages.push_back({false, text});
    if (onPump) onPump();
}

void THeadlessShell::ShowError(const std::string& text) {
    messages.push_back({true, text});
    if (onPump) onPump();
}

void THeadlessShell::EndProcess(int code) {
    if (!endCode) endCode = code;  // the first request is the one the process would have ended with
    // Each request is logged, even a repeated one: codes 2 then 0 leave endCode at 2 and the
    // events "end 2", "end 0".
    events.push_back("end " + std::to_string(code));
}

void THeadlessShell::ProcessMessages() {
    ++pumps;
    if (onPump) onPump();
}

std::optional<std::string> THeadlessShell::PickFile(const std::string& title, const std::string& defaultExtension,
                                                    const std::string& filter, const std::string& startFolder) {
    pickerRequests.push_back(title + "|" + defaultExtension + "|" + filter + "|" + startFolder);
    return nextFile;
}

std::optional<std::string> THeadlessShell::PickFolder(const std::string& startFolder) {
    pickerRequests.push_back(startFolder);
    return nextFolder;
}

std::optional<int> THeadlessShell::PickFromList(const std::string& title, const std::string& text,
                                                const std::vector<std::string>& items) {
    pickerRequests.push_back(title + "|" + text);
    listItems = items;
    return nextListChoice;
}

void THeadlessShell::ShowTrayIcon(const std::string& tip) {
    trayShown = true;
    trayTip = tip;
    events.push_back("tray " + tip);
}

void THeadlessShell::RemoveTrayIcon() {
    trayShown = false;
    events.push_back("tray removed");
}

void THeadlessShell::SetWindowVisible(bool value) {
    visible = value;
    events.push_back(value ? "show" : "hide");
}

std::vector<std::string> THeadlessShell::Errors() const {
    std::vector<std::string> out;
    for (const auto& m : messages)
        if (m.error) out.push_back(m.text);
    return out;
}

std::vector<std::string> THeadlessShell::Notices() const {
    std::vector<std::string> out;
    for (const auto& m : messages)
        if (!m.error) out.push_back(m.text);
    return out;
}

}  // namespace vrel
