// The answer reading's fuzz corpus replayed through the entry point the
// fuzzer runs (tools/fuzz/FuzzReplyElement.h).
#include "FuzzReplay.h"
#include "tools/fuzz/FuzzReplyElement.h"

namespace vrel {
namespace {

TEST(FuzzCorpus, ReplyElementInputsRunClean) { test::ReplayFuzzCorpus("ReplyElement", fuzz::FuzzReplyElement); }

}  // namespace
}  // namespace vrel
