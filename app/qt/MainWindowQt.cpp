/*
 * Builds the Qt main window over the form object frm_, which holds the state and the handlers
 * while the widgets only mirror it. User input is written into frm_.pages or calls a handler of
 * frm_, and changes in frm_ come back through its OnChange and OnStateChange callbacks, which run
 * Refresh. The refreshing_ flag keeps that return path from being taken for user input. The log
 * memos bypass Refresh and have their own queued updates. The constructor builds and connects
 * everything, and Create must follow it to run FormCreate, start the timers and show the window.
 */
#include "app/qt/MainWindowQt.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QVBoxLayout>

#include <exception>

#include "app/qt/QtWindowShell.h"

namespace vrel {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Window geometry: the size the window opens with, the least it can be made,
// and how extra width is shared between the settings and the memos.
constexpr int kDefaultWidth = 1100, kDefaultHeight = 700;
constexpr int kMinimumWidth = 900, kMinimumHeight = 560;
constexpr int kSettingsStretch = 1, kMemoStretch = 1;
// Frame and margin of the tab widget around its tab row.
constexpr int kTabRowMargin = 12;

// Empty text gives an empty list, where split alone would give one empty line. A trailing line
// break does count: "a\n" becomes "a" and "". TextOf is the reverse, except that a list of one
// empty line comes back as no lines.
TStringList LinesOf(const QString& text) {
    TStringList lines;
    if (text.isEmpty()) return lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) lines.Add(line.toStdString());
    return lines;
}

QString TextOf(const TStringList& lines) {
    QStringList out;
    for (int i = 0; i < lines.Count(); ++i) out << Q(lines[i]);
    return out.join(QLatin1Char('\n'));
}

// The pick lists whose choice must also be passed to LibraryChoiceChange, beyond storing the
// index.
bool IsLibraryList(const std::string& name) {
    return name == "cbSSLLib" || name == "cbCryptLib" || name == "cbHttpLib" || name == "cbXmlSignLib";
}

}  // namespace

TVrelApplication::TVrelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// Exceptions must not travel through Qt's event loop, so whatever a handler throws while an event
// is delivered ends here. It goes to OnException if that is set, and false reports the event as
// not handled.
bool TVrelApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (OnException) OnException(e.what());
    } catch (...) {
        if (OnException) OnException("Exceção desconhecida");
    }
    return false;
}

// The order matters: Refresh reads the widgets, buttons and tray actions by name, so both panels
// and the tray must exist before it runs or is hooked to frm_. The tray must also come before
// Attach, which receives its pointers.
TMainWindowQt::TMainWindowQt(TfrmPrincipal& frm, TQtWindowShell& shell) : frm_(frm), shell_(shell) {
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(QStringLiteral("ZorvNFeEmail"));
    setWindowIcon(QIcon(QStringLiteral(":/ZorvNFeEmail.png")));
    // The operator can move the divider; growing the window gives both
    // sides room, and neither side shrinks below what its controls need.
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("Splitter"));
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(BuildSettingsPanel());
    splitter->addWidget(BuildMemoPanel());
    splitter->setStretchFactor(0, kSettingsStretch);
    splitter->setStretchFactor(1, kMemoStretch);
    setCentralWidget(splitter);
    // The size hint takes in the central widget, so this has to follow setCentralWidget. The
    // larger of hint and constants wins in each direction.
    setMinimumSize(minimumSizeHint().expandedTo(QSize(kMinimumWidth, kMinimumHeight)));
    resize(QSize(kDefaultWidth, kDefaultHeight).expandedTo(minimumSize()));
    // The memos get the remainder rather than a second division, so the two sizes add up to the
    // full width: 1100 gives 550 and 550, 1101 gives 550 and 551.
    const int settingsWidth = width() * kSettingsStretch / (kSettingsStretch + kMemoStretch);
    splitter->setSizes({settingsWidth, width() - settingsWidth});

    workTimer_ = new QTimer(this);
    workTimer_->setObjectName(QStringLiteral("tCriarEnviarNFe"));
    workTimer_->setInterval(frm_.tCriarEnviarNFe.Interval());
    connect(workTimer_, &QTimer::timeout, this, [this] { frm_.tCriarEnviarNFeTimer(); });
    monitorTimer_ = new QTimer(this);
    monitorTimer_->setObjectName(QStringLiteral("tMonitoramento"));
    monitorTimer_->setInterval(frm_.tMonitoramento.Interval());
    connect(monitorTimer_, &QTimer::timeout, this, [this] { frm_.tMonitoramentoTimer(); });
    // Makes a callback that starts or stops the Qt timer as the model's Enabled says. The model is
    // held by reference, so it has to be the timer object inside frm_ and not a temporary copy.
    const auto follow = [](QTimer* timer, const TTimer& model) {
        return [timer, &model] { model.Enabled() ? timer->start() : timer->stop(); };
    };
    frm_.tCriarEnviarNFe.OnChange = follow(workTimer_, frm_.tCriarEnviarNFe);
    frm_.tMonitoramento.OnChange = follow(monitorTimer_, frm_.tMonitoramento);

    BuildTray();
    shell_.Attach(this, tray_, trayMenu_);
    frm_.pages.OnChange = [this] { Refresh(); };
    frm_.OnStateChange = [this] { Refresh(); };
    Refresh();
}

// The callbacks capture this window or its child widgets, while frm_ is not owned here and can
// still change later. Every callback set by the constructor or BindMemo has to be cleared here, so
// a new memo tab also needs an entry in the list below.
TMainWindowQt::~TMainWindowQt() {
    frm_.pages.OnChange = nullptr;
    frm_.OnStateChange = nullptr;
    frm_.tCriarEnviarNFe.OnChange = nullptr;
    frm_.tMonitoramento.OnChange = nullptr;
    for (TMemo* memo : {&frm_.mResp, &frm_.mEmail, &frm_.mCancelamento, &frm_.mInutilizacao, &frm_.mCriacao,
                        &frm_.mContingencia, &frm_.mCartaCorrecao})
        memo->OnChange = nullptr;
}

// Runs FormCreate with the window already connected, so the changes it makes reach the widgets.
void TMainWindowQt::Create() {
    frm_.Guarded([this] { frm_.FormCreate(); });
    // The OnChange callbacks report changes only, so a timer that was enabled before they were
    // attached would never start without this. Starting one that already runs merely restarts its
    // interval.
    if (frm_.tMonitoramento.Enabled()) monitorTimer_->start();
    if (frm_.tCriarEnviarNFe.Enabled()) workTimer_->start();
    Refresh();
    // FormCreate can end in the Ended state or with showMainForm off, and then the window stays
    // hidden.
    if (frm_.State() != TWindowState::Ended && frm_.showMainForm && !isVisible()) show();
}

QWidget* TMainWindowQt::BuildSettingsPanel() {
    auto* group = new QGroupBox(QStringLiteral("Configurações"));
    auto* layout = new QVBoxLayout(group);
    pageControl1_ = new QTabWidget(group);
    pageControl1_->setObjectName(QStringLiteral("PageControl1"));
    // Both vectors are indexed by page number, so control.page must lie between 0 and kPageCount -
    // 1.
    std::vector<QFormLayout*> forms;
    std::vector<QWidget*> pages;
    for (int i = 0; i < TSettingsPages::kPageCount; ++i) {
        // Each page scrolls when the window is lower than its controls; its
        // fields grow with the panel, so paths and addresses show whole.
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        scroll->setWidget(page);
        forms.push_back(form);
        pages.push_back(page);
        pageControl1_->addTab(scroll, Q(TSettingsPages::kPageCaptions[i]));
    }
    // Rows appear on each page in the order of the Controls list, since every control is appended
    // to its page's form.
    for (const TSettingsControl& control : frm_.pages.Controls())
        BuildControl(control, pages[control.page], forms[control.page]);
    // Every page's tab stays visible: the panel is never narrower than the tab row.
    pageControl1_->tabBar()->setUsesScrollButtons(false);
    pageControl1_->setMinimumWidth(pageControl1_->tabBar()->sizeHint().width() + kTabRowMargin);
    // Connected after the tabs are added, because adding the first one already emits
    // currentChanged and would overwrite activePage. Later, setCurrentIndex in Refresh emits it
    // too, which the flag filters out.
    connect(pageControl1_, &QTabWidget::currentChanged, this, [this](int index) {
        if (!refreshing_) frm_.pages.activePage = index;
    });
    layout->addWidget(pageControl1_);

    auto* bar = new QHBoxLayout;
    // This table and models below run in parallel, so an entry has to stand at the same position
    // in both. The null handler selects the direct call to btnSalvarConfigClick.
    const std::pair<const char*, void (TfrmPrincipal::*)()> actions[] = {
        {"btnSalvarConfig", nullptr},
        {"BitBtn1", &TfrmPrincipal::BitBtn1Click},
        {"BitBtn2", &TfrmPrincipal::BitBtn2Click},
        {"BitBtn3", &TfrmPrincipal::BitBtn3Click}};
    const TAction* models[] = {&frm_.btnSalvarConfig, &frm_.BitBtn1, &frm_.BitBtn2, &frm_.BitBtn3};
    for (int i = 0; i < 4; ++i) {
        auto* button = new QPushButton(Q(models[i]->caption));
        button->setObjectName(actions[i].first);
        const auto handler = actions[i].second;
        connect(button, &QPushButton::clicked, this, [this, handler] {
            if (handler)
                (frm_.*handler)();
            else
                frm_.btnSalvarConfigClick();
        });
        // Refresh looks the button up under this same name to enable or disable it.
        buttons_[actions[i].first] = button;
        bar->addWidget(button);
    }
    layout->addLayout(bar);
    return group;
}

// Creates one widget for a model control and connects it so that user input lands in the model.
// The handlers capture the control's name and look it up at each signal, so they hold no reference
// to c.
void TMainWindowQt::BuildControl(const TSettingsControl& c, QWidget* page, QFormLayout* form) {
    const std::string name = c.name;
    QWidget* widget = nullptr;
    QLabel* label = nullptr;
    switch (c.kind) {
    case TControlKind::Edit:
    case TControlKind::PasswordEdit: {
        auto* edit = new QLineEdit(page);
        if (c.kind == TControlKind::PasswordEdit) edit->setEchoMode(QLineEdit::Password);
        // textEdited comes only from the user's typing and not from setText, so this handler needs
        // no refreshing_ check. It also sets typed, which therefore stays untouched by a refresh.
        connect(edit, &QLineEdit::textEdited, this, [this, name](const QString& t) {
            frm_.pages[name].text = t.toStdString();
            frm_.pages[name].typed = true;
        });
        widget = edit;
        break;
    }
    case TControlKind::NumberEdit: {
        auto* spin = new QSpinBox(page);
        // Set before the signal is connected: a new spin box stands at 0, and a minimum of 1 would
        // move it to 1 and report that as input.
        spin->setRange(c.minValue, c.maxValue);
        connect(spin, &QSpinBox::valueChanged, this, [this, name](int v) {
            if (!refreshing_) frm_.pages[name].SetValue(v);
        });
        widget = spin;
        break;
    }
    case TControlKind::CheckBox: {
        auto* box = new QCheckBox(Q(c.caption), page);
        connect(box, &QCheckBox::toggled, this, [this, name](bool on) {
            if (!refreshing_) frm_.pages[name].checked = on;
        });
        widget = box;
        break;
    }
    case TControlKind::PickList:
    case TControlKind::EditableList: {
        auto* combo = new QComboBox(page);
        // An editable list keeps its text in the model, whether typed or taken from the items, as
        // both change the edit text. A fixed list keeps the item index.
        combo->setEditable(c.kind == TControlKind::EditableList);
        if (c.kind == TControlKind::EditableList)
            connect(combo, &QComboBox::editTextChanged, this, [this, name](const QString& t) {
                if (!refreshing_) frm_.pages[name].text = t.toStdString();
            });
        else
            connect(combo, &QComboBox::activated, this, [this, name](int index) {
                // activated is emitted for user choices only, so no refreshing_ check is needed.
                // The index is stored first, so that LibraryChoiceChange finds the new choice in
                // the model.
                frm_.pages[name].itemIndex = index;
                if (IsLibraryList(name)) frm_.LibraryChoiceChange(name);
            });
        widget = combo;
        break;
    }
    case TControlKind::RadioGroup: {
        auto* box = new QGroupBox(Q(c.caption), page);
        auto* inner = new QHBoxLayout(box);
        auto* group = new QButtonGroup(box);
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            auto* radio = new QRadioButton(Q(c.items[i]), box);
            // The button's id is its position in items, so clicking the second one stores
            // itemIndex 1, and Refresh can compare ids with itemIndex directly.
            group->addButton(radio, static_cast<int>(i));
            inner->addWidget(radio);
        }
        // idClicked reports clicks and not setChecked, so the refresh of the group does not come
        // back here.
        connect(group, &QButtonGroup::idClicked, this, [this, name](int id) { frm_.pages[name].itemIndex = id; });
        radioGroups_[name] = group;
        widget = box;
        break;
    }
    case TControlKind::Memo: {
        auto* memo = new QPlainTextEdit(page);
        connect(memo, &QPlainTextEdit::textChanged, this, [this, memo, name] {
            if (!refreshing_) frm_.pages[name].lines = LinesOf(memo->toPlainText());
        });
        widget = memo;
        break;
    }
    case TControlKind::Button: {
        auto* button = new QPushButton(Q(c.caption), page);
        // Maps button names to handlers. A new button needs an entry here; a name without one
        // still gets its widget, but no click handler.
        const std::map<std::string, std::function<void()>> clicks{
            {"sbtnCaminhoCert", [this] { frm_.sbtnCaminhoCertClick(); }},
            {"sbtnGetCert", [this] { frm_.sbtnGetCertClick(); }},
            {"Validade", [this] { frm_.ValidadeClick(); }},
            {"btnImpressora", [this] { frm_.GetDefaultPrinterName(); }},
            {"sbPathSalvar", [this] { frm_.PathClick("edtPathLogs"); }},
            {"sbPathNFe", [this] { frm_.PathClick("edtPathNFe"); }},
            {"sbPathCan", [this] { frm_.PathClick("edtPathCan"); }},
            {"sbPathPDF", [this] { frm_.PathClick("edtPathPDF"); }},
            {"sbPathInu", [this] { frm_.PathClick("edtPathInu"); }},
            {"sbtnLogoMarca", [this] { frm_.sbtnLogoMarcaClick(); }},
            {"btnMarcadagua", [this] { frm_.btnMarcadaguaClick(); }}};
        if (const auto it = clicks.find(name); it != clicks.end())
            connect(button, &QPushButton::clicked, this, it->second);
        widget = button;
        break;
    }
    }
    // Refresh finds the widget by this name with a search through the whole window, so control
    // names must be unique. The label gets the prefix "lbl" and cannot be mistaken for its widget.
    widget->setObjectName(Q(name));
    if (!c.hint.empty()) widget->setToolTip(Q(c.hint));
    // Check boxes, radio groups and buttons show their caption themselves, so a separate label
    // would repeat it.
    const bool labelled = c.kind != TControlKind::CheckBox && c.kind != TControlKind::RadioGroup &&
                          c.kind != TControlKind::Button && !c.caption.empty();
    if (labelled) {
        label = new QLabel(Q(c.caption), page);
        label->setObjectName(Q("lbl" + name));
        form->addRow(label, widget);
    } else {
        form->addRow(widget);
    }
    if (c.hidden) {
        // The label is a widget of its own in the row and would stay behind if only the field were
        // hidden.
        widget->hide();
        if (label) label->hide();
    }
}

// The order of the BindMemo calls is the order of the tabs, and BindMemo adds to pageControl2_, so
// that must be created first.
QWidget* TMainWindowQt::BuildMemoPanel() {
    pageControl2_ = new QTabWidget;
    pageControl2_->setObjectName(QStringLiteral("PageControl2"));
    BindMemo(frm_.mResp, "mResp", "Informações Gerais");
    BindMemo(frm_.mCriacao, "mCriacao", "Novas NFes");
    BindMemo(frm_.mCancelamento, "mCancelamento", "Cancelamentos de NFes");
    BindMemo(frm_.mInutilizacao, "mInutilizacao", "Inutilizações de NFes");
    BindMemo(frm_.mContingencia, "mContingencia", "Contingência de NFes");
    BindMemo(frm_.mEmail, "mEmail", "Emails de NFes Saída/Devolução");
    BindMemo(frm_.mCartaCorrecao, "mCartaCorrecao", "Carta Correção");
    // Every tab shows its whole caption, so each log can be told from the
    // others; when the row is wider than the panel it scrolls (arrows at its
    // end) and the selected tab is always brought into view. The tool tip
    // repeats the caption.
    pageControl2_->tabBar()->setUsesScrollButtons(true);
    pageControl2_->tabBar()->setElideMode(Qt::ElideNone);
    for (int i = 0; i < pageControl2_->count(); ++i) pageControl2_->setTabToolTip(i, pageControl2_->tabText(i));
    // Tabs count from 0, so 5 is the mEmail page; inserting a tab before it shifts this index.
    pageControl2_->setCurrentIndex(5);
    return pageControl2_;
}

// Adds a read-only tab for one memo and keeps it in step through two closures: OnChange notes what
// changed and queues an update, and update brings the view level. The memo is held by reference
// and must outlive the view.
void TMainWindowQt::BindMemo(TMemo& memo, const char* name, const char* caption) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* edit = new QPlainTextEdit(page);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Every tab shows its memo (an empty one says that nothing of its kind ran).
    layout->addWidget(edit);
    pageControl2_->addTab(page, Q(caption));
    // The view follows the memo once per turn of the event loop: a pass
    // adds dozens of lines per invoice, and laying out, scrolling and
    // painting the view for each of them cost more than the invoice's mail.
    // A minimised window (the unattended program's) nobody reads: its views
    // catch up when it is restored.
    struct TShown {
        int lines = 0;        // lines the view holds
        int counted = 0;      // the memo's count at its last change
        bool queued = false;  // an update waits in the event loop
        bool redraw = false;  // more than appends since the last update (a clear): the whole memo again
    };
    // Shared ownership, because OnChange, the queued call and the copy in memoViews_ must all work
    // on the same counters.
    auto shown = std::make_shared<TShown>();
    const auto update = [this, edit, &memo, shown] {
        // Cleared before the minimised check, so that later changes can queue again. The lines and
        // redraw fields stay as they are in that case and record what the view still lacks.
        shown->queued = false;
        if (isMinimized()) return;
        if (shown->redraw) {
            edit->setPlainText(TextOf(memo.Lines));
        } else if (memo.Count() > shown->lines) {
            QStringList added;
            for (int i = shown->lines; i < memo.Count(); ++i) added << Q(memo.Lines[i]);
            edit->appendPlainText(added.join(QLatin1Char('\n')));
        }
        shown->lines = shown->counted = memo.Count();
        shown->redraw = false;
    };
    memo.OnChange = [edit, &memo, shown, update] {
        // One new line is appended; anything else redraws the memo.
        if (memo.Count() != shown->counted + 1) shown->redraw = true;
        shown->counted = memo.Count();
        // One waiting update covers all changes made before it runs, so forty lines added in one
        // turn cost a single append.
        if (shown->queued) return;
        shown->queued = true;
        // The edit is the receiver, so Qt drops a call still waiting when the widget is destroyed.
        QMetaObject::invokeMethod(edit, update, Qt::QueuedConnection);
    };
    // Kept so that changeEvent can run the updates that were skipped while the window was
    // minimised.
    memoViews_.push_back(update);
}

// Adds an entry to trayMenu_, which must exist by then, and files it under its name. Refresh uses
// that name without checking for a missing entry, so the names in both places have to match.
QAction* TMainWindowQt::TrayAction(const char* name, const char* caption, void (TfrmPrincipal::*handler)()) {
    QAction* action = trayMenu_->addAction(Q(caption));
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, [this, handler] { (frm_.*handler)(); });
    trayActions_[name] = action;
    return action;
}

void TMainWindowQt::BuildTray() {
    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName(QStringLiteral("pmTray"));
    TrayAction("Restaurar1", "Restaurar", &TfrmPrincipal::Restaurar1Click);
    TrayAction("Ocultar1", "Ocultar", &TfrmPrincipal::Ocultar1Click);
    trayMenu_->addSeparator()->setObjectName(QStringLiteral("N1"));
    TrayAction("Pause1", "Pause", &TfrmPrincipal::Pause1Click);
    TrayAction("Start1", "Start", &TfrmPrincipal::Start1Click);
    TrayAction("EncerrarMonitor1", "Encerrar", &TfrmPrincipal::EncerrarMonitor1Click);
    tray_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/ZorvNFeEmail.png")), this);
    tray_->setObjectName(QStringLiteral("TrayIcon"));
    tray_->setContextMenu(nullptr);  // the menu pops up at the cursor on a right click
    // Only these two reasons are passed on, as the codes TrayCallback takes; others, such as a
    // single click, do nothing.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Context)
            frm_.TrayCallback(516);
        else if (reason == QSystemTrayIcon::DoubleClick)
            frm_.TrayCallback(515);
    });
}

// Copies the whole model state into the widgets. It can run at any change, also while the user is
// typing, so text and lists are rewritten only where they differ.
void TMainWindowQt::Refresh() {
    refreshing_ = true;
    for (const TSettingsControl& c : frm_.pages.Controls()) {
        auto* widget = findChild<QWidget*>(Q(c.name));
        if (!widget) continue;
        // Silences the widget's own signals until the end of this pass of the loop, in addition to
        // the refreshing_ flag.
        const QSignalBlocker block(widget);
        widget->setEnabled(c.enabled);
        switch (c.kind) {
        case TControlKind::Edit:
        case TControlKind::PasswordEdit:
            // Setting the same text again would move the cursor to the end and drop the selection
            // and undo history.
            if (auto* edit = qobject_cast<QLineEdit*>(widget); edit->text() != Q(c.text)) edit->setText(Q(c.text));
            break;
        case TControlKind::NumberEdit:
            static_cast<QSpinBox*>(widget)->setValue(c.Value());
            break;
        case TControlKind::CheckBox:
            static_cast<QCheckBox*>(widget)->setChecked(c.checked);
            break;
        case TControlKind::PickList:
        case TControlKind::EditableList: {
            auto* combo = static_cast<QComboBox*>(widget);
            QStringList items;
            for (const auto& item : c.items) items << Q(item);
            // The items are refilled only when their count or a text differs. The current text or
            // index is set afterwards in either case, because clear() loses it.
            bool same = combo->count() == items.size();
            for (int i = 0; same && i < items.size(); ++i) same = combo->itemText(i) == items[i];
            if (!same) {
                combo->clear();
                combo->addItems(items);
            }
            if (c.kind == TControlKind::EditableList)
                combo->setEditText(Q(c.text));
            else
                combo->setCurrentIndex(c.itemIndex);
            break;
        }
        case TControlKind::RadioGroup: {
            QButtonGroup* group = radioGroups_[c.name];
            // An exclusive group refuses to uncheck its checked button. Lifting that for the loop
            // lets an itemIndex that matches no button, such as -1, leave the whole group
            // unchecked.
            group->setExclusive(false);
            for (QAbstractButton* b : group->buttons()) b->setChecked(group->id(b) == c.itemIndex);
            group->setExclusive(true);
            break;
        }
        case TControlKind::Memo:
            // The comparison keeps the cursor and undo history of a memo whose text has not
            // changed.
            if (auto* memo = static_cast<QPlainTextEdit*>(widget); memo->toPlainText() != TextOf(c.lines))
                memo->setPlainText(TextOf(c.lines));
            break;
        case TControlKind::Button:
            break;
        }
    }
    for (int i = 0; i < TSettingsPages::kPageCount; ++i)
        pageControl1_->widget(i)->setEnabled(frm_.pages.pageEnabled[i]);
    // The tab control's signals are not blocked, so here only refreshing_ stops the index from
    // being written back.
    pageControl1_->setCurrentIndex(frm_.pages.activePage);
    // A request for focus is served once and then cleared, so later refreshes do not pull the
    // focus back. It comes after the enabling and the page change because a disabled widget cannot
    // take the focus.
    if (!frm_.pages.focused.empty()) {
        if (auto* widget = findChild<QWidget*>(Q(frm_.pages.focused))) widget->setFocus();
        frm_.pages.focused.clear();
    }
    buttons_["btnSalvarConfig"]->setEnabled(frm_.btnSalvarConfig.enabled);
    buttons_["BitBtn1"]->setEnabled(frm_.BitBtn1.enabled);
    buttons_["BitBtn2"]->setEnabled(frm_.BitBtn2.enabled);
    buttons_["BitBtn3"]->setEnabled(frm_.BitBtn3.enabled);
    trayActions_["Restaurar1"]->setEnabled(frm_.Restaurar1.enabled);
    trayActions_["Ocultar1"]->setEnabled(frm_.Ocultar1.enabled);
    trayActions_["Pause1"]->setEnabled(frm_.Pause1.enabled);
    trayActions_["Start1"]->setEnabled(frm_.Start1.enabled);
    trayActions_["EncerrarMonitor1"]->setEnabled(frm_.EncerrarMonitor1.enabled);
    // From here on the widgets' signals count as user input again.
    refreshing_ = false;
}

// Minimising sends the window to the tray. Any other state change lets the memo views catch up; a
// view that is already level adds nothing, so maximising is harmless, and so is an update still
// queued from before.
void TMainWindowQt::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    if (isMinimized()) {
        frm_.HideToTray();
    } else {
        for (const auto& update : memoViews_) update();
    }
}

// FormClose runs first, and the close is then accepted whatever it did.
void TMainWindowQt::closeEvent(QCloseEvent* event) {
    frm_.FormClose();
    event->accept();
}

// Qt sends this event each time the window is shown, not just the first time, so FormShow runs
// again when the window returns from being hidden.
void TMainWindowQt::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    frm_.FormShow();
}

}  // namespace vrel
