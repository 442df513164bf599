// The collection load's fuzz corpus replayed through the entry point the
// fuzzer runs (tools/fuzz/FuzzNFeCollection.h).
#include "FuzzReplay.h"
#include "tools/fuzz/FuzzNFeCollection.h"

namespace vrel {
namespace {

TEST(FuzzCorpus, NFeCollectionInputsRunClean) {
    test::ReplayFuzzCorpus("NFeCollection", fuzz::FuzzNFeCollection);
}

}  // namespace
}  // namespace vrel
