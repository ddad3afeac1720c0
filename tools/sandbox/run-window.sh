#!/usr/bin/env bash
# Opens the launcher's window against the sandbox: the sandbox is started when it is not running and
# the launcher runs under the sandbox's own home with its resources and settings, so the player's
# real folders are never touched. The player signs in with "Войти" and completes the sandbox's sign-in
# page in the browser; the session stays for later runs.
#   tools/sandbox/run-window.sh [BUILD]        (BUILD: the build folder, default build/dev)
# Environment: KAVREL_SANDBOX_PORT (8443), KAVREL_SANDBOX_PING_PORT (25565).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-build/dev}
[[ $build = /* ]] || build=$root/$build
sandbox=$build/tools/sandbox/kavrel-sandbox
launcher=$build/kavrel-launcher
state=$root/build/sandbox

for program in "$sandbox" "$launcher"; do
    [[ -x $program ]] || { echo "run-window: $program is not built (cmake --build $build)" >&2; exit 2; }
done
mkdir -p "$state"

# shellcheck source=tools/sandbox/sandbox-session.sh
source "$root/tools/sandbox/sandbox-session.sh"

# shellcheck source=tools/sandbox/sandbox-update.sh
source "$root/tools/sandbox/sandbox-update.sh"

# An update installed when the launcher quit is started at once, as the player would start it next.
HOME="$home" KAVREL_SETTINGS="$state/settings.json" "$app/kavrel-launcher" && status=0 || status=$?
installed=$(sed -n 's/.*"CFBundleVersion": *"\([^"]*\)".*/\1/p' "$app/Info.json")
if [[ $status -eq 0 && $installed != "$current_version" ]]; then
    echo "sandbox: $installed was installed on quit; starting it"
    HOME="$home" KAVREL_SETTINGS="$state/settings.json" exec "$app/kavrel-launcher"
fi
exit "$status"
