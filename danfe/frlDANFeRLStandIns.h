// Layouts that come with a later version: the simplified
// DANFE. Each raises
// EVrelNFeException naming the layout, so that a PDF asked of them is never
// reported as written.
#pragma once

#include <memory>

#include "danfe/frlDANFeRL.h"

namespace vrel {

class TfrlDANFeRLSimplificado {
public:
    [[noreturn]] static std::unique_ptr<TfrlDANFeRL> Criar();
};

}  // namespace vrel
