// The mail component's failure texts as the e-mail road's lines and rows
// show them: in Portuguese, like every other text of those lines. The
// component says what failed in English, line by line (its own step,
// the SMTP client's reason, the server's reply, the socket's error with
// its number); each line is told in Portuguese, the numbers kept. A reply
// of the server is the server's own words: it is kept as sent, quoted.
#pragma once

#include <string>

namespace vrel {

// The text with each line the component writes turned into Portuguese;
// lines it does not know (already Portuguese, or from elsewhere) are kept.
// The lines stay separated by CR LF.
std::string MailFailureText(const std::string& text);

// A log or memo line about one address a message went to, or failed to
// go to: "Numord: N. Número: M. [<item>. ]Envio para <address>: <text>",
// naming the invoice, what of it was sent when it is not the invoice
// itself (a correction letter), and the address.
std::string AddressLine(const std::string& numord, const std::string& nnf, const std::string& address,
                        const std::string& text, const std::string& item = {});

}  // namespace vrel
