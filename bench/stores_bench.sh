#!/usr/bin/env bash
# Builds and runs the local stores benchmark against an existing build
# (Scripts/build): history search, loadAll and insights over 100,000 entries.
#   bench/stores_bench.sh [rounds]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${QUILVO_BUILD_DIR:-$root/build}"
out="$build/bench"
mkdir -p "$out"
# The stores are QObjects: their meta-object code shares one object file with
# every other QObject of the library, so the whole library's dependencies link.
qt="Qt6Core Qt6Gui Qt6Network Qt6Multimedia Qt6DBus Qt6Concurrent"
system="sqlite3 soxr atspi-2 glib-2.0 gobject-2.0 x11 xtst xi x11-xcb xcb"
g++ -std=c++20 -O2 -fPIC -I"$root/VesparoCore" $(pkg-config --cflags $qt) \
  "$root/bench/stores_bench.cpp" "$build/VesparoCore/libVesparoCore.a" \
  "$build/speech-worker/libquilvo_model_header.a" \
  $(pkg-config --libs $qt $system) -lqt6keychain -lpthread -o "$out/stores_bench"
"$out/stores_bench" "${1:-15}"
