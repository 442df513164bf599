// The corpora of the report engine's fuzz targets (pictures, formulas, page
// files with their PDF export), replayed through the entry points the
// fuzzers run (tools/fuzz).
#include "FuzzReplay.h"
#include "tools/fuzz/FuzzExpressionParser.h"
#include "tools/fuzz/FuzzPageStorage.h"
#include "tools/fuzz/FuzzPictures.h"

namespace vrel {
namespace {

struct Target {
    const char* name;
    test::FuzzEntry entry;
};

class ReportFuzzCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(ReportFuzzCorpus, EveryInputRunsClean) { test::ReplayFuzzCorpus(GetParam().name, GetParam().entry); }

INSTANTIATE_TEST_SUITE_P(Targets, ReportFuzzCorpus,
                         ::testing::Values(Target{"ExpressionParser", fuzz::FuzzExpressionParser},
                                           Target{"PageStorage", fuzz::FuzzPageStorage},
                                           Target{"Pictures", fuzz::FuzzPictures}),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vrel
