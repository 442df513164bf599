// The start of the tests' peers: a peer that ends before it is ready (its
// port taken between the choice and its bind) is started again on another
// port, and a wait for its ready text ends with the peer.
#include "ChildProcess.h"
#include "TempFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vrel::test {
namespace {

TEST(PeerStart, APeerThatEndsBeforeItIsReadyIsStartedAgainOnAnotherPort) {
    TempDir dir;
    std::vector<int> ports;
    bool ready = false;
    int port = 0;
    // the first two starts fail as a peer whose port was taken does
    const auto argvFor = [&](int p) {
        ports.push_back(p);
        const std::string script = ports.size() < 3 ? "echo 'address in use' >&2; exit 1" : "echo READY; exec sleep 30";
        return std::vector<std::string>{"/bin/sh", "-c", script};
    };
    const auto peer = StartOnFreePort(port, argvFor, dir / "out", dir / "err", "READY", 60000, ready);
    EXPECT_TRUE(ready);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(port, ports.back());
    EXPECT_TRUE(peer->Running());
    for (const int p : ports) {
        EXPECT_GE(p, 1024);
        EXPECT_LE(p, 65535);
    }
}

// A peer started with StartOnFreePort from a shell script given its port.
struct ScriptPeer {
    TempDir dir;
    int starts = 0;
    int port = 0;
    bool ready = true;
    std::unique_ptr<ChildProcess> child;

    ScriptPeer(const std::string& script, int timeoutMs) {
        const auto argvFor = [&](int p) {
            ++starts;
            return std::vector<std::string>{"/bin/sh", "-c", script, "peer", std::to_string(p)};
        };
        child = StartOnFreePort(port, argvFor, dir / "out", dir / "err", "READY", timeoutMs, ready);
    }
};

TEST(PeerStart, APeerThatNeverStartsIsGivenUpAfterThreeTriesWithItsOutputKept) {
    const ScriptPeer peer("echo cannot bind $1 >&2; exit 1", 60000);
    EXPECT_FALSE(peer.ready);
    EXPECT_EQ(peer.starts, 3);
    EXPECT_FALSE(peer.child->Running());
    EXPECT_EQ(ReadFile(peer.dir / "err"), "cannot bind " + std::to_string(peer.port) + "\n");
}

TEST(PeerStart, APeerAliveButSilentIsNotStartedAgain) {
    const ScriptPeer peer("exec sleep 30", 300);
    EXPECT_FALSE(peer.ready);
    EXPECT_EQ(peer.starts, 1);
    EXPECT_TRUE(peer.child->Running());
}

TEST(PeerStart, FreePortsAreFreeAndSpread) {
    std::set<int> seen;
    for (int i = 0; i < 20; ++i) {
        const int port = FreeLoopbackPort();
        EXPECT_TRUE(LoopbackPortBindable(port)) << port;
        seen.insert(port);
    }
    // drawn at random, twenty draws do not keep landing on a few ports
    EXPECT_GT(seen.size(), 10u);
}

}  // namespace
}  // namespace vrel::test
