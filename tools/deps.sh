# Debian packages the build, the tests and the program need. Sourced by run.sh
# and test.sh; installs what is missing when run as root, otherwise prints the
# exact command and stops.
QUARVO_PACKAGES="build-essential cmake libgtest-dev libbenchmark-dev libsdl1.2-dev libgl-dev \
libpng-dev zlib1g-dev nasm nlohmann-json3-dev xvfb xdotool clang-format python3 mtools dosfstools \
xfonts-terminus binutils libgl1-mesa-dri libx11-dev x11-apps netpbm pngcheck fdisk libasound2-dev \
ffmpeg sox midicsv xorriso libcdio-utils bchunk x11-xkb-utils e2fsprogs libxtst6 linux-libc-dev \
console-data"

quarvo_install_deps()
{
    local missing=""
    local pkg
    for pkg in $QUARVO_PACKAGES; do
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
