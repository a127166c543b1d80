#!/usr/bin/env bash
# Shared by run.sh, test.sh and bench.sh: installs the Debian packages that are
# missing, then configures and builds a tree (Release in build/release unless
# BUILD_DIR and BUILD_TYPE say otherwise).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/release}"
BUILD_TYPE="${BUILD_TYPE:-Release}"

PACKAGES=(
    # toolchain
    build-essential cmake ninja-build pkg-config ccache git python3
    # libraries
    juce-modules-source libeigen3-dev libgtest-dev libgmock-dev libbenchmark-dev lv2-dev liblilv-dev
    libfftw3-dev libcurl4-openssl-dev libflac-dev libvorbis-dev libogg-dev zlib1g-dev libpng-dev libjpeg-dev
    libfreetype-dev libfontconfig1-dev libasound2-dev libjack-jackd2-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
    # typeface embedded in the products
    fonts-open-sans
    # hosts, validators and reference tools used by the tests
    xvfb xauth x11-utils xdotool imagemagick lilv-utils serdi sordi jalv jackd2 ecasound sox ngspice
    # memory checker for the saved-state tests (reads past the end of a text)
    valgrind
    # layout check of the sources
    clang-format
)

install_missing_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if ((${#missing[@]})); then
        echo "Installing missing packages: ${missing[*]}"
        # Root (a container, a CI runner) runs apt-get itself and may have no
        # sudo at all; a user goes through sudo, which keeps DEBIAN_FRONTEND
        # only with -E.
        local as_root=() as_root_keeping_environment=()
        if [ "$(id -u)" -ne 0 ]; then
            as_root=(sudo)
            as_root_keeping_environment=(sudo -E)
        fi
        export DEBIAN_FRONTEND=noninteractive
        "${as_root[@]}" apt-get update
        "${as_root_keeping_environment[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

# Extra arguments go to the configure step (e.g. -DHALVORN_SANITIZE=ON).
build_all() {
    local jobs
    jobs="$(nproc)"
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "$@"
    cmake --build "$BUILD_DIR" --parallel "$jobs"
}
