#!/usr/bin/env bash
# Installs the outside DANFE generator that bench/bench_danfe.cpp times beside
# ours: the npm package pinned in bench/peer/package.json, exactly as
# package-lock.json records it, into bench/peer/node_modules (ignored by git).
# Needs Node.js, npm and the npm registry; the benchmark skips the peer when
# this has not been run. Not part of CI. With VREL_BENCH_PEER_DIR set, the
# package, its lock file and the driver are installed in that folder
# instead, which the benchmark then reads from the same variable.
#
#   tools/bench-peer-setup.sh
#   VREL_BENCH_PEER_DIR=/opt/danfe-peer tools/bench-peer-setup.sh
set -euo pipefail

source_peer="$(cd "$(dirname "$0")/.." && pwd)/bench/peer"
peer="${VREL_BENCH_PEER_DIR:-$source_peer}"
if [ "$peer" != "$source_peer" ]; then
  mkdir -p "$peer"
  cp "$source_peer/package.json" "$source_peer/package-lock.json" "$source_peer/danfe-peer.js" "$peer/"
fi

for tool in node npm; do
  command -v "$tool" > /dev/null || { echo "bench-peer-setup: $tool is not installed" >&2; exit 1; }
done

cd "$peer"
# Every install script is skipped, then only the XML binding the package
# loads is built (its own prebuilt download or node-gyp): the other script in
# the tree (a schema validator's Java check) is not needed to print a PDF.
timeout 900 npm ci --no-audit --no-fund --ignore-scripts
timeout 900 npm rebuild libxmljs2
timeout 60 node -e 'require("@nfewizard/danfe")' \
  || { echo "bench-peer-setup: the package was installed but does not load" >&2; exit 1; }
echo "bench-peer-setup: peer installed in $peer/node_modules"
