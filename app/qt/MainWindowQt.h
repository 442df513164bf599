// The main window on Qt Widgets: the settings pages and the memos bound to
// the window's toolkit-free model, the four buttons, the two timers and the
// tray icon with its menu. Every event goes to the handler of the same name
// in TfrmPrincipal; the widgets only show and edit the model.
#pragma once

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/UPrincipalEmail.h"

class QAction;
class QButtonGroup;
class QFormLayout;

namespace vrel {

// Hands every exception that escapes an event handler to a hook, since Qt
// carries none through its event loop.
class TVrelApplication : public QApplication {
public:
    TVrelApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    std::function<void(const std::string&)> OnException;
};

class TMainWindowQt : public QMainWindow {
public:
    TMainWindowQt(TfrmPrincipal& frm, class TQtWindowShell& shell);
    ~TMainWindowQt() override;

    // Runs the window's creation steps and shows the window unless it went to the tray.
    void Create();
    // Copies the model into the widgets.
    void Refresh();

    QTabWidget* PageControl1() const { return pageControl1_; }
    QTabWidget* PageControl2() const { return pageControl2_; }
    QTimer* WorkTimer() const { return workTimer_; }
    QTimer* MonitorTimer() const { return monitorTimer_; }
    QMenu* TrayMenu() const { return trayMenu_; }
    QSystemTrayIcon* TrayIcon() const { return tray_; }

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* BuildSettingsPanel();
    QWidget* BuildMemoPanel();
    void BuildControl(const TSettingsControl& control, QWidget* page, QFormLayout* layout);
    void BindMemo(TMemo& memo, const char* name, const char* caption);
    void BuildTray();
    QAction* TrayAction(const char* name, const char* caption, void (TfrmPrincipal::*handler)());

    TfrmPrincipal& frm_;
    TQtWindowShell& shell_;
    QTabWidget* pageControl1_ = nullptr;
    QTabWidget* pageControl2_ = nullptr;
    QTimer* workTimer_ = nullptr;
    QTimer* monitorTimer_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    std::map<std::string, QPushButton*> buttons_;
    std::map<std::string, QAction*> trayActions_;
    std::map<std::string, QButtonGroup*> radioGroups_;
    bool refreshing_ = false;
    // Brings each memo's view up to date with its memo.
    std::vector<std::function<void()>> memoViews_;
};

}  // namespace vrel
