#!/bin/bash
# The bunnymark beside its anchor: builds the optimised runner and bunnymark_bench, which plays
# each shape's game in the real runner and, beside the default-draw rows, the Love2D bunnymark
# (bench/bunnymark_love; needs `love`), all in windows of one private X server, and prints each
# row's mean frame time over frames 30 to 150, timed from outside from the lines both programs
# print in those frames. Extra arguments go to the benchmark program
# (--benchmark_filter=DefaultDraw, say). KR_BENCH_REALTIME=1 runs the benchmark and both programs
# at a real-time priority (chrt -r 1), which keeps a loaded machine's other work off the
# rasteriser's threads.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build/release --target bunnymark_bench kestrum-runner
if [ "${KR_BENCH_REALTIME:-0}" = 1 ]; then
  exec chrt -r 1 build/release/bench/bunnymark_bench "$@"
fi
build/release/bench/bunnymark_bench "$@"
