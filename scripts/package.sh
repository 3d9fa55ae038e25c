#!/usr/bin/env bash
# Builds the Debian package in build/package with Debian's hardening flags and checks it
# with lintian. Prints the package's path and size, its installed size, the size of each
# program, its fields and every lintian tag.
# KV_JOBS sets the number of build jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build package
# The flags Debian builds its own packages with, with every hardening option on.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
CXXFLAGS="$flags" LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake --preset package --fresh >/dev/null
cmake --build --preset package -j "${KV_JOBS:-$(nproc)}"
(cd build/package && cpack -G DEB)
deb=$(ls build/package/kalvor_*.deb)
# The figures change with every commit, so they are printed here rather than written down.
echo "package: $deb, $(stat -c %s "$deb") bytes, $(dpkg-deb --field "$deb" Installed-Size) KiB installed"
dpkg-deb --contents "$deb" | awk '$6 ~ /^\.\/usr\/bin\/./ { sub("^\\./usr/bin/", "", $6); printf "  %-12s %9d bytes\n", $6, $3 }'
dpkg-deb --field "$deb" Package Version Architecture Section Depends Recommends
# Every tag, those of information level included; lintian warns once about running as
# root. Its exit status also counts warnings; only errors fail the package.
echo "lintian:"
findings=$(lintian --display-info "$deb" 2>&1) || true
printf '%s\n' "${findings:-(no tags)}"
if grep -q '^E:' <<<"$findings"; then
  echo "package: lintian reports errors" >&2
  exit 1
fi
