#!/usr/bin/env bash
# Checks that every C++ file is formatted as the root .clang-format says; changes nothing.
# To fix: clang-format -i on the files it names.
set -euo pipefail
cd "$(dirname "$0")/.."
find . \( -path ./build -o -path ./.git \) -prune -o \( -name '*.cpp' -o -name '*.h' \) -print |
  sort | xargs clang-format --dry-run -Werror
