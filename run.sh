#!/usr/bin/env bash
# Installs what is missing, builds Release, and starts the cabinet standalone program.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

install_missing_packages
build_all

echo
echo "Built products:"
find "$BUILD_DIR" -maxdepth 6 \( -name '*.vst3' -o -name '*.lv2' \) -type d -path '*_artefacts*' | sort
