#!/usr/bin/env bash
# Self-update against a sandbox of its own, through the stdio host: the launcher installed as make run
# installs it finds the sandbox's newer signed version, downloads it ("downloading" → "pending"),
# swaps it in when it quits, and the new version then finds itself current.
#
# usage: self_update_test.sh <kavrel-launcher> <kavrel-sandbox>
set -euo pipefail

fail() {
    echo "self_update: FAIL: $*" >&2
    exit 1
}

launcher=$(realpath "${1:?kavrel-launcher}")
sandbox=$(realpath "${2:?kavrel-sandbox}")
build=$(dirname "$launcher")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
state=$(mktemp -d)
nick=Player_01
cleanup() {
    local pid
    pid=$(sed -n 's/.*"pid":\([0-9]*\).*/\1/p' "$state/ports.json" 2>/dev/null || true)
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
    rm -rf "$state"
}
trap cleanup EXIT

KAVREL_SANDBOX_PORT=0
KAVREL_SANDBOX_PING_PORT=0
source "$root/tools/sandbox/sandbox-session.sh" >/dev/null
source "$root/tools/sandbox/sandbox-update.sh" >/dev/null

# Runs the installed launcher until the phase word reaches <phase> (or 60 s pass), then ends its input.
run_until() {
    local phase=$1 events=$state/events-$1.log
    {
        echo '{"action":"ready"}'
        for _ in $(seq 600); do
            grep -q "\"phase\":\"$phase\"" "$events" 2>/dev/null && break
            sleep 0.1
        done
    } | HOME="$home" KAVREL_SETTINGS="$state/settings.json" "$app/kavrel-launcher" --headless >"$events" 2>"$state/stderr.log" ||
        { cat "$state/stderr.log" >&2; fail "the launcher failed"; }
    grep -o '"phase":"[a-z]*"' "$events" | uniq | tr '\n' ' '
}

phases=$(run_until pending)
[[ "$phases" == '"phase":"checking" "phase":"downloading" "phase":"pending" ' ]] ||
    fail "the first run went through $phases"
grep -q '"available":"'"$next_version"'"' "$state/events-pending.log" || fail "the offered version is not $next_version"
grep -q '"CFBundleVersion": "'"$next_version"'"' "$app/Info.json" ||
    fail "quitting with the update pending did not install it: $(cat "$app/Info.json")"

phases=$(run_until current)
[[ "$phases" == '"phase":"checking" "phase":"current" ' ]] || fail "the new version went through $phases"
grep -q '"version":"'"$next_version"'"' "$state/events-current.log" || fail "the new version does not report $next_version"
echo "self_update: ok ($current_version → $next_version)"
