#!/usr/bin/env bash
# Two `run build`s at once on one machine, with an empty cache and a stand-in for go that takes
# a moment per binary: the second waits for the first one's lock and then finds its binaries,
# so each binary is built once and both runs succeed.
set -euo pipefail

run="$(cd "$(dirname "$0")" && pwd)/run"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "run_lock_test: $*" >&2
  for log in "$scratch"/first.log "$scratch"/second.log; do
    [ -f "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
  done
  exit 1
}

mkdir "$scratch/bin"
cat >"$scratch/bin/go" <<'GO'
#!/usr/bin/env bash
case "$1" in
  env) echo go1.26.0 ;;
  build)
    out=
    while [ $# -gt 0 ]; do
      [ "$1" = -o ] && out=$2
      shift
    done
    echo "$out" >>"$FAKE_GO_LOG"
    sleep 1
    printf '#!/bin/sh\n' >"$out"
    chmod 755 "$out"
    ;;
  *) exit 2 ;;
esac
GO
chmod 755 "$scratch/bin/go"
export PATH="$scratch/bin:$PATH" ADDON_CLUSTER_CACHE="$scratch/cache" FAKE_GO_LOG="$scratch/go.log"

"$run" build >"$scratch/first.log" 2>&1 &
first=$!
# The second starts while the first is building, that is while it holds the lock.
for _ in $(seq 200); do
  [ -s "$scratch/go.log" ] && break
  sleep 0.05
done
[ -s "$scratch/go.log" ] || fail "the first build did not start"
"$run" build >"$scratch/second.log" 2>&1 &
second=$!
wait "$first" || fail "the first run failed"
wait "$second" || fail "the second run failed"

[ "$(wc -l <"$scratch/go.log")" -eq 3 ] || fail "expected 3 builds, got: $(tr '\n' ' ' <"$scratch/go.log")"
grep -q "waiting for it" "$scratch/second.log" || fail "the second run did not wait"
grep -q "binaries found" "$scratch/second.log" || fail "the second run did not reuse the binaries"
leftovers=$(find "$scratch/cache" -name '*.partial*')
[ -z "$leftovers" ] || fail "partial builds left behind: $leftovers"
echo "run_lock_test: the second build waited for the first and reused its 3 binaries"
