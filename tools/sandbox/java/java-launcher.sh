#!/bin/sh
# The "java" of the sandbox's Java archive. The launcher starts Java the way a Mac needs it, and this
# machine's Java refuses the macOS-only options -XstartOnFirstThread and -Xdock:..., so they are
# dropped here — also from "@" argument files, which hold one argument per line (quoted or not) —
# and everything else goes to the real Java unchanged.
real="@REAL_JAVA@"
if [ ! -x "$real" ]; then real=$(command -v java) || { echo "sandbox java: no Java on this machine" >&2; exit 127; }; fi

copies=""
cleanup() { [ -n "$copies" ] && rm -f $copies; }

# An argument file may hold secrets: the filtered copy is private and removed when Java ends.
filtered_copy() {
    copy=$(mktemp "${TMPDIR:-/tmp}/kavrel-sandbox-args.XXXXXX") || exit 1
    chmod 600 "$copy"
    grep -v -E '^[[:space:]]*"?(-XstartOnFirstThread"?[[:space:]]*$|-Xdock:)' "$1" > "$copy"
    copies="$copies $copy"
}

count=$#
while [ "$count" -gt 0 ]; do
    argument=$1
    shift
    count=$((count - 1))
    case $argument in
        -XstartOnFirstThread | -Xdock:*) ;;
        @*)
            if [ -f "${argument#@}" ]; then
                filtered_copy "${argument#@}"
                set -- "$@" "@$copy"
            else
                set -- "$@" "$argument"
            fi
            ;;
        *) set -- "$@" "$argument" ;;
    esac
done

if [ -z "$copies" ]; then exec "$real" "$@"; fi

"$real" "$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
while :; do
    wait "$child"
    status=$?
    # wait returns early when a trapped signal arrives; go on waiting until Java has really ended.
    kill -0 "$child" 2>/dev/null || break
done
cleanup
exit "$status"
