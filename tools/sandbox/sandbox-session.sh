# Shared by run-headless.sh and run-window.sh (sourced): makes sure the sandbox runs (state in
# $state, its log in sandbox.log there) and names the launcher's home under it ($state/home).
# Expects $sandbox and $state; sets $port and $home.

running_port() {
    [[ -f $state/ports.json ]] || return 1
    local pid known
    pid=$(sed -n 's/.*"pid":\([0-9]*\).*/\1/p' "$state/ports.json")
    known=$(sed -n 's/.*"https":\([0-9]*\).*/\1/p' "$state/ports.json")
    [[ -n $pid && -n $known ]] && kill -0 "$pid" 2>/dev/null || return 1
    curl -fsS --cacert "$state/ca.pem" "https://admin.localhost:$known/health" >/dev/null 2>&1 || return 1
    echo "$known"
}

if ! port=$(running_port); then
    port=${KAVREL_SANDBOX_PORT:-8443}
    echo "sandbox: starting the sandbox on port $port (log: $state/sandbox.log)"
    nohup "$sandbox" --state "$state" --port "$port" ${KAVREL_SANDBOX_PING_PORT:+--ping-port "$KAVREL_SANDBOX_PING_PORT"} \
        >"$state/sandbox.log" 2>&1 &
    for _ in $(seq 1 300); do
        if port=$(running_port); then break; fi
        if ! kill -0 $! 2>/dev/null; then cat "$state/sandbox.log" >&2; exit 1; fi
        sleep 0.1
    done
    port=$(running_port) || { echo "sandbox: it did not come up" >&2; cat "$state/sandbox.log" >&2; exit 1; }
fi
echo "sandbox: on https://<host>.localhost:$port"

# The launcher's own home under the sandbox's state; it signs in through the sandbox's sign-in pages.
home=$state/home
mkdir -p "$home"
