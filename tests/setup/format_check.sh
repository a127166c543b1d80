#!/usr/bin/env bash
# Fails when a tracked C++ source is not laid out as .clang-format says.
# Fix with: clang-format -i $(git ls-files '*.cpp' '*.h')
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    echo "not a git checkout: nothing to list, format check skipped"
    exit 0
fi

git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "every tracked C++ source is formatted"
