// The Qt window over the window's model: controls by name, the save through
// the widgets cross-read with Python's configparser, the back-end lists, the
// tray menu without a tray, the exception hook, and a screenshot under Xvfb.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <stdexcept>

#include "IsolatedUserSettings.h"
#include "TestSupport.h"
#include "XvfbSupport.h"
#include "app/LogFiles.h"
#include "app/qt/MainWindowQt.h"
#include "app/qt/QtWindowShell.h"
#include "dfe_core/ssl/VrelPINsRecusados.h"
#include "platform/IniFile.h"

namespace vrel::test {
namespace {

// The Qt shell with its modal boxes and the process end recorded instead.
class TRecordingQtShell : public TQtWindowShell {
public:
    std::vector<std::string> boxes;
    std::optional<int> endCode;
    // Offscreen has no display; the tests play one unless they say otherwise.
    bool display = true;
    bool HasDisplay() override { return display; }
    void ShowInformation(const std::string& text) override { boxes.push_back(text); }
    void ShowError(const std::string& text) override { boxes.push_back(text); }
    void EndProcess(int code) override {
        if (!endCode) endCode = code;
    }
};

std::string Python(const std::string& code, const std::string& argument) {
    return RunCommand("/usr/bin/python3 -c " + ShellQuote(code) + " " + ShellQuote(argument)).output;
}

class QtWindow : public ::testing::Test {
protected:
    void SetUp() override {
        exe_ = (dir_ / "ZorvNFeEmail").string();
        ini_ = dir_ / "ZorvNFeEmail.ini";
        std::filesystem::create_directories(dir_ / "nfe");
        s_.hostBd = "sqlite";
        s_.nomeBd = (dir_ / "negocio.db").string();
        WriteFile(s_.nomeBd, "");  // the save refuses a database file that does not exist
        s_.usuarioBd = "operador";
        s_.senhaBd = "sênha€";
        s_.numSerieCert = "0A1B";
        s_.localNfe = s_.localInu = (dir_ / "nfe").string();
        s_.mensagem.Add("Olá,");
        s_.mensagem.Add("segue a nota.");
    }
    void Open(const std::vector<std::array<std::string, 3>>& raw = {}) {
        WriteSettingsFile(s_, ini_.string());
        TMemIniFile ini(ini_.string());
        for (const auto& [section, key, value] : raw) ini.WriteString(section, key, value);
        ini.UpdateFile();
        frm_ = std::make_unique<TfrmPrincipal>(shell_, exe_, BrazilianFormatSettings());
        window_ = std::make_unique<TMainWindowQt>(*frm_, shell_);
        auto* app = static_cast<TVrelApplication*>(QCoreApplication::instance());
        app->OnException = [this](const std::string& m) { frm_->LogApplicationException(m); };
        window_->Create();
    }
    void TearDown() override {
        auto* app = static_cast<TVrelApplication*>(QCoreApplication::instance());
        app->OnException = nullptr;
        window_.reset();
        frm_.reset();
    }
    template <class W>
    W* Find(const std::string& name) const {
        return window_->findChild<W*>(QString::fromStdString(name));
    }
    std::string IniValue(const std::string& section, const std::string& key) const {
        return Python("import configparser,sys\nc=configparser.ConfigParser(interpolation=None)\nc.optionxform=str\n"
                      "c.read(sys.argv[1],encoding='utf-8')\nprint(c.get('" +
                          section + "','" + key + "',fallback='<absent>'),end='')",
                      ini_.string());
    }

    TempDir dir_;
    std::string exe_;
    std::filesystem::path ini_;
    TSettings s_;
    TRecordingQtShell shell_;
    std::unique_ptr<TfrmPrincipal> frm_;
    std::unique_ptr<TMainWindowQt> window_;
};

TEST_F(QtWindow, EveryControlIsFoundByNameWithCaptionRangeAndVisibility) {
    Open();
    ASSERT_FALSE(shell_.endCode);
    for (const TSettingsControl& c : frm_->pages.Controls()) {
        QWidget* w = Find<QWidget>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->isHidden(), c.hidden) << c.name;
        QString caption;
        if (auto* box = qobject_cast<QCheckBox*>(w))
            caption = box->text();
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            caption = group->title();
        else if (auto* button = qobject_cast<QPushButton*>(w))
            caption = button->text();
        else if (auto* label = Find<QLabel>("lbl" + c.name))
            caption = label->text();
        if (c.kind != TControlKind::Button && !c.caption.empty()) {
            EXPECT_EQ(caption.toStdString(), c.caption) << c.name;
        }
        if (c.kind == TControlKind::NumberEdit) {
            auto* spin = qobject_cast<QSpinBox*>(w);
            ASSERT_NE(spin, nullptr) << c.name;
            EXPECT_EQ(spin->minimum(), c.minValue) << c.name;
            EXPECT_EQ(spin->maximum(), c.maxValue) << c.name;
        }
    }
    EXPECT_EQ(Find<QLineEdit>("edtSenhaBd")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Find<QSpinBox>("edtProdPag")->isEnabled());
    EXPECT_EQ(Find<QComboBox>("cbSSLLib")->count(), 6);
    EXPECT_EQ(Find<QComboBox>("cbUF")->count(), 27);
    EXPECT_EQ(window_->PageControl1()->count(), 7);
    EXPECT_EQ(window_->PageControl1()->tabText(6).toStdString(), "DANFE (pdf)");
    for (const char* name :
         {"mResp", "mCriacao", "mCancelamento", "mInutilizacao", "mContingencia", "mEmail", "mCartaCorrecao"}) {
        auto* memo = Find<QPlainTextEdit>(name);
        ASSERT_NE(memo, nullptr) << name;
        EXPECT_TRUE(memo->isReadOnly()) << name;
        EXPECT_FALSE(memo->isHidden()) << name;
    }
    EXPECT_EQ(window_->WorkTimer()->interval(), 5000);
    EXPECT_EQ(window_->MonitorTimer()->interval(), 50000);
    EXPECT_FALSE(window_->WorkTimer()->isActive());
    std::vector<std::string> menu;
    for (QAction* a : window_->TrayMenu()->actions())
        menu.push_back(a->isSeparator() ? "-" : a->text().toStdString() + (a->isEnabled() ? "" : " (off)"));
    EXPECT_EQ(menu, (std::vector<std::string>{"Restaurar", "Ocultar", "-", "Pause (off)", "Start", "Encerrar"}));
    EXPECT_EQ(window_->windowTitle().toStdString(), "ZorvNFeEmail");
    EXPECT_FALSE(window_->windowIcon().isNull()) << "the icon is a compiled-in resource";
}

TEST_F(QtWindow, PagesFilledFromTheFileAndSavedBackThroughTheWidgets) {
    Open({{"Geral", "LimiteLog", "100"},
          {"DANFE", "FonteEndereco", "0"},
          {"WebService", "Timeout", "1000"},
          {"WebService", "Sincrono", "1"},
          {"DANFE", "QuantideProd", "33"}});
    EXPECT_EQ(Find<QSpinBox>("sedLogLinhas")->value(), 5000);
    EXPECT_EQ(Find<QSpinBox>("seFonteEndereco")->value(), 4);
    EXPECT_EQ(Find<QSpinBox>("edtAguardar")->value(), 5);
    EXPECT_EQ(Find<QLineEdit>("edtSenhaBd")->text().toStdString(), "sênha€");
    EXPECT_EQ(Find<QPlainTextEdit>("mmEmailMsg")->toPlainText().toStdString(), "Olá,\nsegue a nota.");

    auto* host = Find<QLineEdit>("edtSmtpHost");
    host->clear();
    QTest::keyClicks(host, "smtp.exemplo.com.br");
    Find<QPlainTextEdit>("mmEmailMsg")->setPlainText(QStringLiteral("Prezado cliente,\nsegue anexo."));
    Find<QSpinBox>("seFonteDemais")->setValue(12);
    Find<QPushButton>("btnSalvarConfig")->click();

    const std::pair<std::array<const char*, 2>, std::string> expected[] = {
        {{"Geral", "LimiteLog"}, "5000"},          {{"DANFE", "FonteEndereco"}, "4"},
        {{"DANFE", "FonteDemais"}, "12"},          {{"WebService", "Timeout"}, "1000"},
        {{"DANFE", "QuantideProd"}, "33"},         {{"Email", "Host"}, "smtp.exemplo.com.br"},
        {{"Geral", "QuantidadeLote"}, "1"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(IniValue(key[0], key[1]), value) << key[1];
    // Passwords reversed and base64; the body as hexadecimal lines ending in CR LF.
    EXPECT_EQ(Python("import base64,configparser,sys\nc=configparser.ConfigParser(interpolation=None)\n"
                     "c.read(sys.argv[1],encoding='utf-8')\n"
                     "print(base64.b64decode(c.get('Banco de Dados','Senha')).decode('utf-8')[::-1],end='')",
                     ini_.string()),
              "sênha€");
    EXPECT_EQ(Python("import configparser,sys\nc=configparser.ConfigParser(interpolation=None)\n"
                     "c.read(sys.argv[1],encoding='utf-8')\n"
                     "print(repr(bytes.fromhex(c.get('Email','Mensagem')).decode('utf-8')),end='')",
                     ini_.string()),
              "'Prezado cliente,\\r\\nsegue anexo.\\r\\n'");
    EXPECT_EQ(frm_->settings.hostSmtp, "smtp.exemplo.com.br");
}

// The PIN field is where the window shows it: on the "Certificado" page, in
// view, and a PIN typed there and saved is handed back to the token that
// refused it; the refusal texts send the user to that field. The store
// certificate of these settings is used with the empty PIN (a PIN in the
// field names a PFX file's password), so the user vouches for it by typing
// into the field and erasing what was typed.
TEST_F(QtWindow, ThePinFieldIsInViewAndAPinTypedThereIsHandedBack) {
    const std::string token = "Fabricante\x1FModelo\x1F" "0123\x1Frotulo";
    constexpr unsigned long kPoucas = 0x10000;  // CKF_USER_PIN_COUNT_LOW
    const ScopedEnv config("XDG_CONFIG_HOME", (dir_ / "config").string());
    TPINsRecusados::Registrar(token, "", kPoucas, {});
    Open();
    window_->show();
    window_->PageControl1()->setCurrentIndex(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(window_->PageControl1()->tabText(0).toStdString(), "Certificado");
    auto* pin = Find<QLineEdit>("edtSenha");
    ASSERT_NE(pin, nullptr);
    EXPECT_TRUE(pin->isVisible()) << "the PIN field can be typed into";
    EXPECT_EQ(pin->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Find<QLabel>("lbledtSenha")->text().toStdString(), "Senha");
    pin->setFocus();
    QTest::keyClicks(pin, "1");
    QTest::keyClick(pin, Qt::Key_Backspace);
    Find<QPushButton>("btnSalvarConfig")->click();
    EXPECT_EQ(shell_.boxes, std::vector<std::string>{});
    EXPECT_FALSE(TPINsRecusados::Recusado(token, "", kPoucas, {}));
    EXPECT_TRUE(TPINsRecusados::Abonado(token, "", {})) << "vouched for at a last try";
}

TEST_F(QtWindow, ChoosingTheLibraryMovesTheOtherListsToItsPreset) {
    Open();
    auto* ssl = Find<QComboBox>("cbSSLLib");
    ssl->setCurrentIndex(2);
    Q_EMIT ssl->activated(2);
    EXPECT_EQ(Find<QComboBox>("cbCryptLib")->currentText().toStdString(), "cryCapicom");
    EXPECT_EQ(Find<QComboBox>("cbHttpLib")->currentText().toStdString(), "httpWinINet");
    EXPECT_EQ(Find<QComboBox>("cbXmlSignLib")->currentText().toStdString(), "xsMsXmlCapicom");
    EXPECT_FALSE(Find<QComboBox>("cbSSLType")->isEnabled());
    // A page the operator chose stays chosen when the model refreshes the widgets.
    window_->PageControl1()->setCurrentIndex(3);
    ssl->setCurrentIndex(1);
    Q_EMIT ssl->activated(1);
    EXPECT_EQ(window_->PageControl1()->currentIndex(), 3);
    EXPECT_EQ(Find<QComboBox>("cbHttpLib")->currentText().toStdString(), "httpOpenSSL");
    EXPECT_TRUE(Find<QComboBox>("cbSSLType")->isEnabled());
}

TEST_F(QtWindow, TrayMenuRunsItsHandlersWithoutATray) {
    Open();
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "offscreen has no notification area";
    const auto action = [this](const char* name) { return window_->TrayMenu()->findChild<QAction*>(name); };
    ASSERT_TRUE(window_->isVisible());
    action("Start1")->trigger();
    EXPECT_TRUE(window_->WorkTimer()->isActive());
    EXPECT_FALSE(action("Start1")->isEnabled());
    EXPECT_TRUE(action("Pause1")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("BitBtn1")->isEnabled());
    EXPECT_FALSE(window_->PageControl1()->widget(3)->isEnabled());
    EXPECT_TRUE(window_->isMinimized()) << "without a tray, Ocultar minimises";
    action("Restaurar1")->trigger();
    EXPECT_FALSE(window_->isMinimized());
    EXPECT_TRUE(window_->isVisible());
    action("Pause1")->trigger();
    EXPECT_FALSE(window_->WorkTimer()->isActive());
    EXPECT_TRUE(action("Start1")->isEnabled());
    EXPECT_TRUE(window_->PageControl1()->widget(3)->isEnabled());
    action("EncerrarMonitor1")->trigger();
    EXPECT_EQ(shell_.endCode, 0);
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(QtWindow, AnExceptionInASlotGivesOneErrorLine) {
    Open();
    QTimer::singleShot(0, window_.get(), [] { throw std::runtime_error("falha no\r\nslot"); });
    QMetaObject::invokeMethod(Find<QPushButton>("sbtnGetCert"), "click", Qt::QueuedConnection);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    int lines = 0;
    for (int i = 0; i < frm_->mResp.Count(); ++i)
        if (frm_->mResp.Lines[i].find(" ERRO] falha no slot") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1);
    const std::string log = ReadFile(dir_ / "ZorvNFeEmailGeral.txt");
    EXPECT_NE(log.find(" ERRO] falha no slot\r\n"), std::string::npos);
    EXPECT_NE(log.find("SelecionarCertificado"), std::string::npos) << "the store picker's refusal is logged";
    EXPECT_EQ(Find<QPlainTextEdit>("mResp")->toPlainText().count(QStringLiteral(" ERRO] ")), frm_->mResp.Count());
}

// Under Xvfb with Qt's xcb platform: the window drawn on the screen agrees
// with the window's own rendering. The parent run starts a child on its own Xvfb.
// Each of the seven log tabs shows its memo, and a line a workflow adds
// (the correction letters' among them) appears in it.
TEST_F(QtWindow, EveryLogTabShowsItsMemoAndItsLines) {
    Open();
    window_->show();
    const std::pair<const char*, TMemo*> memos[] = {
        {"mResp", &frm_->mResp},           {"mCriacao", &frm_->mCriacao},
        {"mCancelamento", &frm_->mCancelamento}, {"mInutilizacao", &frm_->mInutilizacao},
        {"mContingencia", &frm_->mContingencia}, {"mEmail", &frm_->mEmail},
        {"mCartaCorrecao", &frm_->mCartaCorrecao}};
    ASSERT_EQ(window_->PageControl2()->count(), 7);
    for (int i = 0; i < 7; ++i) {
        const auto& [name, memo] = memos[i];
        window_->PageControl2()->setCurrentIndex(i);
        QCoreApplication::processEvents();
        auto* edit = Find<QPlainTextEdit>(name);
        EXPECT_TRUE(edit->isVisible()) << name << " on tab " << i;
        EXPECT_GT(edit->width(), 100) << name;
        memo->Add(std::string("linha de ") + name);
        QCoreApplication::processEvents();  // the view follows at the next turn of the event loop
        EXPECT_TRUE(edit->toPlainText().contains(QString("linha de ") + name)) << name;
    }
}

// A burst of lines (a pass adds dozens per invoice) reaches the view in one
// update at the next turn of the event loop, and a clear among them leaves
// the view equal to the memo.
TEST_F(QtWindow, MemoLinesReachTheViewInOneUpdatePerTurn) {
    Open();
    window_->show();
    QCoreApplication::processEvents();
    auto* edit = Find<QPlainTextEdit>("mEmail");
    int changes = 0;
    QObject::connect(edit->document(), &QTextDocument::contentsChange, edit, [&](int, int, int) { ++changes; });
    for (int i = 0; i < 200; ++i) frm_->mEmail.Add("linha " + std::to_string(i));
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(edit->document()->blockCount(), 200);
    EXPECT_EQ(edit->document()->lastBlock().text(), QStringLiteral("linha 199"));

    frm_->mEmail.Add("antes da limpeza");
    frm_->mEmail.Clear();
    frm_->mEmail.Add("primeira");
    frm_->mEmail.Add("segunda");
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("primeira\nsegunda"));
    frm_->mEmail.Add("terceira");
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("primeira\nsegunda\nterceira"));

    // Minimised (as the unattended program runs), nobody reads the views:
    // they catch up when the window is restored.
    window_->showMinimized();
    QCoreApplication::processEvents();
    changes = 0;
    frm_->mEmail.Add("quarta");
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
    window_->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("primeira\nsegunda\nterceira\nquarta"));
}

// The settings panel gets room when the window grows: its share follows
// the window, the tab row is never cut, and the window keeps its minimum.
TEST_F(QtWindow, SettingsPanelGrowsWithTheWindowAndKeepsItsMinimum) {
    Open();
    window_->show();
    QCoreApplication::processEvents();
    QTabWidget* settings = window_->PageControl1();
    const int defaultWidth = settings->width();
    EXPECT_GE(settings->width(), settings->tabBar()->sizeHint().width()) << "every settings tab shows";
    settings->setCurrentIndex(2);
    window_->resize(1600, 900);
    QCoreApplication::processEvents();
    EXPECT_GT(settings->width(), defaultWidth + 150) << "the panel grows with the window";
    EXPECT_GT(Find<QLineEdit>("edtPathNFe")->width(), settings->width() / 2) << "paths use the room";
    window_->resize(200, 200);
    QCoreApplication::processEvents();
    EXPECT_GE(window_->width(), window_->minimumWidth());
    EXPECT_GE(window_->minimumWidth(), 900);
    EXPECT_GE(settings->width(), settings->tabBar()->sizeHint().width());
    // Every log tab shows its whole caption: selected, it is wholly in view
    // and as wide as its text; its tool tip repeats the caption.
    QTabBar* logs = window_->PageControl2()->tabBar();
    const int shown = logs->currentIndex();
    for (int i = 0; i < logs->count(); ++i) {
        logs->setCurrentIndex(i);
        QApplication::processEvents();
        const QString caption = logs->tabText(i);
        const QRect tab = logs->tabRect(i);
        EXPECT_GE(tab.width(), logs->fontMetrics().horizontalAdvance(caption)) << caption.toStdString();
        EXPECT_GE(tab.left(), 0) << caption.toStdString();
        EXPECT_LE(tab.right(), logs->width()) << caption.toStdString();
        EXPECT_EQ(logs->tabToolTip(i), caption);
    }
    EXPECT_EQ(logs->tabText(0).toStdString(), "Informações Gerais");
    EXPECT_EQ(logs->tabText(5).toStdString(), "Emails de NFes Saída/Devolução");
    logs->setCurrentIndex(shown);
}

TEST_F(QtWindow, ScreenshotUnderXvfb) {
    if (!std::getenv("VREL_XVFB_CHILD")) {
        VREL_REQUIRE_PROGRAM("Xvfb");
        const auto result = RunSelfUnderXvfb("QtWindow.ScreenshotUnderXvfb");
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return;
    }
    Open();
    frm_->mEmail.Add(LogLine(true, "Nota selecionada para envio via e-mail: 1000. Número: 1"));
    frm_->mEmail.Add(TimeStamped("] Não existe NF-e para ser enviada"));
    window_->move(0, 0);
    window_->show();
    for (int i = 0; i < 50 && !window_->isVisible(); ++i) QTest::qWait(20);
    QTest::qWait(500);
    // The window at the size it opens with, then at 1280 x 800; both kept
    // beside the build for a person to look at.
    const QString base = QString::fromStdString(std::string(VREL_BINARY_DIR) + "/main_window_");
    ASSERT_TRUE(window_->grab().save(base + "default.png"));
    window_->resize(1280, 800);
    QTest::qWait(500);
    ASSERT_TRUE(window_->grab().save(base + "1280x800.png"));
    window_->PageControl1()->setCurrentIndex(4);  // the page with the most fields
    QTest::qWait(200);
    ASSERT_TRUE(window_->grab().save(base + "1280x800_email.png"));
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QImage shot = screen->grabWindow(0).toImage();
    const QImage own = window_->grab().toImage();
    ASSERT_TRUE(shot.save(base + "xvfb.png"));
    const QPoint origin = window_->mapToGlobal(QPoint(0, 0));
    const QRect area(origin, own.size());
    ASSERT_TRUE(shot.rect().contains(area)) << "window outside the screen";
    int same = 0, total = 0;
    QRgb first = shot.pixel(area.topLeft());
    bool oneColour = true;
    for (int y = 0; y < own.height(); y += 3)
        for (int x = 0; x < own.width(); x += 3) {
            const QRgb s = shot.pixel(area.x() + x, area.y() + y);
            oneColour = oneColour && s == first;
            ++total;
            if (qAbs(qRed(s) - qRed(own.pixel(x, y))) < 16 && qAbs(qGreen(s) - qGreen(own.pixel(x, y))) < 16 &&
                qAbs(qBlue(s) - qBlue(own.pixel(x, y))) < 16)
                ++same;
        }
    EXPECT_FALSE(oneColour);
    EXPECT_GT(same * 10, total * 9) << same << " of " << total << " pixels agree";
}

}  // namespace
}  // namespace vrel::test

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const vrel::test::IsolatedUserSettings settings;
    vrel::TVrelApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
