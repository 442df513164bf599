// The fiscal component's file writer: a new file beside the target, renamed
// over it once complete.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace vrel {

// Writes the bytes to a new file of a unique name beside fileName (created
// with O_EXCL | O_NOFOLLOW, so nothing planted there is followed or reused),
// syncs it and renames it over fileName. The file gets `mode` under the
// process's umask (0600 for secrets). A reader never sees half a file and a
// failed write leaves the old file as it was (the temporary file is
// removed). A symbolic link at fileName is replaced, not followed. Failures
// raise EFCreateError "Cannot create file "<fileName>". <reason>".
void GravarArquivoSubstituindo(const std::string& fileName, std::string_view bytes, mode_t mode = 0666);

}  // namespace vrel
