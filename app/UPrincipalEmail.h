// The main window's logic, free of any toolkit: it owns the fiscal
// component, the database connection, the mail component, the settings, the
// memos and two timers, and runs the program's life: creation, Start, Pause
// and Exit, the tray menu, the two timer ticks with their guards, the
// exception hook and closing. The toolkit layer binds widgets to this state
// and forwards its events to the handlers; every platform service goes
// through an IWindowShell.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/DatabaseConnection.h"
#include "app/InstanceLock.h"
#include "app/LogFiles.h"
#include "app/SettingsFile.h"
#include "app/SettingsPages.h"
#include "app/WindowShell.h"
#include "net/VrelMail.h"
#include "nfe_component/VrelNFe.h"
#include "app/CorrectionLetterWorkflow.h"
#include "app/InvoiceEmailWorkflow.h"
#include "danfe/VrelNFeDANFeRL.h"
#include "platform/FileSystem.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLConnection.h"

namespace vrel {

// A timer of the window: the toolkit layer starts and stops its own timer
// when Enabled changes and calls the tick handler at each interval.
class TTimer {
public:
    explicit TTimer(int interval, bool enabled) : interval_(interval), enabled_(enabled) {}
    int Interval() const { return interval_; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value) {
        if (value == enabled_) return;
        enabled_ = value;
        if (OnChange) OnChange();
    }
    std::function<void()> OnChange;

private:
    int interval_;
    bool enabled_;
};

// A button or menu item: its caption and whether it can be pressed.
struct TAction {
    std::string caption;
    bool enabled = true;
};

// The program's states; Ended is kept by the window, the process may have gone.
enum class TWindowState { Stopped, Running, Halted, Ended };

// One pass of each e-mail workflow, run by the work tick in this order.
struct TWorkflowPasses {
    std::function<void()> invoiceEmail;
    std::function<void()> correctionLetter;
};

class TfrmPrincipal {
public:
    // `exePath` names the program file; its folder holds the INI and the logs.
    // `locale` gives the date pattern and decimal separator the start-up checks.
    TfrmPrincipal(IWindowShell& shell, std::string exePath = ApplicationExeName(),
                  TFormatSettings locale = DefaultFormatSettings());
    ~TfrmPrincipal();
    TfrmPrincipal(const TfrmPrincipal&) = delete;
    TfrmPrincipal& operator=(const TfrmPrincipal&) = delete;

    // ---- Components -------------------------------------------------------------------
    std::unique_ptr<TVrelNFe> zorvNFe;
    std::unique_ptr<TVrelNFeDANFeRL> zorvNFeDANFERL;
    TSQLConnection zorvConexao;
    TVrelMail zorvNFeMail;

    // ---- State ----------------------------------------------------------------------------
    TSettings settings;
    TLogFileNames logs;
    std::string arqIni;
    bool terminouCriacaoEnvio = false;
    bool terminouMonitoramento = false;
    int oidSessaoAplicativo = 0;
    std::string FormatoData, SeparadorDecimal;

    TMemo mResp, mEmail, mCancelamento, mInutilizacao, mCriacao, mContingencia, mCartaCorrecao;
    TSettingsPages pages;
    TTimer tCriarEnviarNFe{5000, false};
    TTimer tMonitoramento{50000, true};
    TAction btnSalvarConfig{"Salvar Configurações", true}, BitBtn1{"Start", true}, BitBtn2{"Pause", false},
        BitBtn3{"Sair", true};
    // Tray menu: "Restaurar", "Ocultar", separator, "Pause", "Start", "Encerrar".
    TAction Restaurar1{"Restaurar", true}, Ocultar1{"Ocultar", true}, Pause1{"Pause", false}, Start1{"Start", true},
        EncerrarMonitor1{"Encerrar", true};
    // Whether the application shows its main window (off while in the tray).
    bool showMainForm = true;

    // What the invoice e-mail workflow keeps between passes of this run.
    TInvoiceEmailState emailState;
    TCorrectionLetterState letterState;
    // The passes the work tick runs: the invoice and correction-letter
    // e-mail workflows over the window's components and settings (tests put
    // probes in their place).
    TWorkflowPasses passes;
    // Tells the toolkit layer that buttons, pages or timers changed.
    std::function<void()> OnStateChange;

    TWindowState State() const;
    const std::string& ExePath() const { return exePath_; }
    std::string ApplicationFolder() const;

    // ---- Handlers ----------------------------------------------------------------------
    void FormCreate();
    void FormShow();
    void HideToTray();
    // 516 right button down, 515 left double-click; others ignored.
    void TrayCallback(int mouseEvent);
    void Ocultar1Click();
    void Restaurar1Click();
    // False when the values were refused (nothing written, nothing applied).
    // A PIN typed into its field is presented again to a token that refused
    // it, and may be presented at a token's last try.
    bool btnSalvarConfigClick();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void Pause1Click() { BitBtn2Click(); }
    void Start1Click() { BitBtn1Click(); }
    void EncerrarMonitor1Click() { BitBtn3Click(); }
    void tCriarEnviarNFeTimer();
    void tMonitoramentoTimer();
    void LogApplicationException(const std::string& message);
    // This start of the program, in the identity its claims hold.
    const std::string& InstallationStart() const { return start_; }
    // The folder's lock (main holds it), the value this start recorded in
    // it, and the earlier starts of this installation it proved ended
    // (TInstanceLock::RecordStart): their claims are taken back at once.
    // Each work tick first checks that the lock file is still the one
    // locked, and the starts whose claims are all gone leave the file.
    void UseInstanceLock(TInstanceLock& lock, std::string start, std::vector<std::string> endedStarts);
    void FormClose();
    void FormDestroy();

    // Settings-page handlers.
    void LibraryChoiceChange(const std::string& listName);
    void sbtnCaminhoCertClick();
    void sbtnGetCertClick();
    void ValidadeClick();
    void GetDefaultPrinterName();
    void PathClick(const std::string& editName);
    void sbtnLogoMarcaClick();
    void btnMarcadaguaClick();

    // Runs a handler; an exception that escapes it goes to LogApplicationException.
    void Guarded(const std::function<void()>& handler);

private:
    void ApplySettings();
    // Validates, writes and applies the pages' values; false when they were
    // refused (nothing written, nothing applied).
    bool SaveSettingsPages();
    // Whether a modal box can be answered: a display and manual mode.
    bool BoxesAllowed() const;
    // Appends the line to the general log; a log that cannot be written
    // leaves a line in mResp instead of raising.
    void WriteGeneralLog(const std::string& line);
    // A box when one can be answered; otherwise a line in mResp, the general
    // log and standard error.
    void Tell(bool error, const std::string& text);
    // Ends the program with code 1 for the reason: mResp, general log,
    // standard error, and a box when one can be answered.
    void Fail(const std::string& text);
    // Reads the settings file; ends the program through Fail when it cannot be used.
    bool LoadSettings();
    // ConnectDatabase with the settings; when it opened the connection,
    // notes which file a local SQLite database is (openedDatabase_).
    bool Connect(std::string* reason = nullptr, bool* busy = nullptr);
    // Ends the program (code 1, saying why) when the local database file was
    // removed, or replaced by another while the connection was open: its
    // writes would go to a file nobody reads any more. True when it ended.
    bool EndIfDatabaseFileGone();
    // Ends the program (code 1, saying why) when the database took none of
    // the writes of the e-mail passes of kRefusedWriteTicksTolerated work
    // ticks in a row (other than for a lock another process held): whatever
    // the cause (a file replaced under a driver that cannot tell, a
    // read-only database), nothing can be booked, and a start afresh opens
    // the database anew. True when it ended.
    bool EndIfWritesRefused();
    // Ends the program (code 1, saying why) when another copy holds the
    // folder's lock file now (it was removed or replaced under this one);
    // a file locked again is told. True when it ended.
    bool EndIfInstanceLockLost();
    // Before an end of the program's own decision (Exit, SIGTERM, the lock
    // file taken by another copy, writes refused): hands back the claims of
    // invoices and letters this start holds (HandBackClaims), so that the
    // next start or another installation goes on with them at once. A
    // database that refuses leaves them to the ordinary take-over.
    void HandBackClaims();
    // The identities of the earlier starts proven ended, as their claims hold them.
    std::set<std::string> EndedStartIdentities() const;
    // Drops from the lock file the earlier starts whose claims are all gone.
    void ForgetStartsWithoutClaims();
    // The file picker with the program folder as start; the choice goes into the edit.
    void PickFileInto(const std::string& editName, const std::string& title, const std::string& extension,
                      const std::string& filter);
    void EndProcess(int code);
    void SetPagesEnabled(bool enabled);
    void StateChanged() const {
        if (OnStateChange) OnStateChange();
    }

    IWindowShell& shell_;
    std::string exePath_;
    TFormatSettings locale_;
    bool halted_ = false;
    bool ended_ = false;
    // Work ticks in a row that found the database locked by another process.
    int busyTicks_ = 0;
    // Work ticks in a row whose writes the database all refused.
    int refusedWriteTicks_ = 0;
    // The local SQLite database file the open connection reads and writes.
    TOpenedDatabaseFile openedDatabase_;
    // This start of the program, in the identity its claims hold.
    std::string start_;
    TInstanceLock* instance_ = nullptr;
    std::vector<std::string> endedStarts_;
    // The lock file's last line that was told (told once while it stays so).
    std::string lockNoteTold_;
    // Why the lock file was not read at this start, told at the first tick.
    std::string lockFileUnread_;
    // How many of them are waited out (5 s apart) before the program ends.
    static constexpr int kBusyTicksTolerated = 60;
    static constexpr int kRefusedWriteTicksTolerated = 3;
};

}  // namespace vrel
