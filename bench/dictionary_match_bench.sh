#!/usr/bin/env bash
# Builds and runs the dictionary matching benchmark against an existing build
# (Scripts/build): 5,000 entries against a 500-word transcript.
#   bench/dictionary_match_bench.sh [rounds]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${QUILVO_BUILD_DIR:-$root/build}"
out="$build/bench"
mkdir -p "$out"
qt="Qt6Core Qt6Concurrent Qt6Network"
g++ -std=c++20 -O2 -fPIC -I"$root/VesparoCore" $(pkg-config --cflags $qt) \
  "$root/bench/dictionary_match_bench.cpp" "$build/VesparoCore/libVesparoCore.a" \
  $(pkg-config --libs $qt sqlite3) -lpthread -o "$out/dictionary_match_bench"
"$out/dictionary_match_bench" "${1:-200}"
