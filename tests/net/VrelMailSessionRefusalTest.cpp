// The mail component against a server that refuses the session itself: a
// refusal in the greeting, or EHLO and HELO both refused. A 5xx refusal is
// permanent, so the send ends after one connection; a 4xx refusal is
// temporary and every attempt connects again.
#include "net/VrelMail.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "foundation/SocketTestSupport.h"

namespace vrel {
namespace {

// Serves up to `connections` connections one after another: greets with
// `greeting`, answers EHLO and HELO with `ehlo` and `helo`, QUIT with 221,
// anything else with 502, and counts the connections.
class RefusingSmtpPeer {
public:
    RefusingSmtpPeer(std::string greeting, std::string ehlo, std::string helo, int connections)
        : greeting_(std::move(greeting)), ehlo_(std::move(ehlo)), helo_(std::move(helo)),
          server_([this](int fd) { Serve(fd); }, connections) {}

    std::string Port() const { return server_.PortText(); }
    int Connections() const { return connections_.load(); }
    int Quits() const { return quits_.load(); }

private:
    void Serve(int fd) {
        ++connections_;
        if (!test::SendAllFd(fd, greeting_)) return;
        std::string pending;
        const auto start = std::chrono::steady_clock::now();
        while (test::ElapsedMs(start) < 5000) {
            const std::size_t end = pending.find("\r\n");
            if (end == std::string::npos) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                char buf[4096];
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) return;  // the client closed the connection
                pending.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 2);
            if (line.rfind("QUIT", 0) == 0) {
                ++quits_;
                test::SendAllFd(fd, "221 bye\r\n");
                return;
            }
            const std::string& reply = line.rfind("EHLO", 0) == 0   ? ehlo_
                                       : line.rfind("HELO", 0) == 0 ? helo_
                                                                    : kOther;
            if (!test::SendAllFd(fd, reply)) return;
        }
    }

    inline static const std::string kOther = "502 5.5.1 not here\r\n";
    const std::string greeting_;
    const std::string ehlo_;
    const std::string helo_;
    std::atomic<int> connections_{0};
    std::atomic<int> quits_{0};
    test::LoopbackServer server_;
};

TEST(VrelMailSessionRefusal, PermanentRefusalIsNotRetried) {
    struct Case {
        const char* name;
        const char* greeting;
        const char* ehlo;
        const char* helo;
        int connections;  // with 4 attempts
        const char* reason;
        const char* reply;
    };
    const Case cases[] = {
        {"5xx greeting", "554 5.7.1 no service for 127.0.0.1\r\n", "250 ok\r\n", "250 ok\r\n", 1,
         "The server refused the connection", "554 5.7.1 no service for 127.0.0.1"},
        {"5xx greeting, multi-line", "554-blocked\r\n554 5.7.1 see the list\r\n", "250 ok\r\n", "250 ok\r\n", 1,
         "The server refused the connection", "554 5.7.1 see the list"},
        {"EHLO and HELO refused for good", "220 ready\r\n", "500 5.5.1 what\r\n", "550 5.7.1 go away\r\n", 1,
         "The server refused EHLO and HELO", "550 5.7.1 go away"},
        {"4xx greeting", "421 4.3.2 busy, try later\r\n", "250 ok\r\n", "250 ok\r\n", 4,
         "The server refused the connection", "421 4.3.2 busy, try later"},
        {"HELO refused for now", "220 ready\r\n", "500 5.5.1 what\r\n", "451 4.3.0 later\r\n", 4,
         "The server refused EHLO and HELO", "451 4.3.0 later"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefusingSmtpPeer peer(c.greeting, c.ehlo, c.helo, 6);
        TVrelMail mail;
        mail.SetHost("127.0.0.1");
        mail.SetPort(peer.Port());
        mail.TimeOut = 3000;
        mail.SetAttempts(4);
        mail.From = "nfe@empresa.test";
        mail.AddAddress("ana@cliente.test");
        mail.AltBody().Add("Segue a NF-e.");
        std::string text;
        try {
            mail.Send(false);
            ADD_FAILURE() << "the send succeeded";
        } catch (const Exception& e) {
            text = e.Message();
        }
        EXPECT_EQ(text.rfind(std::string("SMTP Error: Unable to Login.\r\n") + c.reason + "\r\n" + c.reply, 0), 0u)
            << text;
        EXPECT_EQ(peer.Connections(), c.connections);
        EXPECT_EQ(mail.GetLastSmtpError(), text);
        // No socket error happened: no empty "0 - " line for one.
        EXPECT_EQ((text + "\r\n").find("\r\n0 - \r\n"), std::string::npos) << text;
        EXPECT_TRUE(mail.LastFailureIsLogin());
    }
}

TEST(VrelMailSessionRefusal, ClientNamesTheRefusal) {
    // The client itself: a refused greeting fails Login with the reply and
    // the reason; a greeting that is no SMTP reply at all names no reason.
    struct Case {
        const char* greeting;
        int code;
        const char* reason;
    };
    const Case cases[] = {
        {"554 no\r\n", 554, "The server refused the connection"},
        {"421 later\r\n", 421, "The server refused the connection"},
        {"HTTP/1.1 400 Bad Request\r\n", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.greeting);
        RefusingSmtpPeer peer(c.greeting, "250 ok\r\n", "250 ok\r\n", 1);
        TSMTPSend smtp;
        smtp.TargetHost = "127.0.0.1";
        smtp.TargetPort = peer.Port();
        smtp.Timeout = 3000;
        EXPECT_FALSE(smtp.Login());
        EXPECT_EQ(smtp.ResultCode(), c.code);
        EXPECT_EQ(smtp.FailureText(), c.reason);
        smtp.Sock()->CloseSocket();
    }
}

}  // namespace
}  // namespace vrel
