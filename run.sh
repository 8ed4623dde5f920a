#!/usr/bin/env bash
# Builds Quarvo (Release) into build/ and starts it with the given arguments.
set -e
cd "$(dirname "$0")"
. tools/deps.sh
quarvo_install_deps
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target quarvo
exec build/quarvo "$@"
