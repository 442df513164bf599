// The program: one copy per settings file, the application object titled
// "ZorvNFeEmail", the main window, the event loop. SIGTERM and SIGINT close
// the window by its close path and end the program with code 0; a mail send
// blocked on its server when the signal comes gives up at once, so the close
// path runs at the next pump instead of after the send's time-outs.
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "app/InstanceLock.h"
#include "app/InvoiceClaim.h"
#include "app/LogFiles.h"
#include "app/MemoryTuning.h"
#include "app/ProcessMessages.h"
#include "app/StaleTemporaryFiles.h"
#include "app/TerminationRequest.h"
#include "app/UPrincipalEmail.h"
#include "app/qt/MainWindowQt.h"
#include "app/qt/QtWindowShell.h"
#include "report/qt/RLQtReportUI.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    vrel::RequestTermination();
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    // One running copy per settings file: a second copy would send the same
    // invoices again. The lock lives until the process ends.
    vrel::TInstanceLock instance(vrel::SettingsFileName(vrel::ApplicationExeName()));
    // The lock file names this start for the next ones, and the earlier
    // starts proven ended, whose claims are this one's to take back; one it
    // names that still runs holds the folder under a replaced file.
    const std::string start = vrel::NewInstallationStart();
    std::vector<std::string> endedStarts = instance.RecordStart(start);
    if (!instance.Acquired()) {
        std::fprintf(stderr, "ZorvNFeEmail: %s\n", instance.Refusal().c_str());
        return 1;
    }
    // New files of a replacement cut by a kill -9 of an earlier run; only
    // now, with the lock, is no other copy writing them.
    vrel::RemoveStaleTemporaryFiles(instance, vrel::ApplicationExeName());
    vrel::KeepFreedMemoryForReuse();
    vrel::TVrelApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("ZorvNFeEmail"));
    app.setApplicationDisplayName(QStringLiteral("ZorvNFeEmail"));
    // The window lives in the tray while hidden; only Exit or a close ends the program.
    app.setQuitOnLastWindowClosed(false);

    vrel::TQtWindowShell shell;
    vrel::TfrmPrincipal frm(shell);
    frm.UseInstanceLock(instance, start, std::move(endedStarts));
    vrel::TMainWindowQt window(frm, shell);
    vrel::AbortMailOnTermination(frm.zorvNFeMail);
    app.OnException = [&frm](const std::string& message) { frm.LogApplicationException(message); };
    const vrel::TMessagePumpOverride pump([] { QCoreApplication::processEvents(); });

    if (::pipe(signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
        QObject::connect(notifier, &QSocketNotifier::activated, &window, [&] {
            window.close();
            frm.FormDestroy();
        });
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }

    window.Create();
    // Printing goes through Qt's print support; the report windows that wait
    // for a person (preview, print dialog, progress) only where message
    // boxes may appear too: a display and the manual mode.
    vrel::InstallQtReportUI(shell.HasDisplay() && frm.settings.modoExecucao != 1);
    const int code = app.exec();
    frm.FormDestroy();
    return code;
}
