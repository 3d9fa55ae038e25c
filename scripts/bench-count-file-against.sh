#!/bin/bash
# count-file of this build beside an earlier kalvor-cli, in one run: random word files over
# 1, 2, 4 and 30 letters (A, AB, ABCD, A-Z with Ä, Ö, Ü, ß) of 10^3, 10^5, 10^6 and 10^7
# letters (KV_LETTERS and KV_LENGTHS choose others); both programs take turns on each
# file, in rounds (KV_ROUNDS, 3 unless set), the earlier one first in odd rounds; their
# outputs must be identical. Prints the load average of each word, the medians and the
# ratio earlier / ours.
#
# Usage: scripts/bench-count-file-against.sh EARLIER_CLI [MAX_LENGTH]
#   EARLIER_CLI: the kalvor-cli of the earlier build
#   MAX_LENGTH:  the longest word (10000000 unless given)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
earlier=$(realpath "$1")
max=${2:-10000000}
ours=$here/build/release/kalvor/kalvor-cli
[[ -x $ours ]] || { echo "build this tree first: cmake --build --preset release" >&2; exit 1; }
rounds=${KV_ROUNDS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
alphabet30=$(printf 'ABCDEFGHIJKLMNOPQRSTUVWXYZ\xc4\xd6\xdc\xdf')
echo "earlier: $earlier"
echo "ours:    $(git -C "$here" log --oneline -1)"
echo "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(nproc) CPUs usable; medians of $rounds rounds"
printf '%8s %9s %12s | %10s %10s %8s  %s\n' letters length 'load 1m 5m' earlier ours ratio output
seconds() { # the wall time of one count-file, its output kept in $2
  local start end
  start=$(date +%s.%N)
  "$1" count-file "$word" > "$2"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}
median() { tr ' ' '\n' | sort -g | awk '{ a[NR] = $1 } END { print NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
for letters in ${KV_LETTERS:-1 2 4 30}; do
  for length in ${KV_LENGTHS:-1000 100000 1000000 10000000}; do
    (( length <= max )) || continue
    word=$work/word
    # Bytes chosen at random from the first LETTERS of the alphabet; LC_ALL=C keeps the
    # Windows-1252 bytes as they are.
    head -c "$length" < <(LC_ALL=C tr -dc "${alphabet30:0:letters}" < /dev/urandom) > "$word"
    load=$(cut -d' ' -f1,2 /proc/loadavg)
    e=() o=()
    for round in $(seq "$rounds"); do
      if (( round % 2 )); then
        e+=("$(seconds "$earlier" "$work/earlier.out")"); o+=("$(seconds "$ours" "$work/ours.out")")
      else
        o+=("$(seconds "$ours" "$work/ours.out")"); e+=("$(seconds "$earlier" "$work/earlier.out")")
      fi
    done
    same=identical
    cmp -s "$work/earlier.out" "$work/ours.out" || same=DIFFERENT
    em=$(echo "${e[*]}" | median) om=$(echo "${o[*]}" | median)
    printf '%8d %9d %12s | %8.3f s %8.3f s %7.2fx  %s\n' "$letters" "$length" "$load" "$em" "$om" \
      "$(awk -v a="$em" -v b="$om" 'BEGIN { print a / b }')" "$same"
  done
done
