// The DANFE printer of the benchmarks, set up as the program sets it up
// (margins 7/7/5/5 mm, no preview, no progress), writing into a fresh folder
// of its own below `base` (several runs of a benchmark may share the machine).
#pragma once

#include <filesystem>

#include "danfe/VrelNFeDANFeRL.h"
#include "tests/TempFiles.h"

namespace vrel::bench {

struct Impressora {
    explicit Impressora(const std::filesystem::path& base) : pasta(base) {
        danfe.SetMargemSuperior(7);
        danfe.SetMargemInferior(7);
        danfe.SetMargemEsquerda(5);
        danfe.SetMargemDireita(5);
        danfe.MostraPreview = false;
        danfe.MostraStatus = false;
        danfe.SetPathPDF(pasta.path().string());
    }
    vrel::test::TempDir pasta;
    vrel::TVrelNFeDANFeRL danfe;
};

}  // namespace vrel::bench
