/*
 * Carries out the toolkit-free requests of the window shell with Qt Widgets, converting text to
 * QString on the way in and back on the way out. The dialogs take the attached main window as
 * their parent. Window, tray icon and menu are null until Attach, so the methods that act on them
 * test the pointer first and do nothing without it. A cancelled choice comes back as an empty
 * optional.
 */
#include "app/qt/QtWindowShell.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFileDialog>
#include <QInputDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace vrel {

namespace {

// Reads the bytes as UTF-8, as toStdString writes them on the way back.
QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Keeps the pointers without owning them: they must outlive the calls made through this shell.
void TQtWindowShell::Attach(QMainWindow* window, QSystemTrayIcon* tray, QMenu* trayMenu) {
    window_ = window;
    tray_ = tray;
    trayMenu_ = trayMenu;
}

// Returns only once the box is closed; its nested event loop lets timers and other handlers run
// meanwhile.
void TQtWindowShell::ShowInformation(const std::string& text) {
    QMessageBox::information(window_, QStringLiteral("ZorvNFeEmail"), Q(text), QMessageBox::Ok);
}

void TQtWindowShell::ShowError(const std::string& text) {
    QMessageBox::critical(window_, QStringLiteral("ZorvNFeEmail"), Q(text), QMessageBox::Ok);
}

bool TQtWindowShell::HasDisplay() {
    // Platforms that draw into memory only: nobody can answer a box there.
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void TQtWindowShell::WriteStandardError(const std::string& text) {
    std::fprintf(stderr, "ZorvNFeEmail: %s\n", text.c_str());
    std::fflush(stderr);
}

void TQtWindowShell::EndProcess(int code) {
    // _Exit runs no destructors or exit handlers, so buffered C output has to be flushed first.
    std::fflush(nullptr);
    std::_Exit(code);
}

// Handlers of pending events run inside this call, so the caller's state may have changed when it
// returns.
void TQtWindowShell::ProcessMessages() { QCoreApplication::processEvents(); }

std::vector<std::string> TQtWindowShell::PrinterNames() {
    std::vector<std::string> names;
    for (const QString& name : QPrinterInfo::availablePrinterNames()) names.push_back(name.toStdString());
    return names;
}

std::string TQtWindowShell::DefaultPrinterName() { return QPrinterInfo::defaultPrinterName().toStdString(); }

QString TQtWindowShell::DialogFilter(const std::string& filter) {
    const QStringList parts = Q(filter).split(QLatin1Char('|'));
    QStringList out;
    // Takes the parts in pairs, dropping a last one without a partner: "XML|*.xml|All (*.*)|*.*"
    // becomes "XML (*.xml);;All (*.*)", the second description already holding its pattern.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        out << (description.contains(parts[i + 1]) ? description : description + " (" + parts[i + 1] + ")");
    }
    return out.join(QStringLiteral(";;"));
}

std::optional<std::string> TQtWindowShell::PickFile(const std::string& title, const std::string& defaultExtension,
                                                    const std::string& filter, const std::string& startFolder) {
    QFileDialog dialog(window_, Q(title), Q(startFolder), DialogFilter(filter));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Qt wants the bare suffix: "*.pdf" becomes "pdf".
    dialog.setDefaultSuffix(Q(defaultExtension).remove(QStringLiteral("*.")));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> TQtWindowShell::PickFolder(const std::string& startFolder) {
    const QString folder = QFileDialog::getExistingDirectory(window_, QString(), Q(startFolder));
    if (folder.isEmpty()) return std::nullopt;
    return folder.toStdString();
}

std::optional<int> TQtWindowShell::PickFromList(const std::string& title, const std::string& text,
                                                const std::vector<std::string>& items) {
    QStringList lista;
    for (const auto& item : items) lista << Q(item);
    if (lista.isEmpty()) return std::nullopt;
    bool ok = false;
    const QString escolha = QInputDialog::getItem(window_, Q(title), Q(text), lista, 0, false, &ok);
    if (!ok) return std::nullopt;
    // The dialog returns the text, not its position, so the index is that of the first equal item;
    // texts should be distinct.
    const int indice = lista.indexOf(escolha);
    if (indice < 0) return std::nullopt;
    return indice;
}

bool TQtWindowShell::TrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TQtWindowShell::ShowTrayIcon(const std::string& tip) {
    if (!tray_) return;
    tray_->setToolTip(Q(tip));
    tray_->show();
}

void TQtWindowShell::RemoveTrayIcon() {
    // Hiding keeps the icon object, so ShowTrayIcon can bring it back.
    if (tray_) tray_->hide();
}

void TQtWindowShell::PopupTrayMenu() {
    if (trayMenu_) trayMenu_->popup(QCursor::pos());
}

// Qt still counts a minimised window as visible, hence the separate test.
bool TQtWindowShell::WindowVisible() { return window_ && window_->isVisible() && !window_->isMinimized(); }

void TQtWindowShell::SetWindowVisible(bool visible) {
    if (window_) window_->setVisible(visible);
}

void TQtWindowShell::MinimiseWindow() {
    if (window_ && !window_->isMinimized()) window_->showMinimized();
}

void TQtWindowShell::RestoreAndRaiseWindow() {
    if (!window_) return;
    // Clears the minimised bit alone, so a maximised window comes back maximised.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void TQtWindowShell::CloseWindow() {
    // Goes through the window's closeEvent, which may refuse.
    if (window_) window_->close();
}

}  // namespace vrel
