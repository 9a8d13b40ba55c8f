#!/usr/bin/env bash
# Builds and runs the local stores benchmark against an existing build
# (Scripts/build): history search, loadAll and insights over 100,000 entries.
#   bench/stores_bench.sh [rounds]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${QUILVO_BUILD_DIR:-$root/build}"
out="$build/bench"
mkdir -p "$out"
qt="Qt6Core Qt6Concurrent Qt6Network Qt6Multimedia Qt6Gui"
g++ -std=c++20 -O2 -fPIC -I"$root/VesparoCore" $(pkg-config --cflags $qt) \
  "$root/bench/stores_bench.cpp" "$build/VesparoCore/libVesparoCore.a" \
  $(pkg-config --libs $qt sqlite3) -lpthread -o "$out/stores_bench"
"$out/stores_bench" "${1:-15}"
