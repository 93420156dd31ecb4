#!/usr/bin/env bash
# Runs every benchmark that was built; each prints its own figures.
set -euo pipefail
build_dir=${1:-build}
for b in "$build_dir"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
