// The program replaces its settings file, its delivery journal and its log
// files (when trimmed) whole: a new file "<name>.tmp-XXXXXX" beside each,
// renamed over it. A process killed between the two leaves that new file
// behind for good; the next start removes them.
#pragma once

#include <string>

#include "app/InstanceLock.h"

namespace vrel {

// Removes what replacements of the program's own files (settings, journal,
// the eight named logs of the executable at `exePath`) left behind. Only
// while `lock` is held: without it another copy may be writing one of
// them now, and nothing is removed.
void RemoveStaleTemporaryFiles(const TInstanceLock& lock, const std::string& exePath);

}  // namespace vrel
