#!/bin/sh
# Instructions of the first DANFE of a process with a camera's JPEG as its
# logo, beside djpeg decoding the same file at the scale the DANFE decoded it
# at, both counted by callgrind over their whole process.
#
# Usage: tools/camera-logo-instructions.sh [BUILD] [WIDTH HEIGHT] [BOX...]
#   BUILD   the build folder (build)
#   WIDTH HEIGHT  the camera picture's size (4000 3000)
#   BOX     retrato, expandida, marca, paisagem (expandida marca)
#
# For each box it prints the DANFE's instructions with the logo and without,
# what the logo adds, djpeg's at the same scale, and the two ratios: the
# added instructions over djpeg's and the whole DANFE with the logo over
# djpeg's plus the DANFE without a logo.
set -eu
BUILD=${1:-build}
[ $# -gt 0 ] && shift
WIDTH=4000; HEIGHT=3000
case "${1:-}" in [0-9]*) WIDTH=$1; HEIGHT=$2; shift 2 ;; esac
[ $# -eq 0 ] && set -- expandida marca
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BENCH=$BUILD/bench/bench_danfe
command -v valgrind >/dev/null || { echo "valgrind absent" >&2; exit 1; }
command -v djpeg >/dev/null || { echo "djpeg absent (libjpeg-turbo-progs)" >&2; exit 1; }
SAMPLE=$(ls "$ROOT"/../shared/samples/01_*.xml | head -n 1)
DIR=$(mktemp -d /dev/shm/camera-logo.XXXXXX)
trap 'rm -rf "$DIR"' EXIT
"$BENCH" --camera-jpeg "$WIDTH" "$HEIGHT" "$DIR/logo.jpg"
# The program's logo is a file written long before: the printer takes a
# file as read only once its last change (its status change time, which
# touch cannot set back) is over 2 s old, and reads it again to decode it.
sleep 3

# the instructions of a command's whole process (callgrind's total)
instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$DIR/cg.out" "$@" >"$DIR/run.out" 2>"$DIR/vg.err" ||
        { cat "$DIR/vg.err" >&2; exit 1; }
    sed -n 's/^summary: //p; s/^totals: //p' "$DIR/cg.out" | head -n 1
}

printf '%-10s %14s %14s %14s %6s %14s %8s %8s\n' box with_logo no_logo logo_added scale djpeg added/dj whole/sum
for BOX in "$@"; do
    WITH=$(instructions "$BENCH" --camera-logo "$DIR/logo.jpg" "$SAMPLE" "$DIR" 1 "$BOX")
    DECODED=$(awk '{print $6}' "$DIR/run.out")
    WITHOUT=$(instructions "$BENCH" --camera-logo "" "$SAMPLE" "$DIR" 1 "$BOX")
    # the scale n/8 at which libjpeg gives the decoded width
    SCALE=0
    for N in 1 2 3 4 5 6 7 8; do
        if [ $(((WIDTH * N + 7) / 8)) -eq "$DECODED" ]; then SCALE=$N; break; fi
    done
    [ "$SCALE" -gt 0 ] || { echo "$BOX: the logo was not kept as a decoded JPEG ($DECODED wide)" >&2; exit 1; }
    DJPEG=$(instructions djpeg -scale "$SCALE/8" -outfile "$DIR/logo.ppm" "$DIR/logo.jpg")
    awk -v b="$BOX" -v w="$WITH" -v n="$WITHOUT" -v s="$SCALE" -v d="$DJPEG" 'BEGIN {
        printf "%-10s %13.1fM %13.1fM %13.1fM %4d/8 %13.1fM %8.2f %8.2f\n",
               b, w / 1e6, n / 1e6, (w - n) / 1e6, s, d / 1e6, (w - n) / d, w / (n + d) }'
done
