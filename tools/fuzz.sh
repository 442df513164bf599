#!/bin/bash
# Builds the libFuzzer targets of tools/fuzz with clang and the address and
# undefined-behaviour sanitizers, then runs each for a given time.
#
#   tools/fuzz.sh [-t SECONDS] [-j PARALLEL] [-b BUILD_DIR] [TARGET ...]
#
# TARGET is a name such as Json or MimeMessage (default: every target).
# Each run starts from the seeds and earlier failures in
# tests/data/fuzz/<TARGET>/ (never written to) and keeps what it learns in
# BUILD_DIR/fuzz-work/<TARGET>/corpus; a crashing input lands in
# BUILD_DIR/fuzz-work/<TARGET>/ as crash-*, leak-*, timeout-* or oom-*, to be
# fixed and then copied into tests/data/fuzz/<TARGET>/ so the corpus replay
# test keeps it fixed. The invoice target also starts from the sample
# invoices of the shared folder when it is present, and the answer reading
# target from the authorities' real SOAP answers there (both copied into the
# build folder only). The log of each run ends with libFuzzer's final statistics.
# The script fails when any target found a fault in this run.
set -euo pipefail

seconds=600
parallel=3
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VREL_FUZZ_BUILD:-$source_dir/../build-fuzz}
while getopts "t:j:b:" opt; do
    case $opt in
        t) seconds=$OPTARG ;;
        j) parallel=$OPTARG ;;
        b) build_dir=$OPTARG ;;
        *) echo "usage: $0 [-t SECONDS] [-j PARALLEL] [-b BUILD_DIR] [TARGET ...]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
all_targets=$(cd "$source_dir/tools/fuzz" && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//')
targets=${*:-$all_targets}

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVREL_BUILD_FUZZ=ON -DVREL_BUILD_TESTS=OFF -DVREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target $(printf 'fuzz_%s ' $targets) -j "${VREL_FUZZ_BUILD_JOBS:-4}"

shared=${VREL_SHARED_DIR:-$source_dir/../shared}
run_one() {
    local target=$1
    local work=$build_dir/fuzz-work/$target
    mkdir -p "$work/corpus"
    local seeds=$source_dir/tests/data/fuzz/$target
    if [ "$target" = NFeReader ] && [ -d "$shared/samples" ]; then
        find "$shared/samples" -name '*.xml' -size -2M -exec cp -n {} "$work/corpus/" \; 2>/dev/null || true
    fi
    if [ "$target" = ReplyElement ] && [ -d "$shared/authority/soap-fixtures" ]; then
        find "$shared/authority/soap-fixtures" -name 'ret*.xml' -size -2M -exec cp -n {} "$work/corpus/" \; 2>/dev/null || true
        find "$shared/authority/soap-fixtures/replies" -name '*.xml' -size -2M -exec cp -n {} "$work/corpus/" \; 2>/dev/null || true
    fi
    # Bounded: total time, memory, time per input; never more than one run at
    # once per target.
    # A target's dictionary (tools/fuzz/<TARGET>.dict), when it has one.
    local dict=()
    [ -f "$source_dir/tools/fuzz/$target.dict" ] && dict=(-dict="$source_dir/tools/fuzz/$target.dict")
    local status=0
    "$build_dir/tools/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 "${dict[@]}" \
        -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds" >"$work/log.txt" 2>&1 || status=$?
    echo "$status" >"$work/status"
    echo "== $target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/log.txt" | tail -1)"
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$work/log.txt" | sed 's/^/   /'
    ls "$work" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' | sed 's/^/   FOUND /' || true
    if [ "$status" -ne 0 ]; then grep -m3 -E 'ERROR|invariant|SUMMARY' "$work/log.txt" | sed 's/^/   /' || true; fi
}

running=0
for target in $targets; do
    run_one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait
failed=0
for target in $targets; do
    if [ "$(cat "$build_dir/fuzz-work/$target/status" 2>/dev/null || echo 1)" != 0 ]; then
        echo "fuzz target $target failed: see $build_dir/fuzz-work/$target/log.txt" >&2
        failed=1
    fi
done
exit $failed
