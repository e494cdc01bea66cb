#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, once: it asks dpkg which
# ones are missing and runs one apt-get update and one install for those alone.
set -euo pipefail

packages=(
    build-essential dpkg-dev cmake ninja-build clang libclang-rt-14-dev clang-format-14
    mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    libz-mingw-w64-dev zlib1g-dev googletest libgtest-dev libbenchmark-dev
    wine wine64 xvfb xauth x11-apps x11-utils libx11-dev imagemagick
    socat procps psmisc iproute2 xxd python3 xdotool fonts-wine ffmpeg
    libtiff-dev libgif-dev libjpeg-dev libpng-dev
    libboost-dev nlohmann-json3-dev libssl-dev chromium chromium-driver python3-selenium
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: run as root to install: ${missing[*]}" >&2; exit 1; }
    sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
