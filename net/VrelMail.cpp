#include "net/VrelMail.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/Quibutil.h"
#include "foundation/VrelUtil_Strings.h"
#include "net/Quibssl.h"
#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "platform/FormatDateTime.h"
#include "platform/Text.h"

namespace vrel {

namespace {

constexpr const char* kCRLF = "\r\n";
// The QUIT that ends a failed session waits at most this long for its reply.
constexpr int kFarewellTimeout = 5000;
// Encoded attachment bytes from which building a message hands the memory
// of the parts' copies back to the system.
constexpr std::size_t kTrimAfterRelease = 4 * 1024 * 1024;

// Why a QUIT got no 221: the server's answer and the socket's error.
std::string UnansweredQuit(TSMTPSend& smtp) {
    std::string reason = smtp.ResultString();
    if (smtp.Sock()->LastError() != 0) {
        if (!reason.empty()) reason += kCRLF;
        reason += IntToStr(smtp.Sock()->LastError()) + " - " + smtp.Sock()->LastErrorDesc();
    }
    return std::string("SMTP Warning: Unable to Logout; the message was delivered.") + kCRLF + reason;
}

// Replaces the content of a memory stream with text lines, each followed by
// CR LF, written in place (no intermediate copy of the whole message).
void WriteLines(const TStringList& lines, TMemoryStream& stream) {
    std::size_t total = 0;
    for (const std::string& line : lines) total += line.size() + 2;
    stream.Clear();
    stream.SetSize(static_cast<std::int64_t>(total));
    char* out = stream.Memory();
    for (const std::string& line : lines) {
        out = std::copy(line.begin(), line.end(), out);
        *out++ = '\r';
        *out++ = '\n';
    }
    stream.SetPosition(0);
}

// The envelope address of a list entry, compared without regard to case so
// that "Ana@X.com" and "ana@x.com" are one recipient.
std::string RecipientKey(const std::string& address) { return LowerCase(address); }

}  // namespace

// ---- Attachments -----------------------------------------------------------------

void TMailAttachment::Clear() {
    FileName.clear();
    Description.clear();
    stream_.Clear();
}

void TMailAttachment::Assign(const TMailAttachment& Source) {
    if (&Source == this) return;
    FileName = Source.FileName;
    Description = Source.Description;
    Disposition = Source.Disposition;
    stream_.Clear();
    stream_.WriteString(Source.stream_.Bytes());
    stream_.SetPosition(0);
}

// ---- One send on the caller's thread ------------------------------------------------

// The SMTP conversation of one send: the steps, their attempts and the error
// text that collects the server's answers across all steps.
//
// A permanent refusal (a 5xx reply) at any step after the login ends the send
// at once with the server's text: another attempt would get the same answer,
// and for the data it would upload the whole message again. A step is
// repeated on the same connection only after a transient refusal (4xx) while
// no message data has gone out (MAIL FROM, RCPT TO). When the connection is
// lost before the data, the next attempt starts from a clean state: a new
// connection, MAIL FROM and the recipients accepted so far. The data step is
// repeated after a transient refusal of the message, over a new connection;
// when the connection fails while the data is out or its answer is awaited,
// the message may have been delivered, so the send stops instead of
// delivering it twice. Once the server accepted the data the message is
// delivered: a failed QUIT is a warning, not a failure.
// Clears the mail component's message when the scope ends, also when it
// raises; the way the send failed stays readable for the caller.
struct TVrelMail::TClearOnExit {
    TVrelMail& mail;
    ~TClearOnExit() { mail.ClearMessage(); }
};

class TVrelMail::TSendRun {
public:
    explicit TSendRun(TVrelMail& mail) : mail_(mail), smtp_(*mail.smtp_) {}

    void Run();

private:
    enum TStepKind : std::uint8_t { skLogin, skEnvelope, skData };

    void AddError(const std::string& text);
    void AddReplyError();
    void AddLoginError();
    // "conexão recusada por <host>:<port>".
    std::string RefusedText() const;
    // Runs op up to Attempts times, retrying only as its step kind allows
    // (a permanent refusal ends the step at once); FailSend with
    // finalText when every attempt failed.
    void Step(TStepKind kind, const std::function<bool()>& op, const std::string& finalText);
    // A new connection with the envelope accepted so far.
    bool Reopen();
    bool ConnectionLost() const { return smtp_.Sock()->LastError() != 0 || smtp_.ResultCode() == 0; }
    // The server answered with a permanent refusal (5xx).
    bool PermanentRefusal() const { return smtp_.Sock()->LastError() == 0 && smtp_.ResultCode() / 100 == 5; }
    // An envelope address with bytes outside ASCII; empty when there is none.
    std::string NonAsciiAddress() const;
    // A refusal that another attempt cannot change (TLS not offered,
    // credentials refused for good, the session refused with a 5xx).
    bool PermanentLoginFailure() const;
    void SendRecipients(const TStringList& list, const std::string& finalText);
    // The caller's BeforeMessageData; what it raises ends the session and
    // passes on.
    void BeforeData();

    TVrelMail& mail_;
    TSMTPSend& smtp_;
    std::string errorText_;
    std::string from_;
    std::int64_t size_ = 0;
    bool mailFromDone_ = false;
    std::vector<std::string> accepted_;
    std::set<std::string> seen_;
    // The recipient whose RCPT TO is under way (empty outside that step).
    std::string currentRecipient_;
};

void TVrelMail::TSendRun::AddError(const std::string& text) {
    if (Trim(text).empty() || errorText_.find(text) != std::string::npos) return;
    if (!errorText_.empty()) errorText_ += kCRLF;
    errorText_ += text;
}

void TVrelMail::TSendRun::AddReplyError() {
    AddError(smtp_.FailureText());
    AddError(smtp_.ResultString());
    // A step that lost its connection says how (time-out, reset); a refused
    // connection names the server and port that refused it.
    if (smtp_.Sock()->LastError() == WSAECONNREFUSED)
        AddError(RefusedText());
    else if (smtp_.Sock()->LastError() != 0)
        AddError(IntToStr(smtp_.Sock()->LastError()) + " - " + smtp_.Sock()->LastErrorDesc());
}

void TVrelMail::TSendRun::AddLoginError() {
    // The socket's error is told by the reply's lines when there is one; a
    // refusal by the server's words alone leaves no "0 - " line behind.
    AddReplyError();
}

std::string TVrelMail::TSendRun::RefusedText() const {
    return "conexão recusada por " + smtp_.TargetHost + ":" + smtp_.TargetPort;
}

bool TVrelMail::TSendRun::PermanentLoginFailure() const {
    // A reply over the client's limits breaks the protocol: the server would
    // answer the same way again.
    if (smtp_.Sock()->LastError() == WSAENOBUFS) return true;
    return !smtp_.FailureText().empty() && smtp_.Sock()->LastError() == 0 && smtp_.ResultCode() / 100 != 4;
}

std::string TVrelMail::TSendRun::NonAsciiAddress() const {
    const auto nonAscii = [](const std::string& address) {
        return std::any_of(address.begin(), address.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    };
    if (nonAscii(from_)) return from_;
    const TMessHeader& header = mail_.mimeMess_->Header();
    for (const TStringList* list : {&header.ToList, &header.CCList, static_cast<const TStringList*>(&mail_.bcc_)}) {
        for (const std::string& entry : *list) {
            const std::string address = MailAddressPart(entry);
            if (nonAscii(address)) return address;
        }
    }
    return {};
}

bool TVrelMail::TSendRun::Reopen() {
    if (!smtp_.Login()) {
        AddLoginError();
        return false;
    }
    if (!mailFromDone_) return true;
    if (!smtp_.MailFrom(from_, static_cast<int>(size_))) {
        AddReplyError();
        return false;
    }
    for (const std::string& address : accepted_) {
        if (!smtp_.MailTo(address)) {
            AddReplyError();
            return false;
        }
    }
    return true;
}

void TVrelMail::TSendRun::Step(TStepKind kind, const std::function<bool()>& op, const std::string& finalText) {
    const int attempts = mail_.Attempts();
    bool reopen = false;
    // How the last attempt failed: only a refusal for good or a message that
    // may have gone out is more than transient.
    TMailFailureKind failure = mfkTransient;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (reopen) {
            reopen = false;
            if (!Reopen()) {
                if (PermanentRefusal()) {
                    failure = mfkPermanent;
                    break;
                }
                reopen = true;
                continue;
            }
        }
        if (op()) return;
        if (kind == skLogin) {
            AddLoginError();
            if (PermanentLoginFailure()) {
                failure = mfkPermanent;
                break;
            }
            continue;
        }
        AddReplyError();
        if (PermanentRefusal()) {
            failure = mfkPermanent;
            break;
        }
        if (kind == skEnvelope) {
            reopen = ConnectionLost();
        } else if (ConnectionLost() && smtp_.DataStarted()) {
            AddError("The connection failed while the message was being sent; it is not sent again, "
                     "so that it is not delivered twice.");
            failure = mfkUncertain;
            break;
        } else {
            // Lost before the data went out, or the message refused for now:
            // the transaction is over, so a new attempt starts from a clean
            // state on a new connection.
            reopen = true;
        }
    }
    // The server answered this recipient's RCPT TO with a 4xx every time: its
    // mailbox is busy, the server itself works.
    if (kind == skEnvelope && failure == mfkTransient && !currentRecipient_.empty() && !ConnectionLost() &&
        smtp_.ResultCode() / 100 == 4)
        mail_.lastDeferredRecipient_ = currentRecipient_;
    mail_.lastFailureLogin_ = kind == skLogin;
    // A server that refused every connection: that alone is the reason.
    if (kind == skLogin && errorText_ == RefusedText()) mail_.FailSend("SMTP Error: " + RefusedText(), failure);
    mail_.FailSend(finalText + kCRLF + errorText_, failure);
}

void TVrelMail::TSendRun::SendRecipients(const TStringList& list, const std::string& finalText) {
    for (const std::string& entry : list) {
        const std::string address = MailAddressPart(entry);
        // A blank entry (a trailing ";") names nobody; an address already in
        // the envelope (To and BCC alike) would deliver the message twice.
        if (address.empty() || !seen_.insert(RecipientKey(address)).second) continue;
        currentRecipient_ = address;
        Step(skEnvelope, [&] { return smtp_.MailTo(address); }, finalText);
        currentRecipient_.clear();
        accepted_.push_back(address);
    }
}

void TVrelMail::TSendRun::BeforeData() {
    if (!mail_.BeforeMessageData) return;
    try {
        mail_.BeforeMessageData();
    } catch (...) {
        // Nothing of the message went out: the transaction is dropped with
        // the session, so that nothing of it lingers on the server.
        mail_.keptSession_.clear();
        mail_.Farewell();
        throw;
    }
}

void TVrelMail::TSendRun::Run() {
    mail_.BuildMimeMess();
    if (mail_.TimeOut > 0) {
        smtp_.Timeout = mail_.TimeOut;
        smtp_.Sock()->ConnectionTimeout = mail_.TimeOut;
    }
    smtp_.DeliveryStatusNotification.Clear();
    smtp_.SMTPUTF8 = false;
    mail_.lastSmtpWarning_.clear();

    mail_.MailProcess(pmsLoginSMTP);
    if (Trim(mail_.Host()).empty()) mail_.RefuseSend("SMTP Error: Server not informed");
    // The session the previous send kept open, when it is for this server
    // and account; one for another is ended first.
    const bool resumed = !mail_.keptSession_.empty() && mail_.keptSession_ == mail_.SessionKey() &&
                         smtp_.Sock()->Socket() != -1 && smtp_.Sock()->LastError() == 0;
    if (!resumed) mail_.EndSession();
    mail_.keptSession_.clear();
    if (!resumed) Step(skLogin, [this] { return smtp_.Login(); }, "SMTP Error: Unable to Login.");

    if (mail_.DeliveryConfirmation) {
        if (smtp_.FindCap("DSN").empty())
            mail_.RefuseSend("SMTP Error: The SMTP Server does not support Delivery Status Notification");
        smtp_.DeliveryStatusNotification = TDeliveryStatusNotification{dsnSucecess, dsnFailure};
    }

    from_ = mail_.From;
    // An address outside ASCII goes out raw in MAIL FROM and RCPT TO; a
    // server without SMTPUTF8 would misread it or pass it on mangled.
    if (const std::string address = NonAsciiAddress(); !address.empty()) {
        if (smtp_.FindCap("SMTPUTF8").empty())
            mail_.RefuseSend("SMTP Error: The address \"" + address +
                           "\" has characters outside ASCII and the SMTP Server does not support SMTPUTF8");
        smtp_.SMTPUTF8 = true;
    }

    mail_.MailProcess(pmsStartSends);
    size_ = mail_.mimeMessStream_.Size();
    // A kept session that no longer takes a transaction (the server closed
    // it meanwhile, or refuses it) is let go, its answer unreported, and the
    // send starts on a new connection like any other.
    const bool resumedTransaction = resumed && smtp_.MailFrom(from_, static_cast<int>(size_));
    if (resumed && !resumedTransaction) {
        mail_.Farewell();
        Step(skLogin, [this] { return smtp_.Login(); }, "SMTP Error: Unable to Login.");
    }
    if (!resumedTransaction)
        Step(skEnvelope, [this] { return smtp_.MailFrom(from_, static_cast<int>(size_)); },
             "SMTP Error: Unable to send MailFrom.");
    mailFromDone_ = true;

    TMessHeader& header = mail_.mimeMess_->Header();
    mail_.MailProcess(pmsSendTo);
    SendRecipients(header.ToList, "SMTP Error: Unable to send MailTo.");
    if (!header.CCList.Empty()) {
        mail_.MailProcess(pmsSendCC);
        SendRecipients(header.CCList, "SMTP Error: Unable to send CC list.");
    }
    if (!mail_.bcc_.Empty()) {
        mail_.MailProcess(pmsSendBCC);
        SendRecipients(mail_.bcc_, "SMTP Error: Unable to send BCC list.");
    }

    mail_.MailProcess(pmsSendData);
    Step(
        skData,
        [this] {
            BeforeData();
            return smtp_.MailData(mail_.mimeMess_->Lines());
        },
        "SMTP Error: Unable to send Mail data.");

    if (mail_.KeepSession) {
        // The next send to this server and account goes over this session.
        mail_.keptSession_ = mail_.SessionKey();
    } else {
        mail_.MailProcess(pmsLogoutSMTP);
        // Logout closes the connection whatever the answer, so it is tried
        // once. The server has accepted the message: a QUIT without its
        // answer does not undo the delivery, so it is kept as a warning and
        // the send succeeds.
        if (!smtp_.Logout()) mail_.lastSmtpWarning_ = UnansweredQuit(smtp_);
    }

    mail_.MailProcess(pmsDone);
    if (mail_.OnAfterMailProcess) mail_.OnAfterMailProcess(&mail_);
}

// ---- The component ---------------------------------------------------------------------

TVrelMail::TVrelMail(TComponent* AOwner) : TVrelComponent(AOwner) {
    // Sockets take their TLS plug-in class when they are built.
    RegisterOpenSSLPlugin();
    smtp_ = std::make_unique<TSMTPSend>();
    mimeMess_ = std::make_unique<TMimeMess>();
    smtp_->Sock()->SSL()->SSLType = LT_all;
    for (TStringList* list : {&replyTo_, &bcc_}) {
        list->SetDelimiter(';');
        list->SetStrictDelimiter(true);
    }
    mimeMess_->Header().Priority = MP_normal;
}

TVrelMail::~TVrelMail() = default;

TSSLType TVrelMail::SSLType() const { return smtp_->Sock()->SSL()->SSLType; }
void TVrelMail::SetSSLType(TSSLType Value) { smtp_->Sock()->SSL()->SSLType = Value; }

void TVrelMail::SetAttempts(std::uint8_t Value) {
    attempts_ = std::max<std::uint8_t>(Value, 1);
}

void TVrelMail::Assign(const TComponent* Source) {
    const auto* source = dynamic_cast<const TVrelMail*>(Source);
    if (source == nullptr) throw Exception("Source must be TVrelMail");
    if (source == this) return;
    SetHost(source->Host());
    SetPort(source->Port());
    SetUsername(source->Username());
    SetPassword(source->Password());
    SetSetSSL(source->SetSSL());
    // Every published setting travels with the copy: a copy that lost the
    // TLS version, the delivery notice or the time-out would send otherwise
    // than the source (the threaded send works on such a copy).
    SetSSLType(source->SSLType());
    SetSetTLS(source->SetTLS());
    SetPriority(source->Priority());
    ReadingConfirmation = source->ReadingConfirmation;
    DeliveryConfirmation = source->DeliveryConfirmation;
    TimeOut = source->TimeOut;
    IsHTML = source->IsHTML;
    UseThread = source->UseThread;
    SetAttempts(source->Attempts());
    From = source->From;
    FromName = source->FromName;
    Subject = source->Subject;
    DefaultCharset = source->DefaultCharset;
    IDECharset = source->IDECharset;
    OnBeforeMailProcess = source->OnBeforeMailProcess;
    OnMailProcess = source->OnMailProcess;
    OnAfterMailProcess = source->OnAfterMailProcess;
    OnMailException = source->OnMailException;
    BeforeMessageData = source->BeforeMessageData;
    Tag = source->Tag;
    altBody_.Assign(source->altBody_);
    body_.Assign(source->body_);
    replyTo_.Assign(source->replyTo_);
    bcc_.Assign(source->bcc_);
    TMessHeader& header = mimeMess_->Header();
    const TMessHeader& sourceHeader = source->mimeMess_->Header();
    header.ToList.Assign(sourceHeader.ToList);
    header.CCList.Assign(sourceHeader.CCList);
    header.Organization = sourceHeader.Organization;
    header.CustomHeaders.Assign(sourceHeader.CustomHeaders);
    header.Date = sourceHeader.Date;
    header.XMailer = sourceHeader.XMailer;
    for (const auto& attachment : source->attachments_) attachments_.New()->Assign(*attachment);
}

void TVrelMail::Clear() {
    ClearMessage();
    lastFailureKind_ = mfkNone;
    lastDeferredRecipient_.clear();
    lastFailureOwn_ = false;
    lastFailureLogin_ = false;
}

void TVrelMail::ClearMessage() {
    attachments_.Clear();
    mimeMess_->Header().Clear();
    mimeMess_->Clear();
    replyTo_.Clear();
    bcc_.Clear();
    Subject.clear();
    body_.Clear();
    altBody_.Clear();
}

// ---- Addresses -----------------------------------------------------------------------------

void TVrelMail::AddAddressList(const std::string& aEmail, TStringList& aList) {
    const std::string text = Trim(aEmail);
    const char delimiter = DetectDelimiter(text);
    if (delimiter == ' ') {
        aList.Add(text);
        return;
    }
    AppendDelimitedFields(text, delimiter, aList, '"');
}

void TVrelMail::AddNamedAddress(const std::string& aEmail, const std::string& aName, TStringList& aList) {
    if (!Trim(aName).empty()) {
        aList.Add("\"" + aName + "\" <" + aEmail + ">");
        return;
    }
    AddAddressList(aEmail, aList);
}

void TVrelMail::AddAddress(const std::string& aEmail, const std::string& aName) {
    AddNamedAddress(aEmail, aName, mimeMess_->Header().ToList);
}

void TVrelMail::AddCC(const std::string& aEmail, const std::string& aName) {
    AddNamedAddress(aEmail, aName, mimeMess_->Header().CCList);
}

void TVrelMail::AddReplyTo(const std::string& aEmail, const std::string& aName) {
    AddNamedAddress(aEmail, aName, replyTo_);
}

void TVrelMail::AddBCC(const std::string& aEmail) { AddAddressList(aEmail, bcc_); }

// ---- Attachments -----------------------------------------------------------------------------

void TVrelMail::AddAttachment(const std::string& aFileName, const std::string& aDescription,
                              TMailAttachmentDisposition aDisposition) {
    if (!FileExists(aFileName)) {
        RaiseMailException(Exception("Add Attachment: File not Exists."));
        return;
    }
    auto attachment = std::make_unique<TMailAttachment>();
    attachment->FileName = aFileName;
    attachment->Description = aDescription.empty() ? ExtractFileName(aFileName) : aDescription;
    attachment->Disposition = aDisposition;
    attachment->Stream().LoadFromFile(aFileName);
    attachment->Stream().SetPosition(0);
    attachments_.Add(std::move(attachment));
}

void TVrelMail::AddAttachment(const std::string& aFileName) { AddAttachment(aFileName, "", adInline); }

void TVrelMail::AddAttachment(TStream* aStream, const std::string& aDescription,
                              TMailAttachmentDisposition aDisposition) {
    if (aStream == nullptr) {
        RaiseMailException(Exception("Add Attachment: Access Violation."));
        return;
    }
    std::string description = aDescription;
    if (Trim(description).empty()) description = "file_" + FormatDateTime("hhnnsszzz", Now());
    auto attachment = std::make_unique<TMailAttachment>();
    attachment->FileName = description;
    attachment->Description = description;
    attachment->Disposition = aDisposition;
    attachment->Stream().CopyFrom(*aStream, 0);
    attachment->Stream().SetPosition(0);
    attachments_.Add(std::move(attachment));
}

void TVrelMail::AddAttachment(TStream* aStream) { AddAttachment(aStream, "", adInline); }

void TVrelMail::ClearAttachments() { attachments_.Clear(); }

// ---- Building the message ----------------------------------------------------------------------

void TVrelMail::BuildMimeMess() {
    if (OnBeforeMailProcess) OnBeforeMailProcess(this);
    MailProcess(pmsStartProcess);
    MailProcess(pmsConfigHeaders);

    TMessHeader& header = mimeMess_->Header();
    header.CharsetCode = DefaultCharset;
    header.TargetCharset = IDECharset;
    header.Subject = Subject;
    header.From = Trim(FromName).empty() ? From : "\"" + FromName + "\" <" + From + ">";
    if (!replyTo_.Empty()) {
        // The header writes the address part of its Reply-To text. The list's
        // own delimited text ("a@x;b@y") would give a field no reader can
        // parse as soon as two addresses are set, or keep only the first one
        // when an entry has a name; the addresses are joined as an address
        // list instead. One address gives the same field as before.
        std::string addresses;
        for (const std::string& entry : replyTo_) {
            const std::string address = MailAddressPart(entry);
            if (address.empty()) continue;
            if (!addresses.empty()) addresses += ", ";
            addresses += address;
        }
        header.ReplyTo = addresses;
    }
    if (ReadingConfirmation) header.CustomHeaders.Insert(0, "Disposition-Notification-To: " + header.From);
    if (DeliveryConfirmation) header.CustomHeaders.Insert(0, "Return-Receipt-To: " + header.From);
    header.XMailer = "Quib - VrelMail";
    MailProcess(pmsAddingMimeParts);

    const bool convert = DefaultCharset != IDECharset;
    const auto setCharsets = [&](TMimePart& part) {
        part.CharsetCode = DefaultCharset;
        part.TargetCharset = IDECharset;
        part.ConvertCharset = convert;
    };
    // A body typed in another charset is converted here rather than by the
    // part: the part would put a byte-order mark in front of a UTF-8 body,
    // which mail readers show as stray characters at the top of the e-mail.
    // The bytes are the same otherwise.
    const auto addTextPart = [&](TMimePart* parent, const TStringList& lines, const char* secondary,
                                 const char* description) {
        TMimePart* part = mimeMess_->AddPart(parent);
        TMemoryStream text;
        WriteLines(lines, text);
        part->DecodedLines.WriteString(convert ? TranscodeBytes(text.Bytes(), IDECharset, DefaultCharset)
                                               : text.Bytes());
        part->SetPrimary("text");
        part->Secondary = secondary;
        part->Description = description;
        part->Disposition = "inline";
        setCharsets(*part);
        part->ConvertCharset = false;
        part->SetEncoding("base64");
        part->EncodePart();
        part->EncodePartHeader();
    };

    const bool alternative = IsHTML && !body_.Empty() && !altBody_.Empty();
    TMimePart* root = mimeMess_->AddPartMultipart(alternative ? "alternative" : "mixed", nullptr);
    setCharsets(*root);
    TMimePart* parent = root;
    if (!altBody_.Empty()) addTextPart(root, altBody_, "plain", "Message text");
    if (alternative) {
        parent = mimeMess_->AddPartMultipart("related", root);
        setCharsets(*parent);
    }
    if (IsHTML && !body_.Empty()) addTextPart(parent, body_, "html", "HTML text");

    const std::string bodyText = LowerCase(body_.Text());
    std::vector<TMimePart*> attachmentParts;
    for (const auto& attachment : attachments_) {
        TMimePart* part = mimeMess_->AddPart(parent);
        attachmentParts.push_back(part);
        part->Description = attachment->Description;
        part->Disposition = attachment->Disposition == adInline ? "inline" : "attachment";
        if (IsHTML && bodyText.find(":" + LowerCase(attachment->Description)) != std::string::npos)
            part->ContentID = attachment->Description;
        part->FileName = ExtractFileName(attachment->FileName);
        part->SetEncoding("base64");
        part->PrimaryCode = MP_BINARY;
        part->CharsetCode = IDECharset;
        part->TargetCharset = IDECharset;
        part->ConvertCharset = false;
        part->MimeTypeFromExt(part->FileName);
        // A text attachment (XML) is sent byte for byte; its label names the
        // charset of those bytes, not the caller's.
        if (part->PrimaryCode == MP_TEXT) part->CharsetCode = CharsetOfContent(attachment->Stream().Bytes(), IDECharset);
        // Encoded from the attachment's own bytes: the part keeps no copy of
        // the content, only its base64 form (the bytes sent are those the
        // part would encode from a copy).
        part->EncodeBinaryBody(attachment->Stream().Bytes());
        part->EncodePartHeader();
    }

    mimeMess_->EncodeMessage();
    // The message's lines hold the encoded attachments now; the parts' own
    // copies are not needed again (the next build starts from scratch).
    std::size_t released = 0;
    for (TMimePart* part : attachmentParts) {
        for (const std::string& block : part->PartBody) released += block.size();
        part->PartBody.Clear();
    }
#ifdef __GLIBC__
    // Large attachments: their memory goes back to the system before the
    // encoded stream takes as much again (the allocator would keep it for
    // later, and the peak would hold the encoded message three times).
    if (released >= kTrimAfterRelease) malloc_trim(0);
#endif
    WriteLines(mimeMess_->Lines(), mimeMessStream_);
}

void TVrelMail::SaveToFile(const std::string& AFileName) {
    BuildMimeMess();
    if (!AFileName.empty()) mimeMessStream_.SaveToFile(AFileName);
}

bool TVrelMail::SaveToStream(TStream& AStream) {
    try {
        mimeMessStream_.SaveToStream(AStream);
        return true;
    } catch (...) {
        return false;
    }
}

// ---- Sending -----------------------------------------------------------------------------------

void TVrelMail::MailProcess(TMailStatus aStatus) {
    if (OnMailProcess) OnMailProcess(this, aStatus);
}

void TVrelMail::Send(bool UseThreadNow) {
    if (UseThreadNow)
        StartMailThread(this);
    else
        SendNow();
}

void TVrelMail::Send() { Send(UseThread); }

void TVrelMail::SendNow() {
    // The message is filled anew for every send, whatever the outcome.
    TClearOnExit guard{*this};
    lastFailureKind_ = mfkNone;
    lastDeferredRecipient_.clear();
    lastFailureOwn_ = false;
    lastFailureLogin_ = false;
    TSendRun(*this).Run();
}

void TVrelMail::RefuseSend(const std::string& Text) {
    lastFailureOwn_ = true;
    FailSend(Text, mfkPermanent);
}

void TVrelMail::FailSend(const std::string& Text, TMailFailureKind Kind) {
    TClearOnExit guard{*this};
    lastFailureKind_ = Kind;
    keptSession_.clear();
    // End the session politely and let the connection go, so that nothing of
    // the failed transaction lingers on the server or in the socket.
    if (smtp_->Sock()->Socket() != -1) {
        const int timeout = smtp_->Timeout;
        smtp_->Timeout = std::min(timeout, kFarewellTimeout);
        if (smtp_->Sock()->LastError() == 0) smtp_->Logout();
        smtp_->Sock()->CloseSocket();
        smtp_->Timeout = timeout;
    }
    lastSmtpError_ = Text;
    MailProcess(pmsError);
    RaiseMailException(Exception(Text));
    // A handler that keeps ThrowIt turns into the raised exception above; one
    // that clears it ends in the silent abort: never get here.
    throw EAbort();
}

std::string TVrelMail::SessionKey() const {
    const TSMTPSend& smtp = *smtp_;
    return smtp.TargetHost + '\n' + smtp.TargetPort + '\n' + smtp.UserName + '\n' + smtp.Password + '\n' +
           std::to_string(smtp.FullSSL) + std::to_string(smtp.AutoTLS) + '\n' +
           std::to_string(static_cast<int>(SSLType())) + '\n' + std::to_string(TimeOut);
}

std::string TVrelMail::Farewell() {
    if (smtp_->Sock()->Socket() == -1) return {};
    std::string warning;
    if (smtp_->Sock()->LastError() == 0) {
        const int timeout = smtp_->Timeout;
        smtp_->Timeout = std::min(timeout, kFarewellTimeout);
        if (!smtp_->Logout()) warning = UnansweredQuit(*smtp_);
        smtp_->Timeout = timeout;
    }
    smtp_->Sock()->CloseSocket();
    return warning;
}

std::string TVrelMail::EndSession() {
    if (keptSession_.empty()) return {};
    keptSession_.clear();
    return Farewell();
}

void TVrelMail::RaiseMailException(const Exception& E) {
    if (OnMailException) {
        bool throwIt = true;
        OnMailException(this, E, throwIt);
        if (!throwIt) throw EAbort();
    }
    throw E;
}

// ---- Threaded sends ------------------------------------------------------------------------------

TCriticalSection& MailSendLock() {
    // Never destroyed: a send thread may still release it while the program ends.
    static TCriticalSection* lock = new TCriticalSection();
    return *lock;
}

// Sends a private clone of a mail component on its own thread and frees
// itself (and the clone) when done. The clone's event handlers are taken
// over and called through forwarders, on this thread while it holds
// MailSendLock, so handlers of threaded sends never run at the same time and
// the send waits for each. An error never leaves the thread: it is reported
// through OnMailException (with ThrowIt preset False) and the send ends.
class TVrelMailThread {
public:
    explicit TVrelMailThread(std::unique_ptr<TVrelMail> clone) : mail_(std::move(clone)) {}

    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }

    // Starts the thread, which owns this object from then on.
    static void Start(std::unique_ptr<TVrelMailThread> thread) {
        std::thread([self = std::move(thread)]() mutable { self->Execute(); }).detach();
    }

private:
    void Execute() {
        onBefore_ = std::move(mail_->OnBeforeMailProcess);
        onProcess_ = std::move(mail_->OnMailProcess);
        onAfter_ = std::move(mail_->OnAfterMailProcess);
        onException_ = std::move(mail_->OnMailException);
        TCriticalSectionGuard lock(MailSendLock());
        mail_->OnBeforeMailProcess = [this](TVrelMail* sender) {
            if (onBefore_) onBefore_(sender);
        };
        mail_->OnMailProcess = [this](TVrelMail* sender, TMailStatus status) {
            if (onProcess_) onProcess_(sender, status);
        };
        mail_->OnAfterMailProcess = [this](TVrelMail* sender) {
            if (onAfter_) onAfter_(sender);
        };
        mail_->OnMailException = [this](TVrelMail* sender, const Exception& e, bool& throwIt) {
            bool handlerThrowIt = false;
            if (onException_) onException_(sender, e, handlerThrowIt);
            throwIt = false;
        };
        mail_->UseThread = false;
        if (!terminated_) {
            try {
                mail_->SendNow();
            } catch (...) {
                // Reported through OnMailException already (or a handler's own
                // failure): a threaded send ends silently.
            }
        }
        mail_.reset();
        terminated_ = true;
    }

    std::unique_ptr<TVrelMail> mail_;
    TVrelMailNotify onBefore_;
    TVrelOnMailProcess onProcess_;
    TVrelMailNotify onAfter_;
    TVrelOnMailException onException_;
    std::atomic<bool> terminated_{false};
};

void StartMailThread(const TVrelMail* Mail) {
    if (Mail == nullptr) throw Exception("MailToClone not specified");
    auto clone = std::make_unique<TVrelMail>(nullptr);
    clone->Assign(Mail);
    // The copy must refuse what the caller's own send would refuse: the TLS
    // settings (certificate check, CA file, server name, protocol version)
    // travel with it.
    clone->SMTP().Sock()->SSL()->Assign(*Mail->SMTP().Sock()->SSL());
    TVrelMailThread::Start(std::make_unique<TVrelMailThread>(std::move(clone)));
}

}  // namespace vrel
