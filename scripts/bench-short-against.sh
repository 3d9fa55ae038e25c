#!/bin/bash
# Exact counts of this build beside an earlier one, in one run: builds
# bench/bench_count_short.cpp against the earlier source tree and its release build, and
# runs both in turn five times (KV_ROUNDS); prints the medians and the ratio earlier / ours.
#
# Usage: scripts/bench-short-against.sh EARLIER_SOURCE [EARLIER_BUILD]
#   EARLIER_SOURCE: a checkout of the earlier commit (git worktree add … COMMIT)
#   EARLIER_BUILD:  its release build folder (default EARLIER_SOURCE/build/release),
#                   built with `cmake --workflow --preset release` there
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
old_src=$(cd "$1" && pwd)
old_build=${2:-$old_src/build/release}
ours=$here/build/release/bench/bench_count_short
[[ -x $ours ]] || { echo "build this tree first: cmake --build --preset release" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
libs=()
for lib in kalvor/libkv_kalvor_core.a perm/libkv_perm.a platform/libkv_platform.a; do
  libs+=("$old_build/$lib")
done
g++ -O2 -std=c++20 -I"$old_src" "$here/bench/bench_count_short.cpp" "${libs[@]}" \
  -licuuc -licui18n $(grep -q "^FLINT_LIBRARY:" "$old_build/CMakeCache.txt" && echo -lflint) -lgmp -lpthread \
  -o "$work/earlier"
rounds=${KV_ROUNDS:-5}
for round in $(seq "$rounds"); do
  "$work/earlier" --tsv > "$work/earlier.$round"
  "$ours" --tsv > "$work/ours.$round"
done
echo "earlier: $(git -C "$old_src" log --oneline -1)"
echo "ours:    $(git -C "$here" log --oneline -1)"
echo "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(nproc) CPUs; medians of $rounds rounds"
printf '%9s %9s %12s %12s %8s\n' letters length earlier ours ratio
# Line by line: letters, length, then the earlier build's time of every round, then ours.
paste -d' ' "$work"/earlier.* "$work"/ours.* | awk -v rounds="$rounds" '
  function median(from,   i, j, t, a) {
    for (i = 0; i < rounds; ++i) a[i] = $(from + 3 * i)
    for (i = 1; i < rounds; ++i) for (j = i; j > 0 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return rounds % 2 ? a[(rounds - 1) / 2] : (a[rounds / 2 - 1] + a[rounds / 2]) / 2
  }
  {
    e = median(3); o = median(3 + 3 * rounds)
    printf "%9d %9d %9.1f µs %9.1f µs %7.2f×\n", $1, $2, e, o, e / o
  }'
