#!/usr/bin/env bash
# The self-update cycle in the real window, installed as `make run` installs it against a sandbox of
# its own: the title bar's control offers the downloaded next version, a real click on "Установить и
# перезапустить" swaps it in, the old launcher ends and the new version opens its window.
#
# usage: gtk_self_update_test.sh <kavrel-launcher> <kavrel-sandbox>
set -euo pipefail

test_name=gtk_self_update
display_flag=KAVREL_UPDATE_DISPLAY
fail_log_lines=30
source "$(dirname "${BASH_SOURCE[0]}")/gtk_display.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(dirname "$launcher")

source "$here/gtk_session.sh"
state=$scratch/state
relaunched_pid=
ended_pid=
finish() {
    [[ -n "$relaunched_pid" ]] && stop_group "$relaunched_pid"
    [[ -n "$ended_pid" ]] && stop_group "$ended_pid"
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
# The control appears (checking) and stays while the download runs and the update waits.
control_shown() { grep -qx 'page-message: update-control' "$log"; }
wait_until 60 control_shown || fail "the update control never showed"
# "pending" is when the swap would happen: the staged copy sits beside the install folder.
staged() { compgen -G "$(dirname "$app")/.*.partial" >/dev/null; }
wait_until 60 staged || fail "the next version was never downloaded and unpacked"
sleep 2
grep -q '"CFBundleVersion": "'"$current_version"'"' "$app/Info.json" || fail "the install changed before it was asked for"

window=$(xdotool search --sync --onlyvisible --pid "$launcher_pid" --name '^Kavrel Games$' | head -n1)
[[ -n "$window" ]] || fail "no visible window"
# The button sits right of the version in the title bar's left 285 points.
xdotool windowactivate --sync "$window"
xdotool mousemove --window "$window" 190 17 click 1
gone() { ! kill -0 "$launcher_pid" 2>/dev/null; }
wait_until 30 gone || fail "the old launcher did not end after \"Установить и перезапустить\""
# The waits below watch no launcher (the new one is not known yet); the old one's process group is
# still ended at exit.
ended_pid=$launcher_pid
launcher_pid=
grep -q '"CFBundleVersion": "'"$next_version"'"' "$app/Info.json" || fail "the install folder does not hold $next_version"
new_window() {
    local w
    for w in $(xdotool search --onlyvisible --name '^Kavrel Games$' 2>/dev/null); do
        relaunched_pid=$(xdotool getwindowpid "$w")
        [[ -n "$relaunched_pid" && "$relaunched_pid" != "$ended_pid" ]] && return 0
    done
    return 1
}
wait_until 60 new_window || fail "the new version opened no window"
[[ "$(readlink "/proc/$relaunched_pid/exe")" == "$app/kavrel-launcher" ]] || fail "the window is not the installed program's"
echo "gtk_self_update: ok ($current_version → $next_version, relaunched as $relaunched_pid)"
