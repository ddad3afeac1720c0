#!/usr/bin/env bash
# The self-update cycle in the real window, installed as `make run` installs it against a sandbox of
# its own: the title bar's control offers the downloaded next version, a real click on "Установить и
# перезапустить" swaps it in, the old launcher ends and the new version opens its window.
#
# usage: gtk_self_update_test.sh <kavrel-launcher> <kavrel-sandbox>
set -euo pipefail

fail() {
    echo "gtk_self_update: FAIL: $*" >&2
    [[ -n "${log:-}" && -f "$log" ]] && tail -30 "$log" >&2
    exit 1
}

launcher=${1:-}
sandbox=${2:-}
[[ -n "$launcher" && -x "$launcher" && -n "$sandbox" && -x "$sandbox" ]] ||
    fail "usage: $0 <kavrel-launcher> <kavrel-sandbox>"
launcher=$(realpath "$launcher")
sandbox=$(realpath "$sandbox")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(dirname "$launcher")

if [[ -z "${KAVREL_UPDATE_DISPLAY:-}" ]]; then
    for tool in xvfb-run xauth openbox xdotool; do
        command -v "$tool" >/dev/null || fail "'$tool' is not installed (packages: xvfb xauth openbox xdotool)"
    done
    exec env KAVREL_UPDATE_DISPLAY=1 xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$launcher" "$sandbox"
fi

source "$here/gtk_session.sh"
state=$scratch/state
relaunched_pid=
finish() {
    [[ -n "$relaunched_pid" ]] && stop_group "$relaunched_pid"
    local pid
    pid=$(sed -n 's/.*"pid":\([0-9]*\).*/\1/p' "$state/ports.json" 2>/dev/null || true)
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
    cleanup
}
trap finish EXIT

nick=Player_01
KAVREL_SANDBOX_PORT=0
KAVREL_SANDBOX_PING_PORT=0
mkdir -p "$state"
source "$root/tools/sandbox/sandbox-session.sh" >/dev/null
source "$root/tools/sandbox/sandbox-update.sh" >/dev/null

log=$scratch/launcher.log
HOME="$home" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" KAVREL_GTK_PROBE=1 \
    KAVREL_SETTINGS="$state/settings.json" setsid "$app/kavrel-launcher" >"$scratch/stdout.log" 2>"$log" &
launcher_pid=$!
wait_for() { # <seconds> <command...>
    local until=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < until)) || return 1
        sleep 0.2
    done
}
# The control appears (checking) and stays while the download runs and the update waits.
control_shown() { grep -qx 'page-message: update-control' "$log"; }
wait_for 60 control_shown || fail "the update control never showed"
# "pending" is when the swap would happen: the staged copy sits beside the install folder.
staged() { compgen -G "$(dirname "$app")/.*.partial" >/dev/null; }
wait_for 60 staged || fail "the next version was never downloaded and unpacked"
sleep 2
grep -q '"CFBundleVersion": "'"$current_version"'"' "$app/Info.json" || fail "the install changed before it was asked for"

window=$(xdotool search --sync --onlyvisible --pid "$launcher_pid" --name '^Kavrel Games$' | head -n1)
[[ -n "$window" ]] || fail "no visible window"
# The button sits right of the version in the title bar's left 285 points.
xdotool windowactivate --sync "$window"
xdotool mousemove --window "$window" 190 17 click 1
gone() { ! kill -0 "$launcher_pid" 2>/dev/null; }
wait_for 30 gone || fail "the old launcher did not end after \"Установить и перезапустить\""
grep -q '"CFBundleVersion": "'"$next_version"'"' "$app/Info.json" || fail "the install folder does not hold $next_version"
new_window() {
    local w
    for w in $(xdotool search --onlyvisible --name '^Kavrel Games$' 2>/dev/null); do
        relaunched_pid=$(xdotool getwindowpid "$w")
        [[ -n "$relaunched_pid" && "$relaunched_pid" != "$launcher_pid" ]] && return 0
    done
    return 1
}
wait_for 60 new_window || fail "the new version opened no window"
[[ "$(readlink "/proc/$relaunched_pid/exe")" == "$app/kavrel-launcher" ]] || fail "the window is not the installed program's"
echo "gtk_self_update: ok ($current_version → $next_version, relaunched as $relaunched_pid)"
