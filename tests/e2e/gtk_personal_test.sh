#!/usr/bin/env bash
# The real GTK window plays a personal instance against a sandbox of its own, under a virtual X display:
# with real input events the personal screen is opened, an instance created in its dialog and started;
# the page posts "profile" and "personal-play", the engine fetches the version from the sandbox's
# stores and the game stand-in runs in the instance's folder until it ends.
#
# usage: gtk_personal_test.sh <kavrel-launcher> <kavrel-sandbox>
#   KAVREL_SCREENSHOT=<file.png>  also photograph the screen once the game has ended
set -euo pipefail

fail() {
    echo "gtk_personal: FAIL: $*" >&2
    exit 1
}

launcher=${1:-}
sandbox=${2:-}
[[ -n "$launcher" && -x "$launcher" && -n "$sandbox" && -x "$sandbox" ]] ||
    fail "usage: $0 <kavrel-launcher> <kavrel-sandbox> (got '${launcher}' '${sandbox}')"
launcher=$(realpath "$launcher")
sandbox=$(realpath "$sandbox")

# Re-run inside a private X server with a window manager.
if [[ -z "${KAVREL_PERSONAL_DISPLAY:-}" ]]; then
    for tool in xvfb-run xauth openbox xdotool curl; do
        command -v "$tool" >/dev/null || fail "'$tool' is not installed (packages: xvfb xauth openbox xdotool curl)"
    done
    exec env KAVREL_PERSONAL_DISPLAY=1 xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$launcher" "$sandbox"
fi

scratch=$(mktemp -d)
state=$scratch/state
sandbox_pid=
launcher_pid=
wm_pid=
# The launcher runs in a process group of its own, so its WebKit helpers and the game end with it.
stop_group() {
    [[ -n "$1" ]] || return 0
    kill -TERM -- "-$1" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 -- "-$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL -- "-$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
stop_one() {
    [[ -n "$1" ]] || return 0
    kill -TERM "$1" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    stop_group "$launcher_pid"
    stop_one "$wm_pid"
    stop_one "$sandbox_pid"
    rm -rf "$scratch"
}
trap cleanup EXIT

# --- the sandbox, on free ports ---------------------------------------------------------------------
mkdir -p "$state"
"$sandbox" --state "$state" --port 0 --ping-port 0 >"$scratch/sandbox.log" 2>&1 &
sandbox_pid=$!
for _ in $(seq 600); do
    [[ -s $state/ports.json ]] && grep -q "\"pid\":$sandbox_pid[,}]" "$state/ports.json" && break
    kill -0 "$sandbox_pid" 2>/dev/null || { cat "$scratch/sandbox.log" >&2; fail "the sandbox ended at its start"; }
    sleep 0.1
done
port=$(sed -n 's/.*"https":\([0-9]*\).*/\1/p' "$state/ports.json")
[[ -n $port ]] || { cat "$scratch/sandbox.log" >&2; fail "the sandbox did not come up"; }
admin() { curl -fsS --max-time 10 --cacert "$state/ca.pem" "$@"; }

# A signed-in player, stored where the launcher's sign-in would have stored the token.
home=$scratch/home
auth="$home/Library/Application Support/Kavrel Games/Auth"
mkdir -p "$auth"
chmod 700 "$auth"
(umask 077 && "$sandbox" --state "$state" --issue-session Player_01 | tr -d '\n' >"$auth/social.session")

openbox >"$scratch/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 50); do
    xdotool search --name '^Openbox$' >/dev/null 2>&1 && break
    sleep 0.1
done

# --- the window -------------------------------------------------------------------------------------
log=$scratch/launcher.log
HOME="$home" XDG_CACHE_HOME="$home/.cache" KAVREL_GTK_PROBE=1 KAVREL_SANDBOX_GAME_SECONDS=1 \
    KAVREL_SETTINGS="$state/settings.json" CURL_CA_BUNDLE="$state/ca.pem" \
    setsid "$launcher" --resources "$state/resources" >"$scratch/stdout.log" 2>"$log" &
launcher_pid=$!

# wait_for PATTERN SECONDS WHAT: a line of the probe's report on standard error.
wait_for() {
    local deadline=$((SECONDS + $2))
    until grep -qE "$1" "$log"; do
        kill -0 "$launcher_pid" 2>/dev/null || { cat "$log" >&2; fail "the launcher exited while waiting for $3"; }
        ((SECONDS < deadline)) || { cat "$log" >&2; fail "no $3 within $2 s"; }
        sleep 0.2
    done
}
wait_for '^probe(-error)?: ' 60 "rendered page"
grep -q '^probe-error: ' "$log" && { cat "$log" >&2; fail "the page text could not be read"; }

window=$(xdotool search --sync --onlyvisible --pid "$launcher_pid" --name '^Kavrel Games$' | head -n1)
[[ -n "$window" ]] || fail "no visible window titled \"Kavrel Games\""

# --- the personal screen, a new instance and its start, by real input --------------------------------
# Positions in the 1280 × 800 window (see docs/screenshots/page/personal-*-1280.png).
nav_at=(117 226)
create_at=(333 170)
play_at=(966 240)
xdotool windowactivate --sync "$window"
xdotool mousemove --window "$window" "${nav_at[@]}" click 1
sleep 0.3
xdotool mousemove --window "$window" "${create_at[@]}" click 1
sleep 0.5
# The dialog puts the focus in the name field; Return confirms it.
xdotool type --delay 40 "Window test"
xdotool key Return
wait_for '^page-message: profile$' 10 "\"profile\" from the page (new instance button at ${create_at[*]})"
sleep 0.3
xdotool mousemove --window "$window" "${play_at[@]}" click 1
wait_for '^page-message: personal-play$' 10 "\"personal-play\" from the page (play button at ${play_at[*]})"

personal="$home/Library/Application Support/Kavrel Games/Personal"
game_log="$personal/profiles/Window test/personal-game.log"
deadline=$((SECONDS + 120))
until [[ -f $game_log ]] && grep -q 'stopping after' "$game_log"; do
    kill -0 "$launcher_pid" 2>/dev/null || { cat "$log" >&2; fail "the launcher exited during the personal start"; }
    if ((SECONDS >= deadline)); then
        cat "$personal/engine.log" >&2 2>/dev/null || true
        fail "the personal game did not run to its end within 120 s"
    fi
    sleep 0.3
done
grep -q -- '--gameDir' "$game_log" || fail "the game was not given its folder: $(head -20 "$game_log")"
sleep 1.5
if [[ -n "${KAVREL_SCREENSHOT:-}" ]]; then
    command -v import >/dev/null || fail "'import' is not installed (package: imagemagick)"
    import -window root "$KAVREL_SCREENSHOT" || fail "the screenshot could not be taken"
    echo "gtk_personal: screenshot in $KAVREL_SCREENSHOT"
fi

counters=$(admin "https://admin.localhost:$port/counters")
[[ $counters == *'"piston-meta.mojang.localhost /mc/game/version_manifest_v2.json":1'* ]] ||
    fail "the engine did not read the version manifest from the sandbox: $counters"
[[ $counters == *'"github.localhost /adoptium/temurin17-binaries/releases/download/sandbox/'* ]] ||
    fail "the personal Java was not fetched from the sandbox: $counters"

echo "gtk_personal: ok"
