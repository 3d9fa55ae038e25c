#!/usr/bin/env bash
# Remakes the README's screenshots, docs/kalvor.png and docs/vesmora.png, from the release
# build: each program runs under a virtual display, is driven with xdotool as a user
# would drive it, and its window is saved.
#   scripts/readme-screenshots.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh screenshot
build=${1:-build/release}

display=:$(( 90 + RANDOM % 100 ))
Xvfb "$display" -screen 0 1024x640x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=
trap 'kill $app $xvfb 2>/dev/null || true' EXIT
sleep 1
export DISPLAY=$display
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"

# Starts PROGRAM and sets `window` to its window's id.
start() {
  "$1" >/dev/null 2>&1 &
  app=$!
  window=
  for _ in $(seq 50); do
    window=$(xdotool search --name '^Form1$' 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.2
  done
  [ -n "$window" ] || { echo "no window of $1" >&2; exit 1; }
  sleep 1
}

# Clicks the window at client coordinates X Y.
click() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep 0.5
}

# Saves the window to OUT with the mouse out of the way, then closes the program.
save() {
  xdotool mousemove 1020 630
  sleep 0.5
  import -window "$window" "$1"
  echo "saved $1"
  kill "$app"
  wait "$app" 2>/dev/null || true
}

# kalvor: create, count, count VL and the self-check on the initial word abcd.
start "$build/kalvor/kalvor"
click 340 15   # create
click 45 16    # count
click 45 40    # count VL
click 533 20   # Button3
save docs/kalvor.png

# vesmora: the word abcd, run with Enter.
start "$build/vesmora/vesmora"
click 340 26   # Edit1
xdotool key --window "$window" ctrl+a
xdotool type --window "$window" abcd
xdotool key --window "$window" Return
sleep 1
save docs/vesmora.png
