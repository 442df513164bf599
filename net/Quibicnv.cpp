/*
 * Converts byte strings between character sets through three function pointers that IconvLoad
 * fills and IconvUnload empties. Opening, converting and closing each copy the pointer they need
 * once and take null to mean "not loaded". A descriptor passes from one of the open functions
 * through any number of IconvConvert calls to IconvClose, held as an integer. RunConverter does
 * the looping that one conversion may need.
 */
#include "net/Quibicnv.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>

#include "platform/Mutex.h"

namespace vrel {
namespace {

using OpenFn = iconv_t (*)(const char*, const char*);
using ConvertFn = std::size_t (*)(iconv_t, char**, std::size_t*, char**, std::size_t*);
using CloseFn = int (*)(iconv_t);

// The entry points; conversions read them without the lock, loading and
// unloading change them under it.
struct Binding {
    std::atomic<OpenFn> open{nullptr};
    std::atomic<ConvertFn> convert{nullptr};
    std::atomic<CloseFn> close{nullptr};
    std::atomic<bool> loaded{false};
    // Changed only by SetIconvLoadFailed. Opening and converting here do not consult it, so a
    // caller that wants the built-in tables must test it first.
    std::atomic<bool> loadFailed{false};
};

Binding& TheBinding() {
    static Binding binding;
    return binding;
}

TCriticalSection& IconvLock() {
    static TCriticalSection lock;
    return lock;
}

iconv_t ToHandle(TIconvDescriptor descriptor) { return reinterpret_cast<iconv_t>(descriptor); }

// Runs the converter with `in` (null for the final flush), growing the
// output as needed. Returns False when the converter stopped on an error
// other than a full output buffer.
bool RunConverter(ConvertFn convert, iconv_t cd, char** in, std::size_t* inLeft, std::string& output,
                  std::size_t& written) {
    // At least 16 bytes are free before each call, so a retry has room for another character. With
    // 64 bytes of which 50 are written, 14 are free and the buffer grows to 192.
    for (;;) {
        if (output.size() - written < 16) output.resize(output.size() * 2 + 64);
        // Taken anew in each round, because the resize may have moved the buffer.
        char* out = output.data() + written;
        std::size_t outLeft = output.size() - written;
        const std::size_t before = inLeft ? *inLeft : 0;
        const std::size_t result = convert(cd, in, inLeft, &out, &outLeft);
        // Updated before the result is judged, so output produced ahead of an error is kept.
        written = static_cast<std::size_t>(out - output.data());
        if (result != static_cast<std::size_t>(-1)) return true;
        const int error = errno;
        // The converter has already moved `in` and `inLeft` past what it converted, so the next
        // round resumes there.
        if (error == E2BIG) continue;
        // With //IGNORE the C library reports skipped input as EILSEQ, and
        // may stop early doing so; call again while input is being consumed.
        if (error == EILSEQ && inLeft && *inLeft > 0 && *inLeft < before) continue;
        if (error == EILSEQ && inLeft && *inLeft == 0) return true;
        // Reached, for instance, with EINVAL for a sequence cut off at the end of the input;
        // `inLeft` still counts those bytes.
        return false;
    }
}

TIconvDescriptor OpenWithSuffix(std::string_view toName, std::string_view fromName, std::string_view suffix) {
    std::string target(toName);
    target += suffix;
    return IconvOpen(target, fromName);
}

}  // namespace

bool IconvLoad() {
    TCriticalSectionGuard guard(IconvLock());
    Binding& b = TheBinding();
    if (b.loaded) return true;
    b.open = &::iconv_open;
    b.convert = &::iconv;
    b.close = &::iconv_close;
    // Set last, so whoever sees the flag true also finds the pointers filled; IconvUnload clears
    // it first for the same reason.
    b.loaded = true;
    return true;
}

// Close descriptors before this: afterwards IconvClose can only reset the variable and return -1.
bool IconvUnload() {
    TCriticalSectionGuard guard(IconvLock());
    Binding& b = TheBinding();
    b.loaded = false;
    b.open = nullptr;
    b.convert = nullptr;
    b.close = nullptr;
    return true;
}

bool IconvLoaded() { return TheBinding().loaded; }

bool IconvLoadFailed() { return TheBinding().loadFailed; }

void SetIconvLoadFailed(bool value) { TheBinding().loadFailed = value; }

TIconvDescriptor IconvOpen(std::string_view toName, std::string_view fromName) {
    const OpenFn open = TheBinding().open;
    if (!open) return kIconvInvalid;
    // A string_view need not end in a zero byte, which iconv_open requires.
    const std::string to(toName);
    const std::string from(fromName);
    const iconv_t cd = open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return kIconvInvalid;
    return reinterpret_cast<TIconvDescriptor>(cd);
}

TIconvDescriptor IconvOpenIgnore(std::string_view toName, std::string_view fromName) {
    return OpenWithSuffix(toName, fromName, "//IGNORE");
}

TIconvDescriptor IconvOpenTranslit(std::string_view toName, std::string_view fromName) {
    return OpenWithSuffix(toName, fromName, "//IGNORE//TRANSLIT");
}

std::size_t IconvConvert(TIconvDescriptor descriptor, std::string_view input, std::string& output) {
    output.clear();
    const ConvertFn convert = TheBinding().convert;
    if (!convert || descriptor == kIconvInvalid) return 0;
    const iconv_t cd = ToHandle(descriptor);
    // A first guess of four output bytes per input byte: 10 bytes of input give 104. RunConverter
    // enlarges it when that is too little.
    output.resize(input.size() * 4 + 64);
    std::size_t written = 0;
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    if (inLeft > 0) RunConverter(convert, cd, &in, &inLeft, output, written);
    // Flush: stateful encodings return to their initial shift state.
    RunConverter(convert, cd, nullptr, nullptr, output, written);
    output.resize(written);
    // Skipped input counts as consumed, a cut-off tail does not: 10 bytes ending in 2 bytes of an
    // unfinished character give 8.
    return input.size() - inLeft;
}

int IconvClose(TIconvDescriptor& descriptor) {
    if (descriptor == kIconvInvalid) return 0;
    const CloseFn close = TheBinding().close;
    if (!close) {
        descriptor = kIconvInvalid;
        return -1;
    }
    const int result = close(ToHandle(descriptor));
    descriptor = kIconvInvalid;
    return result;
}

}  // namespace vrel
