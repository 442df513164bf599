#include "net/Quibsmtp.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "foundation/Quibcode.h"
#include "foundation/Quibutil.h"
#include "platform/Clock.h"
#include "platform/Convert.h"
#include "platform/Text.h"

namespace vrel {

namespace {

constexpr const char* kCRLF = "\r\n";
// The DATA phase gathers lines into buffers of about this many bytes (one
// socket send chunk): the same bytes on the wire as line by line, in far fewer
// writes and segments for the receiving server to handle.
constexpr std::size_t kDataBufferSize = 65536;

// The CR and LF bytes of one text, found left to right with memchr (a search
// for either byte through find_first_of calls memchr on the pair for every
// byte, a tenth of a message's sending time). The next LF is searched once
// and kept until the search passes it, and a CR only before it, so each byte
// is scanned at most twice whatever mix of line ends the text has.
class TLineBreaks {
public:
    explicit TLineBreaks(std::string_view text) : text_(text), lf_(Find('\n', 0, text.size())) {}
    // The first CR or LF at or after `from` (npos: none).
    std::size_t Next(std::size_t from) {
        if (lf_ < from) lf_ = Find('\n', from, text_.size());
        const std::size_t cr = Find('\r', from, lf_ == npos ? text_.size() : lf_);
        return cr != npos ? cr : lf_;
    }

private:
    static constexpr std::size_t npos = std::string_view::npos;
    std::size_t Find(char byte, std::size_t from, std::size_t end) const {
        if (from >= end) return npos;
        const void* at = std::memchr(text_.data() + from, byte, end - from);
        return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text_.data()) : npos;
    }
    std::string_view text_;
    std::size_t lf_;  // the first LF at or after the last search's start (npos: none)
};

struct TEnhCodeText {
    int Subject;
    int Detail;
    const char* Text;
};

constexpr std::array<TEnhCodeText, 53> kEnhCodeTexts{{
    {0, 0, "Other undefined Status"},
    {1, 0, "Other address status"},
    {1, 1, "Bad destination mailbox address"},
    {1, 2, "Bad destination system address"},
    {1, 3, "Bad destination mailbox address syntax"},
    {1, 4, "Destination mailbox address ambiguous"},
    {1, 5, "Destination mailbox address valid"},
    {1, 6, "Mailbox has moved"},
    {1, 7, "Bad sender's mailbox address syntax"},
    {1, 8, "Bad sender's system address"},
    {2, 0, "Other or undefined mailbox status"},
    {2, 1, "Mailbox disabled, not accepting messages"},
    {2, 2, "Mailbox full"},
    {2, 3, "Message Length exceeds administrative limit"},
    {2, 4, "Mailing list expansion problem"},
    {3, 0, "Other or undefined mail system status"},
    {3, 1, "Mail system full"},
    {3, 2, "System not accepting network messages"},
    {3, 3, "System not capable of selected features"},
    {3, 4, "Message too big for system"},
    {3, 5, "System incorrectly configured"},
    {4, 0, "Other or undefined network or routing status"},
    {4, 1, "No answer from host"},
    {4, 2, "Bad connection"},
    {4, 3, "Routing server failure"},
    {4, 4, "Unable to route"},
    {4, 5, "Network congestion"},
    {4, 6, "Routing loop detected"},
    {4, 7, "Delivery time expired"},
    {5, 0, "Other or undefined protocol status"},
    {5, 1, "Invalid command"},
    {5, 2, "Syntax error"},
    {5, 3, "Too many recipients"},
    {5, 4, "Invalid command arguments"},
    {5, 5, "Wrong protocol version"},
    {6, 0, "Other or undefined media error"},
    {6, 1, "Media not supported"},
    {6, 2, "Conversion required and prohibited"},
    {6, 3, "Conversion required but not supported"},
    {6, 4, "Conversion with loss performed"},
    {6, 5, "Conversion failed"},
    {7, 0, "Other or undefined security status"},
    {7, 1, "Delivery not authorized, message refused"},
    {7, 2, "Mailing list expansion prohibited"},
    {7, 3, "Security conversion required but not possible"},
    {7, 4, "Security features not supported"},
    {7, 5, "Cryptographic failure"},
    {7, 6, "Cryptographic algorithm not supported"},
    {7, 7, "Message integrity failure"},
}};

bool Is2xx(int code) { return code / 100 == 2; }
bool Is25x(int code) { return code >= 250 && code <= 259; }

// The reply code: the first three characters as a number, 0 when the line is
// shorter or they are not one.
int ReplyCode(const std::string& line) {
    if (line.size() < 3) return 0;
    return StrToIntDef(line.substr(0, 3), 0);
}

// Text after the first four characters of a reply line.
std::string AfterCode(const std::string& line) { return line.size() > 4 ? line.substr(4) : std::string(); }


}  // namespace

TSMTPSend::TSMTPSend() : sock_(std::make_unique<TTCPBlockSocket>()) {
    sock_->Owner = this;
    // Replies that end in LF alone are read as lines too.
    sock_->ConvertLineEnd = true;
    Timeout = 60000;
    TargetPort = "25";
    SystemName = sock_->LocalName();
}

TSMTPSend::~TSMTPSend() = default;

// ---- Replies -------------------------------------------------------------------

namespace {

// The end of a step that must finish within timeout ms (0: none when there is no time-out).
std::uint64_t EndWithin(int timeout) {
    return timeout > 0 ? GetTickCount64() + static_cast<std::uint64_t>(timeout) : 0;
}

}  // namespace

void TSMTPSend::SendCommand(const std::string& Value) {
    // A command is one line: a CR or LF inside an argument (an address taken
    // from a settings field, say) would end it early and let the rest of the
    // argument run as a command of its own (another RCPT TO, a DATA). They
    // travel as spaces, and the server refuses the malformed argument.
    std::string line = Value;
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    line += kCRLF;
    failureText_.clear();
    sock_->SendString(line);
}

int TSMTPSend::ReadResult() {
    fullResult_.Clear();
    resultString_.clear();
    // The whole reply must arrive within Timeout: the socket's deadline ends
    // every wait there, so a server that drips a byte now and then, or a
    // line at a time, cannot hold the client for longer.
    const TDeadlineScope deadline(*sock_, EndWithin(Timeout));
    for (;;) {
        if (fullResult_.Count() >= kSmtpMaxReplyLines) {
            failureText_ = "The server's reply has more than " + IntToStr(kSmtpMaxReplyLines) + " lines";
            sock_->SetLastError(WSAENOBUFS);
            fullResult_.Clear();
            resultString_.clear();
            break;
        }
        const std::string line = sock_->RecvStringLimited(Timeout, kSmtpMaxReplyLine);
        if (sock_->LastError() == WSAENOBUFS)
            failureText_ = "The server's reply has a line longer than " + IntToStr(kSmtpMaxReplyLine) + " bytes";
        if (sock_->LastError() == WSAETIMEDOUT)
            failureText_ = "The server's reply did not come whole within the time-out (" + IntToStr(Timeout) + " ms)";
        resultString_ = line;
        fullResult_.Add(line);
        // Continuation lines carry "-" right after the three-digit code.
        if (sock_->LastError() != 0 || line.find('-') != 3) break;
    }
    const std::string first = fullResult_.Empty() ? std::string() : fullResult_[0];
    resultCode_ = ReplyCode(first);
    ParseEnhancedCode(first);
    return resultCode_;
}

bool TSMTPSend::RefusedByServer() const {
    return sock_->LastError() == 0 && (resultCode_ / 100 == 4 || resultCode_ / 100 == 5);
}

void TSMTPSend::ParseEnhancedCode(const std::string& Value) {
    enhCode1_ = 0;
    enhCode2_ = 0;
    enhCode3_ = 0;
    std::string rest = AfterCode(Value);
    const std::string c1 = Trim(TextBeforeSeparator(rest, "."));
    rest = TextAfterSeparator(rest, ".");
    if (c1.size() != 1) return;
    const int e1 = StrToIntDef(c1, 0);
    if (e1 == 0) return;
    const std::string c2 = Trim(TextBeforeSeparator(rest, "."));
    rest = TextAfterSeparator(rest, ".");
    if (c2.empty() || c2.size() > 3) return;
    const std::string c3 = Trim(TextBeforeSeparator(Trim(rest), " "));
    if (c3.empty() || c3.size() > 3) return;
    enhCode1_ = e1;
    enhCode2_ = StrToIntDef(c2, 0);
    enhCode3_ = StrToIntDef(c3, 0);
}

std::string TSMTPSend::EnhCodeString() const {
    std::string text;
    switch (enhCode1_) {
        case 2: text = "Success-"; break;
        case 4: text = "Persistent Transient Failure-"; break;
        case 5: text = "Permanent Failure-"; break;
        default: text = "?" "?" "?-"; break;  // split: not a trigraph
    }
    for (const TEnhCodeText& entry : kEnhCodeTexts) {
        if (entry.Subject == enhCode2_ && entry.Detail == enhCode3_) {
            text += entry.Text;
            break;
        }
    }
    return text;
}

// ---- Connection and greeting -------------------------------------------------------

bool TSMTPSend::Connect() {
    const TConnectionTimeoutBound bound(*sock_, Timeout);
    sock_->CloseSocket();
    if (Timeout > 0) {
        // A server that stops reading (in the middle of the data, say) makes
        // a send give up after Timeout instead of blocking for ever; a TLS
        // send waits as long.
        sock_->SetSendTimeout(Timeout);
        sock_->NonblockSendTimeout = Timeout;
    }
    // Connecting and the TLS handshake end within Timeout together: each
    // piece of the handshake the server hands over does not restart the wait.
    const TDeadlineScope deadline(*sock_, EndWithin(Timeout));
    sock_->Bind(IPInterface, "0");
    if (sock_->LastError() == 0) sock_->Connect(TargetHost, TargetPort);
    if (sock_->LastError() == 0 && FullSSL) {
        sock_->SSLDoConnectTo(TargetHost);
        if (sock_->LastError() == WSAETIMEDOUT)
            failureText_ = "The connection and its TLS handshake did not complete within the time-out (" +
                           IntToStr(Timeout) + " ms)";
    }
    return sock_->LastError() == 0;
}

bool TSMTPSend::Ehlo() {
    SendCommand("EHLO " + SystemName);
    return Is25x(ReadResult());
}

bool TSMTPSend::Helo() {
    SendCommand("HELO " + SystemName);
    return Is25x(ReadResult());
}

void TSMTPSend::TakeCapabilities() {
    esmtpCap_.Clear();
    for (int i = 1; i < fullResult_.Count(); ++i) esmtpCap_.Add(AfterCode(fullResult_[i]));
}

std::string TSMTPSend::FindCap(const std::string& Value) const {
    for (const std::string& cap : esmtpCap_)
        if (StartsText(Value, cap)) return cap;
    return {};
}

bool TSMTPSend::Login() {
    // A new session: no message data of it has gone out yet, and no reply
    // of an earlier session may pass for one of this session.
    dataStarted_ = false;
    resultCode_ = 0;
    resultString_.clear();
    fullResult_.Clear();
    esmtp_ = true;
    authDone_ = false;
    esmtpCap_.Clear();
    esmtpSize_ = false;
    maxSize_ = 0;
    failureText_.clear();

    if (!Connect()) return false;
    if (ReadResult() != 220) {
        // A server that answers the connection with a refusal (4xx for now,
        // 5xx for good) is named as the reason, so that the caller can tell
        // a permanent refusal, which it does not try again.
        if (RefusedByServer()) failureText_ = "The server refused the connection";
        return false;
    }

    if (!Ehlo()) {
        esmtp_ = false;
        // No answer at all (time-out, closed connection): the attempt is
        // over; HELO would only wait as long again.
        if (sock_->LastError() != 0) return false;
        // A plain SMTP server: no capabilities, hence no STARTTLS. When TLS
        // was asked for, continuing would leave the session in clear text.
        if (!Helo()) {
            if (RefusedByServer()) failureText_ = "The server refused EHLO and HELO";
            return false;
        }
        if (AutoTLS && !FullSSL) {
            failureText_ = "STARTTLS was requested but the server does not support ESMTP";
            return false;
        }
        return true;
    }
    TakeCapabilities();

    if (!FullSSL && AutoTLS) {
        if (FindCap("STARTTLS").empty()) {
            failureText_ = "STARTTLS was requested but the server does not offer it";
            return false;
        }
        if (!StartTLS()) {
            failureText_ = failureText_.empty() ? "STARTTLS failed" : "STARTTLS failed: " + failureText_;
            return false;
        }
        // The session starts over under TLS: greet again, as at first.
        if (!Ehlo()) {
            failureText_ = "EHLO after STARTTLS was refused";
            return false;
        }
        TakeCapabilities();
    }

    if (!UserName.empty() || !Password.empty()) {
        std::string mechanisms = FindCap("AUTH ");
        if (mechanisms.empty()) mechanisms = FindCap("AUTH=");
        mechanisms = UpperCase(mechanisms);
        if (!mechanisms.empty()) {
            if (mechanisms.find("PLAIN") != std::string::npos) authDone_ = AuthPlain();
            if (!authDone_ && mechanisms.find("LOGIN") != std::string::npos) authDone_ = AuthLogin();
            if (!authDone_ && mechanisms.find("CRAM-MD5") != std::string::npos) authDone_ = AuthCramMD5();
            if (!authDone_ && mechanisms.find("XOAUTH2") != std::string::npos) authDone_ = AuthXOAuth2();
            if (!authDone_) {
                // Going on would only end in a refused MAIL FROM with a
                // misleading error; the credentials are what failed.
                failureText_ = "Authentication failed (" + Trim(mechanisms) + ")";
                return false;
            }
        }
    }

    const std::string size = FindCap("SIZE");
    if (!size.empty()) {
        esmtpSize_ = true;
        maxSize_ = StartsText("SIZE ", size) ? StrToIntDef(Trim(size.substr(5)), 0) : 0;
    }
    return true;
}

bool TSMTPSend::Logout() {
    SendCommand("QUIT");
    const bool ok = ReadResult() == 221;
    sock_->CloseSocket();
    return ok;
}

bool TSMTPSend::StartTLS() {
    if (FindCap("STARTTLS").empty()) return false;
    SendCommand("STARTTLS");
    if (ReadResult() != 220 || sock_->LastError() != 0) return false;
    const TConnectionTimeoutBound bound(*sock_, Timeout);
    const TDeadlineScope deadline(*sock_, EndWithin(Timeout));
    sock_->SSLDoConnectTo(TargetHost);
    if (sock_->LastError() == WSAETIMEDOUT)
        failureText_ = "The TLS handshake did not complete within the time-out (" + IntToStr(Timeout) + " ms)";
    return sock_->LastError() == 0;
}

// ---- Authentication ------------------------------------------------------------------

bool TSMTPSend::AuthPlain() {
    const std::string token = std::string(1, '\0') + UserName + std::string(1, '\0') + Password;
    SendCommand("AUTH PLAIN " + Base64Encode(token));
    return ReadResult() == 235;
}

bool TSMTPSend::AuthLogin() {
    SendCommand("AUTH LOGIN");
    if (ReadResult() != 334) return false;
    SendCommand(Base64Encode(UserName));
    if (ReadResult() != 334) return false;
    SendCommand(Base64Encode(Password));
    return ReadResult() == 235;
}

bool TSMTPSend::AuthCramMD5() {
    SendCommand("AUTH CRAM-MD5");
    if (ReadResult() != 334) return false;
    const std::string challenge = Base64Decode(AfterCode(resultString_));
    SendCommand(Base64Encode(UserName + " " + BytesToLowerHex(HmacMD5(challenge, Password))));
    return ReadResult() == 235;
}

bool TSMTPSend::AuthXOAuth2() {
    const std::string token = "user=" + UserName + "\x01" + "auth=Bearer " + Password + "\x01\x01";
    SendCommand("AUTH XOAUTH2 " + Base64Encode(token));
    return ReadResult() == 235;
}

// ---- Envelope and data -------------------------------------------------------------------

bool TSMTPSend::Reset() {
    SendCommand("RSET");
    return Is2xx(ReadResult());
}

bool TSMTPSend::NoOp() {
    SendCommand("NOOP");
    return Is2xx(ReadResult());
}

bool TSMTPSend::MailFrom(const std::string& Value, int Size) {
    std::string command = "MAIL FROM:<" + Value + ">";
    if (esmtpSize_ && Size > 0) command += " SIZE=" + IntToStr(Size);
    if (!DeliveryStatusNotification.Empty()) command += " RET=FULL";
    if (SMTPUTF8) command += " SMTPUTF8";
    SendCommand(command);
    return Is2xx(ReadResult());
}

bool TSMTPSend::MailTo(const std::string& Value) {
    std::string command = "RCPT TO:<" + Value + ">";
    if (!DeliveryStatusNotification.Empty()) {
        std::string notify;
        const auto add = [&notify](const char* name) {
            if (!notify.empty()) notify += ",";
            notify += name;
        };
        if (DeliveryStatusNotification.Contains(dsnSucecess)) add("SUCCESS");
        if (DeliveryStatusNotification.Contains(dsnFailure)) add("FAILURE");
        if (DeliveryStatusNotification.Contains(dsnDelay)) add("DELAY");
        command += " NOTIFY=" + notify + " ORCPT=rfc822;" + Value;
    }
    SendCommand(command);
    return Is2xx(ReadResult());
}

bool TSMTPSend::MailData(const TStringList& Value) {
    dataStarted_ = false;
    SendCommand("DATA");
    if (ReadResult() != 354) return false;
    dataStarted_ = true;
    std::string buffer;
    buffer.reserve(kDataBufferSize * 2);
    bool failed = false;
    const auto appendLine = [&](std::string_view line) {
        const bool stuffed = !line.empty() && line[0] == '.';
        const std::size_t length = line.size() + (stuffed ? 1 : 0);
        if (buffer.size() + length >= kDataBufferSize) {
            sock_->SendString(buffer);
            buffer.clear();
            if (sock_->LastError() != 0) failed = true;
        }
        if (stuffed) buffer += '.';
        buffer += line;
        buffer += kCRLF;
    };
    for (const std::string& line : Value) {
        // A CR or LF inside an entry is a line break of its own: sent bare,
        // some servers would take "\n.\n" for the end of the data and read
        // what follows as commands. Each piece is a line, dot-stuffed and
        // ended with CR LF.
        const std::string_view text = line;
        TLineBreaks breaks(text);
        std::size_t start = 0;
        for (std::size_t at = breaks.Next(start); at != std::string_view::npos && !failed; at = breaks.Next(start)) {
            appendLine(text.substr(start, at - start));
            start = at + (text.compare(at, 2, kCRLF) == 0 ? 2 : 1);
        }
        if (!failed) appendLine(text.substr(start));
        if (failed) break;
    }
    if (failed || sock_->LastError() != 0) return false;
    // The terminating "." travels with the last buffer: one write, so the
    // end of the data is never held back waiting for the peer's acknowledgement.
    buffer += ".";
    buffer += kCRLF;
    sock_->SendString(buffer);
    return Is2xx(ReadResult());
}

bool TSMTPSend::Etrn(const std::string& Value) {
    SendCommand("ETRN " + Value);
    return Is25x(ReadResult());
}

bool TSMTPSend::Verify(const std::string& Value) {
    SendCommand("VRFY " + Value);
    return Is25x(ReadResult());
}

}  // namespace vrel
