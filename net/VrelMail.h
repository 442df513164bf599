// The mail component: the caller fills in the server settings, the sender,
// the recipients, the subject, the bodies and the attachments and calls Send;
// the component builds one MIME message, runs the SMTP conversation step by
// step (each step tried up to Attempts times), and clears the message
// afterwards whether the send succeeded or not. Failures raise exceptions
// whose texts begin "SMTP Error: " (through OnMailException when set).
//
// A send runs on the caller's thread, or (UseThread) on a thread of its own
// that works on a copy of the component. Threaded sends of the whole process
// run one after another under MailSendLock; their event handlers run on the
// sending thread while it holds that lock, so they run one at a time and the
// send waits for each (see the mail component section of docs/design.md).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Quibblock.h"
#include "foundation/VrelBase.h"
#include "net/Quibchar.h"
#include "net/Quibmimemess.h"
#include "net/Quibsmtp.h"
#include "platform/Exception.h"
#include "platform/Mutex.h"
#include "platform/Streams.h"
#include "platform/StringList.h"

namespace vrel {

enum TMailStatus : std::uint8_t {
    pmsStartProcess,
    pmsConfigHeaders,
    pmsAddingMimeParts,
    pmsLoginSMTP,
    pmsStartSends,
    pmsSendTo,
    pmsSendCC,
    pmsSendBCC,
    pmsSendReplyTo,
    pmsSendData,
    pmsLogoutSMTP,
    pmsDone,
    pmsError
};

// How a failed send ended, for a caller that decides whether to try again:
// transient (no connection, a time-out or a 4xx refusal before the server
// took the message: nothing was delivered and a later try may work),
// permanent (a 5xx refusal, a refused address, a setting the server cannot
// serve: another try gets the same answer) or uncertain (the connection
// failed after the message data went out: it may have been delivered).
enum TMailFailureKind : std::uint8_t { mfkNone, mfkTransient, mfkPermanent, mfkUncertain };

enum TMailAttachmentDisposition : std::uint8_t { adAttachment, adInline };

class TMailAttachment {
public:
    TMailAttachment() = default;
    TMailAttachment(const TMailAttachment&) = delete;
    TMailAttachment& operator=(const TMailAttachment&) = delete;

    std::string FileName;
    std::string Description;
    TMailAttachmentDisposition Disposition = adInline;

    // The attachment's own copy of the content.
    TMemoryStream& Stream() { return stream_; }
    const TMemoryStream& Stream() const { return stream_; }

    // Empties both texts and the stream.
    void Clear();
    // Copies both texts, the disposition and the whole content of the source.
    void Assign(const TMailAttachment& Source);

private:
    TMemoryStream stream_;
};

class TMailAttachments : public TVrelObjectList<TMailAttachment> {
public:
    using TVrelObjectList<TMailAttachment>::Add;
    TMailAttachment* GetItem(int Index) const { return Items(Index); }
};

class TVrelMail;

using TVrelMailNotify = std::function<void(TVrelMail* Sender)>;
using TVrelOnMailProcess = std::function<void(TVrelMail* Mail, TMailStatus aStatus)>;
// ThrowIt comes in True; a handler that sets it False turns the failure into
// the silent abort (EAbort).
using TVrelOnMailException = std::function<void(TVrelMail* Mail, const Exception& E, bool& ThrowIt)>;

class TVrelMail : public TVrelComponent {
public:
    explicit TVrelMail(TComponent* AOwner = nullptr);
    ~TVrelMail() override;

    // ---- Server settings (stored in the SMTP client) ---------------------------
    const std::string& Host() const { return smtp_->TargetHost; }
    void SetHost(const std::string& Value) { smtp_->TargetHost = Value; }
    const std::string& Port() const { return smtp_->TargetPort; }
    void SetPort(const std::string& Value) { smtp_->TargetPort = Value; }
    const std::string& Username() const { return smtp_->UserName; }
    void SetUsername(const std::string& Value) { smtp_->UserName = Value; }
    const std::string& Password() const { return smtp_->Password; }
    void SetPassword(const std::string& Value) { smtp_->Password = Value; }
    // TLS from the first byte of the connection.
    bool SetSSL() const { return smtp_->FullSSL; }
    void SetSetSSL(bool Value) { smtp_->FullSSL = Value; }
    // The TLS protocol choice of the SMTP client's socket.
    TSSLType SSLType() const;
    void SetSSLType(TSSLType Value);
    // STARTTLS; the server must offer it.
    bool SetTLS() const { return smtp_->AutoTLS; }
    void SetSetTLS(bool Value) { smtp_->AutoTLS = Value; }
    TMessPriority Priority() const { return mimeMess_->Header().Priority; }
    void SetPriority(TMessPriority Value) { mimeMess_->Header().Priority = Value; }

    // ---- Own settings ----------------------------------------------------------
    bool ReadingConfirmation = false;
    bool DeliveryConfirmation = false;
    bool IsHTML = false;
    bool UseThread = false;
    // Keeps the session open after a delivered message, so that the next
    // send to the same server and account goes over the same connection (a
    // new transaction, MAIL FROM again); EndSession closes it. A kept
    // session that no longer answers MAIL FROM is dropped and the send
    // starts on a new connection as usual. Off: a session per send.
    bool KeepSession = false;
    // Reply and connection time-out in ms; 0 keeps the SMTP client's defaults.
    int TimeOut = 0;
    std::uint8_t Attempts() const { return attempts_; }
    // Stores the larger of Value and 1.
    void SetAttempts(std::uint8_t Value);
    std::string From;
    std::string FromName;
    std::string Subject;
    // The charset of the message as sent.
    TMimeChar DefaultCharset = UTF_8;
    // The charset in which the caller's texts are held (UTF-8 here).
    TMimeChar IDECharset = UTF_8;
    // Free for the caller (the component tag).
    int Tag = 0;

    TVrelMailNotify OnBeforeMailProcess;
    TVrelOnMailProcess OnMailProcess;
    TVrelMailNotify OnAfterMailProcess;
    TVrelOnMailException OnMailException;
    // Runs right before each message's data goes out (before DATA, on every
    // attempt, a new connection's too), once the server took the envelope:
    // the caller's last word on whether the message may still go. An
    // exception it raises ends the send there with nothing of the message
    // sent: the session is ended (QUIT) and the exception reaches the
    // caller of Send as it was raised, the failure kind left at mfkNone.
    std::function<void()> BeforeMessageData;

    // ---- Owned parts -------------------------------------------------------------
    TSMTPSend& SMTP() { return *smtp_; }
    const TSMTPSend& SMTP() const { return *smtp_; }
    TMimeMess& MIMEMess() { return *mimeMess_; }
    TMailAttachments& Attachments() { return attachments_; }
    // Blind copies: never written into the message. ";" is their delimiter.
    TStringList& BCC() { return bcc_; }
    TStringList& ReplyTo() { return replyTo_; }
    // The plain-text body (used whenever it has lines).
    TStringList& AltBody() { return altBody_; }
    // The HTML body (used only with IsHTML).
    TStringList& Body() { return body_; }
    // The message of the last failed send (a successful send keeps it).
    const std::string& GetLastSmtpError() const { return lastSmtpError_; }
    // What went wrong after the server had accepted the message of the last
    // send (a QUIT that got no answer); empty when nothing did. Such a send
    // succeeded: the message is delivered.
    const std::string& GetLastSmtpWarning() const { return lastSmtpWarning_; }
    // How the last send failed; mfkNone after a success, and after Clear
    // (a new message), so that a failure before any send is not mistaken
    // for a failure of the server.
    TMailFailureKind LastFailureKind() const { return lastFailureKind_; }
    // The last send was refused by the component itself, before anything
    // went to the server: the server lacks what the message needs (SMTPUTF8,
    // delivery notices) or no server is named. A permanent failure.
    bool LastFailureIsOwnRefusal() const { return lastFailureOwn_; }
    // The recipient whose RCPT TO the server deferred (a 4xx reply, every
    // attempt) when that ended the last send; empty otherwise. Such a
    // transient failure is the recipient's mailbox, not the server: other
    // messages may still go out.
    const std::string& LastDeferredRecipient() const { return lastDeferredRecipient_; }
    // The last send failed before any message was offered: the greeting,
    // EHLO, STARTTLS or the login was refused, garbled or never came. A
    // failure of the server or of the account, the same for every message.
    bool LastFailureIsLogin() const { return lastFailureLogin_; }

    // ---- Operations ----------------------------------------------------------------
    // Raises Exception "Source must be TVrelMail" when Source is not a mail
    // component.
    void Assign(const TComponent* Source);
    void Clear();
    void AddAddress(const std::string& aEmail, const std::string& aName = "");
    void AddCC(const std::string& aEmail, const std::string& aName = "");
    void AddReplyTo(const std::string& aEmail, const std::string& aName = "");
    void AddBCC(const std::string& aEmail);
    void AddAttachment(const std::string& aFileName, const std::string& aDescription,
                       TMailAttachmentDisposition aDisposition = adInline);
    void AddAttachment(const std::string& aFileName);
    // A null stream fails with "Add Attachment: Access Violation.".
    void AddAttachment(TStream* aStream, const std::string& aDescription,
                       TMailAttachmentDisposition aDisposition = adInline);
    void AddAttachment(TStream* aStream);
    void ClearAttachments();
    // Builds the message into MIMEMess and the encoded-message stream.
    void BuildMimeMess();
    // Builds, then writes the encoded message to the file (when named).
    void SaveToFile(const std::string& AFileName);
    // Writes the message as last built; False when writing fails.
    bool SaveToStream(TStream& AStream);
    // True: StartMailThread and return at once; False: send now.
    void Send(bool UseThreadNow);
    void Send();
    // Ends the session a send kept open (QUIT, bounded, then the connection
    // closes). Returns the text of a QUIT without its answer (the messages
    // were delivered all the same); empty when it went well or no session
    // was open.
    std::string EndSession();
    void MailProcess(TMailStatus aStatus);

    // The encoded message as last built.
    const TMemoryStream& EncodedMessage() const { return mimeMessStream_; }

protected:
    void SendNow();
    [[noreturn]] void FailSend(const std::string& Text, TMailFailureKind Kind = mfkPermanent);
    // A permanent failure of the component's own refusal.
    [[noreturn]] void RefuseSend(const std::string& Text);
    // Through OnMailException; raises E, or EAbort when the handler says so.
    void RaiseMailException(const Exception& E);
    void AddAddressList(const std::string& aEmail, TStringList& aList);
    // "Name" <address> when a name is given, else the address list as typed.
    void AddNamedAddress(const std::string& aEmail, const std::string& aName, TStringList& aList);

private:
    friend class TVrelMailThread;
    class TSendRun;
    struct TClearOnExit;
    // Clear without forgetting how the last send failed.
    void ClearMessage();

    std::unique_ptr<TSMTPSend> smtp_;
    std::unique_ptr<TMimeMess> mimeMess_;
    TMemoryStream mimeMessStream_;
    TMailAttachments attachments_;
    TStringList body_;
    TStringList altBody_;
    TStringList replyTo_;
    TStringList bcc_;
    std::uint8_t attempts_ = 3;
    std::string lastSmtpError_;
    std::string lastSmtpWarning_;
    TMailFailureKind lastFailureKind_ = mfkNone;
    std::string lastDeferredRecipient_;
    bool lastFailureOwn_ = false;
    bool lastFailureLogin_ = false;
    // Server, account and transport of the session kept open; empty when none is.
    std::string keptSession_;
    std::string SessionKey() const;
    // The QUIT of the session and the warning text when it got no answer.
    std::string Farewell();
};

// The lock under which every threaded send of the process runs.
TCriticalSection& MailSendLock();

// Sends a copy of Mail on a thread of its own (the copy is freed when the
// thread ends); raises Exception "MailToClone not specified" for a null Mail.
void StartMailThread(const TVrelMail* Mail);

}  // namespace vrel
