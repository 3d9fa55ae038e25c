#!/usr/bin/env bash
# Renders the programs' scalable icons (data/icons/*.svg) into the PNG sizes of the
# hicolor theme, data/icons/NxN/. Run it after changing an SVG and commit the PNGs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh icons
for svg in data/icons/*.svg; do
  name=$(basename "$svg" .svg)
  for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "data/icons/${size}x${size}"
    rsvg-convert -w "$size" -h "$size" "$svg" -o "data/icons/${size}x${size}/$name.png"
  done
done
echo "icons: rendered $(ls data/icons/*/*.png | wc -l) PNG files"
