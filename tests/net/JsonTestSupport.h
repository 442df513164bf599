// Helpers of the JSON tests: a fixed local time zone for the length of a
// test.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace vrel::test {

// Sets TZ (and tzset) for the scope and restores the previous setting.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) FOld = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (FOld) ::setenv("TZ", FOld->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> FOld;
};

}  // namespace vrel::test
