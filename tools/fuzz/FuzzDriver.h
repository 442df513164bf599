// The libFuzzer entry of one target: runs the entry point and turns a broken
// invariant into a crash that libFuzzer records. Every other exception that
// escapes the entry point is a finding as well (libFuzzer reports it).
#pragma once

#include <cstdio>
#include <cstdlib>

#include "tools/fuzz/FuzzCheck.h"

#define VREL_FUZZ_TARGET(entry)                                                      \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
        try {                                                                        \
            entry(data, size);                                                       \
        } catch (const ::vrel::fuzz::FuzzInvariantError& e) {                        \
            std::fprintf(stderr, "invariant broken: %s\n", e.what());                \
            std::abort();                                                            \
        }                                                                            \
        return 0;                                                                    \
    }
