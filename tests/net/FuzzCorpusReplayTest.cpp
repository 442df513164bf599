// The corpora of the fuzz targets below the invoice model, replayed through
// the entry points the fuzzers run (tools/fuzz).
#include "FuzzReplay.h"
#include "tools/fuzz/FuzzCompression.h"
#include "tools/fuzz/FuzzDateNumber.h"
#include "tools/fuzz/FuzzIniStrings.h"
#include "tools/fuzz/FuzzJson.h"
#include "tools/fuzz/FuzzMimeMessage.h"
#include "tools/fuzz/FuzzTextCodecs.h"

namespace vrel {
namespace {

struct Target {
    const char* name;
    test::FuzzEntry entry;
};

class FuzzCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EveryInputRunsClean) { test::ReplayFuzzCorpus(GetParam().name, GetParam().entry); }

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus,
                         ::testing::Values(Target{"Compression", fuzz::FuzzCompression},
                                           Target{"DateNumber", fuzz::FuzzDateNumber},
                                           Target{"IniStrings", fuzz::FuzzIniStrings},
                                           Target{"Json", fuzz::FuzzJson},
                                           Target{"MimeMessage", fuzz::FuzzMimeMessage},
                                           Target{"TextCodecs", fuzz::FuzzTextCodecs}),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vrel
