// Running this test program again on a private X server. Xvfb chooses a free
// display itself (-displayfd) and writes its number once it takes
// connections, so two tests starting at once never share a display number
// (xvfb-run -a picks one by looking for lock files, and two runs can both
// pick the same, the second child then failing to connect).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "TempFiles.h"
#include "TestSupport.h"

namespace vrel::test {

class XvfbServer {
public:
    // Starts Xvfb with one screen ("1280x1024x24"); Display() is empty when
    // it did not start within 20 s, and Log() then tells why.
    explicit XvfbServer(const std::string& screen) {
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"},
            dir_ / "display", dir_ / "log");
        if (!WaitForText(dir_ / "display", "\n", 20000, server_.get())) return;
        const std::string number = ReadFile(dir_ / "display");
        display_ = ":" + number.substr(0, number.find('\n'));
    }

    const std::string& Display() const { return display_; }
    std::string Log() const { return ReadFile(dir_ / "log"); }

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> server_;  // stopped when the guard goes
    std::string display_;
};

// Runs this program with `--gtest_filter=filter` and VREL_XVFB_CHILD=1 on
// its own Xvfb with Qt's xcb platform, for at most 120 s; output and exit
// code of the child (exit code -1 with the server's log when Xvfb failed).
inline CommandResult RunSelfUnderXvfb(const std::string& filter, const std::string& screen = "1280x1024x24") {
    const XvfbServer server(screen);
    if (server.Display().empty()) return CommandResult{-1, "Xvfb did not start:\n" + server.Log()};
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    return RunCommand("DISPLAY=" + server.Display() + " VREL_XVFB_CHILD=1 QT_QPA_PLATFORM=xcb timeout 120 " +
                      ShellQuote(self) + " --gtest_filter=" + ShellQuote(filter) + " 2>&1");
}

}  // namespace vrel::test
