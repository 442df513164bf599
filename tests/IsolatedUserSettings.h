// The Qt tests run with a settings folder of their own: Qt keeps the file
// dialogs' state (last folder visited, history) in the user's settings, and a
// test that opens a dialog must not depend on, or write into, what the person
// running the tests has there (a remembered large folder made the dialog scan
// it for minutes).
#pragma once

#include "ScopedEnv.h"
#include "TempFiles.h"

namespace vrel::test {

class IsolatedUserSettings {
public:
    IsolatedUserSettings() = default;
    IsolatedUserSettings(const IsolatedUserSettings&) = delete;
    IsolatedUserSettings& operator=(const IsolatedUserSettings&) = delete;

private:
    TempDir folder_;
    ScopedEnv config_{"XDG_CONFIG_HOME", folder_.path().string()};
};

}  // namespace vrel::test
