#!/usr/bin/env bash
# Runs every fuzz harness of a fuzz build for a fixed number of inputs: first its seeds in
# fuzz/corpus/NAME, then mutations of them from a fixed random seed, so that a run takes
# about as long each time. A finding, a harness that stops early, or a harness without
# seeds fails the run. What the fuzzer adds to the corpus goes to a temporary folder;
# the seeds stay as they are.
#   scripts/fuzz.sh [BUILD_DIR [RUNS_FACTOR]]    (default: build/fuzz, 1)
# RUNS_FACTOR multiplies every harness's number of inputs, for a longer run by hand.
# command_line_fuzz runs the programs of KV_FUZZ_KALVOR_CLI and KV_FUZZ_VESMORA_CLI
# (default: those of build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
factor=${2:-1}

# Inputs per harness: a few seconds each on one core, except the counts, whose long words
# take up to a few seconds each with the sanitizers.
runs_of() {
  case "$1" in
    counts_fuzz) echo 60 ;;
    arrangements_fuzz) echo 300 ;;
    command_line_fuzz) echo 300 ;;
    listing_fuzz) echo 500 ;;
    *) echo 10000 ;;
  esac
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
harnesses=("$build"/fuzz/*_fuzz)
[ -x "${harnesses[0]}" ] || { echo "fuzz: no harnesses in $build/fuzz" >&2; exit 1; }
for harness in "${harnesses[@]}"; do
  name=$(basename "$harness")
  seeds=fuzz/corpus/$name
  if [ -z "$(ls -A "$seeds" 2>/dev/null)" ]; then
    echo "fuzz: $name has no seeds in $seeds" >&2
    exit 1
  fi
  runs=$(($(runs_of "$name") * factor))
  mkdir "$work/$name"
  start=$SECONDS
  if ! "$harness" -seed=1 -runs="$runs" -timeout=120 -artifact_prefix="$work/" \
    "$work/$name" "$seeds" >"$work/$name.log" 2>&1; then
    tail -n 40 "$work/$name.log" >&2
    for crash in "$work"/crash-* "$work"/timeout-* "$work"/oom-*; do
      if [ -e "$crash" ]; then
        echo "fuzz: the input ($(stat -c %s "$crash") bytes), byte by byte:" >&2
        od -An -c "$crash" | head -n 20 >&2
      fi
    done
    echo "fuzz: $name failed" >&2
    exit 1
  fi
  # libFuzzer ends with "Done N runs" only when it ran every input it was asked to.
  if ! grep -q "^Done $runs runs" "$work/$name.log"; then
    tail -n 20 "$work/$name.log" >&2
    echo "fuzz: $name stopped before its $runs inputs" >&2
    exit 1
  fi
  echo "fuzz: $name: $runs inputs in $((SECONDS - start)) s"
done
