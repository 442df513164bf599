// The invoice reader's fuzz corpus replayed through the entry point the
// fuzzer runs (tools/fuzz/FuzzNFeReader.h).
#include "FuzzReplay.h"
#include "tools/fuzz/FuzzNFeReader.h"

namespace vrel {
namespace {

TEST(FuzzCorpus, NFeReaderInputsRunClean) { test::ReplayFuzzCorpus("NFeReader", fuzz::FuzzNFeReader); }

}  // namespace
}  // namespace vrel
