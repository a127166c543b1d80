#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test. Non-zero on failure.
#
#   ./test.sh [ctest arguments]              Release tree in build/release
#   ./test.sh --sanitize [ctest arguments]   AddressSanitizer and UndefinedBehaviorSanitizer
#                                            tree in build/sanitize; any report fails its test
#   ./test.sh --tsan [ctest arguments]       ThreadSanitizer tree in build/tsan; any report
#                                            fails its test
set -euo pipefail

sanitize=0
tsan=0
if [ "${1:-}" = "--sanitize" ]; then
    sanitize=1
    shift
    BUILD_DIR="$(cd "$(dirname "$0")" && pwd)/build/sanitize"
    # Optimised, so the run stays within the tests' time limits, with the
    # line numbers a report needs.
    BUILD_TYPE=RelWithDebInfo
elif [ "${1:-}" = "--tsan" ]; then
    tsan=1
    shift
    BUILD_DIR="$(cd "$(dirname "$0")" && pwd)/build/tsan"
    BUILD_TYPE=RelWithDebInfo
fi
source "$(dirname "$0")/scripts/common.sh"

install_missing_packages

if ((sanitize)); then
    # Every report stops the program that made it, so its test fails.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:check_initialization_order=1:strict_init_order=1"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1"
    build_all -DHALVORN_SANITIZE=ON
elif ((tsan)); then
    # A report ends the program with a failure; the suppressions name only
    # reports inside JUCE and the system's libraries (README, Threads).
    export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/tests/support/tsan.supp"
    build_all -DHALVORN_TSAN=ON
else
    build_all
fi

# The editors' tests need a display; one virtual display serves the whole run.
cd "$BUILD_DIR"
xvfb-run -a -s "-screen 0 1280x800x24" \
    ctest --output-on-failure --parallel "$(nproc)" "$@"
