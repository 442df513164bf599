// What the fuzz entry points share: a broken invariant raises
// FuzzInvariantError (the libFuzzer driver turns it into a crash, the corpus
// replay test into a failure), and inputs as views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vrel::fuzz {

class FuzzInvariantError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

inline void Require(bool condition, const char* what) {
    if (!condition) throw FuzzInvariantError(what);
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace vrel::fuzz
