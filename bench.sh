#!/usr/bin/env bash
# Builds everything and runs every benchmark (by hand; CI does not run them).
# Extra arguments go to each benchmark program, e.g. ./bench.sh --benchmark_filter=Bank
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

install_missing_packages
build_all

for b in "$BUILD_DIR"/benchmarks/*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" "$@"
done
