/*
 * Translates the mail component's English failure texts into Portuguese line by line.
 * MailFailureText splits the text, and LineText decides by the form of each line whether it is a
 * labelled step, a socket error, a server reply or a plain sentence. Sentences are looked up in
 * ClientText and socket codes in SocketText, which hands TLS failures on to TlsText. The lookups
 * match exact English wording, so a message reworded at its source stops being translated and
 * comes through in English. AddressLine is separate: it only composes a line around a text it is
 * given.
 */
#include "app/MailFailureText.h"

#include <cctype>
#include <utility>
#include <vector>

#include "foundation/Quibsock.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// The labels the component puts before its step, in Portuguese.
const std::pair<std::string, std::string> kLabels[] = {{"SMTP Error: ", "Erro SMTP: "},
                                                       {"SMTP Warning: ", "Aviso SMTP: "}};

// The length is checked first, so a short text gives false instead of being read past its end. The
// cast matters because isdigit is undefined for negative char values, which accented bytes can be.
bool Digits(const std::string& text, std::size_t from, std::size_t count) {
    if (text.size() < from + count) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// The text between a known beginning and end ("" and false when the text
// does not have both).
bool Between(const std::string& text, const std::string& head, const std::string& tail, std::string& inner) {
    // The length test keeps head and tail from sharing characters. "The server's reply has more
    // than lines" begins with the 33-character head and ends with the 6-character tail " lines",
    // but has only 38 characters. Without the test the inner length would be -1, wrapped to a huge
    // unsigned number, and "lines" would be taken as the count.
    if (text.size() < head.size() + tail.size() || !StartsStr(head, text) || !EndsStr(tail, text)) return false;
    inner = text.substr(head.size(), text.size() - head.size() - tail.size());
    return true;
}

// What the component says about the step that failed, and what the SMTP
// client decided on its own.
std::string ClientText(const std::string& text) {
    // Entries are compared with the whole text, final full stop included: "Unable to Login"
    // without it would not be found. A new message of the component needs its exact wording here.
    static const std::vector<std::pair<std::string, std::string>> fixed{
        {"Unable to Login.", "não foi possível iniciar a sessão no servidor de e-mail."},
        {"Unable to send MailFrom.", "o servidor de e-mail não aceitou o remetente (MAIL FROM)."},
        {"Unable to send MailTo.", "o servidor de e-mail não aceitou o destinatário (RCPT TO)."},
        {"Unable to send CC list.", "o servidor de e-mail não aceitou um destinatário em cópia (RCPT TO)."},
        {"Unable to send BCC list.", "o servidor de e-mail não aceitou um destinatário em cópia oculta (RCPT TO)."},
        {"Unable to send Mail data.", "o servidor de e-mail não aceitou a mensagem (DATA)."},
        {"Unable to Logout; the message was delivered.",
         "o servidor de e-mail não respondeu ao QUIT; a mensagem foi entregue."},
        {"Server not informed", "servidor de e-mail não informado"},
        {"Add Attachment: File not Exists.", "Anexo: o arquivo não existe."},
        {"The SMTP Server does not support Delivery Status Notification",
         "o servidor de e-mail não oferece o aviso de entrega (DSN)"},
        {"The connection failed while the message was being sent; it is not sent again, so that it is not "
         "delivered twice.",
         "A conexão caiu durante o envio da mensagem; ela não é enviada de novo, para não ser entregue duas vezes."},
        {"The server refused the connection", "o servidor de e-mail recusou a conexão"},
        {"The server refused EHLO and HELO", "o servidor de e-mail recusou EHLO e HELO"},
        {"STARTTLS was requested but the server does not support ESMTP",
         "STARTTLS pedido, mas o servidor de e-mail não oferece ESMTP"},
        {"STARTTLS was requested but the server does not offer it",
         "STARTTLS pedido, mas o servidor de e-mail não o oferece"},
        {"STARTTLS failed", "o STARTTLS falhou"},
        {"EHLO after STARTTLS was refused", "o servidor de e-mail recusou o EHLO depois do STARTTLS"},
    };
    for (const auto& [english, portuguese] : fixed)
        if (text == english) return portuguese;
    // The remaining sentences carry a variable part, which is cut out and put into the translation
    // unchanged: "The server's reply has more than 100 lines" keeps its 100.
    std::string inner;
    if (Between(text, "The address \"", "\" has characters outside ASCII and the SMTP Server does not support SMTPUTF8",
                inner))
        return "o endereço \"" + inner + "\" tem caracteres fora do ASCII e o servidor de e-mail não oferece SMTPUTF8";
    if (Between(text, "Authentication failed (", ")", inner)) return "autenticação recusada (" + inner + ")";
    if (Between(text, "The server's reply has more than ", " lines", inner))
        return "a resposta do servidor de e-mail tem mais de " + inner + " linhas";
    if (Between(text, "The server's reply has a line longer than ", " bytes", inner))
        return "a resposta do servidor de e-mail tem uma linha com mais de " + inner + " bytes";
    // Unknown text goes back untouched, so no information is lost and text already in Portuguese
    // survives.
    return text;
}

// A TLS failure as OpenSSL reports it ("error:0A000086:SSL
// routines::certificate verify failed"): a known reason told in Portuguese,
// the library's error code kept.
std::string TlsText(const std::string& text) {
    // These reasons are searched for anywhere in the text, unlike the exact matches of ClientText,
    // because OpenSSL puts its code and library name before the reason.
    static const std::vector<std::pair<std::string, std::string>> reasons{
        {"certificate verify failed", "certificado do servidor não confirmado"},
        {"wrong version number", "o servidor não fala TLS nesta porta"},
        {"unsupported protocol", "versão do TLS não aceita"},
        {"handshake failure", "negociação recusada"},
        {"no protocols available", "nenhuma versão do TLS disponível"},
        {"unexpected eof while reading", "conexão encerrada durante a negociação"},
    };
    // Stays in place when no known reason is found. The loop does not stop at a match, so if
    // several reasons occur the last one in the table wins.
    std::string reason = "falha na negociação";
    for (const auto& [english, portuguese] : reasons)
        if (text.find(english) != std::string::npos) reason = portuguese;
    std::string code;
    // The search starts at index 6, past the colon of "error:". For "error:0A000086:SSL
    // routines::certificate verify failed" it finds the colon at index 14 and keeps
    // "error:0A000086". If there is no second colon, the whole text is kept as the code.
    if (StartsStr("error:", text)) code = text.substr(0, text.find(':', 6));
    return "falha na conexão TLS: " + reason + (code.empty() ? "" : " (" + code + ")");
}

// "NNNNN - description" of a socket error: the number kept, the
// description in Portuguese.
std::string SocketText(int code, const std::string& description) {
    switch (code) {
        case WSAETIMEDOUT: return "tempo de espera esgotado";
        case WSAECONNREFUSED: return "conexão recusada";
        case WSAECONNRESET: return "conexão encerrada pelo servidor";
        case 10053: return "conexão interrompida";
        case 10050: return "rede fora do ar";
        case 10051: return "rede inacessível";
        case 10064: return "servidor fora do ar";
        case 10065: return "servidor inacessível";
        case 10057: return "sem conexão";
        case WSAENOBUFS: return "memória de rede insuficiente";
        case WSAHOST_NOT_FOUND: return "servidor não encontrado";
        case WSATRY_AGAIN: return "servidor não encontrado (falha temporária na consulta do nome)";
        // This code arrives with two meanings, told apart by the description: the one fixed
        // sentence means the network subsystem, and any other description is read as a TLS
        // failure.
        case WSASYSNOTREADY:
            return description == "Network subsystem is unusable" ? "rede indisponível" : TlsText(description);
        // The original description is dropped for other codes, but the number stays in front of
        // this text and still identifies the error.
        default: return "erro de rede";
    }
}

// The order of the tests matters: labels come first, so a caller's prefix that begins with three
// digits and a blank is not taken for a server reply. For a socket error the first 8 characters,
// number and " - ", are kept: "10061 - Connection refused" becomes "10061 - conexão recusada". Its
// five digits are verified before stoi, which therefore cannot throw. A server reply needs a
// blank, a hyphen or the end of the line after its three digits.
std::string LineText(const std::string& line) {
    // The component's step, after whatever the caller put before it.
    for (const auto& [english, portuguese] : kLabels) {
        if (const std::size_t at = line.find(english); at != std::string::npos)
            return line.substr(0, at) + portuguese + ClientText(line.substr(at + english.size()));
    }
    // The socket's error: five digits, " - ", its description.
    if (Digits(line, 0, 5) && line.compare(5, 3, " - ") == 0)
        return line.substr(0, 8) + SocketText(std::stoi(line.substr(0, 5)), line.substr(8));
    // The server's reply: its code, then its own words.
    if (Digits(line, 0, 3) && (line.size() == 3 || line[3] == ' ' || line[3] == '-'))
        return "resposta do servidor: \"" + line + "\"";
    return ClientText(line);
}

}  // namespace

std::string MailFailureText(const std::string& text) {
    TStringList lines;
    lines.SetText(text);
    std::string out;
    for (const std::string& line : lines) {
        // The separator goes between lines, so the result has no CR LF at its end. Blank lines at
        // the beginning leave nothing behind, because the result is still empty when the next line
        // comes.
        if (!out.empty()) out += "\r\n";
        out += LineText(line);
    }
    return out;
}

std::string AddressLine(const std::string& numord, const std::string& nnf, const std::string& address,
                        const std::string& text, const std::string& item) {
    // An empty item leaves out its full stop and blank as well, so "Número: 320. " is followed
    // directly by "Envio para". The text is inserted as given, without translation.
    return "Numord: " + numord + ". Número: " + nnf + ". " + (item.empty() ? std::string() : item + ". ") +
           "Envio para " + address + ": " + text;
}

}  // namespace vrel
