/*
 * Passes the settings file, the eight named logs and the mail journal to
 * RemoveLeftoverReplacements, once the instance lock is known to be held.
 */
#include "app/StaleTemporaryFiles.h"

#include "app/LogFiles.h"
#include "app/MailJournal.h"
#include "platform/Streams.h"

namespace vrel {

void RemoveStaleTemporaryFiles(const TInstanceLock& lock, const std::string& exePath) {
    if (!lock.Acquired()) return;
    const std::string settings = SettingsFileName(exePath);
    const TLogFileNames logs = MakeLogFileNames(exePath);
    for (const std::string* file :
         {&settings, &logs.arqLogGeral, &logs.arqLogCancelamento, &logs.arqLogInutilizacao, &logs.arqLogEmail,
          &logs.arqLogEnvio, &logs.arqLogContingencia, &logs.arqLogDpec, &logs.arqLogFsda}) {
        RemoveLeftoverReplacements(*file);
    }
    // The journal's name is derived from the settings file's name, not from the executable path.
    RemoveLeftoverReplacements(MailJournalFileName(settings));
}

}  // namespace vrel
