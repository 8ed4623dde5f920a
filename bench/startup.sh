#!/usr/bin/env bash
# Start-up time: runs the Release binary headless, with a configuration file of
# its own and -exit, and prints the median wall time from the start of the
# process to its end (so the first prompt and the shut-down are both in it: an
# upper bound of the time to the first prompt).
#
#   bench/startup.sh [--runs N] [--build-dir DIR] [--no-build]
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=20
BUILD_DIR="$REPO/build-release"
BUILD=1
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) RUNS="$2"; shift 2 ;;
    --build-dir) BUILD_DIR="$2"; shift 2 ;;
    --no-build) BUILD=0; shift ;;
    *) echo "usage: $0 [--runs N] [--build-dir DIR] [--no-build]" >&2; exit 2 ;;
    esac
done

if [ "$BUILD" = 1 ]; then
    cmake -S "$REPO" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BUILD_DIR" -j"${QUARVO_JOBS:-$(nproc)}" --target quarvo >/dev/null
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cat > "$WORK/bench.conf" <<'CONF'
[sdl]
output=surface
[cpu]
core=normal
cycles=fixed 3000
[autoexec]
CONF

times=()
for _ in $(seq "$RUNS"); do
    start=$(date +%s%N)
    (cd "$WORK" && HOME="$WORK" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TZ=UTC \
        "$BUILD_DIR/quarvo" -noconsole -conf bench.conf -exit </dev/null >/dev/null 2>&1)
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
printf 'start to first prompt and shut-down, median of %d runs: %d.%03d ms\n' "$RUNS" \
    $((median / 1000)) $((median % 1000))
