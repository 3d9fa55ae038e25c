#!/bin/bash
# Short exact counts of this build beside an earlier one, in one run: builds
# bench/bench_count_short.cpp against the earlier source tree and its release build, and
# runs both in turn three times; prints the medians and the ratio earlier / ours.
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
  -licuuc -licui18n -lgmp -lpthread -o "$work/earlier"
for round in 1 2 3; do
  "$work/earlier" --tsv > "$work/earlier.$round"
  "$ours" --tsv > "$work/ours.$round"
done
echo "earlier: $(git -C "$old_src" log --oneline -1)"
echo "ours:    $(git -C "$here" log --oneline -1)"
printf '%9s %9s %12s %12s %8s\n' letters length earlier ours ratio
paste "$work"/earlier.{1,2,3} "$work"/ours.{1,2,3} | awk '
  function median(a, b, c) {
    return a + b + c - (a < b ? (a < c ? a : c) : (b < c ? b : c)) - (a > b ? (a > c ? a : c) : (b > c ? b : c))
  }
  {
    e = median($3, $6, $9); o = median($12, $15, $18)
    printf "%9d %9d %9.1f µs %9.1f µs %7.2f×\n", $1, $2, e, o, e / o
  }'
