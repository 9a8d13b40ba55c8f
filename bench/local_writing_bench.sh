#!/usr/bin/env bash
# Builds and runs the offline style formatter benchmark against an existing
# build (Scripts/build): a 1,000-word dictation in every writing style.
#   bench/local_writing_bench.sh [rounds]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${QUILVO_BUILD_DIR:-$root/build}"
out="$build/bench"
mkdir -p "$out"
qt="Qt6Core Qt6Concurrent Qt6Network"
g++ -std=c++20 -O2 -fPIC -I"$root/VesparoCore" $(pkg-config --cflags $qt) \
  "$root/bench/local_writing_bench.cpp" "$build/VesparoCore/libVesparoCore.a" \
  $(pkg-config --libs $qt sqlite3) -lpthread -o "$out/local_writing_bench"
"$out/local_writing_bench" "${1:-100}"
