// SMTP client (RFC 5321) with the extensions the mail component uses: EHLO
// capabilities, STARTTLS, AUTH (PLAIN, LOGIN, CRAM-MD5, XOAUTH2), SIZE,
// SMTPUTF8, delivery status notifications and enhanced status codes.
//
// Every wait is bounded by Timeout: a whole reply must arrive within it, and
// connecting with its TLS handshake (or the handshake after STARTTLS) must
// end within it, however slowly the server's bytes trickle in; every send
// gives up when the server takes nothing for that long (a large message on
// a slow but moving link is not cut short). A reply line may hold at most
// kSmtpMaxReplyLine bytes and a reply at most kSmtpMaxReplyLines lines.
//
// A thin command layer: each operation sends one command, reads one reply and
// returns True or False; nothing raises on a protocol answer or a socket
// failure. ResultCode / ResultString / FullResult hold the last reply, the
// socket's LastError / LastErrorDesc the last socket failure, and
// FailureText the reason for a failure the client decided on its own (TLS
// required but not offered, authentication refused).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Quibblock.h"
#include "platform/Set.h"
#include "platform/StringList.h"

namespace vrel {

enum TDeliveryStatusNotificationEvents : std::uint8_t { dsnSucecess, dsnFailure, dsnDelay };

using TDeliveryStatusNotification = TSet<TDeliveryStatusNotificationEvents, 3>;

// Longest reply line accepted (RFC 5321 allows 512 bytes; servers append
// longer texts in practice).
inline constexpr int kSmtpMaxReplyLine = 4096;
// Most lines one reply may have (an EHLO reply has a dozen or two).
inline constexpr int kSmtpMaxReplyLines = 256;

class TSMTPSend : public TQuibClient {
public:
    TSMTPSend();
    ~TSMTPSend() override;
    TSMTPSend(const TSMTPSend&) = delete;
    TSMTPSend& operator=(const TSMTPSend&) = delete;

    // ---- Plain settings ------------------------------------------------------
    // Name sent with EHLO and HELO; the local host's name after construction.
    std::string SystemName;
    // Switch to TLS with STARTTLS. The server must offer it: Login fails
    // rather than continue (and authenticate) in clear text.
    bool AutoTLS = false;
    // TLS from the first byte of the connection.
    bool FullSSL = false;
    // Notifications asked for each recipient (empty: none, no DSN parameters).
    TDeliveryStatusNotification DeliveryStatusNotification;
    // MAIL FROM announces addresses outside ASCII (the SMTPUTF8 parameter);
    // the server must offer the extension.
    bool SMTPUTF8 = false;

    // ---- State -----------------------------------------------------------------
    TTCPBlockSocket* Sock() const { return sock_.get(); }
    int ResultCode() const { return resultCode_; }
    const std::string& ResultString() const { return resultString_; }
    const TStringList& FullResult() const { return fullResult_; }
    const TStringList& ESMTPcap() const { return esmtpCap_; }
    bool ESMTP() const { return esmtp_; }
    bool AuthDone() const { return authDone_; }
    bool ESMTPSize() const { return esmtpSize_; }
    int MaxSize() const { return maxSize_; }
    int EnhCode1() const { return enhCode1_; }
    int EnhCode2() const { return enhCode2_; }
    int EnhCode3() const { return enhCode3_; }
    // Why the last operation failed when the client itself stopped it (TLS
    // was asked for and is not available, every authentication was refused,
    // the greeting after STARTTLS was refused, a reply over the limits) or
    // the server refused the session (a 4xx or 5xx greeting, EHLO and HELO
    // both refused); empty otherwise.
    const std::string& FailureText() const { return failureText_; }
    // The last MailData got its 354 and began sending the message: from then
    // on a lost connection may still have delivered it.
    bool DataStarted() const { return dataStarted_; }

    // ---- Operations ----------------------------------------------------------
    // Connects anew (closing any earlier connection), greets, starts TLS when
    // asked and authenticates when credentials are set. TLS names TargetHost
    // to the server and, with the plug-in's VerifyCert, checks the
    // certificate against it. HELO is tried only when the server answered
    // EHLO with a refusal, not when the answer did not come.
    bool Login();
    // QUIT; the connection is closed after the reply, whatever it is.
    bool Logout();
    bool Reset();
    bool NoOp();
    bool MailFrom(const std::string& Value, int Size);
    bool MailTo(const std::string& Value);
    // DATA, the lines (dot-stuffed; a CR or LF inside an entry breaks it
    // into lines of its own), then ".".
    bool MailData(const TStringList& Value);
    bool Etrn(const std::string& Value);
    bool Verify(const std::string& Value);
    bool StartTLS();
    // The first capability line beginning with Value (any case), as stored;
    // "" when none.
    std::string FindCap(const std::string& Value) const;
    // Text for the enhanced status code of the last reply.
    std::string EnhCodeString() const;

protected:
    // Reads one (possibly multi-line) reply, complete within Timeout (the
    // socket's deadline; past it, 10060 and FailureText say so); returns its
    // code (0 when none was read, also when the reply broke the limits).
    int ReadResult();
    // Parses the enhanced status code ("5.1.1") of a reply line.
    void ParseEnhancedCode(const std::string& Value);
    // Sends one command line (CR LF appended); a CR or LF inside it goes out
    // as a space, so it cannot end the line early.
    void SendCommand(const std::string& Value);
    bool Connect();
    bool Ehlo();
    bool Helo();
    // Fills ESMTPcap from the last reply (every line but the first, each
    // without its first four characters).
    void TakeCapabilities();
    bool AuthLogin();
    bool AuthPlain();
    bool AuthCramMD5();
    bool AuthXOAuth2();
    // The last reply arrived whole and is a refusal (4xx or 5xx).
    bool RefusedByServer() const;

private:
    std::unique_ptr<TTCPBlockSocket> sock_;
    int resultCode_ = 0;
    std::string resultString_;
    TStringList fullResult_;
    TStringList esmtpCap_;
    bool esmtp_ = true;
    bool authDone_ = false;
    bool esmtpSize_ = false;
    int maxSize_ = 0;
    int enhCode1_ = 0;
    int enhCode2_ = 0;
    int enhCode3_ = 0;
    std::string failureText_;
    bool dataStarted_ = false;
};

}  // namespace vrel
