// Log files beside the executable, the line forms of logs and memos, the
// trimming of logs when work starts, and the memo that the window shows.
#pragma once

#include <functional>
#include <string>

#include "platform/StringList.h"

namespace vrel {

// A read-only text box of the window, free of any toolkit: its lines and a
// listener that the window binds to its widget.
class TMemo {
public:
    TStringList Lines;
    std::function<void()> OnChange;

    void Add(const std::string& line) {
        Lines.Add(line);
        Changed();
    }
    void Clear() {
        Lines.Clear();
        Changed();
    }
    int Count() const { return Lines.Count(); }

private:
    void Changed() const {
        if (OnChange) OnChange();
    }
};

// The executable path without ".exe" (when it ends so) followed by the suffix.
std::string LogFileName(const std::string& exePath, const std::string& suffix);

// The log file names of the program.
struct TLogFileNames {
    std::string arqLogGeral, arqLogCancelamento, arqLogInutilizacao, arqLogEmail, arqLogEnvio, arqLogContingencia,
        arqLogDpec, arqLogFsda, arqLogCartaCorrecao;
};
TLogFileNames MakeLogFileNames(const std::string& exePath);
// The settings file: the executable path with its extension changed to ".ini".
std::string SettingsFileName(const std::string& exePath);

// The text with every CR LF pair, lone CR and lone LF replaced by one blank.
std::string SingleLine(const std::string& text);
// Whether the line begins with "[dd/mm/yyyy hh:nn:ss".
bool HasTimeStamp(const std::string& line);
// The line as a log file holds it: on one line, with its time stamp; a text
// without one gets the time stamp and " ERRO] " in front.
std::string LogFileLine(const std::string& text);

// "[dd/mm/yyyy hh:nn:ss" + " OK] " or " ERRO] " + text, with the clock read
// now; the text on one line.
std::string LogLine(bool ok, const std::string& text);
// "[dd/mm/yyyy hh:nn:ss" + text (texts that bring their own "] ..."), on one line.
std::string TimeStamped(const std::string& text);
// Appends the text as LogFileLine gives it and CR LF to the file (created
// when missing, folders not created; nothing for an empty name). Raises the file error when the file
// cannot be opened.
void AppendLogText(const std::string& fileName, const std::string& text);
// The same for a line that must not undo what was done before it: a file
// error is swallowed.
void AppendLogQuietly(const std::string& fileName, const std::string& text);

// Keeps the last `limit` lines of the file. A file with no more lines than
// the limit, or a missing file, is left alone. Notes the trim in `memo`;
// a file that cannot be read or written gives an " ERRO] " line in the memo
// and the general log and false, never an exception.
bool TrimLogFile(const std::string& fileName, int limit, TMemo& memo, const std::string& generalLog);
// Nothing for a limit of 0 or less.
bool TrimLogToLimit(const std::string& fileName, int limit, TMemo& memo, const std::string& generalLog);
// Trims the nine logs in their order (general, cancellation, voiding, e-mail,
// sending, contingency, DPEC, FS-DA, correction letter), each on its own.
void TrimAllLogs(const TLogFileNames& names, int limit, TMemo& memo);

}  // namespace vrel
