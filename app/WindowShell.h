// The platform services the main window needs, behind one interface so that
// the window's logic runs without a toolkit: modal message boxes, ending the
// process, the message pump, printers, file and folder pickers, the tray
// icon and the window's own visibility. The program installs the Qt shell;
// tests install the headless shell, which records everything and blocks on
// nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vrel {

class IWindowShell {
public:
    virtual ~IWindowShell() = default;

    // Modal boxes with an OK button.
    virtual void ShowInformation(const std::string& text) = 0;
    virtual void ShowError(const std::string& text) = 0;
    // Whether a person can see a box: false on a platform without a screen
    // (offscreen, minimal), where a modal box would wait for ever.
    virtual bool HasDisplay() = 0;
    // One line on the process's standard error (for a supervisor's journal).
    virtual void WriteStandardError(const std::string& text) = 0;
    // Ends the process with the code. The headless shell only records it, so
    // callers return right after asking.
    virtual void EndProcess(int code) = 0;
    // Runs pending events once.
    virtual void ProcessMessages() = 0;

    virtual std::vector<std::string> PrinterNames() = 0;
    // Empty when the platform has no current printer.
    virtual std::string DefaultPrinterName() = 0;
    // Filter in the "Description|pattern|Description|pattern" form. Nothing
    // when the picker is cancelled.
    virtual std::optional<std::string> PickFile(const std::string& title, const std::string& defaultExtension,
                                                const std::string& filter, const std::string& startFolder) = 0;
    virtual std::optional<std::string> PickFolder(const std::string& startFolder) = 0;
    // A modal list: the index of the chosen item; nothing when cancelled.
    virtual std::optional<int> PickFromList(const std::string& title, const std::string& text,
                                            const std::vector<std::string>& items) = 0;

    // Notification area.
    virtual bool TrayAvailable() = 0;
    virtual void ShowTrayIcon(const std::string& tip) = 0;
    virtual void RemoveTrayIcon() = 0;
    virtual void PopupTrayMenu() = 0;

    // The main window.
    virtual bool WindowVisible() = 0;
    virtual void SetWindowVisible(bool visible) = 0;
    virtual void MinimiseWindow() = 0;
    virtual void RestoreAndRaiseWindow() = 0;
    virtual void CloseWindow() = 0;
};

// Records what the window asked for; every answer is preset by the test.
class THeadlessShell : public IWindowShell {
public:
    struct TMessage {
        bool error = false;
        std::string text;
    };

    std::vector<TMessage> messages;
    bool display = true;
    std::vector<std::string> standardError;
    std::optional<int> endCode;
    std::vector<std::string> events;  // window, tray and pump actions in order
    std::vector<std::string> printers;
    std::string defaultPrinter;
    std::optional<std::string> nextFile, nextFolder;
    std::optional<int> nextListChoice;
    std::vector<std::string> listItems;  // the items of the last list shown
    std::vector<std::string> pickerRequests;  // title or start folder of each picker shown
    bool trayAvailable = true;
    bool visible = false;
    std::string trayTip;
    bool trayShown = false;
    // Runs inside each pump (the test's probe of re-entrancy); and inside
    // each message box, which also pumps.
    std::function<void()> onPump;
    int pumps = 0;

    void ShowInformation(const std::string& text) override;
    void ShowError(const std::string& text) override;
    bool HasDisplay() override { return display; }
    void WriteStandardError(const std::string& text) override { standardError.push_back(text); }
    void EndProcess(int code) override;
    void ProcessMessages() override;
    std::vector<std::string> PrinterNames() override { return printers; }
    std::string DefaultPrinterName() override { return defaultPrinter; }
    std::optional<std::string> PickFile(const std::string& title, const std::string& defaultExtension,
                                        const std::string& filter, const std::string& startFolder) override;
    std::optional<std::string> PickFolder(const std::string& startFolder) override;
    std::optional<int> PickFromList(const std::string& title, const std::string& text,
                                    const std::vector<std::string>& items) override;
    bool TrayAvailable() override { return trayAvailable; }
    void ShowTrayIcon(const std::string& tip) override;
    void RemoveTrayIcon() override;
    void PopupTrayMenu() override { events.push_back("popup"); }
    bool WindowVisible() override { return visible; }
    void SetWindowVisible(bool value) override;
    void MinimiseWindow() override { events.push_back("minimise"); }
    void RestoreAndRaiseWindow() override { events.push_back("restore"); }
    void CloseWindow() override { events.push_back("close"); }

    // Texts of the boxes shown, in order.
    std::vector<std::string> Errors() const;
    std::vector<std::string> Notices() const;
};

}  // namespace vrel
