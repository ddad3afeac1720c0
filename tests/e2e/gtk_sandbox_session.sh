# Shared by the window tests that play against a sandbox of their own (sourced first thing, after
# `set -euo pipefail`, with "$@" still the script's arguments <kavrel-launcher> <kavrel-sandbox>):
# re-runs the caller inside a private X server with a window manager, starts the sandbox on free ports,
# stores a signed-in player's session, starts the launcher's window with the page's probe, and waits
# for the rendered page and the visible window. The caller sets $test_name (its messages' prefix) and
# $display_flag (the variable that marks the re-run). Sets $scratch, $state, $port, $home, $log,
# $launcher_pid, $window and the functions fail, admin and wait_for; everything it started ends at exit.
fail() {
    echo "$test_name: FAIL: $*" >&2
    exit 1
}

launcher=${1:-}
sandbox=${2:-}
[[ -n "$launcher" && -x "$launcher" && -n "$sandbox" && -x "$sandbox" ]] ||
    fail "usage: $0 <kavrel-launcher> <kavrel-sandbox> (got '${launcher}' '${sandbox}')"
launcher=$(realpath "$launcher")
sandbox=$(realpath "$sandbox")

# Re-run inside a private X server with a window manager.
if [[ -z "${!display_flag:-}" ]]; then
    for tool in xvfb-run xauth openbox xdotool curl; do
        command -v "$tool" >/dev/null || fail "'$tool' is not installed (packages: xvfb xauth openbox xdotool curl)"
    done
    exec env "$display_flag=1" xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$launcher" "$sandbox"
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
