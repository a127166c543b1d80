#!/usr/bin/env bash
# Installs what is missing, builds Release, and starts the cabinet standalone program.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

install_missing_packages
build_all

echo
echo "Built products:"
find "$BUILD_DIR" -maxdepth 6 \( -name '*.vst3' -o -name '*.lv2' \) -type d -path '*_artefacts*' | sort

# The cabinet's standalone program needs a display for its window; it plays
# through ALSA or JACK, whichever its audio settings name.
PROGRAM="$BUILD_DIR/products/cabinet/TamberStack88Core_artefacts/Release/Standalone/Tamber Stack 88 - Core"
if [ ! -x "$PROGRAM" ]; then
    echo "error: the standalone program was not built: $PROGRAM" >&2
    exit 1
fi
echo "$PROGRAM"

if [ -z "${DISPLAY:-}" ]; then
    echo >&2
    echo "error: no display (DISPLAY is not set), so the program's window cannot open." >&2
    echo "Run it from a desktop session, or on a virtual screen:" >&2
    echo "  xvfb-run -a -s \"-screen 0 1280x800x24\" \"$PROGRAM\"" >&2
    exit 2
fi

echo
echo "Starting Tamber Stack 88 - Core on display $DISPLAY ..."
exec "$PROGRAM" "$@"
