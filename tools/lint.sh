#!/usr/bin/env bash
# Checks C++ files: clang-format clean, headers start with #pragma once, every
# file ends with a newline. With a revision, the files changed since it (default:
# the first commit); with --all, every tracked and untracked C++ file.
set -e
cd "$(dirname "$0")/.."
if [ "$1" = "--all" ]; then
    files=$(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp')
else
    base="${1:-$(git rev-list --max-parents=0 HEAD | tail -1)}"
    files=$(git diff --name-only --diff-filter=ACMR "$base" -- '*.h' '*.cpp')
fi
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
