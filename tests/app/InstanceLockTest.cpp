// One running copy per settings file: the lock beside the settings file is
// refused to a second holder while the first holds it, taken again once the
// first lets go (also when its process was killed), and separate for
// another settings file. The lock file tells each start which start held
// the folder before it.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "TestSupport.h"
#include "app/InstanceLock.h"

namespace vrel {
namespace {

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

// Each start finds the start that held the folder before it (also one
// killed), and nothing where the file names none: new, written by the
// version whose claims carried the folder's name alone, or not ours.
TEST(InstanceLock, EachStartLearnsTheStartThatHeldTheFolderBefore) {
    test::TempDir dir;
    const std::string ini = (dir / "ZorvNFeEmail.ini").string();
    {
        TInstanceLock lock(ini);
        EXPECT_EQ(lock.RecordStart("00000000000000a1"), std::optional<std::string>(""));
    }
    {
        TInstanceLock lock(ini);
        EXPECT_EQ(lock.RecordStart("00000000000000b2"), std::optional<std::string>("00000000000000a1"));
        EXPECT_FALSE(TInstanceLock(ini).RecordStart("00000000000000c3")) << "no start recorded without the lock";
    }
    const std::string forms[] = {"4242\n", "4242\nXYZ\n", "4242\n00000000000000b2" + std::string(60, ' '), ""};
    for (const std::string& content : forms) {
        std::ofstream(ini + ".lock", std::ios::binary | std::ios::trunc) << content;
        TInstanceLock lock(ini);
        EXPECT_EQ(lock.RecordStart("00000000000000d4"), std::optional<std::string>("")) << content;
    }
    std::ifstream file(ini + ".lock");
    std::string pid, start;
    std::getline(file, pid);
    std::getline(file, start);
    EXPECT_EQ(pid, std::to_string(::getpid()));
    EXPECT_EQ(start, "00000000000000d4");
}

}  // namespace
}  // namespace vrel
