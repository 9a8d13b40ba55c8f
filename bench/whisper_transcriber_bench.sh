#!/usr/bin/env bash
# Builds and runs the transcriber benchmark against an existing build (Scripts/build):
# the transcriber's own time per segment on top of the speech worker's reply.
#   bench/whisper_transcriber_bench.sh [rounds]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${QUILVO_BUILD_DIR:-$root/build}"
out="$build/bench"
mkdir -p "$out"
qt="Qt6Core Qt6Concurrent Qt6Network"
g++ -std=c++20 -O2 -fPIC -I"$root/VesparoCore" $(pkg-config --cflags $qt) \
  "$root/bench/whisper_transcriber_bench.cpp" "$build/VesparoCore/libVesparoCore.a" \
  $(pkg-config --libs $qt) -lpthread -o "$out/whisper_transcriber_bench"
python=/usr/bin/python3; [[ -x $python ]] || python=python3
"$python" "$root/tests/tools/make_test_models.py" whisper "$out/bench-model.bin" --lang en
"$python" "$root/tests/tools/make_test_models.py" vad "$out/bench-vad-speech.bin" --speech
"$python" "$root/tests/tools/make_test_models.py" vad "$out/bench-vad-silence.bin" --silence
echo "Worker replies at once (its voice detector hears nothing): the transcriber's own time stands out."
"$out/whisper_transcriber_bench" "$build/bin" "$out/bench-model.bin" "$out/bench-vad-silence.bin" "${1:-30}"
echo
echo "Worker decodes every segment (medians; noisy on a busy machine)."
"$out/whisper_transcriber_bench" "$build/bin" "$out/bench-model.bin" "$out/bench-vad-speech.bin" "${1:-30}"
