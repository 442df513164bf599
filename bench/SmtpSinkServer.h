// A fast SMTP peer for the mail benchmarks, so that the client is what is
// measured and not the server: one thread of the benchmark process on a free
// loop-back port, serving one connection at a time (the clients measured
// open one connection per message, one after another), answering every
// command at once (EHLO with PIPELINING, 8BITMIME and SIZE; MAIL, RCPT,
// RSET, NOOP 250; DATA 354, then 250 after the dot; QUIT 221) and counting
// the messages. It discards them, or stores each one as msg-NNN.eml (the
// bytes received, dot-stuffing undone, without the final dot line) with its
// envelope in msg-NNN.json (mail_from, rcpt_tos, rcpt_options,
// mail_options), the layout of the Python test server, so that smtplib can
// resend what a client sent.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/TempFiles.h"

namespace vrel::bench {

// Runs a small SMTP server on its own thread, which takes one connection at a time from the
// kernel's queue and talks to it until it ends. Received bytes gather in a buffer; command lines
// fill an envelope of sender, recipients and options, and the data after DATA goes with that
// envelope to Keep, which writes the files and raises the counter. The constructor listens before
// it returns, so a client can connect at once. The owner's thread and the server thread share just
// the stop flag and the counter, both atomic. The destructor ends the thread before the socket and
// the folder go.
class SmtpSinkServer {
public:
    enum class Messages { Discard, Store };

    explicit SmtpSinkServer(Messages messages = Messages::Discard) : store_(messages == Messages::Store) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listener_ < 0) throw std::runtime_error("socket failed");
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The port stays 0 from the zero initialisation, so bind lets the kernel pick a free one
        // and getsockname reads it back into addr.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            ::close(listener_);
            throw std::runtime_error("the sink cannot listen");
        }
        port_ = ntohs(addr.sin_port);
        // Must exist before the thread starts, since Keep opens its files in this folder without
        // creating it.
        std::filesystem::create_directories(Folder());
        thread_ = std::thread([this] { Serve(); });
    }
    ~SmtpSinkServer() {
        // WaitReadable sees the flag within about 100 ms, even in the middle of an idle
        // conversation. The join must come before the close, as the thread still polls the
        // listener until then.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    // The thread holds this object's address, so the object can be neither copied nor moved.
    SmtpSinkServer(const SmtpSinkServer&) = delete;
    SmtpSinkServer& operator=(const SmtpSinkServer&) = delete;

    std::string Port() const { return std::to_string(port_); }
    // Messages accepted so far.
    int Received() const { return received_; }
    // Zero in Discard mode, where messages are counted but no file is written.
    int Stored() const { return store_ ? received_.load() : 0; }
    std::filesystem::path Folder() const { return dir_ / "out"; }

private:
    // Waits up to 100 ms for the socket; false when the server stops.
    bool WaitReadable(int fd) const {
        // Each round polls for at most 100 ms; a timeout or an interrupting signal starts another
        // one, so the wait has no limit but stop_. A closed connection also counts as readable,
        // and recv then reports the end.
        for (;;) {
            if (stop_) return false;
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, 100);
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
        }
    }

    void Serve() {
        while (WaitReadable(listener_)) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            // A failed accept costs just this connection: the loop goes back to waiting, where
            // stop_ is checked again.
            if (fd < 0) continue;
            Converse(fd);
            ::close(fd);
        }
    }

    static bool SendAll(int fd, const std::string& text) {
        for (std::size_t at = 0; at < text.size();) {
            // send may take just part of the text, so the loop goes on from where it stopped.
            // MSG_NOSIGNAL turns a vanished client into an error return; without it SIGPIPE could
            // end the whole benchmark process.
            const ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Only the line's letters are raised, so word must be given in upper case. It is a prefix
    // test: whatever follows the word is ignored.
    static bool StartsNoCase(const std::string& line, const char* word) {
        for (std::size_t i = 0; word[i] != '\0'; ++i)
            if (i >= line.size() || std::toupper(static_cast<unsigned char>(line[i])) != word[i]) return false;
        return true;
    }

    // "<address> OPT OPT" after the command word: the address and the
    // options, upper-cased as the Python test server keeps them.
    static std::pair<std::string, std::vector<std::string>> Path(const std::string& line, std::size_t from) {
        // from is the length of the command word. "MAIL FROM:<ana> size=10" with from 10 finds the
        // brackets at 10 and 14 and gives "ana" and the option "SIZE=10". The empty sender "<>"
        // gives an empty address, and a line without the bracket pair gives no address and no
        // options.
        const std::size_t open = line.find('<', from), close = line.find('>', from);
        std::pair<std::string, std::vector<std::string>> out;
        if (open == std::string::npos || close == std::string::npos || close < open) return out;
        out.first = line.substr(open + 1, close - open - 1);
        std::size_t at = close + 1;
        while (at < line.size()) {
            while (at < line.size() && line[at] == ' ') ++at;
            // The last option has no space after it; min turns npos into the end of the line.
            const std::size_t end = std::min(line.find(' ', at), line.size());
            if (end > at) {
                std::string option = line.substr(at, end - at);
                for (char& c : option) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                out.second.push_back(option);
            }
            at = end;
        }
        return out;
    }

    static std::string Json(const std::string& text) {
        std::string out = "\"";
        for (const char c : text) {
            // A quote or backslash gets a backslash before it, so a"b is written as "a\"b".
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    }
    static std::string JsonList(const std::vector<std::string>& items) {
        std::string out = "[";
        for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + Json(items[i]);
        return out + "]";
    }

    void Keep(const std::string& data, const std::string& from, const std::vector<std::string>& mailOptions,
              const std::vector<std::string>& to, const std::vector<std::vector<std::string>>& rcptOptions) {
        // Only the server thread changes the counter, so reading it here and storing it at the end
        // loses no count.
        const int n = received_ + 1;
        if (store_) {
            std::string content;
            content.reserve(data.size());
            // Undo the dot-stuffing: a line beginning with "." lost one.
            for (std::size_t at = 0; at < data.size();) {
                std::size_t end = data.find("\r\n", at);
                // A line includes its CR LF; a last piece without one runs to the end of the data.
                end = end == std::string::npos ? data.size() : end + 2;
                // The line "..a" comes out as ".a": the copy starts one byte later and is one byte
                // shorter.
                content.append(data, at + (data[at] == '.' ? 1 : 0), end - at - (data[at] == '.' ? 1 : 0));
                at = end;
            }
            char name[32];
            std::snprintf(name, sizeof name, "msg-%03d", n);
            std::ofstream(Folder() / (std::string(name) + ".eml"), std::ios::binary) << content;
            // A list of lists, one inner list per recipient in the order of rcpt_tos: two
            // recipients of which the second has an option give [[], ["NOTIFY=NEVER"]].
            std::string options = "[";
            for (std::size_t i = 0; i < rcptOptions.size(); ++i) options += (i ? ", " : "") + JsonList(rcptOptions[i]);
            options += "]";
            std::ofstream(Folder() / (std::string(name) + ".json"), std::ios::binary)
                << "{\"mail_from\": " << Json(from) << ", \"rcpt_tos\": " << JsonList(to)
                << ", \"rcpt_options\": " << options << ", \"mail_options\": " << JsonList(mailOptions) << "}";
        }
        // Raised after both files are closed, so whoever sees the count n in Store mode does not
        // find message n half written.
        received_ = n;
    }

    void Converse(int fd) {
        if (!SendAll(fd, "220 sink ESMTP\r\n")) return;
        // These outlive a single recv: a command or a message may arrive in pieces, and one
        // connection may carry several messages.
        std::string buffer, data, from;
        std::vector<std::string> mailOptions, to;
        std::vector<std::vector<std::string>> rcptOptions;
        bool inData = false;
        std::size_t scanned = 0;  // of buffer, in data mode
        char chunk[65536];
        for (;;) {
            if (!WaitReadable(fd)) return;
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) return;
            buffer.append(chunk, static_cast<std::size_t>(got));
            // Replies to everything in one chunk are gathered and sent together, so a pipelined
            // MAIL, RCPT and DATA get their three answers in one send.
            std::string replies;
            for (;;) {
                if (inData) {
                    // The data ends with CR LF "." CR LF (or "." CR LF right after DATA).
                    std::size_t end = std::string::npos;
                    if (buffer.compare(0, 3, ".\r\n") == 0 && scanned == 0) {
                        end = 0;
                    } else {
                        // The end mark is five bytes long and may be split between two chunks, so
                        // the search steps back four. With 100 bytes scanned and the last three
                        // being CR LF ".", it resumes at 96 and finds the mark at 97. Earlier
                        // bytes are not searched again, which keeps large messages cheap.
                        const std::size_t at = buffer.find("\r\n.\r\n", scanned >= 4 ? scanned - 4 : 0);
                        // The CR LF before the dot belongs to the last line of the message and is
                        // kept.
                        if (at != std::string::npos) end = at + 2;
                    }
                    if (end == std::string::npos) {
                        scanned = buffer.size();
                        break;
                    }
                    data.assign(buffer, 0, end);
                    // Removes the message and the three bytes of the dot line; what remains is
                    // already the next command.
                    buffer.erase(0, end + 3);
                    inData = false;
                    scanned = 0;
                    Keep(data, from, mailOptions, to, rcptOptions);
                    replies += "250 OK queued\r\n";
                    continue;
                }
                const std::size_t eol = buffer.find("\r\n");
                // An incomplete command line stays in the buffer until the next chunk completes
                // it.
                if (eol == std::string::npos) break;
                const std::string line = buffer.substr(0, eol);
                buffer.erase(0, eol + 2);
                if (StartsNoCase(line, "EHLO")) {
                    replies += "250-sink\r\n250-PIPELINING\r\n250-8BITMIME\r\n250 SIZE 104857600\r\n";
                } else if (StartsNoCase(line, "HELO") || StartsNoCase(line, "NOOP")) {
                    replies += "250 OK\r\n";
                } else if (StartsNoCase(line, "RSET")) {
                    from.clear(), mailOptions.clear(), to.clear(), rcptOptions.clear();
                    replies += "250 OK\r\n";
                } else if (StartsNoCase(line, "MAIL FROM:")) {
                    auto [address, options] = Path(line, 10);
                    // A new sender drops the recipients of the message before, which are not
                    // cleared after DATA.
                    from = address, mailOptions = options, to.clear(), rcptOptions.clear();
                    replies += "250 OK\r\n";
                } else if (StartsNoCase(line, "RCPT TO:")) {
                    auto [address, options] = Path(line, 8);
                    // Both lists grow together, so index i means the same recipient in each.
                    to.push_back(address), rcptOptions.push_back(options);
                    replies += "250 OK\r\n";
                } else if (StartsNoCase(line, "DATA")) {
                    inData = true;
                    replies += "354 End data with <CR><LF>.<CR><LF>\r\n";
                } else if (StartsNoCase(line, "QUIT")) {
                    // Answers still waiting from the same chunk go out before the 221, in command
                    // order.
                    SendAll(fd, replies + "221 Bye\r\n");
                    return;
                } else {
                    replies += "502 Command not implemented\r\n";
                }
            }
            if (!replies.empty() && !SendAll(fd, replies)) return;
        }
    }

    // Declared first and so destroyed last, after the thread that writes into it has ended.
    test::TempDir dir_;
    const bool store_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> received_{0};
    std::thread thread_;
};

}  // namespace vrel::bench
