#!/usr/bin/env bash
# Runs exact counts of long words under memory limits and checks that each run ends
# with the right count or with the out-of-memory error ("Zu wenig Arbeitsspeicher",
# status 1), never otherwise (an abort is status 134); a limit so low that the system
# cannot load the program's libraries is counted apart. Limits: `ulimit -v` (address
# space) and `ulimit -d` (data), each from FROM to TO MB in steps of STEP MB, on 1, 2,
# 8 and all of the CPUs this process may use (taskset; a set larger than the machine is
# left out). The words are made here, the same every run; their counts without a limit
# are the reference.
#
#   scripts/limit-sweep.sh [--cli PATH] [--from MB] [--to MB] [--step MB]
#                          [--coarse-from MB --coarse-step MB] [--kinds "v d"]
#                          [--cpus "1 2 8 all"] [--jobs N] [--only "NAME ..."] [--quick]
#
# --coarse-from: from there on, steps of --coarse-step (where every run fits, the long
# counts would take hours in small steps).
# --quick: shorter words and a few limits around where they begin to fit, for CI (a
# few seconds). The default words are those of the runs that once aborted: 2·10^6 letters
# over ABCD (the product tree), 10^6 over 9 and 10^6 and 3·10^6 over 30 letters (both
# ends), named abcd, l9, l30 and l30x3 (--only picks some); beside them, not run unless
# --only names them, 10^7 letters over ABC and over ABCD in turn (turn3, turn4), whose
# matrices hold the widest numbers a word of that length can give, where the product
# tree's check is closest to its peak. An alphabet given as >LETTERS is repeated in turn. Prints one summary line per word, limit and CPU set, every failure in full, and
# exits 1 when there was one.
set -euo pipefail
cd "$(dirname "$0")/.."

cli=build/release/kalvor/kalvor-cli
from=40
to=1000
step=4
cpu_sets="1 2 8 all"
jobs=4
quick=0
only=""
coarse_from=""
kinds="v d"
coarse_step=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cli) cli=$2; shift 2 ;;
    --from) from=$2; shift 2 ;;
    --to) to=$2; shift 2 ;;
    --step) step=$2; shift 2 ;;
    --cpus) cpu_sets=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --coarse-from) coarse_from=$2; shift 2 ;;
    --kinds) kinds=$2; shift 2 ;;
    --coarse-step) coarse_step=$2; shift 2 ;;
    --quick) quick=1; shift ;;
    *) echo "limit-sweep.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
cli=$(realpath "$cli")

# name:length:letters (\xHH escapes are Windows-1252 bytes)
letters30='ABCDEFGHIJKLMNOPQRSTUVWXYZ\xC4\xD6\xDC\xDF'
if [ "$quick" = 1 ]; then
  words="tree:200000:ABC ends9:100000:ABCDEFGHI ends30:300000:$letters30"
  [ "$from" = 40 ] && from=44
  [ "$to" = 1000 ] && to=76
  [ "$cpu_sets" = "1 2 8 all" ] && cpu_sets="1 all"
else
  words="abcd:2000000:ABCD l9:1000000:ABCDEFGHI l30:1000000:$letters30 l30x3:3000000:$letters30"
  [ -n "$only" ] && words="$words turn3:10000000:>ABC turn4:10000000:>ABCD"
fi

if [ -n "$only" ]; then
  picked=""
  for entry in $words; do
    for name in $only; do [ "${entry%%:*}" = "$name" ] && picked="$picked $entry"; done
  done
  words=$picked
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The CPUs this process may use, one per line, in order.
usable=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ if (NF == 2) for (c = $1; c <= $2; ++c) print c; else print $1 }')
total=$(echo "$usable" | wc -l)

for entry in $words; do
  IFS=: read -r name length alphabet <<<"$entry"
  # A fixed pseudo-random word: the same letters every run.
  printf "$alphabet" | LC_ALL=C awk -v n="$length" -v seed="${#name}$length" '
    { alphabet = $0 }
    END {
      srand(seed)
      in_turn = substr(alphabet, 1, 1) == ">"
      if (in_turn) alphabet = substr(alphabet, 2)
      k = length(alphabet)
      for (i = 0; i < n; ++i) printf "%s", substr(alphabet, (in_turn ? i % k : int(rand() * k)) + 1, 1)
    }' >"$work/$name.txt"
  "$cli" count-file "$work/$name.txt" >"$work/$name.ref"
done

# One run: word, limit kind (v or d), limit in MB, CPU set. Prints "word kind mb cpus outcome".
run_one() {
  local name=$1 kind=$2 mb=$3 cpus=$4 list status outcome
  list=$(echo "$USABLE" | head -n "$cpus" | paste -sd, -)
  status=0
  (ulimit -"$kind" $((mb * 1024)) && exec taskset -c "$list" "$CLI" count-file "$WORK/$name.txt") \
    >"$WORK/$name.$kind.$mb.$cpus.out" 2>"$WORK/$name.$kind.$mb.$cpus.err" || status=$?
  if [ $status = 0 ] && cmp -s "$WORK/$name.$kind.$mb.$cpus.out" "$WORK/$name.ref"; then
    outcome=count
  elif [ $status = 1 ] && grep -q 'Zu wenig Arbeitsspeicher' "$WORK/$name.$kind.$mb.$cpus.err"; then
    outcome=refused
  elif [ $status = 127 ] && grep -q 'error while loading shared libraries' "$WORK/$name.$kind.$mb.$cpus.err"; then
    # Below about 45 MB of address space the system cannot even load the libraries (ICU's
    # data alone maps 30 MB): the program never ran.
    outcome=unloaded
  else
    outcome="FAILED status $status: $(head -c 200 "$WORK/$name.$kind.$mb.$cpus.err" | tr '\n' ' ')"
  fi
  rm -f "$WORK/$name.$kind.$mb.$cpus.out" "$WORK/$name.$kind.$mb.$cpus.err"
  echo "$name $kind $mb $cpus $outcome"
}
export -f run_one
export CLI=$cli WORK=$work USABLE=$usable

for entry in $words; do
  name=${entry%%:*}
  for kind in $kinds; do
    for set in $cpu_sets; do
      cpus=$set
      [ "$set" = all ] && cpus=$total
      [ "$cpus" -gt "$total" ] && continue
      low=$from high=$to
      # A data limit leaves room that an address-space limit gives to the libraries' code
      # and ICU's data: the quick points go as much lower, where the refusals begin.
      if [ "$quick" = 1 ] && [ "$kind" = d ]; then low=$((from - 40)) high=$((to - 40)); fi
      for ((mb = low; mb <= high; )); do
        echo "$name $kind $mb $cpus"
        if [ -n "$coarse_from" ] && [ "$mb" -ge "$coarse_from" ]; then
          mb=$((mb + coarse_step))
        else
          mb=$((mb + step))
        fi
      done
    done
  done
done | xargs -P "$jobs" -L 1 bash -c 'run_one "$@"' _ >"$work/results"

# Per word, limit kind and CPU set: how many counts and refusals, and from which limit
# on every run counted.
sort -k1,1 -k2,2 -k4,4n -k3,3n "$work/results" | awk '
  function flush() {
    if (key != "") printf "%-7s ulimit -%s %3s CPUs: %3d counts, %3d refusals, %3d not loaded, counts from %s MB\n",
      w, k, c, counts, refusals, unloaded, (first == "" ? "-" : first)
  }
  {
    this = $1 " " $2 " " $4
    if (this != key) { flush(); key = this; w = $1; k = $2; c = $4; counts = 0; refusals = 0; unloaded = 0; first = "" }
    if ($5 == "count") { ++counts; if (first == "") first = $3 }
    else if ($5 == "refused") { ++refusals; first = "" }
    else if ($5 == "unloaded") { ++unloaded; first = "" }
  }
  END { flush() }'
if grep -q FAILED "$work/results"; then
  echo "Runs that neither counted nor were refused:"
  grep FAILED "$work/results" | sort -k1,1 -k2,2 -k4,4n -k3,3n
  exit 1
fi
echo "Every run gave the right count or the out-of-memory error."
