#!/usr/bin/env bash
# Shows the program at work on this machine: builds ZorvNFeEmail, makes a
# demo folder with the program, its settings file, a business database of
# invoices (each kind the e-mail road handles) and a local mail server, runs
# the program until nothing is pending or 12 work ticks have passed, stops
# it, and prints the messages received and what the program wrote back.
#
#   bash tools/run-demo.sh [COUNT]      COUNT ordinary invoices (default 20)
#
# Everything lives in build/demo/ (VREL_BUILD_DIR moves build/), made afresh
# at each run by tools/run-demo-program.sh. Loopback only; the mail server and
# the program are stopped on the way out, also after an error.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VREL_BUILD_DIR:-$here/build}"
count="${1:-${DEMO_COUNT:-20}}"
[[ "$count" =~ ^[0-9]+$ ]] || { echo "run-demo: COUNT must be a number" >&2; exit 2; }

# ---- What is missing, then the program and the invoice generator (no tests).
as_root=()
[[ $(id -u) -ne 0 ]] && as_root=(sudo)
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
# An existing build folder keeps the generator it was made with.
if [[ -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$here" -B "$build" >/dev/null
else
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target ZorvNFeEmail make-demo-invoices -j "${VREL_JOBS:-4}"

# ---- The demo folder, the program's run and what it wrote back.
exec bash "$here/tools/run-demo-program.sh" "$build/app/qt/ZorvNFeEmail" "$build/make-demo-invoices" \
  "$build/demo" "$count"
