#!/usr/bin/env bash
# Starts a pack in the launcher's stdio host against the sandbox, from nothing to the game's end:
#   tools/sandbox/run-headless.sh [BUILD]        (BUILD: the build folder, default build/dev)
# The sandbox is started when it is not running (state in build/sandbox, its log in sandbox.log
# there), a session is issued for the player and stored where the launcher keeps it, under a home of
# its own (build/sandbox/home), and the page's "ready" and "play" go to `kavrel-launcher --headless`.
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
printf '%s\n' '{"action":"ready"}' >&"$to_launcher"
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
