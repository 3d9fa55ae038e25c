#!/usr/bin/env bash
# Runs the command-line examples of README.md against a build, so that the README's
# commands keep working as written:
#   scripts/check-readme.sh [BUILD_DIR]   (default build/release)
# Every line of a sh block that calls kalvor-cli or vesmora-cli from build/release/, and
# the printf lines that make their files, runs in a temporary folder with build/release/
# replaced by BUILD_DIR. Each must succeed; where the comment after # is the whole output
# (a number, or a word, a colon and a number), the output must be exactly that.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
readme=$PWD/README.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

checked=0
failed=0
in_block=0
while IFS= read -r line; do
  case "$line" in
    '```sh') in_block=1; continue ;;
    '```') in_block=0; continue ;;
  esac
  [ "$in_block" -eq 1 ] || continue
  case "$line" in
    "printf "* | "build/release/kalvor/kalvor-cli "* | "build/release/vesmora/vesmora-cli "*) ;;
    *) continue ;;
  esac
  # The examples hold no # of their own, so the first one starts the comment.
  command=${line%%#*}
  command=${command//build\/release\//$build/}
  expected=""
  if [[ "$line" == *"#"* ]]; then
    expected=$(sed -e 's/^[^#]*# *//' -e 's/ *$//' <<<"$line")
  fi
  checked=$((checked + 1))
  if ! output=$(bash -c "$command" 2>"$work/stderr"); then
    echo "check-readme: failed: $line" >&2
    cat "$work/stderr" >&2
    failed=$((failed + 1))
  elif [[ "$expected" =~ ^([^ ]+: )?[0-9]+$ ]] && [ "$output" != "$expected" ]; then
    echo "check-readme: $line" >&2
    echo "  printed \"$output\", the README says \"$expected\"" >&2
    failed=$((failed + 1))
  fi
done <"$readme"

if [ "$checked" -eq 0 ]; then
  echo "check-readme: no command-line examples found in README.md" >&2
  exit 1
fi
echo "check-readme: $checked commands of README.md run, $failed failed"
[ "$failed" -eq 0 ]
