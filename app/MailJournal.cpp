#include "app/MailJournal.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/FormatDateTime.h"
#include "platform/Streams.h"

namespace vrel {

namespace {

std::string Number(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A time as the writer writes it: a finite number in its shortest form.
// "nan", "inf", a leading zero or a longer spelling of the same number
// cannot come from the writer.
bool ParseTime(const std::string& text, double& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && std::isfinite(value) &&
           Number(value) == text;
}

// A count as the writer writes it: decimal digits, no sign, no leading zero.
template <class TNumber>
bool ParseCount(const std::string& text, TNumber& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && value >= 0 &&
           std::to_string(value) == text;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

std::string Seal(const std::string& body) {
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(body.data()),
                            static_cast<uInt>(body.size()));
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(crc & 0xffffffffUL));
    return "fim\t" + std::to_string(body.size()) + "\t" + hex + "\n";
}

// The text without its seal; raises when the seal is missing or does not
// match what it seals.
std::string SealedBody(const std::string& text) {
    if (text.empty() || text.back() != '\n') throw EMailJournalDamaged("o arquivo termina no meio de uma linha");
    const std::size_t start = text.rfind('\n', text.size() - 2);
    const std::size_t sealAt = start == std::string::npos ? 0 : start + 1;
    std::string body = text.substr(0, sealAt);
    if (text.compare(sealAt, std::string::npos, Seal(body)) != 0)
        throw EMailJournalDamaged("a última linha não confere com o conteúdo (arquivo cortado, alterado ou "
                                  "de outra versão)");
    return body;
}

// The first line of a journal this program seals, and of one the
// version before it sealed (its windows hold the first failure only). A
// journal written by the version before those has neither it nor the seal.
constexpr std::string_view kSealedHeader = "versao\t4\n";
constexpr std::string_view kRequestlessHeader = "versao\t3\n";
constexpr std::string_view kFirstSealedHeader = "versao\t2\n";

// The journal's form: 4, 3, 2 (sealed), or 1 (neither first line nor seal).
// From 4 on, a delivered address names its request.
int JournalForm(const std::string& text) {
    if (text.compare(0, kSealedHeader.size(), kSealedHeader) == 0) return 4;
    if (text.compare(0, kRequestlessHeader.size(), kRequestlessHeader) == 0) return 3;
    if (text.compare(0, kFirstSealedHeader.size(), kFirstSealedHeader) == 0) return 2;
    return 1;
}

// The facts the text holds: a sealed form without its header and seal,
// the unsealed form as it stands (every line must still be a fact). The
// headers are all as long.
std::string JournalBody(const std::string& text, int form) {
    if (form > 1) return SealedBody(text).substr(kSealedHeader.size());
    if (text.back() != '\n') throw EMailJournalDamaged("o arquivo termina no meio de uma linha");
    return text;
}

// A field the writer writes: not empty, no control character (a tab or a
// line break would break the line structure; a carriage return left by an
// editor's line ends would make "a@b.c\r" a different address).
bool Plain(const std::string& field) {
    return !field.empty() && std::none_of(field.begin(), field.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

}  // namespace

std::string MailJournalFileName(const std::string& settingsFile) { return ChangeFileExt(settingsFile, ".envios"); }

std::string MailJournalText(const TDeliveredAddresses& delivered, const TMailRetryState& retry,
                            const TDeliveryRequests& requests) {
    std::string text(kSealedHeader);
    for (const auto& [numord, addresses] : delivered) {
        if (!Plain(numord)) continue;
        const auto request = requests.find(numord);
        const std::string number = std::to_string(request == requests.end() ? 0 : request->second);
        for (const std::string& address : addresses) {
            if (Plain(address)) text += "entregue\t" + numord + "\t" + address + "\t" + number + "\n";
        }
    }
    if (retry.failuresInARow != 0 || retry.nextTry != 0)
        text += "servidor\t" + std::to_string(retry.failuresInARow) + "\t" + Number(retry.nextTry) + "\n";
    for (const auto& [item, window] : retry.windows) {
        if (Plain(item))
            text += "janela\t" + item + "\t" + Number(window.first) + "\t" + Number(window.counted) + "\t" +
                    Number(window.lastTry) + "\n";
    }
    for (const auto& [item, wait] : retry.itemWaits) {
        if (Plain(item))
            text += "espera\t" + item + "\t" + std::to_string(wait.failuresInARow) + "\t" + Number(wait.nextTry) + "\n";
    }
    return text + Seal(text);
}

void ReadMailJournalText(const std::string& text, TDeliveredAddresses& delivered, TMailRetryState& retry,
                         TDeliveryRequests* requests) {
    // The writer always writes the first line and the seal. Nothing at all
    // is the earlier version's file when nothing was pending, or a file
    // emptied or cut to nothing, which would forget every delivered
    // address: the two cannot be told apart by what the file holds.
    if (text.empty()) throw EMailJournalEmpty("o arquivo está vazio (0 bytes)");
    // Read into copies: the state takes all of it or nothing.
    TDeliveredAddresses newDelivered = delivered;
    TMailRetryState newRetry = retry;
    TDeliveryRequests newRequests = requests != nullptr ? *requests : TDeliveryRequests{};
    // The request each item's addresses were read with: one item, one request.
    std::map<std::string, std::int64_t> readRequests;
    // Each fact once, as the writer writes it.
    std::set<std::string> seen;
    const int form = JournalForm(text);
    std::istringstream lines(JournalBody(text, form));
    std::string line;
    int number = form > 1 ? 1 : 0;  // the header is line 1
    // A window's fields after its item: the first failure, then, from
    // version 3 on, the seconds counted and the last try.
    const std::size_t windowFields = form >= 3 ? 5 : 3;
    // A delivered address's fields: from version 4 on, its request too.
    const std::size_t deliveredFields = form == 4 ? 4 : 3;
    while (std::getline(lines, line)) {
        ++number;
        const std::vector<std::string> f = Fields(line);
        const auto unreadable = [&](const std::string& why) {
            return EMailJournalDamaged("linha " + std::to_string(number) + " ilegível" + (why.empty() ? "" : ": " + why));
        };
        if (!std::all_of(f.begin(), f.end(), Plain))
            throw unreadable("campo vazio ou com caractere de controle (como o CR de linhas terminadas em CR LF)");
        double time = 0, counted = 0, lastTry = 0;
        int count = 0;
        std::int64_t request = 0;
        std::string fact;
        if (f[0] == "entregue" && f.size() == deliveredFields && (form < 4 || ParseCount(f[3], request))) {
            // An address of an earlier form names no request: it counts for
            // none (request 0), since the request it was delivered for
            // cannot be told from a later one.
            const auto [known, first] = readRequests.emplace(f[1], request);
            if (!first && known->second != request) throw unreadable("endereços da mesma nota com pedidos diferentes");
            newDelivered[f[1]].insert(f[2]);
            newRequests[f[1]] = request;
            fact = f[0] + "\t" + f[1] + "\t" + f[2];
        } else if (f[0] == "servidor" && f.size() == 3 && ParseCount(f[1], count) && ParseTime(f[2], time)) {
            newRetry.failuresInARow = count;
            newRetry.nextTry = time;
            fact = f[0];
        } else if (f[0] == "janela" && f.size() == windowFields && ParseTime(f[2], time) &&
                   (form < 3 || (ParseTime(f[3], counted) && counted >= 0 && ParseTime(f[4], lastTry)))) {
            newRetry.windows[f[1]] = TRetryWindow{.first = time, .counted = counted,
                                                  .lastTry = form < 3 ? time : lastTry};
            fact = f[0] + "\t" + f[1];
        } else if (f[0] == "espera" && f.size() == 4 && ParseCount(f[2], count) && ParseTime(f[3], time)) {
            newRetry.itemWaits[f[1]] = {count, time};
            fact = f[0] + "\t" + f[1];
        } else if ((f[0] == "entregue" && f.size() == deliveredFields) || (f[0] == "servidor" && f.size() == 3) ||
                   (f[0] == "janela" && f.size() == windowFields) ||
                   (f[0] == "espera" && f.size() == 4)) {
            throw unreadable("número ou hora que o programa não grava");
        } else {
            throw unreadable("");
        }
        if (!seen.insert(fact).second) throw unreadable("fato repetido");
    }
    delivered = std::move(newDelivered);
    retry = std::move(newRetry);
    if (requests != nullptr) *requests = std::move(newRequests);
}

void ReadMailJournal(const std::string& fileName, TDeliveredAddresses& delivered, TMailRetryState& retry,
                     TDeliveryRequests* requests) {
    // Only a name that holds nothing is an empty journal; a folder or a
    // dangling link in its place cannot be read and is not taken for one.
    struct stat info {};
    if (::lstat(fileName.c_str(), &info) != 0 && errno == ENOENT) return;
    if (S_ISDIR(info.st_mode)) throw EMailJournalDamaged("há uma pasta no lugar do arquivo");
    const std::string text = LoadFileBytes(fileName);
    TDateTime changed = 0;
    if (text.empty() && FileAge(fileName, changed))
        throw EMailJournalEmpty("o arquivo está vazio (0 bytes, alterado em " +
                                FormatDateTime("dd/mm/yyyy hh:nn:ss", changed) + ")");
    ReadMailJournalText(text, delivered, retry, requests);
}

void WriteMailJournal(const std::string& fileName, const TDeliveredAddresses& delivered,
                      const TMailRetryState& retry, const TDeliveryRequests& requests) {
    ReplaceFileBytes(fileName, MailJournalText(delivered, retry, requests));
}

}  // namespace vrel
