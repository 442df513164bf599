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

}  // namespace vrel
