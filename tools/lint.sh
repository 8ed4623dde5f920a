#!/usr/bin/env bash
# Checks the C++ files changed against a base revision (default: origin/main or
# the first commit): clang-format clean, headers start with #pragma once, every
# file ends with a newline.
set -e
cd "$(dirname "$0")/.."
base="${1:-$(git rev-list --max-parents=0 HEAD | tail -1)}"
files=$(git diff --name-only --diff-filter=ACMR "$base" -- '*.h' '*.cpp')
status=0
for f in $files; do
    [ -f "$f" ] || continue
    clang-format --dry-run --Werror "$f" || status=1
    case "$f" in
        *.h) head -20 "$f" | grep -q '^#pragma once' || { echo "$f: no #pragma once"; status=1; } ;;
    esac
    [ -z "$(tail -c1 "$f")" ] || { echo "$f: no newline at end of file"; status=1; }
done
exit $status
