#!/usr/bin/env bash
# Start-up time of the addon executable for the commands the host tool runs most often:
#   bench/startup_bench.sh <build-folder> [runs]
# Prints CPU time (task-clock) and wall time per run; perf is used when present.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 <build-folder> [runs]" >&2
  exit 2
fi
bin="$1/bin/addon"
runs="${2:-50}"
if [ ! -x "$bin" ]; then
  echo "startup_bench: $bin not found (build the addon target first)" >&2
  exit 1
fi
export NO_COLOR=1
for args in "version" "--help" "info"; do
  if command -v perf >/dev/null 2>&1 && perf stat -r 1 true >/dev/null 2>&1; then
    stats=$(perf stat -r "$runs" "$bin" $args 2>&1 >/dev/null)
    cpu=$(awk '/task-clock/ {print $1}' <<<"$stats")
    wall=$(awk '/seconds time elapsed/ {printf "%.2f", $1 * 1000}' <<<"$stats")
    printf 'addon %-8s cpu %6s ms  wall %6s ms  (%s runs)\n' "$args" "$cpu" "$wall" "$runs"
  else
    start=$(date +%s%N)
    for _ in $(seq "$runs"); do "$bin" $args >/dev/null; done
    end=$(date +%s%N)
    printf 'addon %-8s wall %6s ms  (%s runs)\n' "$args" \
      "$(awk -v d=$((end - start)) -v n="$runs" 'BEGIN {printf "%.2f", d / n / 1e6}')" "$runs"
  fi
done
