#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-test/ and runs every test with ctest; then builds them optimised as
# users get them (Release, build-test-release/) and runs them again, since the
# optimiser brings out faults the sanitizer build does not (aliasing, code
# moved across a rounding-mode change). Arguments go to both ctest runs. Last,
# the mixer's thread test runs under ThreadSanitizer (build-tsan/): the host's
# audio thread beside the emulation thread.
# Both builds treat compiler warnings as errors.
# QUARVO_JOBS sets the number of parallel build and test jobs (default: all CPUs).
set -e
cd "$(dirname "$0")"
. tools/deps.sh
jobs="${QUARVO_JOBS:-$(nproc)}"
quarvo_install_deps
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DQUARVO_SANITIZE=ON -DQUARVO_HEADER_CHECK=ON -DQUARVO_WERROR=ON >/dev/null
cmake --build build-test -j"$jobs"
(cd build-test && ctest --output-on-failure -j"$jobs" "$@")
cmake -S . -B build-test-release -DCMAKE_BUILD_TYPE=Release -DQUARVO_WERROR=ON >/dev/null
cmake --build build-test-release -j"$jobs"
# The formatting check does not depend on the build type; it ran above.
(cd build-test-release && ctest --output-on-failure -j"$jobs" -E '^lint$' "$@")
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DQUARVO_TSAN=ON -DQUARVO_WERROR=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target test_sound_mixer_threads
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/test_sound_mixer_threads
