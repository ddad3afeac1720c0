#!/usr/bin/env bash
# Installs the Debian packages the launcher needs to build, run and be tested. As root it installs
# what is missing with apt-get; otherwise it prints the exact apt-get line to run.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
    # the portable build: libc++ and GoogleTest's sources to build against it
    libc++-14-dev libc++abi-14-dev googletest
    # libraries
    nlohmann-json3-dev libssl-dev libcurl4-openssl-dev libicu-dev libwebkit2gtk-4.1-dev
    libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libexpat1-dev
    # the system Trash (GIO), also for builds without the window host
    libglib2.0-dev
    # the tools the launcher runs, and Java for the shipped components and test programs
    ca-certificates curl unzip zip tar openjdk-17-jdk-headless
    # the JSON library the personal engine ships with
    libgoogle-gson-java
    # icons of the shipped components are drawn as SVG and rasterised at build time
    librsvg2-bin
    # the window host at run time, and its tests under a virtual display
    libgl1-mesa-dri libegl-mesa0 fonts-dejavu-core xvfb xauth openbox xdotool x11-utils imagemagick
    # page tests in a real browser
    chromium
    # the page's QR code of the Telegram sign-in link (copied in by tools/page/vendor.sh)
    node-qrcode-generator
    # the shipped page's first screen is bundled into index.html (tools/page/ship-page.mjs)
    esbuild
    # benchmarks
    hyperfine
    # the hostile archives of the install and repair tests are written at test time
    python3
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
# Node.js may come from another Debian-format source; any working node with npm will do.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm)
fi

if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi

line="apt-get install -y --no-install-recommends ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages. Run as root:" >&2
    echo "  apt-get update && $line" >&2
    exit 1
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
