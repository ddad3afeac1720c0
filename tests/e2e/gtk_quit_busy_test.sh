#!/usr/bin/env bash
# Quitting while an installation runs, with the real window: the player starts Belqar against a
# sandbox whose pack storage stalls, so the launcher stays busy; closing the window then shows the
# alert and the launcher stays open (quitting while idle is the smoke test's last step).
#
# usage: gtk_quit_busy_test.sh <kavrel-launcher> <kavrel-sandbox>
set -euo pipefail

test_name=gtk_quit_busy
display_flag=KAVREL_QUIT_DISPLAY
fail_log_lines=30
source "$(dirname "${BASH_SOURCE[0]}")/gtk_display.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/gtk_session.sh"
state=$scratch/state
sandbox_pid=
end_sandbox() {
    [[ -n "$sandbox_pid" ]] && kill "$sandbox_pid" 2>/dev/null && wait "$sandbox_pid" 2>/dev/null
    cleanup
}
trap end_sandbox EXIT

# The pack storage sends a little of the archive and then nothing: the install is under way for minutes.
mkdir -p "$state"
"$sandbox" --state "$state" --port 0 --ping-port 0 \
    --fault '{"host":"kavrel.localhost","path":"/kavrelgames/packs-private/","kind":"stall","afterBytes":1024,"seconds":300}' \
    >"$scratch/sandbox.log" 2>&1 &
sandbox_pid=$!
for _ in $(seq 600); do
    [[ -s $state/ports.json ]] && grep -q "\"pid\":$sandbox_pid[,}]" "$state/ports.json" && break
    kill -0 "$sandbox_pid" 2>/dev/null || { cat "$scratch/sandbox.log" >&2; fail "the sandbox ended at its start"; }
    sleep 0.1
done
# The session home of gtk_session.sh has Belqar installed; this test needs it missing.
rm -rf "$home/Library/Application Support/Kavrel Games/Instances"
auth="$home/Library/Application Support/Kavrel Games/Auth"
mkdir -p "$auth"
chmod 700 "$auth"
(umask 077 && "$sandbox" --state "$state" --issue-session Player_01 | tr -d '\n' >"$auth/social.session")

log=$scratch/launcher.log
HOME="$home" XDG_CACHE_HOME="$home/.cache" KAVREL_GTK_PROBE=1 KAVREL_SETTINGS="$state/settings.json" \
    CURL_CA_BUNDLE="$state/ca.pem" setsid "$launcher" --resources "$state/resources" >"$scratch/stdout.log" 2>"$log" &
launcher_pid=$!
wait_until 60 grep -qE '^probe(-error)?: ' "$log" || fail "the page did not render within 60 s"
window=$(xdotool search --sync --onlyvisible --pid "$launcher_pid" --name '^Kavrel Games$' | head -n1)
[[ -n "$window" ]] || fail "no visible window titled \"Kavrel Games\""

# The nickname field and the play button of the 1280 × 800 window's launch row.
xdotool windowactivate --sync "$window"
xdotool mousemove --window "$window" 540 713 click 1
sleep 0.2
xdotool type --delay 40 Player_01
sleep 0.2
xdotool mousemove --window "$window" 1110 713 click 1
wait_until 10 grep -qx 'page-message: play' "$log" || fail "the page did not post \"play\""
# Busy from here until the stalled download gives up; give the start a moment to reach the storage.
sleep 2

xdotool windowactivate --sync "$window" key alt+F4
wait_until 15 grep -qx 'probe-alert: Установка ещё идёт' "$log" || fail "closing during the installation showed no alert"
sleep 1
kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher quit during the installation"
xdotool search --onlyvisible --pid "$launcher_pid" --name '^Kavrel Games$' >/dev/null || fail "the window went away"
# The alert's button dismisses it; the launcher still stays.
xdotool key Return
sleep 1
kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher quit when the alert was dismissed"
echo "gtk_quit_busy: ok"
