// The window shell of the program on Qt Widgets: message boxes, the event
// pump, printers from Qt's printer information, file and folder dialogs,
// the tray icon and the main window's visibility.
#pragma once

#include <QMainWindow>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/WindowShell.h"

namespace vrel {

class TQtWindowShell : public IWindowShell {
public:
    // The window, the tray icon and its menu are set once the window exists.
    void Attach(QMainWindow* window, QSystemTrayIcon* tray, QMenu* trayMenu);

    void ShowInformation(const std::string& text) override;
    void ShowError(const std::string& text) override;
    bool HasDisplay() override;
    void WriteStandardError(const std::string& text) override;
    // Flushes output and ends the process at once, also in the middle of a pass.
    void EndProcess(int code) override;
    void ProcessMessages() override;
    std::vector<std::string> PrinterNames() override;
    std::string DefaultPrinterName() override;
    std::optional<std::string> PickFile(const std::string& title, const std::string& defaultExtension,
                                        const std::string& filter, const std::string& startFolder) override;
    std::optional<std::string> PickFolder(const std::string& startFolder) override;
    std::optional<int> PickFromList(const std::string& title, const std::string& text,
                                    const std::vector<std::string>& items) override;
    bool TrayAvailable() override;
    void ShowTrayIcon(const std::string& tip) override;
    void RemoveTrayIcon() override;
    void PopupTrayMenu() override;
    bool WindowVisible() override;
    void SetWindowVisible(bool visible) override;
    void MinimiseWindow() override;
    void RestoreAndRaiseWindow() override;
    void CloseWindow() override;

    // "Description|pattern|..." as Qt's "Description (pattern);;..." filter.
    static QString DialogFilter(const std::string& filter);

protected:
    QMainWindow* window_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
};

}  // namespace vrel
