#!/usr/bin/env bash
# Builds and runs the GUI-thread stall benchmark against an existing build
# (Scripts/build): the main thread's longest stall during a take with a large
# history. Runs in a temporary folder beside the build (on disk).
#   bench/gui_stall_bench.sh [entries, default 100000] [seconds of audio, default 240]
#                            [history audio folders, default 10000] [takes, default 2]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${QUILVO_BUILD_DIR:-$root/build}"
out="$build/bench"
mkdir -p "$out"
. "$root/bench/vesparo_core_link.sh"
# The transcript processing adapter lives in the app's library.
# shellcheck disable=SC2086
g++ -std=c++20 -O2 -fPIC -I"$root/VesparoCore" -I"$root/Vesparo" $(pkg-config --cflags $core_libs) \
  "$root/bench/gui_stall_bench.cpp" "$build/Vesparo/libVesparoApp.a" "$build/VesparoCore/libVesparoCore.a" \
  "$build/speech-worker/libquilvo_model_header.a" $(pkg-config --libs $core_libs Qt6Widgets Qt6Svg) \
  -lqt6keychain -lpthread -o "$out/gui_stall_bench"
python=/usr/bin/python3; [[ -x $python ]] || python=python3
"$python" "$root/tests/tools/make_test_models.py" whisper "$out/bench-model.bin" --lang en
"$python" "$root/tests/tools/make_test_models.py" vad "$out/bench-vad-speech.bin" --speech
cd "$out"
"$out/gui_stall_bench" "$build/bin" "$out/bench-model.bin" "$out/bench-vad-speech.bin" \
  "${1:-100000}" "${2:-240}" "${3:-10000}" "${4:-2}"
