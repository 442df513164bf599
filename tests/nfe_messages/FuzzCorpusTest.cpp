// The corpora of the reply fuzz targets, replayed through the entry points
// the fuzzers run (tools/fuzz).
#include "FuzzReplay.h"
#include "tools/fuzz/FuzzDistributionReply.h"
#include "tools/fuzz/FuzzServiceReplies.h"

namespace vrel {
namespace {

TEST(FuzzCorpus, ServiceRepliesInputsRunClean) {
    test::ReplayFuzzCorpus("ServiceReplies", fuzz::FuzzServiceReplies);
}

TEST(FuzzCorpus, DistributionReplyInputsRunClean) {
    test::ReplayFuzzCorpus("DistributionReply", fuzz::FuzzDistributionReply);
}

}  // namespace
}  // namespace vrel
