/*
 * Derives the names of the log files and of the settings file from the executable's path, shapes
 * messages into log lines, and appends to or trims the files. A message becomes one stamped line
 * in LogLine or TimeStamped, and AppendLogText passes it through LogFileLine, which adds a stamp
 * only where none is found. Trimming reports through the same path, to the memo and to the general
 * log. Nothing is remembered between calls: names, limit and memo come from the caller.
 */
#include "app/LogFiles.h"

#include "foundation/VrelUtil_FilesIO.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "platform/FormatDateTime.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace vrel {

// The suffix is joined without a separator: "C:\app\Prog.exe" with "Geral.txt" gives
// "C:\app\ProgGeral.txt", in the executable's own folder.
std::string LogFileName(const std::string& exePath, const std::string& suffix) {
    std::string base = exePath;
    if (EndsText(".exe", base)) base.resize(base.size() - 4);
    return base + suffix;
}

TLogFileNames MakeLogFileNames(const std::string& exePath) {
    TLogFileNames n;
    n.arqLogGeral = LogFileName(exePath, "Geral.txt");
    n.arqLogCancelamento = LogFileName(exePath, "Cancelamento.txt");
    n.arqLogInutilizacao = LogFileName(exePath, "Inutilizacao.txt");
    n.arqLogEmail = LogFileName(exePath, "Email.txt");
    n.arqLogEnvio = LogFileName(exePath, "Envio.txt");
    n.arqLogContingencia = LogFileName(exePath, "Contingencia.txt");
    n.arqLogDpec = LogFileName(exePath, "Dpec.txt");
    n.arqLogFsda = LogFileName(exePath, "Fsda.txt");
    n.arqLogCartaCorrecao = LogFileName(exePath, "CartaCorrecao.txt");
    return n;
}

std::string SettingsFileName(const std::string& exePath) { return ChangeFileExt(exePath, ".ini"); }

std::string SingleLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            // Steps over the LF of a pair so that it is not counted again: "a\r\n\r\nb" becomes
            // "a", two blanks, "b".
            out += c;
            continue;
        }
        // CR LF, a lone CR and a lone LF each become one blank.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += ' ';
    }
    return out;
}

// Compares the first 20 characters with a shape in which '0' stands for any digit and other
// characters must match exactly. Ranges are not checked, so "[99/99/9999 99:99:99" passes too.
// What follows the seconds is not looked at.
bool HasTimeStamp(const std::string& line) {
    // "[dd/mm/yyyy hh:nn:ss"
    static constexpr std::string_view kShape = "[00/00/0000 00:00:00";
    if (line.size() < kShape.size()) return false;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = kShape[i] == '0';
        const char c = line[i];
        if (digit ? (c < '0' || c > '9') : c != kShape[i]) return false;
    }
    return true;
}

// The opening bracket is left unclosed here: the text must bring the "]", as LogLine does with "
// OK] " and " ERRO] ".
std::string TimeStamped(const std::string& text) {
    return "[" + FormatDateTime("dd/mm/yyyy hh:nn:ss", Now()) + SingleLine(text);
}

std::string LogLine(bool ok, const std::string& text) { return TimeStamped((ok ? " OK] " : " ERRO] ") + text); }

// Lines already built by LogLine or TimeStamped pass without a second stamp, so callers may hand
// over either form.
std::string LogFileLine(const std::string& text) {
    // A text without its time stamp is a failure report (database and
    // settings routines write the sentence alone).
    return HasTimeStamp(text) ? SingleLine(text) : LogLine(false, text);
}

void AppendLogText(const std::string& fileName, const std::string& text) {
    if (fileName.empty()) return;
    WriteFileBytes(fileName, LogFileLine(text), true, true, false);
}

void AppendLogQuietly(const std::string& fileName, const std::string& text) {
    try {
        AppendLogText(fileName, text);
    } catch (const std::exception&) {
    }
}

bool TrimLogFile(const std::string& fileName, int limit, TMemo& memo, const std::string& generalLog) {
    try {
        if (!FileExists(fileName)) return true;
        TStringList lines;
        lines.LoadFromFile(fileName);
        // After this check the start of the kept range lies inside the list, provided the limit is
        // not negative. TrimLogToLimit keeps out limits of zero and below.
        if (lines.Count() <= limit) return true;
        memo.Add("Ajustando o tamanho do arquivo: " + fileName);
        memo.Add("Numero de Linhas atual: " + std::to_string(lines.Count()));
        memo.Add("Reduzindo para: " + std::to_string(limit) + " linhas");
        // Keeps the last `limit` lines; both ways of the original give this file.
        const std::vector<std::string> all = lines.ToVector();
        TStringList kept;
        // With 1200 lines and a limit of 1000, copying starts at index 200, so the oldest 200
        // lines go.
        kept.AddStrings(std::vector<std::string>(all.end() - limit, all.end()));
        ReplaceFileBytes(fileName, kept.Text());  // a temporary file renamed over the log
        return true;
    } catch (const std::exception& e) {
        const std::string text = "Erro ao ajustar o tamanho do arquivo " + fileName + ". Erro: " + e.what();
        memo.Add(LogLine(false, text));
        // Logging the failure can itself throw, and an exception leaving this handler would break
        // the promise to return false.
        try {
            AppendLogText(generalLog, LogLine(false, text));
        } catch (const std::exception&) {
            // The general log itself is the one that failed: the memo line stands.
        }
        return false;
    }
}

bool TrimLogToLimit(const std::string& fileName, int limit, TMemo& memo, const std::string& generalLog) {
    if (limit <= 0) return true;
    return TrimLogFile(fileName, limit, memo, generalLog);
}

// Results are ignored so that one failing log does not stop the others. The general log is trimmed
// first, so failure lines about the later logs are added after its trim and survive it.
void TrimAllLogs(const TLogFileNames& n, int limit, TMemo& memo) {
    for (const std::string* file : {&n.arqLogGeral, &n.arqLogCancelamento, &n.arqLogInutilizacao, &n.arqLogEmail,
                                    &n.arqLogEnvio, &n.arqLogContingencia, &n.arqLogDpec, &n.arqLogFsda,
                                    &n.arqLogCartaCorrecao})
        TrimLogToLimit(*file, limit, memo, n.arqLogGeral);
}

}  // namespace vrel
