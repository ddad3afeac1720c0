#!/usr/bin/env bash
# The Debian package on this machine: `make package`'s script builds it (with a self-update feed
# configured), `dpkg -i` installs it, the installed launcher answers through its stdio host, and
# `dpkg -r` removes every file again. Self-update must refuse the package's root-owned folder
# ("location") for an ordinary user, and be ready in a user-writable copy of the tarball.
#
# usage: package_test.sh <source folder> <kavrel-release>
set -euo pipefail

fail() {
    echo "package: FAIL: $*" >&2
    exit 1
}

src=$(realpath "${1:?source folder}")
release_tool=$(realpath "${2:?kavrel-release}")
if [[ $(id -u) -ne 0 ]]; then
    echo "package: SKIP: installing a package needs root"
    exit 77
fi
for tool in dpkg dpkg-deb dpkg-shlibdeps runuser flock; do
    command -v "$tool" >/dev/null || fail "'$tool' is not installed"
done

# One package database per machine: two runs (two worktrees, two CI jobs) must not meet in it.
exec 9>/var/lock/kavrel-games-package-test.lock
flock -w 900 9 || fail "another package test held the machine-wide lock for 15 minutes"
if dpkg-query -W -f='${Status}' kavrel-games 2>/dev/null | grep -q 'install ok'; then
    fail "kavrel-games is already installed here; the test does not replace someone's installation"
fi

scratch=$(mktemp -d)
# The ordinary user the launcher runs as must reach the homes and the tarball install inside.
chmod 755 "$scratch"
installed=0
cleanup() {
    if ((installed)); then dpkg -r kavrel-games >/dev/null 2>&1 || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT

public_key=$("$release_tool" update-key --private-key "$scratch/update.key" | sed -n 's/^SUPublicEDKey //p')
[[ -n "$public_key" ]] || fail "the release tool printed no public key"
KAVREL_UPDATE_FEED_URL=https://updates.kavrel.localhost/appcast.xml KAVREL_UPDATE_PUBLIC_KEY="$public_key" \
    JOBS=${JOBS:-4} bash "$src/tools/package/make-package.sh" "$scratch/out" >"$scratch/build.log" 2>&1 ||
    { tail -30 "$scratch/build.log" >&2; fail "make-package.sh failed"; }
deb=$(ls "$scratch"/out/*.deb)
tarball=$(ls "$scratch"/out/*.tar.gz)

installed=1
dpkg -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -i failed"; }
for file in /opt/kavrel-games/kavrel-launcher /opt/kavrel-games/Info.json /opt/kavrel-games/resources/Web/index.html \
    /usr/share/applications/kavrel-games.desktop /usr/share/icons/hicolor/256x256/apps/kavrel-games.png; do
    [[ -e "$file" ]] || fail "the package did not install $file"
done
grep -qx 'Exec=/opt/kavrel-games/kavrel-launcher' /usr/share/applications/kavrel-games.desktop ||
    fail "the desktop entry does not start the installed launcher"

# The self-update part of the state event the launcher answers "ready" with, run as an ordinary user.
updates_of() {
    local program=$1 home
    home=$(mktemp -d -p "$scratch")
    chown nobody "$home"
    echo '{"action":"ready"}' | runuser -u nobody -- env HOME="$home" "$program" --headless 2>"$scratch/stderr.log" |
        grep -m1 '"kind":"state"' | grep -o '"updates":{[^}]*}' || { cat "$scratch/stderr.log" >&2; return 1; }
}

updates=$(updates_of /opt/kavrel-games/kavrel-launcher) || fail "the installed launcher sent no state event"
[[ "$updates" == *'"configured":true'* ]] || fail "the package's feed is not configured: $updates"
[[ "$updates" == *'"phase":"location"'* && "$updates" == *'"ready":false'* ]] ||
    fail "self-update from the root-owned folder is not a location problem: $updates"

apps=$scratch/user/Apps
mkdir -p "$apps"
tar -xzf "$tarball" -C "$apps"
chown -R nobody "$scratch/user"
updates=$(updates_of "$apps/kavrel-games/kavrel-launcher") || fail "the tarball's launcher sent no state event"
[[ "$updates" == *'"phase":"idle"'* && "$updates" == *'"ready":true'* ]] ||
    fail "self-update from a user-writable install is not ready: $updates"

dpkg -r kavrel-games >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -r failed"; }
installed=0
dpkg-query -W -f='${Status}' kavrel-games 2>/dev/null | grep -q 'install ok' && fail "still installed after dpkg -r"
[[ ! -e /opt/kavrel-games && ! -e /usr/share/applications/kavrel-games.desktop ]] ||
    fail "dpkg -r left files behind"
echo "package: ok ($(basename "$deb"), $(basename "$tarball"))"
