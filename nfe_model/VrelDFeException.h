// Exceptions of the fiscal-document layer. They carry nothing but a message;
// every one of them can be caught as EVrelDFeException, as EVrelException and
// as the platform's Exception.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "foundation/VrelBase.h"
#include "platform/Convert.h"

namespace vrel {

// The general fiscal-document error.
class EVrelDFeException : public EVrelException {
public:
    // The message passes through ToNativeText (which keeps it as it is).
    explicit EVrelDFeException(std::string_view msg);
    // The message unchanged; the number is ignored (callers pass 0).
    EVrelDFeException(std::string msg, int dummy);
    // The message composed with Format from a pattern and its arguments.
    EVrelDFeException(std::string_view format, std::initializer_list<TVarRec> args);
};

// Raised when a certificate does not let its private key be exported.
class EVrelDFeExceptionNoPrivateKey : public EVrelDFeException {
public:
    using EVrelDFeException::EVrelDFeException;
};

// Raised when a token or smart card does not take the PIN (wrong, held back,
// blocked, not handed over): the operation stopped at the card.
class EVrelDFeExceptionPIN : public EVrelDFeException {
public:
    using EVrelDFeException::EVrelDFeException;
};

// The NF-e component's error.
class EVrelNFeException : public EVrelDFeException {
public:
    using EVrelDFeException::EVrelDFeException;
};

}  // namespace vrel
