// Locale texts chosen from the environment, and the component factory.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "ReportTestSupport.h"
#include "platform/Component.h"
#include "report/RLConsts.h"

namespace vrel {
namespace {

// The table a process picks from its environment with only LANG set, told by
// its continuation word. (The active record of this test program was chosen
// when it first ran; the child asks the same choice again.)
std::string PageWordInChild(const char* lang) {
    // The word travels through this pipe: the child writes it to fds[1] and the parent reads it
    // from fds[0].
    int fds[2];
    if (::pipe(fds) != 0) return "<pipe>";
    // The environment is changed in a forked child, so this program's own locale variables stay as
    // they were.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", lang, 1);
        const std::string word = LocaleStringsFor(SystemLanguage()).LS_PageBreakStr;
        // _exit skips the exit handlers and the stdio buffers inherited from the parent, which
        // would otherwise be flushed a second time by the child.
        if (::write(fds[1], word.data(), word.size()) < 0) ::_exit(1);
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has just closed its own write end. While that stayed open, read would wait
    // forever and never report the end of the data.
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that fails before writing gives an empty string, which equals none of the expected
    // words.
    return out;
}

TEST(LocaleStrings, EachProcessPicksTheTableOfItsLanguage) {
    // The encoding after the dot may be absent. C and POSIX lead to the Portuguese text, while
    // Japanese, which has no text of its own here, gets the English one.
    const struct {
        const char* lang;
        const char* pageBreak;
    } cases[] = {
        {"pt_BR.UTF-8", "Continua..."}, {"es_ES.UTF-8", "Continúa..."}, {"de_DE", "Setze fort..."},
        {"sv_SE.UTF-8", "Setzt fort..."}, {"ja_JP.UTF-8", "Continues..."}, {"C", "Continua..."},
        {"POSIX", "Continua..."}, {"en_US.UTF-8", "Continues..."}, {"fr_FR", "Suite..."},
    };
    for (const auto& c : cases) EXPECT_EQ(PageWordInChild(c.lang), c.pageBreak) << c.lang;
}

TEST(LocaleStrings, TheActiveRecordIsTheChoiceOfTheEnvironmentMadeOnce) {
    const TRLLocaleStrings& active = ActiveLocaleStrings();
    // Addresses are compared, not texts, so LocaleStringsFor has to return the same record each
    // time for a language.
    EXPECT_EQ(&active, &LocaleStringsFor(SystemLanguage()));
    const char* saved = std::getenv("LC_ALL");
    // The value is copied before setenv, which may invalidate the pointer that getenv returned.
    // Afterwards saved only tells whether the variable existed.
    const std::string before = saved ? saved : "";
    ::setenv("LC_ALL", "de_DE", 1);
    EXPECT_EQ(&ActiveLocaleStrings(), &active) << "a later change of the locale is not noticed";
    // Unlike the active record, SystemLanguage reads the environment again on each call.
    EXPECT_EQ(SystemLanguage(), TRLLanguage::German) << "LC_ALL comes first";
    if (saved) ::setenv("LC_ALL", before.c_str(), 1);
    else ::unsetenv("LC_ALL");
}

TEST(LocaleStrings, TablesKeepTheirTextsAndTheRepairedOrientation) {
    const TRLLocaleStrings& pt = LocaleStringsFor(TRLLanguage::Portuguese);
    const TRLLocaleStrings& en = LocaleStringsFor(TRLLanguage::English);
    EXPECT_EQ(pt.LS_PaperOrientation, "Orientação");
    EXPECT_EQ(pt.LS_PageMarginsPaper, "Margsss");  // kept as it stands
    EXPECT_EQ(pt.LS_NotFoundStr, "Não encontrado");
    EXPECT_EQ(en.LS_FileCorruptedHeader, "Corrupted file header \"%s\"!");
    EXPECT_EQ(pt.LS_ZoomHint,
              "Você também pode aumentar ou reduzir o zoom do relatório\r\npressionando \"Ctrl\" e usando a rolagem do mouse.");
    EXPECT_EQ(en.LS_LastFooMsg, "");
    EXPECT_EQ(LocaleStringsFor(TRLLanguage::Italian).LS_OfStr, "di");
    EXPECT_EQ(LanguageOfLocale("cs_CZ"), TRLLanguage::Czech);
    // The language is found with or without an encoding suffix, and one without a table, such as
    // nl_NL, falls back to English.
    EXPECT_EQ(LanguageOfLocale("ru_RU.KOI8-R"), TRLLanguage::Russian);
    EXPECT_EQ(LanguageOfLocale("nl_NL"), TRLLanguage::English);
}

// HostWindow derives from Window, so a cast to Window succeeds for both and only a cast to
// HostWindow shows that the hook made the object.
struct Window : TComponent {
    using TComponent::TComponent;
};
struct HostWindow : Window {
    using Window::Window;
};

TEST(ComponentFactory, CreatesTheClassOrWhatTheHookSupplies) {
    TComponent owner;
    const TComponentClass preview{"TRLPreviewForm", [](TComponent* o) -> TComponent* { return new Window(o); }};
    TComponent* made = nullptr;
    TRLComponentFactory::CreateComponent(preview, &owner, made);
    ASSERT_NE(dynamic_cast<Window*>(made), nullptr);
    EXPECT_EQ(made->Owner(), &owner);
    EXPECT_EQ(dynamic_cast<HostWindow*>(made), nullptr);

    std::string seen;
    // The hook is shared by the whole program and this one refers to the local variable seen, so
    // it must not outlive the test.
    TRLComponentFactory::SetCreateComponentHook([&](const TComponentClass& c, TComponent* o, TComponent*& out) {
        seen = c.Name;
        out = new HostWindow(o);
    });
    TRLComponentFactory::CreateComponent(preview, &owner, made);
    EXPECT_EQ(seen, "TRLPreviewForm");
    EXPECT_NE(dynamic_cast<HostWindow*>(made), nullptr);
    // A hook that supplies nothing leaves the creation to the class.
    TRLComponentFactory::SetCreateComponentHook([](const TComponentClass&, TComponent*, TComponent*&) {});
    // The variable still points to the hook's HostWindow, so the next check also shows that it was
    // given a new object.
    TRLComponentFactory::CreateComponent(preview, &owner, made);
    EXPECT_EQ(dynamic_cast<HostWindow*>(made), nullptr);
    // Removes the hook, so that tests run later in the same process create their components from
    // the class again.
    TRLComponentFactory::SetCreateComponentHook(nullptr);
}

}  // namespace
}  // namespace vrel
