#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test. Non-zero on failure.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

install_missing_packages
build_all

# The editors' tests need a display; one virtual display serves the whole run.
cd "$BUILD_DIR"
xvfb-run -a -s "-screen 0 1280x800x24" \
    ctest --output-on-failure --parallel "$(nproc)" "$@"
