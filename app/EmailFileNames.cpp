/*
 * Forms the names of an invoice's files on disk: its XML, the XML of its events and the PDF of its
 * DANFE. Both XML kinds go through LayoutFileName, with a month folder taken from the access key
 * or from a date. FindEventFile tries such names month by month until one exists. PdfFolderTrouble
 * differs in that it changes the disk: it may create the PDF folder, and it writes and removes a
 * test file to find out why a PDF could not be stored.
 */
#include "app/EmailFileNames.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/VrelUtil_Strings.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"

namespace vrel {

namespace {
bool AllDigits(const std::string& text) {
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return !text.empty();
}

// Keeps the last two digits: 7 gives "07", 112 gives "12".
std::string TwoDigits(int value) {
    return std::string(1, static_cast<char>('0' + value / 10 % 10)) + static_cast<char>('0' + value % 10);
}

// Numbers months without a gap so that they can be subtracted across a year's end: December 2023
// is 24287 and January 2024 is 24288.
int MonthIndex(int year, int month) { return year * 12 + (month - 1); }
}  // namespace

bool AccessKeyMonthFolder(const std::string& key, std::string& monthFolder) {
    if (key.size() != 44 || !AllDigits(key)) return false;
    // Digits 3 to 6 of an access key are year and month: a key beginning "352403" gives month 3
    // and the folder "202403". On refusal `monthFolder` is left as it was.
    const int month = (key[4] - '0') * 10 + (key[5] - '0');
    if (month < 1 || month > 12) return false;
    monthFolder = "20" + key.substr(2, 2) + key.substr(4, 2);
    return true;
}

std::string MonthFolderOf(TDateTime date) {
    int year = 0, month = 0, day = 0;
    DecodeDate(date, year, month, day);
    return std::to_string(year) + TwoDigits(month);
}

// With folder "/xml/", both flags set and month "202403", the name is "/xml/202403/NFe/" plus the
// file. An empty month drops its level even in a monthly layout.
std::string LayoutFileName(const TFileLayout& layout, const std::string& monthFolder, const std::string& file) {
    std::string name = ExcludeTrailingPathDelimiter(layout.folder) + "/";
    if (layout.monthly && !monthFolder.empty()) name += monthFolder + "/";
    if (layout.literal) name += "NFe/";
    return name + file;
}

std::string InvoiceXmlFileName(const TFileLayout& layout, const std::string& key, const std::string& keyMonth) {
    return LayoutFileName(layout, keyMonth, key + "-nfe.xml");
}

std::string EventFileName(const TFileLayout& layout, const std::string& monthFolder, const std::string& eventCode,
                          const std::string& key, const std::string& sequence) {
    return LayoutFileName(layout, monthFolder, eventCode + key + sequence + "-procEventoNFe.xml");
}

std::vector<std::string> EventMonthFolders(const std::string& keyMonth, TDateTime now) {
    int year = 0, month = 0, day = 0;
    DecodeDate(now, year, month, day);
    const int current = MonthIndex(year, month);
    int oldest = current;
    // Without a six-digit key month only the current month is listed. The check also keeps
    // std::stoi from throwing.
    if (keyMonth.size() == 6 && AllDigits(keyMonth)) {
        oldest = MonthIndex(std::stoi(keyMonth.substr(0, 4)), std::stoi(keyMonth.substr(4, 2)));
    }
    // A key month in the future would otherwise give an empty list.
    if (oldest > current) oldest = current;
    // Limits the search to 24 folders, the current month included.
    if (current - oldest > 23) oldest = current - 23;
    std::vector<std::string> folders;
    // Newest first: key month "202311" seen in January 2024 gives 202401, 202312, 202311.
    for (int m = current; m >= oldest; --m) folders.push_back(std::to_string(m / 12) + TwoDigits(m % 12 + 1));
    return folders;
}

std::string FindEventFile(const TFileLayout& layout, const std::string& preferredMonth, const std::string& eventCode,
                          const std::string& key, const std::string& sequence, const std::string& keyMonth,
                          TDateTime now) {
    const std::string preferred = EventFileName(layout, preferredMonth, eventCode, key, sequence);
    if (FileExists(preferred)) return preferred;
    // Without month folders each further name would equal the one just tried.
    if (!layout.monthly) return {};
    for (const auto& month : EventMonthFolders(keyMonth, now)) {
        if (month == preferredMonth) continue;
        const std::string name = EventFileName(layout, month, eventCode, key, sequence);
        if (FileExists(name)) return name;
    }
    return {};
}

std::string PdfFolderPath(const std::string& setting) { return WithTrailingBackslash(setting); }

std::string PdfFolderTrouble(const std::string& setting, const std::string& failure) {
    const std::string folder = PdfFolderPath(setting);
    // An empty setting yields no trouble text, and nothing is tested.
    if (folder.empty()) return {};
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        // A link to a folder that is gone: "File exists" would not say so.
        const std::filesystem::path link = ExcludeTrailingPathDelimiter(folder);
        if (std::filesystem::is_symlink(link, ec) && !std::filesystem::exists(link, ec))
            return "pasta " + folder + " é um link para " + std::filesystem::read_symlink(link, ec).string() +
                   ", que não existe";
        std::filesystem::create_directories(folder, ec);
        if (ec || !std::filesystem::is_directory(folder)) return "pasta " + folder + " inexistente e não criada" +
                                                                 (ec ? ": " + ec.message() : std::string());
    }
    // mkstemp replaces the X's in place, so `name` then holds the real file for the unlink, and no
    // existing file is overwritten.
    std::string name = folder + ".vrel-teste-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return "pasta " + folder + " não aceita arquivos: " + std::strerror(errno);
    // A block's worth: a full disk refuses it, or its flush.
    const std::string block(4096, '\0');
    std::string trouble;
    std::size_t done = 0;
    while (done < block.size() && trouble.empty()) {
        const ssize_t n = ::write(fd, block.data() + done, block.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes is treated as a full disk; otherwise the loop would repeat it
        // without end. A partial write goes on from `done`.
        if (n <= 0) trouble = std::strerror(n < 0 ? errno : ENOSPC);
        else done += static_cast<std::size_t>(n);
    }
    // Some file systems accept the write and report missing space or quota only at the flush.
    if (trouble.empty() && ::fsync(fd) != 0) trouble = std::strerror(errno);
    ::close(fd);
    ::unlink(name.c_str());
    // The block fitted; the DANFE, larger, may not have.
    for (const int local : {ENOSPC, EDQUOT, EROFS}) {
        // Asked only when the test file raised no trouble: the caller's failure text is searched
        // for the system's words for a full disk, an exceeded quota or a read-only file system.
        if (trouble.empty() && failure.find(std::strerror(local)) != std::string::npos) trouble = std::strerror(local);
    }
    return trouble.empty() ? std::string() : "pasta " + folder + " não aceita arquivos: " + trouble;
}

// DigitsOnly drops the "NFe" in front of the key, so the file name begins with the bare number.
std::string DanfePdfFileName(const std::string& setting, const std::string& infNFeID) {
    return PdfFolderPath(setting) + DigitsOnly(infNFeID) + "-nfe.pdf";
}

}  // namespace vrel
