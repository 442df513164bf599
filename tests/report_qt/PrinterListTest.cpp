// Listing the print queues is bounded: a print server that takes the
// connection and never answers gives an empty list and the reason within
// the listing's time-out instead of holding the caller.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "report/qt/RLQtPrinterBackend.h"

namespace vrel::test {
namespace {

// A loopback port whose connections the kernel completes and nobody answers.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
    }
    ~SilentServer() {
        if (fd_ >= 0) ::close(fd_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(PrinterList, AServerThatNeverAnswersGivesNoQueuesAndTheReason) {
    SilentServer server;
    ASSERT_GT(server.Port(), 0);
    const std::string address = "127.0.0.1:" + std::to_string(server.Port());
    struct Listed {
        std::vector<std::string> names;
        std::string reason;
    };
    // the server setting of libcups belongs to the thread: set it where the listing runs
    auto listing = std::async(std::launch::async, [&] {
        cupsSetServer(address.c_str());
        TRLQtPrinterBackend backend;  // lists with the default bound on construction
        backend.ListTimeoutMs = 500;
        backend.Refresh();
        Listed out{backend.Printers(), backend.ListingError()};
        cupsSetServer(nullptr);
        return out;
    });
    // far beyond the listing's bound, so that a listing with no bound fails here instead of hanging
    ASSERT_EQ(listing.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the listing did not end within its time-out";
    const Listed got = listing.get();
    EXPECT_TRUE(got.names.empty());
    EXPECT_NE(got.reason.find(address), std::string::npos) << got.reason;
}

}  // namespace
}  // namespace vrel::test
