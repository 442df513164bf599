// The Qt tests run with a settings folder of their own: Qt keeps the file
// dialogs' state (last folder visited, history) in the user's settings, and a
// test that opens a dialog must not depend on, or write into, what the person
// running the tests has there (a remembered large folder made the dialog scan
// it for minutes).
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

#include "TempFiles.h"

namespace vrel::test {

class IsolatedUserSettings {
public:
    IsolatedUserSettings() {
        if (const char* old = ::getenv("XDG_CONFIG_HOME")) previous_ = old;
        ::setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
    }
    ~IsolatedUserSettings() {
        if (previous_)
            ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    IsolatedUserSettings(const IsolatedUserSettings&) = delete;
    IsolatedUserSettings& operator=(const IsolatedUserSettings&) = delete;

private:
    TempDir folder_;
    std::optional<std::string> previous_;
};

}  // namespace vrel::test
