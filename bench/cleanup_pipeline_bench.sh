#!/usr/bin/env bash
# Builds and runs the transcript cleanup benchmark against an existing build
# (Scripts/build): time per word at 100, 1,000 and 10,000 words, with and
# without the spell checker.
#   bench/cleanup_pipeline_bench.sh [seconds per measurement]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${QUILVO_BUILD_DIR:-$root/build}"
out="$build/bench"
mkdir -p "$out"
. "$root/bench/vesparo_core_link.sh"
build_core_bench "$root/bench/cleanup_pipeline_bench.cpp" "$out/cleanup_pipeline_bench"
"$out/cleanup_pipeline_bench" "${1:-2}"
