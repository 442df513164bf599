// RFC 2047 encoded words in header fields: deciding whether a header text
// needs encoding, writing it as "Q" encoded words in the message charset,
// formatting a mail address with an encoded display name, and decoding "B"
// and "Q" words back into a local charset.
//
// Texts are UTF-8 (the system's ANSI code page), so their bytes enter the
// charset conversion as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "net/Quibchar.h"

namespace vrel {

// True when a byte is a control byte (0 to 31), 127 or above, or one of
// " ( ) , / : ; < = > ? @ [ \ ].
bool HeaderNeedsEncoding(std::string_view value);

// The text with its line breaks made spaces, through EncodeHeaderWords when
// HeaderNeedsEncoding holds, else unchanged.
std::string EncodeHeaderText(std::string_view value, TMimeChar fromCharset, TMimeChar toCharset);

// The text converted from one charset to the other and written as "Q"
// encoded words labelled with the target's name, separated by single spaces;
// a word is closed after an encoded space once it is longer than 32
// characters.
std::string EncodeHeaderWords(std::string_view value, TMimeChar fromCharset, TMimeChar toCharset);

// "Name <box@host>" with the display name encoded when it needs it: a plain
// name stands in double quotes, an encoded one as bare encoded words. The
// address alone when there is no display name. Line breaks in the address
// and in the name become spaces, so the result stays on one header line and
// the decoded name holds none.
std::string EncodeAddressHeader(std::string_view value, TMimeChar fromCharset, TMimeChar toCharset);

// Decodes every encoded word of the text into `toCharset`; white space
// between two encoded words (or before the first) is dropped, anything
// else is kept. A word that cannot be decoded is kept as it is.
std::string DecodeHeaderWords(std::string_view value, TMimeChar toCharset);

// Position (1-based) of the "?" that closes the encoded word whose "=?"
// starts at position `start`; 0 when the word is not complete.
std::size_t EncodedWordEnd(std::string_view value, std::size_t start);

// The text with every CR and LF replaced by a space: a value written into a
// header line unencoded can never start a header line of its own.
std::string SingleLineHeaderText(std::string_view value);

}  // namespace vrel
