#!/usr/bin/env bash
# The Listening pill under Xvfb (started by xvfb-run) for a while (20 s by
# default) with a level update every 50 ms: prints the waveform's redraws per
# second and the process's CPU share of one core while shown, then while
# hidden for as long. Target: 30 redraws per second under 2 % of a core;
# near 0 % while hidden. Then the cost of drawing one frame of the waveform
# in the process, bars drawn afresh against kept bar images (the widget's
# way), which the machine's load disturbs far less. Needs an existing build
# (Scripts/build):
#   bench/hud_listening_bench.sh [seconds]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${QUILVO_BUILD_DIR:-$root/build}"
cmake --build "$build" --target quilvo-hud-probe -- -j"${QUILVO_JOBS:-2}" >/dev/null
seconds="${1:-20}"
printf 'bench %s\npaint 20000\nquit\n' "$seconds" \
  | QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$build/test-bin/quilvo-hud-probe" \
  | awk '/^bench / { printf "redraws per second: %s\nCPU while shown: %s %% of one core\nCPU while hidden: %s %% of one core\n", $2, $3, $4 }
         /^paint / { printf "one waveform frame: %s us with every bar drawn afresh, %s us from kept bar images\n", $2, $3 }'
