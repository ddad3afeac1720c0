# Shared by the window tests that talk to the online world (sourced after gtk_session.sh, inside the
# virtual display): a sandbox of their own on free ports, the launcher pointed at it, and a bounded wait
# on the probe's report. Needs fail() and $sandbox; sets $state, $port, $sandbox_pid and $log, and
# start_launcher sets $launcher_pid. The sandbox ends at exit, after the launcher.
state=$scratch/state
sandbox_pid=
stop_sandbox() {
    stop_group "$launcher_pid"
    launcher_pid=
    if [[ -n "$sandbox_pid" ]]; then
        kill "$sandbox_pid" 2>/dev/null || true
        wait "$sandbox_pid" 2>/dev/null || true
    fi
    cleanup
}
trap stop_sandbox EXIT

mkdir -p "$state"
"$sandbox" --state "$state" --port 0 --ping-port 0 >"$scratch/sandbox.log" 2>&1 &
sandbox_pid=$!
# The first start generates the content, which takes a while on a loaded machine.
for _ in $(seq 600); do
    [[ -s $state/ports.json ]] && grep -q "\"pid\":$sandbox_pid[,}]" "$state/ports.json" && break
    kill -0 "$sandbox_pid" 2>/dev/null || { cat "$scratch/sandbox.log" >&2; fail "the sandbox ended at its start"; }
    sleep 0.1
done
port=$(sed -n 's/.*"https":\([0-9]*\).*/\1/p' "$state/ports.json")
[[ -n $port ]] || { cat "$scratch/sandbox.log" >&2; fail "the sandbox did not come up"; }
admin() { curl -fsS --max-time 10 --cacert "$state/ca.pem" "$@"; }

# start_launcher [VAR=value…]: the launcher in a process group of its own with the extra environment
# given, its probe's report in $log.
log=$scratch/launcher.log
start_launcher() {
    : >"$log"
    env "$@" HOME="$home" XDG_CACHE_HOME="$home/.cache" KAVREL_GTK_PROBE=1 \
        KAVREL_SETTINGS="$state/settings.json" CURL_CA_BUNDLE="$state/ca.pem" \
        setsid "$launcher" --resources "$state/resources" >"$scratch/stdout.log" 2>"$log" &
    launcher_pid=$!
}

# wait_for PATTERN SECONDS WHAT: a line of the probe's report on standard error (the session's
# wait_until, which also ends the wait when the launcher has exited).
wait_for() {
    wait_until "$2" grep -qE "$1" "$log" || { cat "$log" >&2; fail "no $3 within $2 s"; }
}
