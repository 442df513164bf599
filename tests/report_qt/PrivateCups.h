// A print server of the test's own: cupsd in the foreground with its
// configuration, spool and logs in a temporary folder, listening on a free
// loop-back port, and one raw queue "vrel" whose backend (a small script)
// writes each job's data and title into the folder. The process's print
// client is pointed at it for the scope and back to the default afterwards.
#pragma once

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "TempFiles.h"
#include "TestSupport.h"
#include "platform/Text.h"

namespace vrel::test {

class PrivateCups {
public:
    // Empty when the server started; else why it could not.
    std::string failure;

    PrivateCups() {
        if (access("/usr/sbin/cupsd", X_OK) != 0) {
            failure = "cupsd is not installed (Debian package cups-daemon)";
            return;
        }
        if (!HasProgram("lpadmin")) {
            failure = "lpadmin is not installed (Debian package cups-client)";
            return;
        }
        namespace fs = std::filesystem;
        root_ = dir_.path();
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        for (const char* sub : {"spool", "tmp", "cache", "state", "log", "out", "bin/backend"})
            fs::create_directories(root_ / sub);
        fs::permissions(root_ / "out", fs::perms::all);
        fs::permissions(root_ / "tmp", fs::perms::all);
        // the system's filters and helpers; our own backend
        for (const char* sub : {"filter", "cgi-bin", "daemon", "notifier", "monitor", "driver"})
            if (fs::exists(fs::path("/usr/lib/cups") / sub))
                fs::create_directory_symlink(fs::path("/usr/lib/cups") / sub, root_ / "bin" / sub);
        const fs::path backend = root_ / "bin/backend/vreltest";
        std::ofstream(backend) << "#!/bin/sh\n"
                                  "[ $# -eq 0 ] && { echo 'direct vreltest \"Unknown\" \"vrel test\"'; exit 0; }\n"
                                  "dir=${DEVICE_URI#vreltest:}\n"
                                  "if [ -n \"$6\" ]; then cat \"$6\" > \"$dir/job-$1.tmp\"; "
                                  "else cat > \"$dir/job-$1.tmp\"; fi\n"
                                  "printf '%s\\n' \"$3\" > \"$dir/job-$1.title\"\n"
                                  "mv \"$dir/job-$1.tmp\" \"$dir/job-$1.pdf\"\n";
        // run as the owner (root), who can write the folder
        fs::permissions(backend, fs::perms::owner_all);
        port_ = FreeLoopbackPort();
        const std::string r = root_.string();
        std::ofstream(root_ / "cupsd.conf") << "Listen 127.0.0.1:" << port_
                                             << "\nLogLevel warn\nBrowsing No\nDefaultAuthType None\n"
                                                "WebInterface No\n<Location />\nOrder allow,deny\nAllow all\n"
                                                "</Location>\n<Policy default>\n<Limit All>\nOrder deny,allow\n"
                                                "</Limit>\n</Policy>\n";
        std::ofstream(root_ / "cups-files.conf")
            << "ServerRoot " << r << "\nServerBin " << r << "/bin\nRequestRoot " << r << "/spool\nTempDir " << r
            << "/tmp\nCacheDir " << r << "/cache\nStateDir " << r << "/state\nAccessLog " << r
            << "/log/access_log\nErrorLog " << r << "/log/error_log\nPageLog " << r
            << "/log/page_log\nSystemGroup root\n";
        try {
            server_ = std::make_unique<ChildProcess>(
                std::vector<std::string>{"/usr/sbin/cupsd", "-f", "-c", (root_ / "cupsd.conf").string(), "-s",
                                         (root_ / "cups-files.conf").string()},
                root_ / "cupsd.out", root_ / "cupsd.err");
        } catch (const std::exception& e) {
            failure = e.what();
            return;
        }
        if (!WaitForPort()) {
            failure = "cupsd did not start: " + ReadFile(root_ / "cupsd.err") + ReadFile(root_ / "log/error_log");
            return;
        }
        address_ = "127.0.0.1:" + std::to_string(port_);
        cupsSetServer(address_.c_str());
        if (Admin("-p vrel -E -v vreltest:" + (root_ / "out").string() + " -m raw") != 0 || Admin("-d vrel") != 0) {
            failure = "lpadmin could not add the queue";
            return;
        }
    }

    ~PrivateCups() {
        cupsSetServer(nullptr);
        if (server_) server_->Stop();
    }

    // lpadmin (or another client tool) against this server; its exit code.
    int Admin(const std::string& arguments, const std::string& tool = "lpadmin") const {
        return RunCommand("CUPS_SERVER=" + address_ + " " + tool + " " + arguments + " 2>&1").exitCode;
    }

    // The data of the n-th job (from 1) once the backend wrote it; empty
    // after 20 s.
    std::filesystem::path WaitForJob(int n) const {
        const std::filesystem::path pdf = root_ / "out" / ("job-" + std::to_string(n) + ".pdf");
        for (int i = 0; i < 400; ++i) {
            if (std::filesystem::exists(pdf)) return pdf;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }
    std::string JobTitle(int n) const {
        return Trim(ReadFile(root_ / "out" / ("job-" + std::to_string(n) + ".title")));
    }
    std::filesystem::path Root() const { return root_; }

private:
    bool WaitForPort() {
        for (int i = 0; i < 200; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(port_));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(s);
            if (ok) return true;
            if (!server_->Running() || server_->Wait(0) != -1) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    TempDir dir_;
    std::filesystem::path root_;
    int port_ = 0;
    std::string address_;
    std::unique_ptr<ChildProcess> server_;
};

}  // namespace vrel::test
