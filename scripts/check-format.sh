#!/usr/bin/env bash
# Fails when a C++ file of the repository is not as clang-format (.clang-format) would write it.
# `make fmt` rewrites them in place.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.hpp')
echo "== C++ format (clang-format $(clang-format --version | grep -o '[0-9][0-9.]*' | head -1), ${#files[@]} files)"
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/check-format.$$; then
  grep -oE '^[^ :]+\.(cpp|hpp):' /tmp/check-format.$$ | tr -d : | sort | uniq -c | sed 's/^ */  unformatted places: /' | head -40
  rm -f /tmp/check-format.$$
  echo "check-format: run 'make fmt'"
  exit 1
fi
rm -f /tmp/check-format.$$
echo "check-format: all formatted"
