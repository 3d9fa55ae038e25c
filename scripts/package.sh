#!/usr/bin/env bash
# Builds the Debian package in build/package with Debian's hardening flags and checks it
# with lintian. Prints the package's path, size, Depends and lintian's findings.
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
echo "package: $deb, $(stat -c %s "$deb") bytes"
dpkg-deb --field "$deb" Package Version Architecture Section Installed-Size Depends
echo "lintian:"
lintian --info "$deb" || true
# lintian's exit status also counts warnings; only errors fail the package.
if lintian "$deb" | grep -q '^E:'; then
  echo "package: lintian reports errors" >&2
  exit 1
fi
