#!/usr/bin/env bash
# Installs a build into a temporary DESTDIR and checks what a user or packager gets:
# exactly the expected files, desktop entries and metainfo clean under their
# validators, manual pages that say what --help and data/man say, with their examples,
# exit status and the rest, bash completion that loads and completes, and --version of
# all four programs. Changes nothing outside the temporary folder.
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
  usr/share/doc/kalvor/changelog.gz usr/share/doc/kalvor/copyright
  usr/share/bash-completion/completions/kalvor-cli
  usr/share/bash-completion/completions/vesmora-cli)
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
  # The page must be what help2man makes of the installed program's --help and its
  # sections in data/man today; only the date in its header may differ.
  page="$dest/usr/share/man/man1/$program.1.gz"
  if ! diff -u <(zcat "$page" | grep -v '^\.TH') \
    <(help2man --no-info --locale=C.UTF-8 --section=1 --include="data/man/$program.h2m" \
      --name="$(zcat "$page" | sed -n '/^\.SH NAME/{n;s/^.* \\- //;p}')" "$binary" |
      grep -v '^\.TH') --label "installed $program.1" --label "$program --help"; then
    fail "the manual page of $program differs from its --help and data/man/$program.h2m"
  fi
  sections=("EXAMPLES" "EXIT STATUS" "SEE ALSO")
  [[ $program == *-cli || $program == kalvor ]] && sections+=("FILES")
  for section in "${sections[@]}"; do
    zcat "$page" | grep -qx "\.SH \"\?$section\"\?" || fail "$program.1 has no $section section"
  done
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man reports for $program.1: $warnings"
done

# The completion as bash-completion loads it: from its file, by the program's name.
for program in kalvor-cli vesmora-cli; do
  script="$dest/usr/share/bash-completion/completions/$program"
  function=_${program//-/_}
  got=$(bash -c 'source "$1" && complete -p "$2"' - "$script" "$program" 2>&1) ||
    fail "the completion of $program does not load: $got"
  [ "$got" = "complete -F $function $program" ] ||
    fail "the completion of $program registers \"$got\", not $function"
done
# shellcheck disable=SC2016 # expanded by the inner bash
got=$(bash -c 'source "$1"; COMP_WORDS=(kalvor-cli count-); COMP_CWORD=1; _kalvor_cli
  printf "%s " "${COMPREPLY[@]}"' - "$dest/usr/share/bash-completion/completions/kalvor-cli")
[ "$got" = "count-vl count-file " ] || fail "kalvor-cli count-<TAB> completes \"$got\""
# shellcheck disable=SC2016 # expanded by the inner bash
got=$(bash -c 'source "$1"; COMP_WORDS=(vesmora-cli --c); COMP_CWORD=1; _vesmora_cli
  printf "%s " "${COMPREPLY[@]}"' - "$dest/usr/share/bash-completion/completions/vesmora-cli")
[ "$got" = "--count " ] || fail "vesmora-cli --c<TAB> completes \"$got\""

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "check-install: ${#expected[@]} files as expected; desktop entries, metainfo," \
  "manual pages, bash completion and --version of all four programs are in order"
