#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-test/ and runs every test with ctest.
set -e
cd "$(dirname "$0")"
. tools/deps.sh
quarvo_install_deps
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DQUARVO_SANITIZE=ON -DQUARVO_HEADER_CHECK=ON >/dev/null
cmake --build build-test -j"$(nproc)"
cd build-test
ctest --output-on-failure -j"$(nproc)" "$@"
