#!/usr/bin/env bash
# Installs a build into a temporary DESTDIR and checks what a user or packager gets:
# exactly the expected files, desktop entries and metainfo clean under their
# validators, manual pages that say what --help says, and --version of all four
# programs. Changes nothing outside the temporary folder.
#   scripts/check-install.sh [BUILD_DIR]        (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
bash scripts/setup.sh check
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
failed=0
fail() {
  echo "check-install: $*" >&2
  failed=1
}

DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null

expected=(usr/bin/kalvor usr/bin/kalvor-cli usr/bin/vesmora usr/bin/vesmora-cli
  usr/share/doc/kalvor/changelog.gz usr/share/doc/kalvor/copyright)
for program in kalvor kalvor-cli vesmora vesmora-cli; do
  expected+=("usr/share/man/man1/$program.1.gz")
done
for id in org.kalvor.kalvor org.kalvor.vesmora; do
  expected+=("usr/share/applications/$id.desktop" "usr/share/metainfo/$id.metainfo.xml"
    "usr/share/icons/hicolor/scalable/apps/$id.svg")
  for size in 16 22 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
  done
done
if ! diff -u <(printf '%s\n' "${expected[@]}" | sort) \
  <(cd "$dest" && find . \( -type f -o -type l \) -printf '%P\n' | sort) \
  --label expected --label installed; then
  fail "the installed files differ from the expected ones (above)"
fi

desktop-file-validate "$dest"/usr/share/applications/*.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net "$dest"/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli"

for program in kalvor kalvor-cli vesmora vesmora-cli; do
  binary="$dest/usr/bin/$program"
  got=$(env -u DISPLAY -u WAYLAND_DISPLAY "$binary" --version) || fail "$program --version failed"
  [ "$got" = "$program $version" ] || fail "$program --version prints \"$got\", not \"$program $version\""
  # The page must be what help2man makes of the installed program's --help today; only
  # the date in its header may differ.
  page="$dest/usr/share/man/man1/$program.1.gz"
  if ! diff -u <(zcat "$page" | grep -v '^\.TH') \
    <(help2man --no-info --locale=C.UTF-8 --section=1 \
      --name="$(zcat "$page" | sed -n '/^\.SH NAME/{n;s/^.* \\- //;p}')" "$binary" |
      grep -v '^\.TH') --label "installed $program.1" --label "$program --help"; then
    fail "the manual page of $program differs from its --help"
  fi
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man reports for $program.1: $warnings"
done

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "check-install: ${#expected[@]} files as expected; desktop entries, metainfo," \
  "manual pages and --version of all four programs are in order"
