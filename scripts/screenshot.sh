#!/usr/bin/env bash
# Starts a program under a virtual display and saves a screenshot of the whole screen.
#   scripts/screenshot.sh PROGRAM OUT.png [DELAY_SECONDS] [-- COMMAND...]
# PROGRAM is a path to an executable (e.g. build/release/kalvor/kalvor). A COMMAND after
# -- runs with DISPLAY set to the virtual display once the program is up, before the
# shot, for example `xdotool type abcd` (the screenshot setup installs xdotool).
set -euo pipefail
bash "$(dirname "$0")/setup.sh" screenshot
program=$1
out=$2
delay=${3:-2}
shift $(( $# >= 3 ? 3 : $# ))
[ "${1:-}" = "--" ] && shift

display=:$(( 90 + RANDOM % 100 ))
Xvfb "$display" -screen 0 1024x640x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $app $xvfb 2>/dev/null || true' EXIT
sleep 1
export DISPLAY=$display
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
"$program" >/dev/null 2>&1 &
app=$!
sleep "$delay"
if [ $# -gt 0 ]; then "$@"; sleep 1; fi
import -window root "$out"
echo "saved $out"
