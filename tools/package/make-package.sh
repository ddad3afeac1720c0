#!/usr/bin/env bash
# Builds the release preset and packs the launcher twice: a Debian package that installs to
# /opt/kavrel-games (with a desktop entry and the icon; self-update stays off there, since the folder
# belongs to root and the package manager), and a relocatable tarball for a user-writable install,
# which self-update can replace in place. The tarball is also the self-update archive.
#
# usage: make-package.sh [OUT_DIR]   (default build/package)
#   KAVREL_UPDATE_FEED_URL / KAVREL_UPDATE_PUBLIC_KEY  configure self-update in the release build
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=${1:-$root/build/package}
build=$root/build/release
jobs=${JOBS:-$(nproc)}

cmake --preset release -S "$root" -B "$build" \
    -DKAVREL_UPDATE_FEED_URL="${KAVREL_UPDATE_FEED_URL:-}" -DKAVREL_UPDATE_PUBLIC_KEY="${KAVREL_UPDATE_PUBLIC_KEY:-}" >/dev/null
cmake --build "$build" -j "$jobs" --target kavrel-launcher

version=$(sed -n 's/.*"CFBundleShortVersionString": *"\([^"]*\)".*/\1/p' "$build/Info.json")
[[ -n "$version" ]] || { echo "make-package: no version in $build/Info.json" >&2; exit 1; }
arch=$(dpkg --print-architecture)

rm -rf "$out"
mkdir -p "$out"

# The install folder: the program, its information file and its resources, nothing else.
stage=$out/stage/kavrel-games
mkdir -p "$stage"
install -m 0755 "$build/kavrel-launcher" "$stage/kavrel-launcher"
strip --strip-unneeded "$stage/kavrel-launcher"
install -m 0644 "$build/Info.json" "$stage/Info.json"
cp -r "$build/resources" "$stage/resources"

tarball=$out/kavrel-games-$version-linux-$arch.tar.gz
tar --owner=0 --group=0 --numeric-owner -czf "$tarball" -C "$out/stage" kavrel-games

# The Debian package.
deb_root=$out/deb
mkdir -p "$deb_root/opt" "$deb_root/usr/share/applications" "$deb_root/usr/share/icons/hicolor/256x256/apps" \
    "$deb_root/DEBIAN"
cp -r "$stage" "$deb_root/opt/kavrel-games"
rsvg-convert --width 256 --height 256 --format png --output \
    "$deb_root/usr/share/icons/hicolor/256x256/apps/kavrel-games.png" "$root/resources/Web/art/logo.svg"
cat >"$deb_root/usr/share/applications/kavrel-games.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Kavrel Games
Comment=Лаунчер серверов Kavrel Games
Exec=/opt/kavrel-games/kavrel-launcher
Icon=kavrel-games
Terminal=false
Categories=Game;
DESKTOP

# Shared libraries as dpkg-shlibdeps finds them, plus what the launcher runs and WebKit needs at run
# time without declaring it (the Mesa drivers, a font with Cyrillic), plus the libraries the launcher
# opens on first use, which dpkg-shlibdeps cannot see: libcurl (7.85 for its https-only option) and
# OpenSSL 3's libcrypto.
shlibs_dir=$out/shlibs
mkdir -p "$shlibs_dir/debian"
printf 'Source: kavrel-games\n\nPackage: kavrel-games\nArchitecture: any\n' >"$shlibs_dir/debian/control"
shlibs=$(cd "$shlibs_dir" && dpkg-shlibdeps -O "$deb_root/opt/kavrel-games/kavrel-launcher" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
[[ -n "$shlibs" ]] || { echo "make-package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
depends="$shlibs, libcurl4 (>= 7.85.0), libssl3, curl, unzip, tar, ca-certificates, libgl1-mesa-dri, libegl-mesa0, fonts-dejavu-core"
size=$(du -sk "$deb_root/opt" "$deb_root/usr" | awk '{s += $1} END {print s}')
cat >"$deb_root/DEBIAN/control" <<CONTROL
Package: kavrel-games
Version: $version
Architecture: $arch
Maintainer: Kavrel Games <launcher@kavrel.games>
Installed-Size: $size
Depends: $depends
Section: games
Priority: optional
Description: Kavrel Games launcher
 Installs, updates, repairs and starts the Kavrel Games network's Minecraft packs.
CONTROL

deb=$out/kavrel-games_${version}_$arch.deb
dpkg-deb --root-owner-group --build "$deb_root" "$deb" >/dev/null
rm -rf "$out/stage" "$out/deb" "$shlibs_dir"
echo "make-package: $deb"
echo "make-package: $tarball"
