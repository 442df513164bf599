#include "app/InstanceLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace vrel {

namespace {

// Earlier starts kept in the file: far more than restarts that leave
// claims behind before one of them takes those claims back.
constexpr std::size_t kEarlierStartsKept = 64;
// A lock file is a few lines (at most 160 bytes a start); a larger one was
// not written by this code and is not read.
constexpr std::size_t kLockFileLimit = 64 * 1024;
constexpr const char* kEarlierTag = "anterior";

bool AllOf(const std::string& text, const char* allowed, std::size_t maxSize) {
    return !text.empty() && text.size() <= maxSize && text.find_first_not_of(allowed) == std::string::npos;
}

bool IsStartValue(const std::string& text) { return text.size() == 16 && AllOf(text, "0123456789abcdef", 16); }

std::optional<unsigned long long> Number(const std::string& text) {
    if (!AllOf(text, "0123456789", 19)) return std::nullopt;
    return std::stoull(text);
}

std::string FirstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The process's state letter and start time (field 22 of its stat line,
// after the name in parentheses, which may hold anything); none without
// such a process or when it cannot be read.
std::optional<std::pair<char, unsigned long long>> ProcessStart(long long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    char state = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 3) state = field.empty() ? 0 : field[0];
        if (index == 22) {
            const auto ticks = Number(field);
            if (!ticks) return std::nullopt;
            return std::make_pair(state, *ticks);
        }
    }
    return std::nullopt;
}

std::string PidNamespace() {
    char target[128];
    const ssize_t size = ::readlink("/proc/self/ns/pid", target, sizeof target - 1);
    return size > 0 ? std::string(target, static_cast<std::size_t>(size)) : std::string();
}

bool IsBoot(const std::string& text) { return AllOf(text, "0123456789abcdef-", 64); }

bool IsPidNamespace(const std::string& text) {
    return text.size() > 6 && text.compare(0, 5, "pid:[") == 0 && text.back() == ']' &&
           AllOf(text.substr(5, text.size() - 6), "0123456789", 19);
}

// "<boot> <pid namespace> <start ticks>" into the record; false when not so.
bool ReadProcessFields(std::istringstream& fields, TStartRecord& record) {
    std::string boot, pidNamespace, ticks;
    if (!(fields >> boot >> pidNamespace >> ticks) || !IsBoot(boot) || !IsPidNamespace(pidNamespace)) return false;
    const auto value = Number(ticks);
    if (!value) return false;
    record.boot = boot;
    record.pidNamespace = pidNamespace;
    record.startTicks = *value;
    return true;
}

std::string ProcessFields(const TStartRecord& record) {
    return record.boot + " " + record.pidNamespace + " " + std::to_string(record.startTicks);
}

// What a lock file says: the start that held it last ("<pid>\n<start>\n"
// and its process's fields; a file of an earlier version has the first
// two lines only, and names a start that cannot be proven ended) and the
// earlier starts it kept. A line that is not what this code writes is
// left out: a start it named is then not taken for ended.
struct TLockFileText {
    std::optional<TStartRecord> previous;
    std::vector<TStartRecord> earlier;
    // Every record, the last start's first.
    std::vector<TStartRecord> Records() const {
        std::vector<TStartRecord> records;
        if (previous) records.push_back(*previous);
        records.insert(records.end(), earlier.begin(), earlier.end());
        return records;
    }
};

TLockFileText ParseLockFile(const std::string& text) {
    TLockFileText parsed;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= 2 && IsStartValue(lines[1])) {
        TStartRecord previous{.start = lines[1]};
        if (const auto pid = Number(lines[0]); pid && *pid > 0) previous.pid = static_cast<long long>(*pid);
        std::istringstream fields(lines.size() >= 3 ? lines[2] : std::string());
        std::string rest;
        if (previous.pid == 0 || !ReadProcessFields(fields, previous) || (fields >> rest)) {
            previous.pid = 0;
            previous.boot.clear();
        }
        parsed.previous = previous;
    }
    for (std::size_t i = 3; i < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        std::string tag, start, pid, rest;
        TStartRecord record;
        if (!(fields >> tag >> start >> pid) || tag != kEarlierTag || !IsStartValue(start) ||
            !ReadProcessFields(fields, record) || (fields >> rest))
            continue;
        const auto number = Number(pid);
        if (!number || *number == 0) continue;
        record.start = start;
        record.pid = static_cast<long long>(*number);
        parsed.earlier.push_back(record);
    }
    return parsed;
}

// The file's text, whole; none when it is larger than this code ever
// writes (a few lines a start), so that no record past a cut is missed.
std::optional<std::string> ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        offset += got;
        if (text.size() > kLockFileLimit) return std::nullopt;
    }
    return text;
}

// What the lock file at `fd` says; nothing, with `note` saying why, when
// it is larger than this code writes.
TLockFileText ReadLockFile(int fd, const std::string& lockFile, std::string& note) {
    if (const auto text = ReadAll(fd)) return ParseLockFile(*text);
    note = "O arquivo de trava " + lockFile + " tem mais de " + std::to_string(kLockFileLimit / 1024) +
           " KiB, muito mais do que o programa grava nele, e não foi lido: nenhuma execução anterior nesta pasta "
           "foi dada por encerrada (as notas que ela tinha em mãos voltam pela retomada normal).";
    return {};
}

// Locks the file, without waiting; errno tells a refusal.
bool LockNow(int fd) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc == -1 && errno == EINTR);
    return rc == 0;
}

}  // namespace

TStartRecord CurrentStartRecord(const std::string& start) {
    TStartRecord record{.start = start, .pid = ::getpid()};
    const std::string boot = FirstLine("/proc/sys/kernel/random/boot_id");
    const std::string pidNamespace = PidNamespace();
    const auto process = ProcessStart(record.pid);
    // Without any of them the record names no process: never proven ended.
    if (!IsBoot(boot) || !IsPidNamespace(pidNamespace) || !process) return record;
    record.boot = boot;
    record.pidNamespace = pidNamespace;
    record.startTicks = process->second;
    return record;
}

TStartFate FateOfStart(const TStartRecord& record) { return FateOfStart(record, CurrentStartRecord(std::string())); }

TStartFate FateOfStart(const TStartRecord& record, const TStartRecord& here) {
    if (record.pid <= 0 || record.boot.empty() || record.pidNamespace.empty()) return TStartFate::Unknown;
    // Another boot or pid namespace: its pid names nothing here (a clone of
    // the machine, a copied image, a container may still run it).
    if (here.boot.empty() || record.boot != here.boot || record.pidNamespace != here.pidNamespace)
        return TStartFate::Unknown;
    if (const auto process = ProcessStart(record.pid)) {
        // A zombie holds no lock and sends nothing: it has ended.
        const bool alive = process->first != 'Z' && process->first != 'X';
        return alive && process->second == record.startTicks ? TStartFate::Running : TStartFate::Ended;
    }
    // Not readable: only a process that cannot be signalled either is gone.
    if (::kill(static_cast<pid_t>(record.pid), 0) == -1 && errno == ESRCH) return TStartFate::Ended;
    return TStartFate::Unknown;
}

std::vector<TJudgedStart> JudgeStarts(const std::vector<TStartRecord>& records, const std::string& self,
                                      const std::function<TStartFate(const TStartRecord&)>& fateOf) {
    std::vector<TJudgedStart> judged;
    std::map<std::string, std::size_t> byStart;  // start value -> its place in `judged`
    std::set<std::string> seen;                  // records judged, as the file writes them
    for (const TStartRecord& record : records) {
        if (record.start == self) continue;
        // The same record twice says nothing more.
        if (!seen.insert(record.start + " " + std::to_string(record.pid) + " " + ProcessFields(record)).second)
            continue;
        const TStartFate fate = fateOf(record);
        const auto [place, first] = byStart.try_emplace(record.start, judged.size());
        if (first) {
            judged.push_back({record, fate});
            continue;
        }
        TJudgedStart& start = judged[place->second];
        if (start.fate == TStartFate::Running) continue;
        if (fate == TStartFate::Running || (fate == TStartFate::Unknown && start.fate == TStartFate::Ended))
            start = {record, fate};
    }
    return judged;
}

TInstanceLock::TInstanceLock(const std::string& settingsFile)
    : settingsFile_(settingsFile), lockFile_(settingsFile + ".lock") {
    const int fd = ::open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd == -1) {
        refusal_ = "não foi possível abrir o arquivo de trava " + lockFile_ + ": " + std::strerror(errno);
        return;
    }
    if (!LockNow(fd)) {
        const int error = errno;
        ::close(fd);
        refusal_ = error == EWOULDBLOCK
                       ? "outra cópia do programa já está em execução com o arquivo de configurações " + settingsFile
                       : "não foi possível travar o arquivo " + lockFile_ + ": " + std::strerror(error);
        return;
    }
    fd_ = fd;
}

std::vector<std::string> TInstanceLock::RecordStart(const std::string& start) {
    std::vector<std::string> ended;
    if (fd_ == -1) return ended;
    note_.clear();
    const TLockFileText parsed = ReadLockFile(fd_, lockFile_, note_);
    const TStartRecord here = CurrentStartRecord(std::string());
    const auto fateOf = [&here](const TStartRecord& record) { return FateOfStart(record, here); };
    // The start the file names still runs: the file was replaced under it,
    // and this lock is no lock at all.
    if (parsed.previous && fateOf(*parsed.previous) == TStartFate::Running) {
        ::close(fd_);
        fd_ = -1;
        refusal_ = "outra cópia do programa já está em execução com o arquivo de configurações " + settingsFile_ +
                   " (processo " + std::to_string(parsed.previous->pid) + ", registrado no arquivo de trava " +
                   lockFile_ + ", que foi substituído)";
        return ended;
    }
    self_ = here;
    self_.start = start;
    earlier_.clear();
    for (const TJudgedStart& judged : JudgeStarts(parsed.Records(), start, fateOf)) {
        if (earlier_.size() == kEarlierStartsKept) break;
        // One that can never be proven ended from here is left to the
        // ordinary take-over, and out of the file.
        if (judged.fate == TStartFate::Unknown) continue;
        if (judged.fate == TStartFate::Ended) ended.push_back(judged.record.start);
        earlier_.push_back(judged.record);
    }
    Write();
    return ended;
}

TLockCheck TInstanceLock::Check() {
    note_.clear();
    if (fd_ == -1) return TLockCheck::Kept;
    struct stat named {}, held {};
    if (::fstat(fd_, &held) != 0 ||
        (::stat(lockFile_.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino))
        return TLockCheck::Kept;
    // Removed or replaced: a second copy started now would lock the file at
    // the name and run beside this one. It is locked again unless one did.
    const int fd = ::open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd == -1) {
        note_ = "O arquivo de trava " + lockFile_ +
                " foi removido ou substituído enquanto o programa rodava e não pôde ser criado de novo: " +
                std::strerror(errno);
        return TLockCheck::Unverified;
    }
    if (!LockNow(fd)) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK) {
            note_ = "O arquivo de trava " + lockFile_ +
                    " foi removido ou substituído enquanto o programa rodava e não pôde ser travado de novo: " +
                    std::strerror(error);
            return TLockCheck::Unverified;
        }
        refusal_ = "outra cópia do programa passou a rodar com o arquivo de configurações " + settingsFile_ +
                   ": o arquivo de trava " + lockFile_ +
                   " foi removido ou substituído enquanto esta cópia rodava; esta cópia termina.";
        return TLockCheck::TakenByOther;
    }
    // What a copy that ran on the new file and ended left there is kept for the next start.
    const TLockFileText parsed = ReadLockFile(fd, lockFile_, note_);
    ::close(fd_);
    fd_ = fd;
    const TStartRecord here = CurrentStartRecord(std::string());
    for (const TJudgedStart& judged : JudgeStarts(parsed.Records(), self_.start, [&here](const TStartRecord& record) {
             return FateOfStart(record, here);
         })) {
        const bool known = std::any_of(earlier_.begin(), earlier_.end(),
                                       [&](const TStartRecord& kept) { return kept.start == judged.record.start; });
        if (!known && earlier_.size() < kEarlierStartsKept && judged.fate != TStartFate::Unknown)
            earlier_.push_back(judged.record);
    }
    Write();
    const std::string unread = note_;
    note_ = "O arquivo de trava " + lockFile_ +
            " foi removido ou substituído enquanto o programa rodava; esta cópia o travou de novo.";
    if (!unread.empty()) note_ += " " + unread;
    return TLockCheck::Retaken;
}

void TInstanceLock::ForgetStarts(const std::set<std::string>& starts) {
    const auto before = earlier_.size();
    earlier_.erase(std::remove_if(earlier_.begin(), earlier_.end(),
                                  [&](const TStartRecord& record) { return starts.count(record.start) != 0; }),
                   earlier_.end());
    if (earlier_.size() != before && fd_ != -1) Write();
}

void TInstanceLock::Write() {
    // The holder's process id first, for a person looking at the file; this
    // start and its process; then the earlier starts. Written in place: the
    // lock is on this very file, a new file renamed over it would be unlocked.
    std::string content = std::to_string(self_.pid) + "\n" + self_.start + "\n" + ProcessFields(self_) + "\n";
    for (const TStartRecord& record : earlier_)
        content += std::string(kEarlierTag) + " " + record.start + " " + std::to_string(record.pid) + " " +
                   ProcessFields(record) + "\n";
    if (::ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] const auto written = ::pwrite(fd_, content.data(), content.size(), 0);
    }
}

TInstanceLock::~TInstanceLock() {
    // Closing releases the lock; the file stays (removing it would race
    // with a copy that is opening it).
    if (fd_ != -1) ::close(fd_);
}

}  // namespace vrel
