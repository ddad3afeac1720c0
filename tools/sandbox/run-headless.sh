#!/usr/bin/env bash
# Starts a pack in the launcher's stdio host against the sandbox, from nothing to the game's end:
#   tools/sandbox/run-headless.sh [BUILD]        (BUILD: the build folder, default build/dev)
# The sandbox is started when it is not running (state in build/sandbox, its log in sandbox.log
# there); the launcher runs under a home of its own (build/sandbox/home). Unless a session is kept
# from an earlier run, it signs in as the page would: "social-start", the sandbox's admin endpoint
# approves the flow as the player would in the browser, "social-poll" picks the session up; then
# "play" goes to `kavrel-launcher --headless`.
# Events are printed as they come. Exit status 0 once "gameEnded" arrives; 1 on an "error" event, a
# launcher that ends first, or after KAVREL_SANDBOX_TIMEOUT seconds (default 600).
# Environment: KAVREL_SANDBOX_PORT (8443), KAVREL_SANDBOX_NICK (Player_01), KAVREL_SANDBOX_PACK (belqar),
# KAVREL_SANDBOX_GAME_SECONDS (how long the stand-in game runs; 3).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-build/dev}
[[ $build = /* ]] || build=$root/$build
sandbox=$build/tools/sandbox/kavrel-sandbox
launcher=$build/kavrel-launcher
state=$root/build/sandbox
port=${KAVREL_SANDBOX_PORT:-8443}
nick=${KAVREL_SANDBOX_NICK:-Player_01}
pack=${KAVREL_SANDBOX_PACK:-belqar}
timeout=${KAVREL_SANDBOX_TIMEOUT:-600}
export KAVREL_SANDBOX_GAME_SECONDS=${KAVREL_SANDBOX_GAME_SECONDS:-3}

for program in "$sandbox" "$launcher"; do
    [[ -x $program ]] || { echo "run-headless: $program is not built (cmake --build $build)" >&2; exit 2; }
done
mkdir -p "$state"

# shellcheck source=tools/sandbox/sandbox-session.sh
source "$root/tools/sandbox/sandbox-session.sh"

# Standard input stays open until the game has ended: the stdio host ends when its input does and
# nothing is pending.
coproc LAUNCHER {
    HOME="$home" KAVREL_SETTINGS="$state/settings.json" exec "$launcher" --headless --resources "$state/resources" \
        2>"$state/launcher.stderr"
}
launcher_pid=$LAUNCHER_PID
to_launcher=${LAUNCHER[1]}
from_launcher=${LAUNCHER[0]}
printf '%s\n' '{"action":"ready"}' '{"action":"social-ready"}' >&"$to_launcher"

# Reads events until one whose kind is among the arguments arrives; it is left in $line.
wait_for() {
    local pattern
    while IFS= read -r -t 30 line <&"$from_launcher"; do
        case $line in *'"kind":"state"'*) ;; *) echo "$line" ;; esac
        for pattern in "$@"; do
            [[ $line == *"\"kind\":\"$pattern\""* ]] && return 0
        done
    done
    echo "run-headless: none of $* arrived" >&2
    return 1
}

wait_for social-account social-restore || exit 1
if [[ $line == *'"kind":"social-restore"'* ]]; then
    printf '%s\n' '{"action":"social-start","mode":"login","attempt":1}' >&"$to_launcher"
    wait_for social-flow social-error || exit 1
    flow=$(sed -n 's/.*"id":"\([^"]*\)".*/\1/p' <<<"$line")
    [[ -n $flow ]] || { echo "run-headless: the sign-in did not start: $line" >&2; exit 1; }
    curl -fsS --cacert "$state/ca.pem" -H 'Content-Type: application/json' \
        -d "{\"flow\":\"$flow\",\"nickname\":\"$nick\",\"provider\":\"google\"}" \
        "https://admin.localhost:$port/social/approve" >/dev/null
    printf '{"action":"social-poll","id":"%s"}\n' "$flow" >&"$to_launcher"
    wait_for social-account social-error social-result || exit 1
    [[ $line == *'"kind":"social-account"'* ]] || { echo "run-headless: the sign-in did not complete" >&2; exit 1; }
else
    wait_for social-restore || exit 1
fi
printf '{"action":"play","id":"%s","nick":"%s"}\n' "$pack" "$nick" >&"$to_launcher"

status=1
deadline=$((SECONDS + timeout))
while (( SECONDS < deadline )); do
    if ! IFS= read -r -t 5 line <&"$from_launcher"; then
        kill -0 "$launcher_pid" 2>/dev/null && continue
        echo "run-headless: the launcher ended before the game did" >&2
        break
    fi
    case $line in
        *'"kind":"state"'*) echo "[state]" ;;
        *) echo "$line" ;;
    esac
    case $line in
        *'"kind":"gameEnded"'*) status=0; break ;;
        *'"kind":"error"'*) status=1; break ;;
    esac
done
(( SECONDS < deadline )) || echo "run-headless: no end of the game after $timeout s" >&2

exec {to_launcher}>&-
for _ in $(seq 1 50); do kill -0 "$launcher_pid" 2>/dev/null || break; sleep 0.1; done
kill "$launcher_pid" 2>/dev/null || true

log="$home/Library/Application Support/Kavrel Games/Instances/kavrelgames-$pack/kavrelgames-launch.log"
if [[ -f $log ]]; then echo "run-headless: the game's log ($log):"; tail -n 40 "$log"; fi
if (( status != 0 )) && [[ -s $state/launcher.stderr ]]; then
    echo "run-headless: launcher's standard error:" >&2
    tail -n 40 "$state/launcher.stderr" >&2
fi
exit "$status"
