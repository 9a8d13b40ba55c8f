#!/usr/bin/env bash
# Builds and runs the local stores benchmark against an existing build
# (Scripts/build): history search, loadAll and insights over 100,000 entries.
#   bench/stores_bench.sh [rounds]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${QUILVO_BUILD_DIR:-$root/build}"
out="$build/bench"
mkdir -p "$out"
. "$root/bench/vesparo_core_link.sh"
build_core_bench "$root/bench/stores_bench.cpp" "$out/stores_bench"
"$out/stores_bench" "${1:-15}"
