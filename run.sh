#!/usr/bin/env bash
# Builds Quarvo (Release) into build/ and starts it with the given arguments.
set -e
cd "$(dirname "$0")"
. tools/deps.sh
# Only what building and running needs: no test tools, no tests built.
quarvo_install_deps "$QUARVO_RUN_PACKAGES"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUARVO_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target quarvo
exec build/quarvo "$@"
