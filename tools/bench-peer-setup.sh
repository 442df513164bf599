#!/usr/bin/env bash
# Installs the outside DANFE generator that bench/bench_danfe.cpp times beside
# ours: the npm package pinned in bench/peer/package.json, exactly as
# package-lock.json records it, into bench/peer/node_modules (ignored by git).
# Needs Node.js, npm and the npm registry; the benchmark skips the peer when
# this has not been run. Not part of CI.
#
#   tools/bench-peer-setup.sh
set -euo pipefail

peer="$(cd "$(dirname "$0")/.." && pwd)/bench/peer"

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
