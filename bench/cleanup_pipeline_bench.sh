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
qt="Qt6Core Qt6Concurrent Qt6Network"
g++ -std=c++20 -O2 -fPIC -I"$root/VesparoCore" $(pkg-config --cflags $qt) \
  "$root/bench/cleanup_pipeline_bench.cpp" "$build/VesparoCore/libVesparoCore.a" \
  $(pkg-config --libs $qt sqlite3 enchant-2) -lpthread -o "$out/cleanup_pipeline_bench"
"$out/cleanup_pipeline_bench" "${1:-2}"
