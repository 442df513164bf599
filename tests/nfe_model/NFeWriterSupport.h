// Helpers of the NF-e writer tests: a scoped time-zone setting for the
// written date-times, and a writer whose text options keep every value.
#pragma once

#include <string>

#include "foundation/vogAuxiliar.h"
#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeW.h"

namespace vrel::test {

// Sets the process-wide time-zone setting to a fixed offset (or another
// mode) for the life of the guard, and puts the previous setting back.
class TTimeZoneGuard {
public:
    explicit TTimeZoneGuard(const std::string& offset, TTimeZoneModoDeteccao mode = tzManual) {
        saved_.Assign(SharedTimeZoneConf());
        SharedTimeZoneConf().SetModoDeteccao(mode);
        if (mode == tzManual) SharedTimeZoneConf().SetTimeZoneStr(offset);
    }
    ~TTimeZoneGuard() { SharedTimeZoneConf().Assign(saved_); }
    TTimeZoneGuard(const TTimeZoneGuard&) = delete;
    TTimeZoneGuard& operator=(const TTimeZoneGuard&) = delete;

private:
    TTimeZoneConf saved_;
};

// Accents and blanks are kept, so that a read document is written back with
// the same texts.
inline void KeepTexts(TNFeW& writer) {
    writer.Gerador().Opcoes.RetirarAcentos = false;
    writer.Gerador().Opcoes.RetirarEspacos = false;
}

}  // namespace vrel::test
