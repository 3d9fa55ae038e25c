#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine with apt-get, runs the installed
# programs from PATH (kalvor and vesmora open their windows under a virtual display) and
# removes the package, checking that none of its files stays behind. It changes the
# machine's installed packages: run it as root on a Debian 12 test machine or container
# before a release, not as part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if dpkg-query -W -f='${Status}' kalvor 2>/dev/null | grep -q "install ok installed"; then
  echo "roundtrip: kalvor is installed already; remove it first (apt-get remove kalvor)" >&2
  exit 1
fi
bash scripts/package.sh
bash scripts/setup.sh roundtrip
deb=$(realpath build/package/kalvor_*.deb)

step() { echo "roundtrip: $*"; }
step "installing $deb"
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y "$deb"
mapfile -t files < <(dpkg-query -L kalvor)

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x640x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

(
  cd /
  for program in kalvor kalvor-cli vesmora vesmora-cli; do
    [ "$(command -v "$program")" = "/usr/bin/$program" ] || {
      echo "roundtrip: $program is not /usr/bin/$program on PATH" >&2
      exit 1
    }
    step "$("$program" --version)"
  done
  got=$(kalvor-cli count abcd)
  [ "$got" = 16 ] || {
    echo "roundtrip: kalvor-cli count abcd printed \"$got\", not 16" >&2
    exit 1
  }
  step "kalvor-cli count abcd: $got"
  step "vesmora-cli --count abc: $(vesmora-cli --count abc)"
)

export DISPLAY=$display
runtime=$(mktemp -d)
chmod 700 "$runtime"
for program in kalvor vesmora; do
  XDG_RUNTIME_DIR=$runtime "$program" >/dev/null 2>&1 &
  app=$!
  # The window: caption "Form1", window class the program's name (the desktop entry's
  # StartupWMClass).
  window=
  for _ in $(seq 50); do
    window=$(xwininfo -root -tree 2>/dev/null | grep "\"Form1\": (\"$program\" \"$program\")" || true)
    [ -z "$window" ] || break
    sleep 0.2
  done
  if [ -z "$window" ] || ! kill -0 "$app" 2>/dev/null; then
    echo "roundtrip: $program did not open its window" >&2
    exit 1
  fi
  step "$program opened its window:$window"
  kill "$app"
  wait "$app" 2>/dev/null || true
  app=
done
rm -rf "$runtime"

step "removing kalvor"
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 remove -y kalvor
if dpkg-query -W -f='${Status}' kalvor 2>/dev/null | grep -q "install ok installed"; then
  echo "roundtrip: kalvor is still installed" >&2
  exit 1
fi
left=()
for f in "${files[@]}"; do
  [ -d "$f" ] || { [ ! -e "$f" ] || left+=("$f"); }
done
if [ ${#left[@]} -gt 0 ]; then
  echo "roundtrip: left behind after removal: ${left[*]}" >&2
  exit 1
fi
step "installed, ran and removed cleanly (${#files[@]} paths)"
