// libFuzzer target; the entry point is shared with the corpus replay test.
#include "tools/fuzz/FuzzReplyElement.h"
#include "tools/fuzz/FuzzDriver.h"

VREL_FUZZ_TARGET(vrel::fuzz::FuzzReplyElement)
