#!/usr/bin/env bash
# Builds and runs the dictionary matching benchmark against an existing build
# (Scripts/build): 5,000 entries against a 500-word transcript.
#   bench/dictionary_match_bench.sh [rounds]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${QUILVO_BUILD_DIR:-$root/build}"
out="$build/bench"
mkdir -p "$out"
. "$root/bench/vesparo_core_link.sh"
build_core_bench "$root/bench/dictionary_match_bench.cpp" "$out/dictionary_match_bench"
"$out/dictionary_match_bench" "${1:-200}"
