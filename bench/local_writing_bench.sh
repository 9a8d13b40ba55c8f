#!/usr/bin/env bash
# Builds and runs the offline style formatter benchmark against an existing
# build (Scripts/build): a 1,000-word dictation in every writing style.
#   bench/local_writing_bench.sh [rounds]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${QUILVO_BUILD_DIR:-$root/build}"
out="$build/bench"
mkdir -p "$out"
. "$root/bench/vesparo_core_link.sh"
build_core_bench "$root/bench/local_writing_bench.cpp" "$out/local_writing_bench"
"$out/local_writing_bench" "${1:-100}"
