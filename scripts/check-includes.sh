#!/usr/bin/env bash
# Checks that includes point the way the dependencies do (programs → windows →
# computations → platform): the build alone would not notice, since every target offers
# the source root to the others.
#   - platform/ and perm/ serve both programs: they include nothing of kalvor/ or vesmora/;
#   - the computations (platform/ and perm/ outside platform/gui/, and everything in
#     kalvor/ and vesmora/ but the program and its window) and the command-line programs
#     include nothing of platform/gui/.
set -euo pipefail
cd "$(dirname "$0")/.."
failed=0

# refuse PATTERN WHY FILE...: reports every include of a path matching PATTERN.
refuse() {
  local pattern=$1 why=$2
  shift 2
  local hits
  if hits=$(grep -HnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($pattern)" "$@"); then
    printf '%s\n' "$hits" | sed "s|\$|    ($why)|" >&2
    failed=1
  fi
}

sources() { find "$@" -name '*.cpp' -o -name '*.h' | sort; }

mapfile -t shared < <(sources platform perm | grep -v '^platform/gui/')
mapfile -t computations < <(sources kalvor vesmora |
  grep -vE '^(kalvor/(kalvor\.cpp|kalvor_u\.(h|cpp))|vesmora/(vesmora\.cpp|Unit1\.(h|cpp)))$')

refuse 'kalvor/|vesmora/' "platform and perm serve both programs" "${shared[@]}"
refuse 'platform/gui/' "computations never use the windows" "${shared[@]}" "${computations[@]}"

if [ "$failed" -ne 0 ]; then
  echo "check-includes: includes against the direction of the dependencies (above)" >&2
  exit 1
fi
