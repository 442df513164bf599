#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, configures, builds and runs
# every test. Safe to run again: installed packages are left alone.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VREL_BUILD_DIR:-$here/build}"

# Root runs apt-get itself; anyone else needs sudo.
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup: run as root or install sudo to let this script install packages" >&2
    exit 1
  fi
  as_root=(sudo)
fi

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done < "$here/tools/packages.txt"
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Test peers are started by the tests themselves on free loopback ports; stop
# the packaged services so that they hold nothing.
if command -v systemctl >/dev/null 2>&1; then
  for svc in nginx tinyproxy; do
    if systemctl is-active --quiet "$svc" 2>/dev/null; then
      "${as_root[@]}" systemctl --no-ask-password stop "$svc" || true
    fi
  done
fi

# Peers such as nginx live in the system folders.
export PATH="$PATH:/usr/sbin:/sbin"

jobs="$(nproc)"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600

# The library's unit tests once more, built with clang under AddressSanitizer
# and UBSan in a folder of their own: a sanitizer's report fails the test and
# this command (tools/sanitize.sh says which tests it leaves out and why).
# VREL_SANITIZE_TESTS=0 leaves this out.
if [[ "${VREL_SANITIZE_TESTS:-1}" != 0 ]]; then
  bash "$here/tools/sanitize.sh" -j "$jobs" -b "$build-sanitize"
fi

# The fuzz targets, built with clang and the sanitizers in a folder of their
# own and run briefly from their corpora, so they keep building and their
# seeds stay clean under the sanitizers (the corpus replay above runs the same
# inputs with the normal build). VREL_FUZZ_SECONDS=0 leaves this out.
fuzz_seconds="${VREL_FUZZ_SECONDS:-10}"
if ((fuzz_seconds > 0)); then
  VREL_FUZZ_BUILD_JOBS="$jobs" bash "$here/tools/fuzz.sh" -t "$fuzz_seconds" -j 3 -b "$build-fuzz"
fi
