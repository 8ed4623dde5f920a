# Debian packages the program and its tests need. Sourced by run.sh and
# test.sh; installs what is missing when run as root, otherwise prints the
# exact command and stops.
#
# Building and running the program (run.sh): the compiler, the libraries it
# links and Mesa's OpenGL drivers for the window.
QUARVO_RUN_PACKAGES="build-essential cmake nasm libsdl1.2-dev libgl-dev libgl1-mesa-dri \
libpng-dev zlib1g-dev libasound2-dev"
# The tests and benchmarks on top of that (test.sh).
QUARVO_TEST_PACKAGES="libgtest-dev libbenchmark-dev nlohmann-json3-dev xvfb xdotool clang-format \
python3 mtools dosfstools xfonts-terminus binutils libx11-dev x11-apps netpbm pngcheck fdisk \
ffmpeg sox midicsv xorriso libcdio-utils bchunk x11-xkb-utils e2fsprogs libxtst6 linux-libc-dev \
console-data seabios"

# quarvo_install_deps [PACKAGES]: the given list, by default both lists.
quarvo_install_deps()
{
    local wanted="${1:-$QUARVO_RUN_PACKAGES $QUARVO_TEST_PACKAGES}"
    local missing=""
    local pkg
    for pkg in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $pkg"
        fi
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing missing packages:$missing"
        apt-get update -qq || return 1
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing || return 1
    else
        echo "Missing packages. Install them with:"
        echo "  sudo apt-get install -y$missing"
        return 1
    fi
}
