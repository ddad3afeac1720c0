# Sourced by run-window.sh after sandbox-session.sh: the launcher runs from an install folder of its
# own (as a player's tarball install would), whose information file names the sandbox's update feed,
# and the feed offers the next version, signed with the sandbox's key. So `make run` shows the whole
# self-update cycle: found, downloading, pending, then the install on quit (or at once on request)
# and the new version's start. Expects $root, $build, $state, $port, $home, $launcher; sets $app and
# $current_version.
release_tool=$build/tools/release/kavrel-release
[[ -x $release_tool ]] || { echo "run-window: $release_tool is not built" >&2; exit 2; }
public_key=$(cat "$state/update-public-key.txt")
feed=https://updates.localhost:$port/appcast.xml
current_version=$(sed -n 's/.*"CFBundleVersion": *"\([^"]*\)".*/\1/p' "$build/Info.json")
next_version=$current_version.1

# <folder> <version>: the program, its resources and its information file.
make_install() {
    rm -rf "$1"
    mkdir -p "$1"
    cp "$launcher" "$1/kavrel-launcher"
    cp -r "$state/resources" "$1/resources"
    cat >"$1/Info.json" <<INFO
{
  "CFBundleShortVersionString": "$2",
  "CFBundleVersion": "$2",
  "SUFeedURL": "$feed",
  "SUPublicEDKey": "$public_key"
}
INFO
}

# Every run starts from the current version again, so the cycle can be watched again.
app=$state/app/kavrel-games
make_install "$app" "$current_version"

archive=kavrel-games-$next_version.tar.gz
make_install "$state/updates/next/kavrel-games" "$next_version"
tar -czf "$state/updates/$archive" -C "$state/updates/next" kavrel-games
rm -rf "$state/updates/next"
"$release_tool" update-item --archive "$state/updates/$archive" --private-key "$state/update-signing.key" \
    --url "https://updates.localhost:$port/$archive" --appcast "$state/updates/appcast.xml.new" >/dev/null
mv -f "$state/updates/appcast.xml.new" "$state/updates/appcast.xml"

# Automatic checks and downloads on, as a player who switched them on with "update-enable" has them.
preferences="$home/Library/Application Support/Kavrel Games/Updates/preferences.json"
if [[ ! -f $preferences ]]; then
    mkdir -p "$(dirname "$preferences")"
    echo '{"SUEnableAutomaticChecks":true,"SUAutomaticallyUpdate":true}' >"$preferences"
fi
echo "sandbox: launcher $current_version installed in $app; the feed offers $next_version"
