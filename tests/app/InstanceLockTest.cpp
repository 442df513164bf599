// One running copy per settings file: the lock beside the settings file is
// refused to a second holder while the first holds it, taken again once the
// first lets go (also when its process was killed), and separate for
// another settings file. The lock file tells each start which earlier
// starts of the folder are proven ended, keeps out a start beside one it
// names that still runs, and is locked again when removed or replaced.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "app/InstanceLock.h"

namespace vrel {
namespace {

// The pid of a child of this process that has ended and been reaped: a
// record naming it names a process that no longer runs.
pid_t EndedProcess() {
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    return gone;
}

TEST(InstanceLock, SecondHolderRefusedUntilTheFirstLetsGo) {
    test::TempDir dir;
    const std::string ini = (dir / "ZorvNFeEmail.ini").string();
    auto first = std::make_unique<TInstanceLock>(ini);
    ASSERT_TRUE(first->Acquired()) << first->Refusal();
    EXPECT_EQ(first->LockFile(), ini + ".lock");
    {
        const TInstanceLock second(ini);
        EXPECT_FALSE(second.Acquired());
        EXPECT_EQ(second.Refusal(),
                  "outra cópia do programa já está em execução com o arquivo de configurações " + ini);
        const TInstanceLock other((dir / "Outro.ini").string());
        EXPECT_TRUE(other.Acquired()) << "another settings file has its own lock";
    }
    first.reset();
    const TInstanceLock third(ini);
    EXPECT_TRUE(third.Acquired()) << third.Refusal();
}

TEST(InstanceLock, ReleasedWhenTheHolderIsKilled) {
    test::TempDir dir;
    const std::string ini = (dir / "ZorvNFeEmail.ini").string();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const TInstanceLock lock(ini);
        const char byte = lock.Acquired() ? 1 : 0;
        [[maybe_unused]] const auto w = ::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 1);
    EXPECT_FALSE(TInstanceLock(ini).Acquired());
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_TRUE(TInstanceLock(ini).Acquired());
}

TEST(InstanceLock, UnwritableFolderIsRefusedWithTheReason) {
    const TInstanceLock lock("/proc/vrel-nao-existe/ZorvNFeEmail.ini");
    EXPECT_FALSE(lock.Acquired());
    EXPECT_EQ(lock.Refusal().rfind("não foi possível abrir o arquivo de trava /proc/vrel-nao-existe/ZorvNFeEmail.ini.lock: ",
                                   0),
              0u)
        << lock.Refusal();
}

// A start of the program in a child process: it takes the lock, records
// its start and ends (or, with `stay`, waits until it is killed). Returns
// the child's pid once it recorded its start, and what RecordStart gave it.
struct TChildStart {
    pid_t pid = -1;
    std::string ended;  // the ended starts it was given, separated by ","
};
TChildStart StartInChild(const std::string& ini, const std::string& start, bool stay = false) {
    int ready[2];
    if (::pipe(ready) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        TInstanceLock lock(ini);
        std::string said = lock.Acquired() ? "+" : "-";
        for (const std::string& ended : lock.RecordStart(start)) said += ended + ",";
        [[maybe_unused]] const auto w = ::write(ready[1], said.data(), said.size());
        ::close(ready[1]);
        if (stay) ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = ::read(ready[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(ready[0]);
    if (!stay) ::waitpid(child, nullptr, 0);
    return {child, said.empty() || said[0] != '+' ? "refused" : said.substr(1)};
}

// Each start learns every earlier start of its folder proven ended (on
// this boot, in this pid namespace, no process with that pid and start
// time), two or more starts back too, and records itself for the next.
TEST(InstanceLock, EveryEarlierStartProvenEndedIsHandedOn) {
    test::TempDir dir;
    const std::string ini = (dir / "ZorvNFeEmail.ini").string();
    EXPECT_EQ(StartInChild(ini, "00000000000000a1").ended, "");
    EXPECT_EQ(StartInChild(ini, "00000000000000b2").ended, "00000000000000a1,");
    EXPECT_EQ(StartInChild(ini, "00000000000000c3").ended, "00000000000000b2,00000000000000a1,");
    TInstanceLock lock(ini);
    ASSERT_TRUE(lock.Acquired());
    EXPECT_EQ(lock.RecordStart("00000000000000d4"),
              (std::vector<std::string>{"00000000000000c3", "00000000000000b2", "00000000000000a1"}));
    std::ifstream file(ini + ".lock");
    std::string pid, start;
    std::getline(file, pid);
    std::getline(file, start);
    EXPECT_EQ(pid, std::to_string(::getpid()));
    EXPECT_EQ(start, "00000000000000d4");
    // Those whose claims are all gone leave the file.
    lock.ForgetStarts({"00000000000000b2"});
    const std::string text = test::ReadFile(ini + ".lock");
    EXPECT_EQ(text.find("00000000000000b2"), std::string::npos) << text;
    EXPECT_NE(text.find("anterior 00000000000000a1 "), std::string::npos) << text;
    EXPECT_NE(text.find("anterior 00000000000000c3 "), std::string::npos) << text;
}

// What tells whether a start's process still runs: only a record of this
// machine's boot and pid namespace can be proven ended; a pid reused by
// another process, or a zombie, is ended; another boot or pid namespace (a
// cloned machine, a copied image, a container) is never proven anything.
TEST(InstanceLock, AStartIsProvenEndedOnlyOnThisBootAndPidNamespace) {
    const TStartRecord self = CurrentStartRecord("00000000000000a1");
    ASSERT_FALSE(self.boot.empty()) << "this machine's boot id cannot be read";
    ASSERT_FALSE(self.pidNamespace.empty());
    // A child that says its start time and ends, left unreaped: a zombie.
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    const pid_t zombie = ::fork();
    if (zombie == 0) {
        const unsigned long long ticks = CurrentStartRecord("").startTicks;
        [[maybe_unused]] const auto w = ::write(said[1], &ticks, sizeof ticks);
        ::_exit(0);
    }
    TStartRecord zombieRecord = self;
    zombieRecord.pid = zombie;
    ASSERT_EQ(::read(said[0], &zombieRecord.startTicks, sizeof zombieRecord.startTicks),
              static_cast<ssize_t>(sizeof zombieRecord.startTicks));
    ::close(said[0]);
    ::close(said[1]);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
    const pid_t reaped = ::fork();
    if (reaped == 0) ::_exit(0);
    ::waitpid(reaped, nullptr, 0);
    const struct {
        const char* name;
        TStartRecord record;
        TStartFate fate;
    } cases[] = {
        {"this process", self, TStartFate::Running},
        {"this pid, another process", {self.start, self.pid, self.boot, self.pidNamespace, self.startTicks + 1},
         TStartFate::Ended},
        {"a process that ended", {self.start, reaped, self.boot, self.pidNamespace, self.startTicks},
         TStartFate::Ended},
        {"a zombie", zombieRecord, TStartFate::Ended},
        {"another boot", {self.start, self.pid, "00000000-0000-4000-8000-000000000000", self.pidNamespace,
                          self.startTicks},
         TStartFate::Unknown},
        {"another boot, no such process", {self.start, reaped, "00000000-0000-4000-8000-000000000000",
                                           self.pidNamespace, self.startTicks},
         TStartFate::Unknown},
        {"another pid namespace", {self.start, reaped, self.boot, "pid:[1]", self.startTicks}, TStartFate::Unknown},
        {"no process named", {self.start, 0, "", "", 0}, TStartFate::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(FateOfStart(c.record), c.fate) << c.name;
    ::waitpid(zombie, nullptr, 0);
}

// A lock file a running start wrote, saved again by an editor (a new file
// renamed over it): the lock on the new file is no lock, and the new start
// does not run beside the one the file names; it is not handed that
// start's claims either.
TEST(InstanceLock, AStartTheReplacedFileNamesStillRunningKeepsTheNextOut) {
    test::TempDir dir;
    const std::string ini = (dir / "ZorvNFeEmail.ini").string();
    const TChildStart running = StartInChild(ini, "00000000000000a1", true);
    ASSERT_GT(running.pid, 0);
    EXPECT_FALSE(TInstanceLock(ini).Acquired());
    test::WriteFile(ini + ".lock.novo", test::ReadFile(ini + ".lock"));
    std::filesystem::rename(ini + ".lock.novo", ini + ".lock");
    {
        TInstanceLock second(ini);
        ASSERT_TRUE(second.Acquired()) << "a file replaced is a file not locked";
        EXPECT_TRUE(second.RecordStart("00000000000000b2").empty());
        EXPECT_FALSE(second.Acquired());
        EXPECT_EQ(second.Refusal().rfind("outra cópia do programa já está em execução com o arquivo de "
                                         "configurações " + ini + " (processo " + std::to_string(running.pid),
                                         0),
                  0u)
            << second.Refusal();
    }
    EXPECT_NE(test::ReadFile(ini + ".lock").find("00000000000000a1"), std::string::npos) << "left as it was";
    ::kill(running.pid, SIGKILL);
    ::waitpid(running.pid, nullptr, 0);
    TInstanceLock third(ini);
    EXPECT_EQ(third.RecordStart("00000000000000c3"), std::vector<std::string>{"00000000000000a1"});
}

// What the file may hold besides this code's own records: nothing is proven
// ended from a record of another boot or pid namespace, from the earlier
// version's two lines, or from a line that is not a record; such records
// leave the file. A record of this boot whose process is gone is ended.
TEST(InstanceLock, OnlyWhatTheFileProvesIsHandedOn) {
    test::TempDir dir;
    const std::string ini = (dir / "ZorvNFeEmail.ini").string();
    const TStartRecord self = CurrentStartRecord("");
    const pid_t gone = EndedProcess();
    const std::string here = self.boot + " " + self.pidNamespace + " 12345";
    const std::string pid = std::to_string(gone);
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> ended;
    } cases[] = {
        {"new", "", {}},
        {"ended", pid + "\n00000000000000a1\n" + here + "\n", {"00000000000000a1"}},
        {"ended, and one before", pid + "\n00000000000000a1\n" + here + "\nanterior 00000000000000b2 " + pid + " " +
                                      here + "\n",
         {"00000000000000a1", "00000000000000b2"}},
        {"the earlier version's", pid + "\n00000000000000a1\n", {}},
        {"the version before it", pid + "\n", {}},
        {"another boot", pid + "\n00000000000000a1\n00000000-0000-4000-8000-000000000000 " + self.pidNamespace +
                             " 12345\n",
         {}},
        {"another pid namespace", pid + "\n00000000000000a1\n" + self.boot + " pid:[1] 12345\n", {}},
        {"a field too many", pid + "\n00000000000000a1\n" + here + " 7\n", {}},
        {"not a start's value", pid + "\n00000000000000A1\n" + here + "\n", {}},
        {"a garbled earlier line", pid + "\n00000000000000a1\n" + here + "\nanterior 00000000000000b2 x " + here +
                                       "\n",
         {"00000000000000a1"}},
    };
    for (const auto& c : cases) {
        test::WriteFile(ini + ".lock", c.content);
        TInstanceLock lock(ini);
        EXPECT_EQ(lock.RecordStart("00000000000000d4"), c.ended) << c.name;
        const std::string written = test::ReadFile(ini + ".lock");
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), static_cast<long>(3 + c.ended.size()))
            << c.name << ": only what can be proven later is kept\n" << written;
    }
}

// A file that names one start twice (edited, or spliced from two files):
// once with a process that ended and once with one that runs at its
// recorded start time. That start is not ended, whichever record comes
// first, and the record of the running process stays in the file.
TEST(InstanceLock, AStartNamedTwiceIsEndedOnlyWhenNoRecordOfItRuns) {
    test::TempDir dir;
    const std::string ini = (dir / "ZorvNFeEmail.ini").string();
    const TStartRecord self = CurrentStartRecord("");
    ASSERT_FALSE(self.boot.empty()) << "this machine's boot id cannot be read";
    const pid_t gone = EndedProcess();
    const std::string fields = self.boot + " " + self.pidNamespace + " ";
    const std::string endedLine = std::to_string(gone) + " " + fields + "12345";
    const std::string runningLine =
        std::to_string(::getpid()) + " " + fields + std::to_string(self.startTicks);
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"ended as the last start, running on an earlier line",
         std::to_string(gone) + "\n00000000000000a1\n" + fields + "12345\nanterior 00000000000000a1 " + runningLine +
             "\n"},
        {"ended, then running, both on earlier lines",
         std::to_string(gone) + "\n00000000000000c3\n" + fields + "12345\nanterior 00000000000000a1 " + endedLine +
             "\nanterior 00000000000000a1 " + runningLine + "\n"},
    };
    for (const auto& c : cases) {
        test::WriteFile(ini + ".lock", c.content);
        TInstanceLock lock(ini);
        ASSERT_TRUE(lock.Acquired()) << c.name;
        const std::vector<std::string> ended = lock.RecordStart("00000000000000d4");
        EXPECT_EQ(std::count(ended.begin(), ended.end(), "00000000000000a1"), 0) << c.name;
        EXPECT_NE(test::ReadFile(ini + ".lock").find("anterior 00000000000000a1 " + runningLine), std::string::npos)
            << c.name << "\n" << test::ReadFile(ini + ".lock");
    }
}

// The lock file removed or replaced under the running program: a tick
// finds the name standing for another file and locks it again, so that a
// copy started later is refused; when another copy locked it first, this
// one must end.
TEST(InstanceLock, AFileRemovedOrReplacedIsLockedAgainUnlessAnotherCopyHoldsIt) {
    test::TempDir dir;
    const std::string ini = (dir / "ZorvNFeEmail.ini").string();
    TInstanceLock lock(ini);
    ASSERT_TRUE(lock.Acquired());
    lock.RecordStart("00000000000000a1");
    EXPECT_EQ(lock.Check(), TLockCheck::Kept);
    for (const bool removed : {true, false}) {
        if (removed) {
            std::filesystem::remove(ini + ".lock");
        } else {
            test::WriteFile(ini + ".lock.novo", "");
            std::filesystem::rename(ini + ".lock.novo", ini + ".lock");
        }
        EXPECT_EQ(lock.Check(), TLockCheck::Retaken) << removed;
        EXPECT_EQ(lock.Note(), "O arquivo de trava " + ini + ".lock foi removido ou substituído enquanto o programa "
                               "rodava; esta cópia o travou de novo.");
        EXPECT_FALSE(TInstanceLock(ini).Acquired()) << removed;
        EXPECT_EQ(lock.Check(), TLockCheck::Kept);
        std::ifstream file(ini + ".lock");
        std::string pid, start;
        std::getline(file, pid);
        std::getline(file, start);
        EXPECT_EQ(start, "00000000000000a1") << "the record written again";
    }
    std::filesystem::remove(ini + ".lock");
    const TInstanceLock other(ini);
    ASSERT_TRUE(other.Acquired());
    EXPECT_EQ(lock.Check(), TLockCheck::TakenByOther);
    EXPECT_EQ(lock.Refusal(), "outra cópia do programa passou a rodar com o arquivo de configurações " + ini +
                                  ": o arquivo de trava " + ini +
                                  ".lock foi removido ou substituído enquanto esta cópia rodava; esta cópia termina.");
}

// A file larger than this code ever writes is not read at all: a record
// past any cut could name the start of an earlier line running. No start
// of it is handed on, the file is written anew, and the note says why; a
// file just under the bound is read whole, its last record included.
TEST(InstanceLock, AFileLargerThanTheProgramWritesIsNotReadAndOneUnderItIsReadWhole) {
    test::TempDir dir;
    const std::string ini = (dir / "ZorvNFeEmail.ini").string();
    const TStartRecord self = CurrentStartRecord("");
    ASSERT_FALSE(self.boot.empty()) << "this machine's boot id cannot be read";
    const pid_t gone = EndedProcess();
    const std::string fields = self.boot + " " + self.pidNamespace + " ";
    const std::string endedHead = std::to_string(gone) + "\n00000000000000a1\n" + fields + "12345\n";
    const std::string runningLine = "anterior 00000000000000a1 " + std::to_string(::getpid()) + " " + fields +
                                    std::to_string(self.startTicks) + "\n";
    // The ended record first, then lines this code does not write, then the
    // running record, `size` bytes in all.
    const auto padded = [&](std::size_t size) {
        std::string text = endedHead;
        const std::string filler = "# linha que o programa não escreve\n";
        while (text.size() + filler.size() + runningLine.size() <= size) text += filler;
        if (const std::size_t rest = size - text.size() - runningLine.size(); rest > 0)
            text += std::string(rest - 1, '#') + "\n";
        return text + runningLine;
    };
    for (const std::size_t size : {std::size_t{64 * 1024}, std::size_t{64 * 1024 + 100}, std::size_t{1 << 20}}) {
        test::WriteFile(ini + ".lock", padded(size));
        TInstanceLock lock(ini);
        ASSERT_TRUE(lock.Acquired());
        EXPECT_TRUE(lock.RecordStart("00000000000000d4").empty()) << size << ": the start still runs";
        const bool read = size <= 64 * 1024;
        EXPECT_EQ(lock.Note().empty(), read) << size << ": " << lock.Note();
        if (!read) {
            EXPECT_NE(lock.Note().find("O arquivo de trava " + ini + ".lock tem mais de 64 KiB"), std::string::npos)
                << lock.Note();
        }
        const std::string written = test::ReadFile(ini + ".lock");
        EXPECT_LT(written.size(), 1024u) << size << ": written anew with what it proves";
        EXPECT_EQ(written.find(runningLine) != std::string::npos, read) << size << "\n" << written;
    }
}

// Each record is judged once, whatever the file holds: a file of many
// records of one start, and of many starts, costs a look at each process
// once (judging every start again against every record read /proc a
// square of times).
TEST(InstanceLock, EachRecordIsJudgedOnce) {
    std::vector<TStartRecord> records;
    const std::string fields = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    for (int i = 0; i < 400; ++i) {
        char start[17];
        std::snprintf(start, sizeof start, "%016x", 0x1000 + i % 200);
        records.push_back({start, 1000 + i, fields, "pid:[4026531836]", static_cast<unsigned long long>(i)});
    }
    records.push_back(records.front());  // the same record again
    records.push_back({"00000000000000d4", 7, fields, "pid:[4026531836]", 1});  // this start
    int looks = 0;
    const std::vector<TJudgedStart> judged = JudgeStarts(records, "00000000000000d4", [&](const TStartRecord& r) {
        ++looks;
        return r.pid == 1250 ? TStartFate::Running : r.pid == 1300 ? TStartFate::Unknown : TStartFate::Ended;
    });
    EXPECT_EQ(looks, 400);
    ASSERT_EQ(judged.size(), 200u);
    EXPECT_EQ(judged.front().record.start, "0000000000001000");
    // pid 1250 and 1050 name start 0x1000 + 50: it runs, and its running record is kept.
    EXPECT_EQ(judged[50].fate, TStartFate::Running);
    EXPECT_EQ(judged[50].record.pid, 1250);
    // pid 1300 and 1100 name start 0x1000 + 100: it cannot be told.
    EXPECT_EQ(judged[100].fate, TStartFate::Unknown);
    EXPECT_EQ(judged[7].fate, TStartFate::Ended);
}

}  // namespace
}  // namespace vrel
