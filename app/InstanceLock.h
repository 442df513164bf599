// One running copy of the program per settings file: an advisory lock
// (flock) on "<settings file>.lock" beside the settings file, taken at
// start and held for the life of the process. The kernel releases it when
// the process ends, however it ends (kill -9 included), so a stale lock
// file never keeps the next start out.
//
// The file also says which starts of the program held it: this start (its
// process id and value, and what tells its process apart on this machine:
// the boot, the pid namespace and the process's start time) and the
// earlier starts whose claims may still be in the business database. The
// next start takes back at once the claims of every earlier start proven
// ended on this machine; a start it cannot prove ended (recorded on
// another boot or in another pid namespace: a cloned machine, a copied
// image, a container) is left to the ordinary take-over. A start the file
// names whose process still runs means the file was replaced under it (by
// an editor, say): the new start does not run beside it. The file is
// rewritten in place, as the lock lives on the file itself, and each work
// tick checks that the name still stands for the file locked.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vrel {

// One start of the program as the lock file records it.
struct TStartRecord {
    std::string start{};                // the start's value, 16 hexadecimal digits
    long long pid = 0;
    std::string boot{};                 // the machine's boot (its boot id)
    std::string pidNamespace{};         // "pid:[<inode>]"
    unsigned long long startTicks = 0;  // the process's start, in clock ticks since the boot
    bool operator==(const TStartRecord&) const = default;
};

// This process's record, with the start's value.
TStartRecord CurrentStartRecord(const std::string& start);

enum class TStartFate { Running, Ended, Unknown };
// Whether the start's process still runs. Proven only for a start of this
// machine's boot and of this process's pid namespace, where its pid names
// the same process: no such process (or another one since, or a zombie),
// Ended. Unknown elsewhere, and for a record that names no process.
TStartFate FateOfStart(const TStartRecord& record);
// The same, judged from `here`, this process's own record (read once for
// a whole file of records).
TStartFate FateOfStart(const TStartRecord& record, const TStartRecord& here);

// A start the lock file names, judged by every record that names it (an
// edited or spliced file may name one twice): Running when one of them
// names a running process, Unknown when none does but one cannot be told,
// Ended otherwise; `record` is the record that decided.
struct TJudgedStart {
    TStartRecord record;
    TStartFate fate = TStartFate::Unknown;
};
// Every start of `records` but `self`, in the order of its first record,
// each record judged once by `fateOf`.
std::vector<TJudgedStart> JudgeStarts(const std::vector<TStartRecord>& records, const std::string& self,
                                      const std::function<TStartFate(const TStartRecord&)>& fateOf);

// What the check of the lock file at a work tick found.
enum class TLockCheck {
    Kept,          // the name stands for the file locked
    Retaken,       // it was removed or replaced; the file at the name is locked now
    TakenByOther,  // another copy locked the file now at the name: this one must end
    Unverified     // it was removed or replaced and cannot be locked again (`Note` says why)
};

class TInstanceLock {
public:
    explicit TInstanceLock(const std::string& settingsFile);
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    bool Acquired() const { return fd_ != -1; }
    const std::string& LockFile() const { return lockFile_; }
    // Why the lock was not taken, or given up (empty while held): another
    // copy runs with this settings file, or the lock file cannot be opened.
    const std::string& Refusal() const { return refusal_; }

    // Writes this start's record into the lock file, with the earlier
    // starts that may still hold claims, and returns the values of those
    // proven ended: their claims are this start's to take back at once.
    // When the file names a start whose process still runs, nothing is
    // written and the lock is given up (Acquired() false, Refusal() says
    // why): that start holds the folder under a file replaced since.
    std::vector<std::string> RecordStart(const std::string& start);

    // Whether the name still stands for the file this start locked; a
    // file removed or replaced is locked again, with this start's record,
    // unless another copy holds it (TakenByOther: Refusal() says why).
    TLockCheck Check();
    // The line a work tick writes for Retaken and Unverified; after
    // RecordStart, the line the start writes when the file was not read
    // (larger than this code ever writes: no earlier start is taken for
    // ended, none for running).
    const std::string& Note() const { return note_; }

    // Drops earlier starts from the file: none of their claims is left.
    void ForgetStarts(const std::set<std::string>& starts);

private:
    void Write();

    std::string settingsFile_;
    std::string lockFile_;
    std::string refusal_;
    std::string note_;
    int fd_ = -1;
    TStartRecord self_;
    // Earlier starts, newest first.
    std::vector<TStartRecord> earlier_;
};

}  // namespace vrel
