#include "app/UPrincipalEmail.h"

#include <cstdlib>
#include <exception>

#include "app/ApplySettings.h"
#include "app/CorrectionLetterWorkflow.h"
#include "app/DatabaseBooking.h"
#include "app/DatabaseConnection.h"
#include "app/EmailQueueQueries.h"
#include "app/InvoiceClaim.h"
#include "app/MailJournal.h"
#include "dfe_core/ssl/VrelPINsRecusados.h"
#include "foundation/VrelUtil_DateTime.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace vrel {

namespace {

constexpr const char* kConnectionLost =
    "Fechar aplicativo não está conseguindo conectar no banco! Verificar arquivo ";
// The closing line of an end whose reason follows.
constexpr const char* kClosing = "Fechar aplicativo: ";
constexpr const char* kJpgFilter = "Arquivos JPG (*.jpg)|*.jpg|Todos os Arquivos (*.*)|*.*";
constexpr const char* kProcessingFailed = "Fechar aplicativo não está processando corretamente!";

// The date pattern as the user sees it: "/" stands for the date separator.
std::string EffectiveDatePattern(const TFormatSettings& locale) {
    std::string pattern = locale.ShortDateFormat;
    for (char& c : pattern)
        if (c == '/') c = locale.DateSeparator;
    return pattern;
}

// The account of the settings: usuarioSmtp is the sender address,
// usuario2Smtp the login.
TSmtpAccount SmtpAccountOf(const TSettings& s) {
    return TSmtpAccount{.server = s.hostSmtp,
                        .port = s.portaSmtp,
                        .sender = s.usuarioSmtp,
                        .login = s.usuario2Smtp,
                        .password = s.senhaSmtp,
                        .ssl = s.sslEmail,
                        .tls = s.tlsEmail};
}

// How long a claim of another installation must be seen unchanged before
// it is taken over: 10 minutes; the program's tests shorten it through
// VREL_CLAIM_TAKEOVER_SECONDS (1 to 600), so that a take-over needs no
// real 10-minute wait.
std::int64_t ClaimTakeOverSeconds() {
    const char* text = std::getenv("VREL_CLAIM_TAKEOVER_SECONDS");
    if (text == nullptr) return kClaimTakeOverSeconds;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && value >= 1 && value <= kClaimTakeOverSeconds ? value
                                                                                        : kClaimTakeOverSeconds;
}

}  // namespace

TfrmPrincipal::TfrmPrincipal(IWindowShell& shell, std::string exePath, TFormatSettings locale)
    : zorvNFe(TVrelDFe::Criar<TVrelNFe>()), zorvNFeDANFERL(std::make_unique<TVrelNFeDANFeRL>()), shell_(shell), exePath_(std::move(exePath)), locale_(std::move(locale)), start_(NewInstallationStart()) {
    SetConfigurationFormDefaults(zorvNFe->Configuracoes());
    SetDANFEFormDefaults(*zorvNFeDANFERL);
    // A logo or watermark the printer could not read: the DANFE prints
    // without it and the reason goes to the general log and the memo once.
    zorvNFeDANFERL->OnAviso = [this](const std::string& texto) { LogApplicationException(texto); };
    SetMailFormDefaults(zorvNFeMail);
    zorvConexao.KeepConnection = false;
    zorvConexao.LoginPrompt = false;
    const std::int64_t takeOver = ClaimTakeOverSeconds();
    emailState.invoiceClaims.takeOverSeconds = takeOver;
    letterState.claims.takeOverSeconds = takeOver;
    passes.invoiceEmail = [this] {
        const TSettings& s = settings;
        emailState.invoiceClaims.ownEarlier = emailState.alertClaims.ownEarlier = EndedStartIdentities();
        RunInvoiceEmailWorkflow(TInvoiceEmailInputs{.nfe = *zorvNFe,
                                                    .mail = zorvNFeMail,
                                                    .connection = zorvConexao,
                                                    .databaseType = s.tipoBd,
                                                    .emailLog = logs.arqLogEmail,
                                                    .branchSetting = s.filial,
                                                    .user = "1",
                                                    .xmlFolder = s.localNfe,
                                                    .pdfFolder = s.localPdf,
                                                    .account = SmtpAccountOf(s),
                                                    .responsible = s.usuarioResponsavel,
                                                    .auditAddress = s.emailAuditoria,
                                                    .subject = s.assuntoEmail,
                                                    .bodyLines = &s.mensagem,
                                                    .carrierFlag = s.transportadoraEmail,
                                                    .carrierSimpleFlag = s.transportadoraSimplesEmail,
                                                    .saveXml = s.salvarXmlBd,
                                                    .mEmail = mEmail,
                                                    .state = emailState,
                                                    .retryPolicy = {.windowHours = s.janelaReenvioHoras},
                                                    .journalFile = MailJournalFileName(arqIni),
                                                    .database = openedDatabase_,
                                                    .installation = InstallationIdentity(arqIni, start_)});
    };
    passes.correctionLetter = [this] {
        const TSettings& s = settings;
        letterState.claims.ownEarlier = EndedStartIdentities();
        RunCorrectionLetterWorkflow(TCorrectionLetterInputs{.nfe = *zorvNFe,
                                                            .mail = zorvNFeMail,
                                                            .connection = zorvConexao,
                                                            .databaseType = s.tipoBd,
                                                            .letterLog = logs.arqLogCartaCorrecao,
                                                            .branchSetting = s.filial,
                                                            .user = "1",
                                                            .account = SmtpAccountOf(s),
                                                            .auditAddress = s.emailAuditoria,
                                                            .mCartaCorrecao = mCartaCorrecao,
                                                            .state = &letterState,
                                                            .retry = &emailState.retry,
                                                            .retryPolicy = {.windowHours = s.janelaReenvioHoras},
                                                            .installation = InstallationIdentity(arqIni, start_),
                                                            .journal = &emailState,
                                                            .journalFile = MailJournalFileName(arqIni),
                                                            .database = openedDatabase_});
    };
}

TfrmPrincipal::~TfrmPrincipal() = default;

void TfrmPrincipal::UseInstanceLock(TInstanceLock& lock, std::string start, std::vector<std::string> endedStarts) {
    instance_ = &lock;
    lockFileUnread_ = lock.Note();
    start_ = std::move(start);
    endedStarts_ = std::move(endedStarts);
}

std::set<std::string> TfrmPrincipal::EndedStartIdentities() const {
    std::set<std::string> identities;
    for (const std::string& start : endedStarts_) identities.insert(InstallationIdentity(arqIni, start));
    return identities;
}

std::string TfrmPrincipal::ApplicationFolder() const { return ExtractFilePath(exePath_); }

TWindowState TfrmPrincipal::State() const {
    if (ended_) return TWindowState::Ended;
    if (halted_) return TWindowState::Halted;
    return tCriarEnviarNFe.Enabled() ? TWindowState::Running : TWindowState::Stopped;
}

void TfrmPrincipal::EndProcess(int code) {
    ended_ = true;
    tCriarEnviarNFe.SetEnabled(false);
    tMonitoramento.SetEnabled(false);
    shell_.EndProcess(code);
}

bool TfrmPrincipal::BoxesAllowed() const { return shell_.HasDisplay() && settings.modoExecucao != 1; }

void TfrmPrincipal::WriteGeneralLog(const std::string& line) {
    try {
        AppendLogText(logs.arqLogGeral, line);
    } catch (const std::exception& e) {
        // The memo and standard error still carry the reason.
        mResp.Add(LogLine(false, std::string("Log geral não gravado: ") + e.what()));
    }
}

void TfrmPrincipal::Tell(bool error, const std::string& text) {
    if (BoxesAllowed()) {
        error ? shell_.ShowError(text) : shell_.ShowInformation(text);
        return;
    }
    const std::string line = LogLine(!error, text);
    mResp.Add(line);
    WriteGeneralLog(line);
    shell_.WriteStandardError(text);
}

void TfrmPrincipal::Fail(const std::string& text) {
    const std::string line = LogLine(false, text);
    mResp.Add(line);
    WriteGeneralLog(line);
    shell_.WriteStandardError(text);
    if (BoxesAllowed()) shell_.ShowError(text);
    EndProcess(1);
}

bool TfrmPrincipal::LoadSettings() {
    const std::optional<TSettingsProblem> problem = ReadSettings(settings, arqIni);
    if (!problem) return true;
    if (problem->fatal) {
        Fail(problem->message);
        return false;
    }
    WriteGeneralLog(LogLine(false, problem->message));
    return true;
}

void TfrmPrincipal::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        LogApplicationException(e.what());
    } catch (...) {
        LogApplicationException("Exceção desconhecida");
    }
}

void TfrmPrincipal::ApplySettings() {
    // The mail component is set up before each message.
    vrel::ApplySettings(*zorvNFe, *zorvNFeDANFERL, settings, ApplicationFolder());
}

void TfrmPrincipal::FormCreate() {
    FillLibraryLists(pages);                             // 1
    logs = MakeLogFileNames(exePath_);                   // 2
    // 3: the toolkit layer routes escaped exceptions and minimising to
    // LogApplicationException and HideToTray.
    arqIni = SettingsFileName(exePath_);                 // 4
    terminouCriacaoEnvio = true;                         // 5
    terminouMonitoramento = true;
    settings.mensagem.Clear();                           // 6
    pages["cbxImpressora"].items = shell_.PrinterNames();  // 7
    if (!LoadSettings()) return;                                   // 8
    ApplySettings();                                                                    // 9
    FillSettingsControls(pages, settings, zorvNFe->Configuracoes().Geral().SSLHttpLib());  // 10
    if (settings.nomeAppMonitoramento.empty()) tMonitoramento.SetEnabled(false);       // 11
    FormatoData = EffectiveDatePattern(locale_);                                        // 12
    if (FormatoData != "dd/MM/yyyy") Tell(false, "Favor verificar formato da Data " + FormatoData);
    SeparadorDecimal = std::string(1, locale_.DecimalSeparator);                         // 13
    if (SeparadorDecimal != ",") Tell(false, "Favor verificar formato do separador dos decimais");
    StateChanged();
    if (settings.modoExecucao == 1) {  // 14
        shell_.SetWindowVisible(true);
        FormShow();
        BitBtn1Click();
    }
}

void TfrmPrincipal::FormShow() { shell_.ShowTrayIcon("ZorvNFeEmail - " + pages["edtFilial"].text); }

void TfrmPrincipal::HideToTray() {
    shell_.ShowTrayIcon("ZorvNFe");
    Ocultar1Click();
}

void TfrmPrincipal::TrayCallback(int mouseEvent) {
    if (mouseEvent == 516)
        shell_.PopupTrayMenu();
    else if (mouseEvent == 515)
        shell_.WindowVisible() ? Ocultar1Click() : Restaurar1Click();
}

void TfrmPrincipal::Ocultar1Click() {
    // Without a notification area nothing could bring an invisible window back.
    if (shell_.TrayAvailable()) {
        shell_.SetWindowVisible(false);
        showMainForm = false;
    } else {
        shell_.MinimiseWindow();
    }
    shell_.ProcessMessages();
}

void TfrmPrincipal::Restaurar1Click() {
    showMainForm = true;
    shell_.SetWindowVisible(true);
    shell_.RestoreAndRaiseWindow();
    shell_.ProcessMessages();
}

bool TfrmPrincipal::btnSalvarConfigClick() { return SaveSettingsPages(); }

bool TfrmPrincipal::SaveSettingsPages() {
    // Only a PIN the user typed into the field since it was filled (or last
    // saved) is one the user vouches for: a token's refusal of it no longer
    // holds it back, and it may be presented at a token's last try. A save
    // with the field untouched (the Save of another page, a Start, an
    // automatic start) leaves the refusals alone: the PIN in the field may
    // be the one a token refused.
    const bool pinTyped = pages["edtSenha"].typed;
    ValidateSettingsPages(pages, [this](const std::string& warning) { Tell(true, warning); });
    std::optional<TSettingsRefusal> refusal = InvalidFieldRefusal(pages);
    if (!refusal) {
        const TSettings values = SettingsFromPages(pages, settings, ReadHiddenNumbers(arqIni));
        refusal = WriteCheckedSettingsFile(values, arqIni);
    }
    if (refusal) {
        pages.activePage = refusal->page;
        pages.focused = refusal->control;
        pages.Changed();
        // Nobody can correct the pages: the program cannot start as set.
        if (!BoxesAllowed()) {
            Fail(refusal->message);
            return false;
        }
        shell_.ShowError(refusal->message);
        return false;
    }
    if (pinTyped) {
        pages["edtSenha"].typed = false;
        TPINsRecusados::PINDigitado(pages["edtSenha"].text,
                                    [this](const std::string& aviso) { WriteGeneralLog(LogLine(false, aviso)); });
    }
    if (!LoadSettings()) return false;
    ApplySettings();
    return true;
}

void TfrmPrincipal::SetPagesEnabled(bool enabled) {
    for (bool& page : pages.pageEnabled) page = enabled;
    pages.Changed();
}

void TfrmPrincipal::BitBtn1Click() {
    if (!SaveSettingsPages() || ended_) return;     // 1
    tCriarEnviarNFe.SetEnabled(true);               // 2
    if (settings.modoExecucao == 1) tMonitoramento.SetEnabled(true);
    BitBtn1.enabled = false;                        // 3
    btnSalvarConfig.enabled = false;
    BitBtn2.enabled = true;
    pages.activePage = 0;                           // 4
    SetPagesEnabled(false);
    for (TMemo* memo : {&mResp, &mEmail, &mCancelamento, &mInutilizacao, &mCriacao}) memo->Clear();  // 5
    TrimAllLogs(logs, settings.limLog, mResp);      // 6
    Pause1.enabled = true;                          // 7
    Start1.enabled = false;
    StateChanged();
    Ocultar1Click();                                // 8
}

void TfrmPrincipal::BitBtn2Click() {
    tCriarEnviarNFe.SetEnabled(false);
    if (settings.nomeAppMonitoramento.empty()) tMonitoramento.SetEnabled(false);
    BitBtn1.enabled = true;
    btnSalvarConfig.enabled = true;
    BitBtn2.enabled = false;
    SetPagesEnabled(true);
    Pause1.enabled = false;
    Start1.enabled = true;
    StateChanged();
}

void TfrmPrincipal::BitBtn3Click() {
    BitBtn2Click();
    HandBackClaims();
    DisconnectDatabase(zorvConexao, settings.tipoBd, logs.arqLogGeral, oidSessaoAplicativo);
    shell_.CloseWindow();
    EndProcess(0);
}

void TfrmPrincipal::tCriarEnviarNFeTimer() {
    shell_.ProcessMessages();                 // 1
    if (!terminouCriacaoEnvio || ended_) return;  // 2
    if (EndIfInstanceLockLost() || EndIfDatabaseFileGone()) return;
    terminouCriacaoEnvio = false;             // 3
    std::string reason;
    bool busy = false;
    if (!Connect(&reason, &busy)) {  // 4
        // Busy is not unreachable: the next tick tries again (bounded).
        if (busy && ++busyTicks_ <= kBusyTicksTolerated) {
            terminouCriacaoEnvio = true;
            return;
        }
        // The log has the reason on a line of its own; standard error gets it too.
        if (!reason.empty()) shell_.WriteStandardError(reason);
        Fail(kConnectionLost + logs.arqLogGeral);
        return;
    }
    // The writes the database refuses are counted for the tick's passes
    // alone: the monitor's are its own.
    zorvConexao.TakeWriteTally();
    try {  // 5
        if (!Trim(settings.hostSmtp).empty()) {
            if (passes.invoiceEmail) passes.invoiceEmail();
            // A pass that met a replaced file stopped there: the program ends
            // now, before the letters' pass, and closes the old file.
            if (EndIfDatabaseFileGone()) return;
            if (passes.correctionLetter) passes.correctionLetter();
            ForgetStartsWithoutClaims();
        }
        if (EndIfWritesRefused()) return;
        terminouCriacaoEnvio = true;
        busyTicks_ = 0;
    } catch (const std::exception& e) {  // 6
        // Another process holds the database's lock: the next tick tries
        // again, for a bounded number of ticks in a row.
        const bool busyAgain = IsDatabaseBusyError(e.what()) && ++busyTicks_ <= kBusyTicksTolerated;
        // Ending for an error of the business tables (a table missing): the
        // claims go back first, where the database still takes the write,
        // so another installation goes on without the take-over wait.
        if (!busyAgain && !BoxesAllowed()) HandBackClaims();
        DisconnectDatabase(zorvConexao, settings.tipoBd, logs.arqLogGeral, oidSessaoAplicativo);
        if (busyAgain) {
            WriteGeneralLog(LogLine(false, "Banco de dados ocupado por outro processo; nova tentativa no próximo "
                                           "ciclo (" + std::to_string(busyTicks_) + " de " +
                                           std::to_string(kBusyTicksTolerated) + "): " + SingleLine(e.what())));
            terminouCriacaoEnvio = true;
            return;
        }
        // Unattended, a halted program would sit idle for ever: it ends, and
        // its supervisor starts it again.
        if (!BoxesAllowed()) {
            Fail(kProcessingFailed + (" " + SingleLine(e.what())));
            return;
        }
        halted_ = true;
        // Recorded before the box, so that an unattended halt says why.
        LogApplicationException(e.what());
        StateChanged();
        shell_.ShowError(std::string(kProcessingFailed) + e.what());
    }
}

bool TfrmPrincipal::EndIfDatabaseFileGone() {
    // A database file taken away under the running program, or replaced by
    // another (a restore): its writes would go to a file nobody reads any
    // more, and the new file's invoices would never be seen.
    std::string gone = RemovedDatabaseFile(settings.tipoBd, settings.hostBd, settings.nomeBd);
    std::string replaced;
    // The file the open connection reads, also through a data source.
    if (zorvConexao.Connected()) {
        const TDatabaseFileChange change = DatabaseFileChange(openedDatabase_);
        if (change == TDatabaseFileChange::Removed) gone = openedDatabase_.file;
        if (change == TDatabaseFileChange::Replaced) replaced = openedDatabase_.file;
    }
    if (gone.empty() && replaced.empty()) return false;
    DisconnectDatabase(zorvConexao, settings.tipoBd, logs.arqLogGeral, oidSessaoAplicativo);
    // A replaced file was reached to the end: the closing line says what
    // happened, not that the database cannot be reached.
    if (gone.empty()) {
        Fail(kClosing + ("o arquivo do banco de dados " + replaced +
                         " foi substituído por outro enquanto o programa rodava; o programa termina para abrir o novo "
                         "arquivo no próximo início."));
        return true;
    }
    // A file that is not there cannot be connected to: the reason on a
    // line of its own, then the usual closing text.
    const std::string reason = "o arquivo do banco de dados " + gone + " não existe mais.";
    mResp.Add(LogLine(false, reason));
    WriteGeneralLog(LogLine(false, reason));
    shell_.WriteStandardError(reason);
    Fail(kConnectionLost + logs.arqLogGeral);
    return true;
}

bool TfrmPrincipal::EndIfWritesRefused() {
    const TSQLConnection::TWriteTally tally = zorvConexao.TakeWriteTally();
    if (tally.taken > 0) refusedWriteTicks_ = 0;
    // A tick that wrote nothing says nothing; a lock another process holds
    // has its own bound.
    if (tally.taken > 0 || tally.failed == 0 || IsDatabaseBusyError(tally.lastError)) return false;
    if (++refusedWriteTicks_ < kRefusedWriteTicksTolerated) return false;
    HandBackClaims();
    DisconnectDatabase(zorvConexao, settings.tipoBd, logs.arqLogGeral, oidSessaoAplicativo);
    Fail(kClosing + ("o banco de dados não aceitou nenhuma gravação em " +
                     std::to_string(kRefusedWriteTicksTolerated) +
                     " ciclos de trabalho seguidos; o programa termina para abrir o banco de dados de novo no próximo "
                     "início. Último erro: " + SingleLine(tally.lastError)));
    return true;
}

bool TfrmPrincipal::EndIfInstanceLockLost() {
    if (instance_ == nullptr) return false;
    if (!lockFileUnread_.empty()) {
        const std::string line = LogLine(false, lockFileUnread_);
        mResp.Add(line);
        WriteGeneralLog(line);
        lockFileUnread_.clear();
    }
    const TLockCheck check = instance_->Check();
    if (check == TLockCheck::Kept) return false;
    if (check != TLockCheck::TakenByOther) {
        // Locked again is told each time; a file that cannot be, once.
        if (check == TLockCheck::Retaken || instance_->Note() != lockNoteTold_) {
            const std::string line = LogLine(false, instance_->Note());
            mResp.Add(line);
            WriteGeneralLog(line);
        }
        lockNoteTold_ = check == TLockCheck::Retaken ? std::string() : instance_->Note();
        return false;
    }
    // Two copies on one folder share its journal and logs: this one goes,
    // and the copy now running goes on with its invoices at once.
    HandBackClaims();
    DisconnectDatabase(zorvConexao, settings.tipoBd, logs.arqLogGeral, oidSessaoAplicativo);
    Fail(instance_->Refusal());
    return true;
}

void TfrmPrincipal::HandBackClaims() {
    // A database file removed or replaced is never written again (the
    // next start takes this one's claims back as an earlier start's).
    if (!zorvConexao.Connected() || DatabaseFileChange(openedDatabase_) != TDatabaseFileChange::None) return;
    const std::string identity = InstallationIdentity(arqIni, start_);
    // One wait for a database another process holds, not one per claim.
    const TBookingScope booking(zorvConexao);
    for (auto [space, watch] : {std::pair{&kInvoiceClaims, &emailState.invoiceClaims},
                                std::pair{&kMailClaims, &letterState.claims}}) {
        if (watch->held.empty()) continue;
        try {
            const int handed = vrel::HandBackClaims(zorvConexao, *space, identity, *watch);
            if (handed > 0)
                WriteGeneralLog(LogLine(true, std::to_string(handed) + " reserva(s) de envio da tabela " + space->table +
                                                  " devolvida(s) ao encerrar; outra instalação ou o próximo início "
                                                  "do programa continua o envio sem esperar."));
        } catch (const std::exception& e) {
            WriteGeneralLog(LogLine(false, std::string("Reservas de envio da tabela ") + space->table +
                                               " não devolvidas ao encerrar (expiram sozinhas): " + SingleLine(e.what())));
        }
    }
}

void TfrmPrincipal::ForgetStartsWithoutClaims() {
    if (instance_ == nullptr || endedStarts_.empty()) return;
    try {
        const std::set<std::string> holding = ClaimHoldersAmong(zorvConexao, settings.tipoBd, EndedStartIdentities());
        std::set<std::string> gone;
        for (const std::string& start : endedStarts_) {
            if (holding.count(InstallationIdentity(arqIni, start)) == 0) gone.insert(start);
        }
        if (gone.empty()) return;
        instance_->ForgetStarts(gone);
        std::erase_if(endedStarts_, [&](const std::string& start) { return gone.count(start) != 0; });
    } catch (const std::exception&) {
        // Kept for a later tick: the claims could not be read.
    }
}

bool TfrmPrincipal::Connect(std::string* reason, bool* busy) {
    const bool wasOpen = zorvConexao.Connected();
    if (!ConnectDatabase(zorvConexao, settings.tipoBd, settings.hostBd, oidSessaoAplicativo, logs.arqLogGeral,
                         settings.senhaBd, settings.usuarioBd, settings.nomeBd, mResp, reason, busy))
        return false;
    if (!wasOpen) openedDatabase_ = OpenedDatabaseFile(settings.tipoBd, settings.hostBd, settings.nomeBd);
    return true;
}

void TfrmPrincipal::tMonitoramentoTimer() {
    if (settings.nomeAppMonitoramento.empty() || pages["cboModoExecucao"].itemIndex != 1 || !terminouMonitoramento ||
        ended_)
        return;  // 1
    shell_.ProcessMessages();  // 2
    terminouMonitoramento = false;
    if (!Connect()) return;  // 3
    try {        // 4
        MarkMonitorAlive(zorvConexao, settings.tipoBd, logs.arqLogGeral, settings.usuarioBd,
                         settings.nomeAppMonitoramento);
        terminouMonitoramento = true;
    } catch (...) {
        DisconnectDatabase(zorvConexao, settings.tipoBd, logs.arqLogGeral, oidSessaoAplicativo);
    }
}

void TfrmPrincipal::LogApplicationException(const std::string& message) {
    mResp.Add(LogLine(false, message));
    WriteGeneralLog(LogLine(false, message));  // never raises: the hook must not
}

void TfrmPrincipal::FormClose() {
    tCriarEnviarNFe.SetEnabled(false);
    tMonitoramento.SetEnabled(false);
    shell_.RemoveTrayIcon();
    HandBackClaims();
    DisconnectDatabase(zorvConexao, settings.tipoBd, logs.arqLogGeral, oidSessaoAplicativo);
    StateChanged();
}

void TfrmPrincipal::FormDestroy() {
    shell_.RemoveTrayIcon();
    HandBackClaims();
    DisconnectDatabase(zorvConexao, settings.tipoBd, logs.arqLogGeral, oidSessaoAplicativo);
    EndProcess(0);
}

void TfrmPrincipal::LibraryChoiceChange(const std::string& listName) {
    LibraryChoiceChanged(pages, listName, zorvNFe->Configuracoes().Geral());
}

void TfrmPrincipal::PickFileInto(const std::string& editName, const std::string& title,
                                 const std::string& extension, const std::string& filter) {
    if (auto file = shell_.PickFile(title, extension, filter, ApplicationFolder())) {
        pages[editName].text = *file;
        pages.Changed();
    }
}

void TfrmPrincipal::sbtnCaminhoCertClick() {
    PickFileInto("edtCaminho", "Selecione o Certificado", "*.pfx",
                 "Arquivos PFX (*.pfx)|*.pfx|Todos os Arquivos (*.*)|*.*");
}

void TfrmPrincipal::sbtnGetCertClick() {
    // The store's certificates in a list: serial number, holder and expiry.
    zorvNFe->SSL()->OnSelecionarCertificado = [this](const std::string& titulo, const std::string& texto,
                                                      const TListaCertificados& lista) -> std::string {
        std::vector<std::string> itens;
        for (int i = 0; i < lista.Count(); ++i)
            itens.push_back(lista[i].NumeroSerie() + " - " + lista[i].SubjectName() + " - " +
                            FormatDateTimeBrazilian(lista[i].DataVenc()));
        const auto escolha = shell_.PickFromList(titulo, texto, itens);
        if (!escolha || *escolha < 0 || *escolha >= lista.Count()) return {};
        return lista[*escolha].NumeroSerie();
    };
    pages["edtNumSerie"].text = zorvNFe->SSL()->SelecionarCertificado();
    pages.Changed();
}

void TfrmPrincipal::ValidadeClick() {
    shell_.ShowInformation(FormatDateTimeBrazilian(zorvNFe->SSL()->CertDataVenc()));
}

void TfrmPrincipal::GetDefaultPrinterName() {
    const std::string printer = shell_.DefaultPrinterName();
    shell_.ShowInformation(printer.empty() ? "Nenhuma impressora Padrão foi detectada" : printer);
}

void TfrmPrincipal::PathClick(const std::string& editName) {
    TSettingsControl& edit = pages[editName];
    const std::string start = Trim(edit.text).empty() ? ApplicationFolder() : edit.text;
    if (auto folder = shell_.PickFolder(start)) {
        edit.text = *folder;
        pages.Changed();
    }
}

void TfrmPrincipal::sbtnLogoMarcaClick() { PickFileInto("edtLogoMarca", "Selecione o Logo", "*.jpg", kJpgFilter); }

void TfrmPrincipal::btnMarcadaguaClick() {
    PickFileInto("edtMarcadagua", "Selecione a Marca-dágua", "*.jpg", kJpgFilter);
}

}  // namespace vrel
