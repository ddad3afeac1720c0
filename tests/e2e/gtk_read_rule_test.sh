#!/usr/bin/env bash
# The page's read rule is compiled once and loaded from the cache at later starts while its source is
# unchanged; a stored source that no longer matches (another Web folder, another WebKit) compiles it
# again. At each start the page's modules must load under the rule: the page posts "ready" and the
# first state event runs in it.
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

# One start until the page shows the state; prints how the read rule was put in force. The cache
# folder is $home/.cache unless the first argument names another.
start_once() {
    local log="$scratch/launcher.log" cache=${1:-$home/.cache}
    HOME="$home" XDG_CACHE_HOME="$cache" KAVREL_GTK_PROBE=1 setsid "$launcher" >/dev/null 2>"$log" &
    launcher_pid=$!
    local deadline=$((SECONDS + 60))
    until grep -qE '^probe-timing: [0-9]+$' "$log"; do
        kill -0 "$launcher_pid" 2>/dev/null || { cat "$log" >&2; fail "the launcher exited before the page rendered"; }
        ((SECONDS < deadline)) || { cat "$log" >&2; fail "no probe line within 60 s"; }
        sleep 0.2
    done
    stop_group "$launcher_pid"
    launcher_pid=
    grep -q 'page-message: ready' "$log" || { cat "$log" >&2; fail "the page never posted \"ready\""; }
    local how
    how=$(sed -n 's/^probe-filter: //p' "$log" | head -n1)
    [[ -n "$how" ]] || { cat "$log" >&2; fail "no report of the read rule"; }
    echo "$how"
}

kept="$home/.cache/kavrel-games/content-filters/web-folder.source"
how=$(start_once) || exit 1
[[ "$how" == compiled ]] || fail "the first start did not compile the rule ($how)"
[[ -s "$kept" ]] || fail "the rule's source was not kept"
how=$(start_once) || exit 1
[[ "$how" == loaded ]] || fail "the second start did not load the unchanged rule ($how)"
echo "[]" >"$kept"
how=$(start_once) || exit 1
[[ "$how" == compiled ]] || fail "a kept source that does not match still loaded the stored rule ($how)"
# A cache folder that cannot be made (a file stands in its way): the rule goes to a private folder of
# the run, so the page still loads its modules.
touch "$scratch/not-a-folder"
how=$(start_once "$scratch/not-a-folder/cache") || exit 1
[[ "$how" == compiled ]] || fail "with no usable cache folder the rule was not compiled ($how)"
echo "gtk_read_rule: ok"
