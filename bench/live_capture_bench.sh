#!/usr/bin/env bash
# Builds and runs the live capture benchmark against an existing build (Scripts/build):
# the capture threads' CPU share for 48 kHz stereo in real time, and the time
# from key release to the final text minus the last segment's decode.
#   bench/live_capture_bench.sh [seconds of audio, default 60] [takes, default 8]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${QUILVO_BUILD_DIR:-$root/build}"
out="$build/bench"
mkdir -p "$out"
libs="Qt6Core Qt6Concurrent Qt6Network Qt6Multimedia Qt6Gui Qt6Widgets Qt6Svg Qt6DBus soxr sqlite3
  x11 x11-xcb xi xtst xcb atspi-2 dbus-1 glib-2.0 gobject-2.0 enchant-2"
g++ -std=c++20 -O2 -fPIC -I"$root/VesparoCore" $(pkg-config --cflags $libs) \
  "$root/bench/live_capture_bench.cpp" "$build/VesparoCore/libVesparoCore.a" \
  "$build/speech-worker/libquilvo_model_header.a" $(pkg-config --libs $libs) -lqt6keychain -lpthread \
  -o "$out/live_capture_bench"
python=/usr/bin/python3; [[ -x $python ]] || python=python3
"$python" "$root/tests/tools/make_test_models.py" whisper "$out/bench-model.bin" --lang en
"$python" "$root/tests/tools/make_test_models.py" vad "$out/bench-vad-speech.bin" --speech
"$out/live_capture_bench" "$build/bin" "$out/bench-model.bin" "$out/bench-vad-speech.bin" "${1:-60}" "${2:-8}"
