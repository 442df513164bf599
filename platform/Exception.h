// Exception tree of the platform layer. Every exception the system throws
// derives from Exception; what() returns the message text.
#pragma once

#include <stdexcept>
#include <string>

namespace vrel {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }

private:
    std::string message_;
};

#define VREL_DECLARE_EXCEPTION(Name, Base)              \
    class Name : public Base {                          \
    public:                                             \
        using Base::Base;                               \
    }

// Conversion of texts to numbers and dates ("'x' is not a valid integer value").
VREL_DECLARE_EXCEPTION(EConvertError, Exception);
// Arguments outside their range.
VREL_DECLARE_EXCEPTION(EArgumentException, Exception);
VREL_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);
// Arithmetic.
VREL_DECLARE_EXCEPTION(EMathError, Exception);
VREL_DECLARE_EXCEPTION(EOverflow, EMathError);
VREL_DECLARE_EXCEPTION(EZeroDivide, EMathError);
// Streams and files.
VREL_DECLARE_EXCEPTION(EStreamError, Exception);
VREL_DECLARE_EXCEPTION(EFileStreamError, EStreamError);
VREL_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);  // "Cannot create file "%s". %s"
VREL_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);    // "Cannot open file "%s". %s"
VREL_DECLARE_EXCEPTION(EReadError, EStreamError);         // "Stream read error"
VREL_DECLARE_EXCEPTION(EWriteError, EStreamError);        // "Stream write error"
VREL_DECLARE_EXCEPTION(EInOutError, Exception);
// Lists ("List index out of bounds (%d)").
VREL_DECLARE_EXCEPTION(EListError, Exception);
VREL_DECLARE_EXCEPTION(EStringListError, EListError);
// Type casts of dynamic values ("Cannot cast %s into %s").
VREL_DECLARE_EXCEPTION(EInvalidCast, Exception);
VREL_DECLARE_EXCEPTION(EInvalidOperation, Exception);
VREL_DECLARE_EXCEPTION(ENotSupportedException, Exception);

// The silent abort: ends an operation without the top-level handler reporting it.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    using Exception::Exception;
};

// Raises the silent abort.
[[noreturn]] inline void Abort() { throw EAbort(); }

}  // namespace vrel
