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
# The library's one moc object refers to every QObject class, so linking any
# of them brings in the whole library and everything it links.
libs="Qt6Core Qt6Gui Qt6Network Qt6Multimedia Qt6DBus Qt6Concurrent sqlite3 soxr enchant-2
  atspi-2 glib-2.0 gobject-2.0 x11 xtst xi x11-xcb xcb"
g++ -std=c++20 -O2 -fPIC -I"$root/VesparoCore" $(pkg-config --cflags $libs) \
  "$root/bench/cleanup_pipeline_bench.cpp" "$build/VesparoCore/libVesparoCore.a" \
  "$build/speech-worker/libquilvo_model_header.a" $(pkg-config --libs $libs) -lqt6keychain -lpthread \
  -o "$out/cleanup_pipeline_bench"
"$out/cleanup_pipeline_bench" "${1:-2}"
