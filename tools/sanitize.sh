#!/bin/bash
# Builds the library's unit tests with clang's AddressSanitizer and
# UndefinedBehaviorSanitizer (cmake/VrelSanitize.cmake) in a folder of their
# own and runs them. The first report of either aborts the test program, so
# the test fails and this script fails with it; LeakSanitizer reports leaks
# at exit the same way, third-party libraries' own leaks aside
# (tools/sanitize/lsan.supp names each).
#
#   tools/sanitize.sh [-j JOBS] [-b BUILD_DIR] [CTEST ARGUMENTS ...]
#
# Left out (ctest -E below), each for a reason of its own:
#   - the Qt side (report_qt_tests, app_qt_tests: the program ZorvNFeEmail run
#     whole, printing through CUPS, the window under Xvfb) is not built here:
#     it is slow under the sanitizers and holds little of the library;
#   - the printer tests of the report and the DANFE (SpoolFilter,
#     ReportPrint, DanfePrint), which print through the system's spooler;
#   - tests that measure the process's own memory (MemoryGrowth.h: an
#     answer's walk, a distribution document's unpacking) or cap its address
#     space (two of PictureLimits), or read the C library allocator's own
#     figures (MemoryTuning's kept buffers): the sanitizers' shadow memory,
#     red zones, quarantine and own allocator change all three;
#   - the DANFE's sweeps over the whole range of every layout setting and
#     over thousands of volumes (DanfeOrdemDosQuadros, DanfeVolumes): a
#     hundred and fifty DANFEs, minutes in all even unsanitized, of code the
#     other DANFE tests run here once each;
#   - the long random walks that compare a filler with its plain twin over
#     thousands of generated layouts (GeradorTxtFill's random runs: minutes
#     under the sanitizers for code every other filler test reaches);
#   - the second runs of the font and freed-memory checks
#     (*.WithOtherMachineFonts, *.WithFreedMemoryOverwritten), which repeat
#     tests already run here with another environment;
#   - the certificate store folder holding exports of a million Whirlpool
#     and SHA3 rounds (CertStorePasta), and the exports of a million rounds
#     read back (MilhaoDeRodadas/PfxExportacoes): libcrypto allocates and frees for
#     every round of those derivations, and each allocation goes through the
#     sanitizers' allocator (filled, quarantined), minutes for a test of
#     seconds; the other PFX tests run the same bounded derivations here.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VREL_SANITIZE_BUILD:-$source_dir/../build-sanitize}
jobs=$(nproc)
while getopts "j:b:" opt; do
    case $opt in
        j) jobs=$OPTARG ;;
        b) build_dir=$OPTARG ;;
        *) echo "usage: $0 [-j JOBS] [-b BUILD_DIR] [CTEST ARGUMENTS ...]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

# Also in force while the build lists each program's tests.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$source_dir/tools/sanitize/lsan.supp:print_suppressions=0"

# The test programs of the folders run here (VREL_SANITIZE_FOLDERS names
# others): every folder of the library and the application's own (app_tests:
# the program's logic without its Qt window).
folders=${VREL_SANITIZE_FOLDERS:-"platform foundation nfe_model nfe_messages nfe_component report danfe net dfe_core app"}
CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVREL_SANITIZE=ON -DVREL_BUILD_BENCH=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON >/dev/null
cmake --build "$build_dir" -j "$jobs" --target $(printf '%s_tests ' $folders)

left_out='^(SpoolFilter|ReportPrint|DanfePrint)\.'
left_out+='|^PictureLimits\.(DeclaredSizesAreRefusedBeforeThePixelsAreAllocated|ABitmapIsDecodedIntoOneCopyOfItsPixels)$'
left_out+='|^RespostasNFe\.AResultOfCountlessEmptySectionsIsWalkedKeepingNothingForEach$'
left_out+='|^DistributionTest\.ADocumentUnpackingPastTheBoundIsRefused$'
left_out+='|^MemoryTuning\.LargeBuffersAreKeptForReuse$'
left_out+='|^GeradorTxtFill\.SameTextAsThePlainTwinOnRandomRuns$'
# (their rows are named Sweep/Suite.Test/Row)
left_out+='|^DanfeOrdemDosQuadros\.|/DanfeOrdemDosQuadros\.|^DanfeVolumes\.|/DanfeVolumes\.'
left_out+='|\.WithOtherMachineFonts$|\.WithFreedMemoryOverwritten$'
left_out+='|^CertStorePasta\.|^MilhaoDeRodadas/PfxExportacoes\.'
# The programs of the folders not built here stand in the list as not built.
left_out+='|_NOT_BUILT$'
cd "$build_dir"
ctest --output-on-failure -j "$jobs" --timeout 900 -E "$left_out" "$@"
