#!/bin/bash
# Whole programs as whole processes beside Lua 5.4: builds the optimised runner and
# whole_programs_bench, which writes each program's game data file, plays it in the runner
# (headless) and runs its Lua twin (bench/whole/*.lua; needs `lua5.4`, else those columns read
# "missing"), checks that both print the same result and prints the medians of wall time, CPU
# time and peak memory of both, and the ratio ours / Lua. Extra arguments go to the benchmark
# program (a part of a program's name, --runs N, or --write-only DIR to only write the games).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build/release --target whole_programs_bench kestrum-runner
build/release/bench/whole_programs_bench "$@"
