#!/usr/bin/env bash
# The page's read rule is compiled once and loaded from the cache at later starts while its source is
# unchanged; a stored digest that no longer matches (another Web folder, another WebKit) compiles it
# again. Each start must still show the launcher's state in the page.
#
# usage: gtk_read_rule_test.sh <kavrel-launcher>
set -euo pipefail

fail() {
    echo "gtk_read_rule: FAIL: $*" >&2
    exit 1
}

launcher=${1:-}
[[ -n "$launcher" && -x "$launcher" ]] || fail "usage: $0 <kavrel-launcher> (got '${launcher}')"
launcher=$(realpath "$launcher")
if [[ -z "${KAVREL_READ_RULE_DISPLAY:-}" ]]; then
    exec env KAVREL_READ_RULE_DISPLAY=1 xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$launcher"
fi

source "$(dirname "${BASH_SOURCE[0]}")/gtk_session.sh"

# One start until the page shows the state; prints how the read rule was put in force.
start_once() {
    local log="$scratch/launcher.log"
    HOME="$home" XDG_CACHE_HOME="$home/.cache" KAVREL_GTK_PROBE=1 setsid "$launcher" >/dev/null 2>"$log" &
    launcher_pid=$!
    local deadline=$((SECONDS + 60))
    until grep -qE '^probe(-error)?: ' "$log"; do
        kill -0 "$launcher_pid" 2>/dev/null || { cat "$log" >&2; fail "the launcher exited before the page rendered"; }
        ((SECONDS < deadline)) || { cat "$log" >&2; fail "no probe line within 60 s"; }
        sleep 0.2
    done
    stop_group "$launcher_pid"
    launcher_pid=
    grep -m1 '^probe: ' "$log" | grep -q 'Установлена' || { cat "$log" >&2; fail "the page did not show the state"; }
    sed -n 's/^probe-filter: //p' "$log" | head -n1
}

digest="$home/.cache/kavrel-games/content-filters/web-folder.source-sha256"
[[ "$(start_once)" == compiled ]] || fail "the first start did not compile the rule"
[[ -s "$digest" ]] || fail "no digest of the rule's source was kept"
[[ "$(start_once)" == loaded ]] || fail "the second start compiled the unchanged rule again"
echo "0000" >"$digest"
[[ "$(start_once)" == compiled ]] || fail "a digest that does not match still loaded the stored rule"
echo "gtk_read_rule: ok"
