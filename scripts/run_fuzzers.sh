#!/usr/bin/env bash
# Short libFuzzer runs, FUZZ_JOBS (default 2) at a time. Each argument is one run,
# "target:corpus:seconds:timeout" (seconds: how long the run lasts). A run that finds a crash
# prints the tail of its log and fails the whole command once every run has ended. A corpus
# folder that does not exist yet is made empty.
set -uo pipefail
bin=$1
shift
run_one() {
  local target corpus seconds timeout
  IFS=: read -r target corpus seconds timeout <<<"$1"
  local log="build/fuzz-${target}.log"
  mkdir -p "$corpus"
  # libFuzzer stops at the first check past its limit in whole seconds since it started, so a
  # limit of n seconds runs n + 1: the limit given is one less, and the run lasts its seconds.
  local limit=$(( seconds > 1 ? seconds - 1 : 1 ))
  if ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 "$bin/$target" \
      -max_total_time="$limit" -timeout="$timeout" -rss_limit_mb=4096 -print_final_stats=1 \
      "$corpus" >"$log" 2>&1; then
    echo "== $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs in ${seconds} s"
  else
    echo "== $target FAILED, the end of $log:"
    tail -n 200 "$log"
    return 1
  fi
}
export -f run_one
export bin
printf '%s\n' "$@" | xargs -P "${FUZZ_JOBS:-2}" -I{} bash -c 'run_one "$1"' _ {}
