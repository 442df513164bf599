// The blocking socket against real loop-back peers: lines and records,
// exact and length-prefixed reads, time-outs, closed and reset peers, refused
// connections, options, waits, hooks and bandwidth limits.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include <atomic>
#include <csignal>
#include <future>
#include <thread>

#include "SocketTestSupport.h"
#include "TestSupport.h"
#include "foundation/Quibblock.h"
#include "platform/Streams.h"

namespace vrel {
namespace {

using test::ElapsedMs;
using test::LoopbackServer;
using test::RecvUntilClosedFd;
using test::SendAllFd;
using test::SleepMs;
using Clock = std::chrono::steady_clock;

// A peer that sends the given pieces (pausing between them), then waits for
// the client to close.
LoopbackServer::Handler Script(std::vector<std::string> pieces, int pauseMs = 0) {
    // The handler owns its pieces, since it runs after Script has returned. Staying connected
    // after the last piece matters: a client that waits for more gets a time-out (10060) and not
    // the closed-peer error (10054).
    return [pieces = std::move(pieces), pauseMs](int fd) {
        for (const std::string& p : pieces) {
            SendAllFd(fd, p);
            if (pauseMs > 0) SleepMs(pauseMs);
        }
        RecvUntilClosedFd(fd, 5000);
    };
}

// A peer that records everything the client sends until it closes.
struct CapturePeer {
    // Member order matters. The future is taken from the promise, and the server's handler uses
    // the promise through this, so the server is built last and destroyed first. The promise can
    // be set once, which limits the peer to one connection.
    std::promise<std::string> promise;
    std::future<std::string> future = promise.get_future();
    LoopbackServer server{[this](int fd) { promise.set_value(RecvUntilClosedFd(fd, 5000)); }};

    std::string Captured() {
        // Waits a little longer than the handler's own 5 seconds. The client must have closed
        // before this call, or the handler is still collecting. The future can be read only once,
        // so a test calls Captured a single time.
        if (future.wait_for(std::chrono::seconds(6)) != std::future_status::ready) return "<no capture>";
        return future.get();
    }
};

void ConnectTo(TBlockSocket& s, const LoopbackServer& server) {
    // The assertion needs a void function and leaves only this helper when it fails; the calling
    // test goes on.
    s.Connect("127.0.0.1", server.PortText());
    ASSERT_EQ(s.LastError(), 0) << s.LastErrorDesc();
}

// ---- Lines and terminated records ----------------------------------------------

TEST(BlockSocket, LinesAreCutFromPacketsAndTheRestStaysBuffered) {
    LoopbackServer server(Script({"A\r\nB", "C\r\n"}, 100));
    TTCPBlockSocket s;
    ConnectTo(s, server);
    // The first packet holds a full line and the start of the next. Only "A" is handed out, and
    // "B" waits in the line buffer until "C" and the line end arrive 100 ms later.
    EXPECT_EQ(s.RecvString(2000), "A");
    EXPECT_EQ(s.LineBuffer(), "B");
    // The buffered "B" is counted even though the system's own receive queue is empty at this
    // point.
    EXPECT_EQ(s.WaitingDataEx(), 1);
    EXPECT_EQ(s.RecvString(2000), "BC");
    EXPECT_EQ(s.LastError(), 0);
    EXPECT_EQ(s.LineBuffer(), "");
}

TEST(BlockSocket, ConvertLineEndAcceptsMixedLineEnds) {
    // The lone CR ends one packet and its LF opens the next.
    LoopbackServer server(Script({"A\r", "\nB\r\n", "C\n", "D\n\rE\r\n"}, 80));
    TTCPBlockSocket s;
    s.ConvertLineEnd = true;
    ConnectTo(s, server);
    for (const char* expected : {"A", "B", "C", "D", "E"}) {
        // Each of CR, LF, CR LF and LF CR must end exactly one line. If the LF opening the second
        // packet were not paired with the earlier CR, an empty line would appear between "A" and
        // "B".
        EXPECT_EQ(s.RecvString(2000), expected);
        EXPECT_EQ(s.LastError(), 0) << expected;
    }
}

TEST(BlockSocket, ConvertLineEndSwallowsThePartnerBeforeExactReads) {
    LoopbackServer server(Script({"A\r", "\nxyz", "1234"}, 150));
    TTCPBlockSocket s;
    s.ConvertLineEnd = true;
    ConnectTo(s, server);
    EXPECT_EQ(s.RecvString(2000), "A");
    char buf[7] = {};
    // The LF that belongs to the CR already consumed is dropped and not counted: 3 bytes of "xyz"
    // and 4 of "1234" make the 7. Counting it would give "\nxyz123" instead.
    EXPECT_EQ(s.RecvBufferEx(buf, 7, 2000), 7);
    EXPECT_EQ(std::string(buf, 7), "xyz1234");
}

TEST(BlockSocket, LineFeedAloneIsNoLineWithoutConversion) {
    LoopbackServer server(Script({"abc\n"}));
    TTCPBlockSocket s;
    ConnectTo(s, server);
    const auto start = Clock::now();
    EXPECT_EQ(s.RecvString(300), "");
    // The lower bound sits under the 300 ms asked for, leaving room for timer rounding.
    EXPECT_GE(ElapsedMs(start), 250);
    EXPECT_EQ(s.LastError(), 10060);
    EXPECT_EQ(s.LastErrorDesc(), "Connection timed out");
    EXPECT_EQ(s.LineBuffer(), "abc\n");  // nothing received is lost
}

TEST(BlockSocket, RecvTerminatedWithBufferedData) {
    TTCPBlockSocket s;  // no connection: everything comes from the line buffer
    s.SetLineBuffer("xyz");
    // An empty terminator matches nothing: the call returns an empty string and leaves the buffer
    // as it was.
    EXPECT_EQ(s.RecvTerminated(1000, ""), "");
    EXPECT_EQ(s.LineBuffer(), "xyz");

    s.SetLineBuffer("one;two;three");
    EXPECT_EQ(s.RecvTerminated(1000, ";"), "one");
    EXPECT_EQ(s.RecvTerminated(1000, ";"), "two");
    // With no terminator after it, the last record stays buffered.
    EXPECT_EQ(s.LineBuffer(), "three");

    // A buffer longer than MaxLineLength fails with 10055, yet the record
    // before the terminator is returned (RecvString drops it).
    s.MaxLineLength = 10;
    // The buffer holds 6 + 14 = 20 bytes against a limit of 10, although the record itself has
    // only 4.
    s.SetLineBuffer("abcd\r\n" + std::string(14, 'x'));
    EXPECT_EQ(s.RecvTerminated(1000, "\r\n"), "abcd");
    EXPECT_EQ(s.LastError(), 10055);
    s.SetLineBuffer("abcd\r\n" + std::string(14, 'x'));
    EXPECT_EQ(s.RecvString(1000), "");
    EXPECT_EQ(s.LastError(), 10055);
}

TEST(BlockSocket, InterPacketTimeoutCountsPerWaitOrPerCall) {
    // One byte every 120 ms: each wait is short, the whole line is not.
    auto slow = [](int fd) {
        // Ten characters at 120 ms each take about 1.2 seconds in all, three times the 400 ms
        // given to the reads below, while a single gap stays well within it.
        for (char c : std::string("abcdefgh\r\n")) {
            if (!SendAllFd(fd, std::string(1, c))) return;
            SleepMs(120);
        }
        RecvUntilClosedFd(fd, 3000);
    };
    {
        LoopbackServer server(slow);
        TTCPBlockSocket s;
        ConnectTo(s, server);
        EXPECT_EQ(s.RecvString(400), "abcdefgh");
        EXPECT_EQ(s.LastError(), 0);
    }
    {
        LoopbackServer server(slow);
        TTCPBlockSocket s;
        // The 400 ms now cover the whole call, so the read ends after the first few characters.
        s.InterPacketTimeout = false;
        ConnectTo(s, server);
        const auto start = Clock::now();
        EXPECT_EQ(s.RecvString(400), "");
        EXPECT_EQ(s.LastError(), 10060);
        EXPECT_GE(ElapsedMs(start), 350);
        // Stays below the 1.2 seconds the full line needs, which proves the call did not wait for
        // the end of the line.
        EXPECT_LT(ElapsedMs(start), 1100);
        // The characters that came before the time-out stay available to a later read.
        EXPECT_FALSE(s.LineBuffer().empty());
    }
}

TEST(BlockSocket, LimitedLinesJudgeTheLineNotTheBuffer) {
    // A short line arrives with a long one in the same packet: the short one
    // passes, the long one fails with 10055; a line dripped byte by byte
    // fails with 10060 once the whole time is spent, whatever
    // InterPacketTimeout says.
    {
        LoopbackServer server(Script({"short\r\n" + std::string(100000, 'y') + "\r\nnext\r\n"}));
        TTCPBlockSocket s;
        ConnectTo(s, server);
        // The limit of 64 applies to the line returned. Judging the buffer, which may already hold
        // part of the 100,000 characters behind it, would wrongly refuse "short".
        EXPECT_EQ(s.RecvStringLimited(2000, 64), "short");
        EXPECT_EQ(s.LastError(), 0);
        EXPECT_EQ(s.RecvStringLimited(2000, 64), "");
        EXPECT_EQ(s.LastError(), 10055);
        // The limited read has its own length and time rules, so a caller must find the public
        // settings unchanged even after a failure.
        EXPECT_EQ(s.MaxLineLength, 0);  // the caller's settings are back
        EXPECT_TRUE(s.InterPacketTimeout);
    }
    {
        LoopbackServer server([](int fd) {
            for (char c : std::string("abcdefgh\r\n")) {
                if (!SendAllFd(fd, std::string(1, c))) return;
                SleepMs(120);
            }
            RecvUntilClosedFd(fd, 3000);
        });
        TTCPBlockSocket s;
        ConnectTo(s, server);
        const auto start = Clock::now();
        EXPECT_EQ(s.RecvStringLimited(400, 64), "");
        EXPECT_EQ(s.LastError(), 10060);
        EXPECT_LT(ElapsedMs(start), 1100);
    }
}

TEST(BlockSocket, BlockingSendEndsAtItsSendTimeout) {
    // The peer reads nothing: once the buffers are full the send gives up
    // after its time-out instead of blocking until the peer goes away.
    test::HoldingPeer peer;
    TTCPBlockSocket s;
    // Set before Connect, so the value has to be kept and applied once the socket exists.
    s.SetSendTimeout(500);
    s.Connect("127.0.0.1", peer.PortText());
    ASSERT_EQ(s.LastError(), 0) << s.LastErrorDesc();
    const auto start = Clock::now();
    // 64 MiB is far more than the socket buffers are expected to take, so the send has to block on
    // a peer that does not read.
    s.SendString(std::string(64 * 1024 * 1024, 'z'));
    EXPECT_EQ(s.LastError(), 10060);
    EXPECT_LT(ElapsedMs(start), test::HoldingPeer::kGiveUpBoundMs);
    s.CloseSocket();
}

// ---- Closed, reset and refused peers ---------------------------------------------

TEST(BlockSocket, PeerThatClosesGivesConnectionReset) {
    // The handler sends and returns at once, which ends the connection in an orderly way.
    LoopbackServer server([](int fd) { SendAllFd(fd, "last\r\n"); });
    TTCPBlockSocket s;
    ConnectTo(s, server);
    // Data received ahead of the close is still delivered; only the next read reports the end,
    // with the same code as a real reset.
    EXPECT_EQ(s.RecvString(2000), "last");
    EXPECT_EQ(s.RecvString(2000), "");
    EXPECT_EQ(s.LastError(), 10054);
    EXPECT_EQ(s.LastErrorDesc(), "Connection reset by peer");
}

// Restores the default SIGPIPE action for the test's duration, so that a
// send that raised the signal would end the test program.
struct DefaultSigpipe {
    struct sigaction saved {};
    DefaultSigpipe() {
        // The struct keyword is required because a function of the same name hides the type. The
        // braces clear the mask and flags.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, &saved);
    }
    // Puts back whatever action was in force before, so later tests run under the program's own
    // setting.
    ~DefaultSigpipe() { ::sigaction(SIGPIPE, &saved, nullptr); }
};

TEST(BlockSocket, PeerResetMidTransferIsAnErrorNotASignal) {
    InitSocketLayer();  // before the guard: start-up would ignore the signal
    DefaultSigpipe guard;
    // Takes in some data first, so that the reset falls in the middle of the client's transfer.
    LoopbackServer server([](int fd) {
        test::RecvFd(fd, 1000, 3000);
        test::ResetFd(fd);
    });
    TTCPBlockSocket s;
    ConnectTo(s, server);
    const std::string chunk(256 * 1024, 'z');
    // The first sends may still succeed, since they only fill buffers. The loop runs until the
    // reset shows, with 200 chunks of 256 KiB (50 MiB) as its upper bound.
    for (int i = 0; i < 200 && s.LastError() == 0; ++i) s.SendString(chunk);
    EXPECT_EQ(s.LastError(), 10054) << s.LastErrorDesc();
    // Writing on after the reset is where the platform would raise SIGPIPE.
    for (int i = 0; i < 3; ++i) {
        s.SendString("more");
        EXPECT_EQ(s.LastError(), 10054) << s.LastErrorDesc();
    }
    // Only the presence of an error is checked here, not which code the read reports.
    EXPECT_EQ(s.RecvString(1000), "");
    EXPECT_NE(s.LastError(), 0);
}

TEST(BlockSocket, RefusedConnectionIsAFailureBlockingOrTimed) {
    const std::string port = std::to_string(test::FreeLoopbackPort());
    // Zero takes the plain blocking connect and 2000 the timed one. Both have to report a refusal
    // with the same code and text.
    for (int timeout : {0, 2000}) {
        TTCPBlockSocket s;
        s.ConnectionTimeout = timeout;
        s.Connect("127.0.0.1", port);
        EXPECT_EQ(s.LastError(), 10061) << "timeout " << timeout;
        EXPECT_EQ(s.LastErrorDesc(), "Connection refused");
        // The timed path must leave the object in blocking mode after a failure as well.
        EXPECT_FALSE(s.NonBlockMode());
    }
    TTCPBlockSocket s;
    s.RaiseExcept = true;
    s.ConnectionTimeout = 2000;
    try {
        s.Connect("127.0.0.1", port);
        // Reached only when Connect returns normally; without this line a missing exception would
        // let the test pass.
        ADD_FAILURE() << "no exception";
    } catch (const EQuibError& e) {
        EXPECT_STREQ(e.what(), "Quib TCP/IP Socket error 10061: Connection refused");
        EXPECT_EQ(e.ErrorCode, 10061);
        EXPECT_EQ(e.ErrorMessage, "Connection refused");
    }
}

TEST(BlockSocket, TimedConnectSucceedsAndRestoresBlockingMode) {
    LoopbackServer server(test::EchoHandler());
    TTCPBlockSocket s;
    s.ConnectionTimeout = 2000;
    ConnectTo(s, server);
    EXPECT_FALSE(s.NonBlockMode());
    // Asks the system for the descriptor's real flags, since NonBlockMode alone could be out of
    // step with them.
    EXPECT_EQ(::fcntl(s.Socket(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(s.GetRemoteSinIP(), "127.0.0.1");
    EXPECT_EQ(s.GetRemoteSinPort(), server.Port());
    EXPECT_EQ(s.GetLocalSinIP(), "127.0.0.1");
    EXPECT_NE(s.GetLocalSinPort(), 0);
    s.SendString("ping\r\n");
    EXPECT_EQ(s.RecvString(2000), "ping");
}

// A request written as head and body must not wait for the peer's delayed
// acknowledgement: every connected TCP socket sends small writes at once.
TEST(BlockSocket, ConnectedTcpSocketsSendSmallWritesAtOnce) {
    for (const int timeout : {0, 2000}) {
        LoopbackServer server(test::EchoHandler());
        TTCPBlockSocket s;
        s.ConnectionTimeout = timeout;
        ConnectTo(s, server);
        int on = 0;
        socklen_t len = sizeof on;
        // Reads the option from the descriptor itself, once for the blocking and once for the
        // timed connect.
        ASSERT_EQ(::getsockopt(s.Socket(), IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
        EXPECT_NE(on, 0) << "connect time-out " << timeout;
    }
}

TEST(BlockSocket, UnresolvableHostFailsWithAResolverCode) {
    TTCPBlockSocket s;
    // The invalid top-level domain is reserved and never resolves. Which resolver error comes back
    // depends on the machine's network, hence the three accepted codes.
    s.Connect("no-such-host.invalid", "25");
    EXPECT_TRUE(s.LastError() == 11001 || s.LastError() == 11002 || s.LastError() == 11004) << s.LastError();
    // The name is resolved before a socket is created, so a failure there leaves no descriptor
    // behind.
    EXPECT_EQ(s.Socket(), -1);
}

// ---- Exact counts, binary formats and streams -------------------------------------

TEST(BlockSocket, LengthPrefixedFormatsOnTheWire) {
    CapturePeer peer;
    {
        // The inner scope destroys the socket and so closes the connection. The capturing peer
        // delivers its bytes only after that close.
        TTCPBlockSocket s;
        ConnectTo(s, peer.server);
        // Goes out low byte first: 04 03 02 01.
        s.SendInteger(0x01020304);
        s.SendBlock("hello");
        TStringStream a("abcde");
        s.SendStream(a);
        TStringStream b("abcde");
        // The Indy form differs from SendStream only in its length prefix, which goes high byte
        // first: 00 00 00 05 against 05 00 00 00.
        s.SendStreamIndy(b);
        TStringStream c("xyz");
        // A raw send starts at the stream's current position and adds no prefix, so just "yz" goes
        // out.
        c.SetPosition(1);
        s.SendStreamRaw(c);
        TStringStream empty("");
        s.SendStream(empty);  // nothing at all for an empty stream
        s.SendByte(0xFF);
        EXPECT_EQ(s.LastError(), 0);
        // The counter includes prefixes: integer 4, block 4 + 5, two streams of 4 + 5, raw 2 and
        // byte 1, 34 in all.
        EXPECT_EQ(s.SendCounter(), 4u + 9u + 9u + 9u + 2u + 1u);
    }
    // Explicit lengths keep the embedded zero bytes, which would otherwise end the strings. In the
    // Indy part the literal is split after \x05 because the letters that follow are hex digits and
    // would join the escape.
    const std::string expected = std::string("\x04\x03\x02\x01", 4) + std::string("\x05\0\0\0hello", 9) +
                                 std::string("\x05\0\0\0abcde", 9) + std::string("\0\0\0\x05" "abcde", 9) + "yz" +
                                 "\xFF";
    EXPECT_EQ(peer.Captured(), expected);
}

TEST(BlockSocket, LengthPrefixedReadsRoundTripThroughAnEchoPeer) {
    LoopbackServer server(test::EchoHandler());
    TTCPBlockSocket s;
    ConnectTo(s, server);
    s.SendInteger(-2);
    // A negative value checks that the sign survives the four-byte form in both directions.
    EXPECT_EQ(s.RecvInteger(2000), -2);
    const std::string block(100000, 'b');
    s.SendBlock(block);
    EXPECT_EQ(s.RecvBlock(2000), block);
    TStringStream out;
    TStringStream in(std::string(70000, 's'));
    s.SendStream(in);
    s.RecvStream(out, 2000);
    EXPECT_EQ(out.DataString(), std::string(70000, 's'));
    TStringStream outIndy;
    TStringStream inIndy("indy");
    s.SendStreamIndy(inIndy);
    s.RecvStreamIndy(outIndy, 2000);
    EXPECT_EQ(outIndy.DataString(), "indy");
    EXPECT_EQ(s.LastError(), 0);
}

TEST(BlockSocket, ExactReadsKeepTheSurplusBuffered) {
    LoopbackServer server(Script({"0123456789"}));
    TTCPBlockSocket s;
    ConnectTo(s, server);
    // Peeking does not consume: the same '0' opens the next read, while the rest of the packet is
    // already buffered.
    EXPECT_EQ(s.PeekByte(2000), '0');
    EXPECT_EQ(s.RecvBufferStr(4, 2000), "0123");
    EXPECT_EQ(s.LineBuffer(), "456789");
    EXPECT_EQ(s.RecvByte(2000), '4');
    char buf[8] = {};
    EXPECT_EQ(s.RecvBufferEx(buf, 5, 2000), 5);
    EXPECT_EQ(std::string(buf, 5), "56789");
    EXPECT_EQ(s.RecvBufferStr(0, 2000), "");
    // Nothing more arrives: a short read times out and hands out nothing.
    EXPECT_EQ(s.RecvBufferStr(3, 200), "");
    // The peer is still connected but silent, so this is a time-out and not a closed connection.
    EXPECT_EQ(s.LastError(), 10060);
    // Ten bytes came from the network. Peeking and reading from the buffer must not count them
    // again.
    EXPECT_EQ(s.RecvCounter(), 10u);
}

TEST(BlockSocket, ExactReadsOfEverySizeKeepTheStreamInOrder) {
    // A long pseudo-random stream read in pieces of very different sizes,
    // mixed with line reads: every byte arrives once and in order, whether
    // a piece is received straight into the caller's buffer or through the
    // line buffer.
    std::string payload = test::RandomBytes(3u << 20, 7);
    // The line sits at offset 1000, exactly where the first read stops, so RecvString finds it at
    // the head of the stream.
    payload.insert(1000, "line one\r\n");
    LoopbackServer server([&payload](int fd) {
        SendAllFd(fd, payload);
        RecvUntilClosedFd(fd, 5000);
    });
    TTCPBlockSocket s;
    std::string monitored;
    // Collects what the socket reports as received, to compare it with what the calls hand out.
    // The string is declared after the socket, but only incoming data touches it.
    s.OnMonitor = [&monitored](TBlockSocket*, bool writing, const void* buf, int len) {
        if (!writing) monitored.append(static_cast<const char*>(buf), static_cast<std::size_t>(len));
    };
    ConnectTo(s, server);
    std::string got;
    std::vector<char> buf(200000);
    char first[1000];
    ASSERT_EQ(s.RecvBufferEx(first, 1000, 2000), 1000);
    got.append(first, 1000);
    EXPECT_EQ(s.RecvString(2000), "line one");
    got += "line one\r\n";
    // The sizes lie on both sides of 64 KiB, and the tiny ones leave surplus data in the line
    // buffer that a large read must take first. The largest equals the size of buf.
    const int sizes[] = {1, 7, 65536, 3, 70000, 4096, 200000, 65535, 12, 131072};
    for (std::size_t i = 0; got.size() < payload.size(); ++i) {
        // Trims the last piece to what remains, because asking for more would time out and return
        // nothing.
        const int want = std::min(sizes[i % std::size(sizes)], static_cast<int>(payload.size() - got.size()));
        ASSERT_EQ(s.RecvBufferEx(buf.data(), want, 2000), want) << "at " << got.size() << ": " << s.LastErrorDesc();
        got.append(buf.data(), static_cast<std::size_t>(want));
    }
    // Compared as a plain condition so that a failure does not print megabytes of random bytes.
    EXPECT_TRUE(got == payload) << "the stream came out changed";
    EXPECT_EQ(s.RecvCounter(), payload.size());
    EXPECT_TRUE(monitored == payload);
    // One byte more must not exist: the peer has sent everything and stays connected, so the read
    // times out.
    EXPECT_EQ(s.RecvBufferStr(1, 200), "");
    EXPECT_EQ(s.LastError(), 10060);
}

TEST(BlockSocket, AnnouncedHugeBlockDoesNotAllocateAhead) {
    // The prefix, low byte first, announces 0x7FFFFFFF = 2,147,483,647 bytes, but only three
    // follow before the peer closes. The literal is split because "abc" would extend the hex
    // escape.
    LoopbackServer server([](int fd) { SendAllFd(fd, std::string("\xff\xff\xff\x7f" "abc", 7)); });
    TTCPBlockSocket s;
    ConnectTo(s, server);
    const auto start = Clock::now();
    // An incomplete block is not handed out in part, and the peer's close ends the wait before the
    // 2 seconds are up.
    EXPECT_EQ(s.RecvBlock(2000), "");
    EXPECT_EQ(s.LastError(), 10054);
    EXPECT_LT(ElapsedMs(start), 1500);
}

TEST(BlockSocket, StreamsReceivedRawAndBySize) {
    std::string payload;
    for (int i = 0; i < 150000; ++i) payload += static_cast<char>('a' + i % 26);
    {
        LoopbackServer server([&payload](int fd) { SendAllFd(fd, payload); });
        TTCPBlockSocket s;
        ConnectTo(s, server);
        TMemoryStream out;
        // Without a length, only the end of the connection marks the end of the data. A caller
        // must therefore expect 10054 after a complete transfer.
        s.RecvStreamRaw(out, 2000);
        EXPECT_EQ(s.LastError(), 10054);  // the end of the connection ends it
        EXPECT_EQ(out.Bytes(), payload);
    }
    {
        LoopbackServer server(Script({payload}));
        TTCPBlockSocket s;
        s.SendMaxChunk = 40000;
        ConnectTo(s, server);
        TMemoryStream out;
        // The size is no multiple of the chunk: 2 x 40000 + 20001. The peer sends 49,999 bytes
        // more than asked for, and none of them may reach the stream.
        s.RecvStreamSize(out, 2000, 100001);
        EXPECT_EQ(s.LastError(), 0);
        EXPECT_EQ(out.Bytes(), payload.substr(0, 100001));
    }
}

// ---- Binding, listening and accepting ------------------------------------------

TEST(BlockSocket, BindToAnyOnAFreshSocketDoesNothing) {
    // Declared before the socket: closing it at its end reports to the hook.
    std::vector<THookSocketReason> reasons;
    TTCPBlockSocket s;
    s.OnStatus = [&reasons](TBlockSocket*, THookSocketReason r, const std::string&) { reasons.push_back(r); };
    s.Bind("0.0.0.0", "0");
    EXPECT_EQ(s.Socket(), -1);
    EXPECT_TRUE(reasons.empty());
    // A specific address does create the socket. Port 0 lets the system choose one, which is read
    // back below.
    s.Bind("127.0.0.1", "0");
    EXPECT_NE(s.Socket(), -1);
    EXPECT_EQ(s.LastError(), 0);
    EXPECT_NE(s.GetLocalSinPort(), 0);
    ASSERT_FALSE(reasons.empty());
    EXPECT_EQ(reasons.back(), HR_Bind);
}

TEST(BlockSocket, ListenAcceptAndAdoptAHandle) {
    TTCPBlockSocket server;
    server.Bind("127.0.0.1", "0");
    server.Listen();
    ASSERT_EQ(server.LastError(), 0);
    const std::string port = std::to_string(server.GetLocalSinPort());

    TTCPBlockSocket client;
    client.Connect("127.0.0.1", port);  // completes in the listen backlog
    ASSERT_EQ(client.LastError(), 0);
    // On a listening socket, readable means a connection is waiting, so the Accept that follows
    // does not block.
    ASSERT_TRUE(server.CanRead(2000));
    const int handle = server.Accept();
    ASSERT_GE(handle, 0);
    EXPECT_EQ(server.LastError(), 0);

    TTCPBlockSocket conn;
    // The object takes over the handle that Accept returned; the test does not use the bare number
    // again.
    conn.SetSocket(handle);
    // The accepted side's remote port has to be the client's local port, which shows that both
    // ends belong to the same connection.
    EXPECT_EQ(conn.GetRemoteSinPort(), client.GetLocalSinPort());
    conn.SendString("hello\r\n");
    EXPECT_EQ(client.RecvString(2000), "hello");
    client.SendString("back\r\n");
    EXPECT_EQ(conn.RecvString(2000), "back");
    EXPECT_EQ(conn.SendCounter(), 7u);
}

TEST(BlockSocket, AcceptFailureIsReported) {
    TTCPBlockSocket s;
    s.Bind("127.0.0.1", "0");  // bound but not listening
    EXPECT_EQ(s.Accept(), -1);
    EXPECT_EQ(s.LastError(), 10022);
    EXPECT_EQ(s.LastErrorDesc(), "Invalid argument");
}

TEST(BlockSocket, IPv6Loopback) {
    // Held by pointer so that construction can fail inside the try block while the server outlives
    // it.
    std::unique_ptr<LoopbackServer> server;
    try {
        server = std::make_unique<LoopbackServer>(test::EchoHandler(), 1, true);
    } catch (const std::exception&) {
        GTEST_SKIP() << "skipped: no IPv6 loop-back on this machine";
    }
    TTCPBlockSocket s;
    s.Connect("::1", server->PortText());
    ASSERT_EQ(s.LastError(), 0) << s.LastErrorDesc();
    EXPECT_TRUE(s.IP6used());
    EXPECT_EQ(s.GetRemoteSinIP(), "::1");
    s.SendString("six\r\n");
    EXPECT_EQ(s.RecvString(2000), "six");
}

// ---- Options, close and hooks ---------------------------------------------------

TEST(BlockSocket, QueuedOptionsApplyInOrderWhenTheSocketIsCreated) {
    LoopbackServer server(test::EchoHandler(), 2);
    TTCPBlockSocket s;
    // Given in milliseconds but stored in whole seconds: 2500 becomes 2.
    s.SetLinger(true, 2500);
    s.SetNonBlockMode(true);
    // The two opposite settings show the order: applied the other way round, the socket would end
    // up non-blocking.
    s.SetNonBlockMode(false);
    s.SetSizeSendBuffer(64 * 1024);
    ConnectTo(s, server);
    linger l{};
    socklen_t len = sizeof l;
    ASSERT_EQ(::getsockopt(s.Socket(), SOL_SOCKET, SO_LINGER, &l, &len), 0);
    EXPECT_EQ(l.l_onoff, 1);
    EXPECT_EQ(l.l_linger, 2);
    EXPECT_FALSE(s.NonBlockMode());
    // A lower bound only, because Linux reports more than the size asked for.
    EXPECT_GE(s.SizeSendBuffer(), 64 * 1024);
}

TEST(BlockSocket, OptionsHoldForEveryConnectionOfTheObject) {
    LoopbackServer server(test::EchoHandler(), 3);
    TTCPBlockSocket s;
    s.SetSizeRecvBuffer(32 * 1024);
    s.CloseSocket();  // a close before the first connection loses nothing
    s.SetLinger(true, 3000);
    // Returns the linger time in seconds as the system sees it, or -1 when linger is off. The
    // struct needs the leading :: because the lambda's own name hides it.
    auto linger = [&s] {
        ::linger l{};
        socklen_t len = sizeof l;
        EXPECT_EQ(::getsockopt(s.Socket(), SOL_SOCKET, SO_LINGER, &l, &len), 0);
        return l.l_onoff ? l.l_linger : -1;
    };
    ConnectTo(s, server);
    const int firstRecvBuffer = s.SizeRecvBuffer();
    EXPECT_EQ(firstRecvBuffer, 2 * 32 * 1024);  // Linux reports twice the size asked for
    EXPECT_EQ(linger(), 3);

    // The reconnection gets the same options; a later setting replaces the
    // earlier one, on the open socket and on the next.
    s.CloseSocket();
    ConnectTo(s, server);
    EXPECT_EQ(s.SizeRecvBuffer(), firstRecvBuffer);
    EXPECT_EQ(linger(), 3);
    // Set while connected, it takes effect at once and also becomes the value for the next
    // connection.
    s.SetLinger(true, 1000);
    EXPECT_EQ(linger(), 1);
    s.CloseSocket();
    ConnectTo(s, server);
    EXPECT_EQ(linger(), 1);
    EXPECT_EQ(s.SizeRecvBuffer(), firstRecvBuffer);
    s.SendString("still\r\n");
    EXPECT_EQ(s.RecvString(2000), "still");
}

TEST(BlockSocket, StatusHooksReportTheConnection) {
    LoopbackServer server(test::EchoHandler());
    std::vector<std::pair<THookSocketReason, std::string>> events;  // outlives the socket, which reports its close
    TTCPBlockSocket s;
    s.OnStatus = [&events](TBlockSocket*, THookSocketReason r, const std::string& v) { events.emplace_back(r, v); };
    ConnectTo(s, server);
    const std::string target = "127.0.0.1:" + server.PortText();
    // The first three events and the last are pinned; others may come in between. The assertion
    // guards the indexing below.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], std::make_pair(HR_ResolvingBegin, target));
    EXPECT_EQ(events[1], std::make_pair(HR_ResolvingEnd, target));
    EXPECT_EQ(events[2], std::make_pair(HR_SocketCreate, std::string("IPv4")));
    EXPECT_EQ(events.back(), std::make_pair(HR_Connect, target));
    events.clear();
    s.SendString("abc\r\n");
    EXPECT_EQ(s.RecvString(2000), "abc");
    // The counts include the line end: "abc" and CR LF make 5.
    EXPECT_EQ(events.front(), std::make_pair(HR_WriteCount, std::string("5")));
    EXPECT_NE(std::find(events.begin(), events.end(), std::make_pair(HR_ReadCount, std::string("5"))), events.end());
    events.clear();
    s.CloseSocket();
    EXPECT_EQ(events.back(), std::make_pair(HR_SocketClose, std::string()));

    events.clear();
    // The object is used again after its close. The error event carries the code and the text
    // joined by a comma.
    s.Connect("127.0.0.1", std::to_string(test::FreeLoopbackPort()));
    EXPECT_NE(std::find(events.begin(), events.end(), std::make_pair(HR_Error, std::string("10061,Connection refused"))),
              events.end());
}

TEST(BlockSocket, ReadFilterAndMonitorSeeTheBytes) {
    LoopbackServer server(Script({"abc\r\n"}));
    TTCPBlockSocket s;
    std::string monitored;
    s.OnMonitor = [&monitored](TBlockSocket*, bool writing, const void* buf, int len) {
        if (!writing) monitored.append(static_cast<const char*>(buf), static_cast<std::size_t>(len));
    };
    // The filter may change the length of the data; erase needs a 'b' in what was received, which
    // the peer's single piece supplies.
    s.OnReadFilter = [](TBlockSocket*, RawByteString& v) { v.erase(v.find('b'), 1); };
    ConnectTo(s, server);
    EXPECT_EQ(s.RecvString(2000), "ac");
    // The monitor sees the bytes as they came off the wire, before the filter removed one.
    EXPECT_EQ(monitored, "abc\r\n");
}

TEST(BlockSocket, WaitingDataIsCappedAt64KiB) {
    LoopbackServer server(Script({std::string(300000, 'w')}));
    TTCPBlockSocket s;
    ConnectTo(s, server);
    int raw = 0;
    const auto start = Clock::now();
    // Polls the system's own count until more than 64 KiB are queued; below that, the cap could
    // not be told from the real amount.
    while (ElapsedMs(start) < 3000) {
        ::ioctl(s.Socket(), FIONREAD, &raw);
        if (raw > 65536) break;
        SleepMs(10);
    }
    if (raw <= 65536) GTEST_SKIP() << "skipped: the receive queue never held more than 64 KiB";
    EXPECT_EQ(s.WaitingData(), 65536);
}

TEST(BlockSocket, CanReadWithHeartbeatsAndStopFlag) {
    LoopbackServer server(Script({}));
    TTCPBlockSocket s;
    ConnectTo(s, server);
    int beats = 0;
    s.HeartbeatRate = 100;
    s.OnHeartbeat = [&beats](TBlockSocket*) { ++beats; };
    auto start = Clock::now();
    EXPECT_FALSE(s.CanRead(250));  // 50 ms, then three heartbeats each followed by 100 ms
    EXPECT_EQ(beats, 3);
    // The periods add up to 50 + 3 x 100 = 350 ms, longer than the 250 asked for; 320 allows for
    // timer rounding.
    EXPECT_GE(ElapsedMs(start), 320);

    beats = 0;
    // The hook runs inside the wait, so a flag set there ends it after the first beat, well before
    // the full second.
    s.OnHeartbeat = [&beats](TBlockSocket* sender) {
        ++beats;
        sender->StopFlag = true;
    };
    start = Clock::now();
    EXPECT_FALSE(s.CanRead(1000));
    EXPECT_EQ(beats, 1);
    EXPECT_LT(ElapsedMs(start), 500);
    // The wait clears the flag when it obeys it, so the next call starts normally.
    EXPECT_FALSE(s.StopFlag);
}

TEST(BlockSocket, StopFlagFromAnotherThreadEndsAWaitWithoutHeartbeat) {
    LoopbackServer server(Script({}));
    TTCPBlockSocket s;
    ConnectTo(s, server);
    // With no heartbeat to wake it, the wait has to notice the flag by itself.
    ASSERT_EQ(s.HeartbeatRate, 0);
    for (const bool infinite : {false, true}) {
        SCOPED_TRACE(infinite ? "no time limit" : "10 s");
        std::thread stopper([&s] {
            SleepMs(200);
            s.StopFlag = true;
        });
        const auto start = Clock::now();
        EXPECT_FALSE(s.CanRead(infinite ? -1 : 10000));
        const auto elapsed = ElapsedMs(start);
        // The thread is joined before the checks and before its object is destroyed, which would
        // end the program if it were still joinable.
        stopper.join();
        // The flag comes after 200 ms, so an earlier return would mean that the wait never waited.
        EXPECT_GE(elapsed, 150);
        EXPECT_LT(elapsed, 2000);
        EXPECT_FALSE(s.StopFlag);  // taken by the wait
    }
    // A line read that waits is ended the same way.
    std::thread stopper([&s] {
        SleepMs(200);
        s.StopFlag = true;
    });
    const auto start = Clock::now();
    EXPECT_EQ(s.RecvString(10000), "");
    EXPECT_LT(ElapsedMs(start), 2000);
    stopper.join();
    // A stopped line read reports a time-out, unlike a send that finds the flag already set, which
    // reports 10053.
    EXPECT_EQ(s.LastError(), 10060);
}

TEST(BlockSocket, CloseDoesNotWaitForAPeerThatKeepsSending) {
    std::atomic<bool> done{false};
    LoopbackServer server([&done](int fd) {
        const std::string chunk(64 * 1024, 'f');
        const auto start = Clock::now();
        // Keeps sending until the client is gone (or ten seconds passed).
        while (!done && ElapsedMs(start) < 10000 && SendAllFd(fd, chunk)) {
        }
    });
    TTCPBlockSocket s;
    ConnectTo(s, server);
    // Reads a little of the flood and leaves the rest unread, so CloseSocket runs while data is
    // still coming in.
    EXPECT_EQ(s.RecvBufferStr(1000, 2000).size(), 1000u);
    const auto start = Clock::now();
    s.CloseSocket();
    EXPECT_LT(ElapsedMs(start), 2000);
    EXPECT_EQ(s.Socket(), -1);
    EXPECT_EQ(s.LastError(), 0);
    // Lets the handler leave its loop even if a send has not failed yet, so the server need not
    // run out the ten seconds.
    done = true;
}

TEST(BlockSocket, StopFlagAbortsTheNextTransfer) {
    LoopbackServer server(test::EchoHandler());
    TTCPBlockSocket s;
    ConnectTo(s, server);
    s.StopFlag = true;
    // The flag is taken before anything is sent: no byte leaves, and the error is 10053.
    EXPECT_EQ(s.SendBuffer("x", 1), 0);
    EXPECT_EQ(s.LastError(), 10053);
    EXPECT_FALSE(s.StopFlag);
    // The abort touches only that one call. The connection still works, and the echo holds no
    // trace of the "x".
    s.SendString("y\r\n");
    EXPECT_EQ(s.RecvString(2000), "y");
}

TEST(BlockSocket, GroupCanReadListsTheReadySockets) {
    LoopbackServer quiet(Script({}));
    LoopbackServer talker(Script({"hi\r\n"}));
    TTCPBlockSocket a, b;
    ConnectTo(a, quiet);
    ConnectTo(b, talker);
    // Starts with a wrong entry to show that the call replaces the list instead of adding to it.
    std::vector<TBlockSocket*> ready{&a};
    // The null entry is passed over, and the silent socket is left out of the result.
    EXPECT_TRUE(a.GroupCanRead({&a, nullptr, &b}, 2000, ready));
    EXPECT_EQ(ready, std::vector<TBlockSocket*>{&b});
    EXPECT_FALSE(a.GroupCanRead({&a}, 50, ready));
    // A call that finds nothing ready also empties the list, so no earlier result remains.
    EXPECT_TRUE(ready.empty());
}

TEST(BlockSocket, BandwidthLimitsSlowTransfersDown) {
    {
        CapturePeer peer;
        TTCPBlockSocket s;
        ConnectTo(s, peer.server);
        s.MaxSendBandwidth = 100000;  // 10,000-byte pieces: 100 ms apart
        s.SendMaxChunk = 10000;
        const auto start = Clock::now();
        s.SendString(std::string(50000, 'L'));
        // Five pieces have four gaps of 100 ms between them, about 400 ms, and the bound leaves
        // some slack. The last piece needs no wait after it.
        EXPECT_GE(ElapsedMs(start), 350);
        EXPECT_EQ(s.LastError(), 0);
        // Closing comes before Captured, because the peer hands over its bytes only at the end of
        // the connection.
        s.CloseSocket();
        EXPECT_EQ(peer.Captured().size(), 50000u);
    }
    {
        LoopbackServer server(Script({std::string(50000, 'R')}));
        TTCPBlockSocket s;
        ConnectTo(s, server);
        // Called once for the socket, this also slows receiving, whereas the block above limits
        // sending alone.
        s.SetMaxBandwidth(100000);
        char buf[10000];
        const auto start = Clock::now();
        int total = 0;
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(s.CanRead(2000));
            total += s.RecvBuffer(buf, sizeof buf);
        }
        EXPECT_GE(ElapsedMs(start), 350);
        // A single receive may return less than the buffer holds, so no exact total is expected.
        EXPECT_GT(total, 0);
    }
}

TEST(BlockSocket, NamesResolveForTheSocket) {
    TTCPBlockSocket s;
    EXPECT_EQ(s.ResolveName("localhost"), "127.0.0.1");
    // A name that cannot be resolved gives the any-address and not an empty string.
    EXPECT_EQ(s.ResolveName("no-such-host.invalid"), "0.0.0.0");
    EXPECT_EQ(s.ResolvePort("80"), 80);
    // Host names differ between machines, so these two results are only checked for being present.
    EXPECT_FALSE(s.LocalName().empty());
    EXPECT_FALSE(s.ResolveIPToName("127.0.0.1").empty());
}

}  // namespace
}  // namespace vrel
