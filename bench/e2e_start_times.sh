#!/usr/bin/env bash
# Start times of Belqar through the stdio host against a sandbox of its own: milliseconds from the
# "play" action to "launching" and to "gameEnded", cold (a new home: everything downloaded) and warm
# (the same home again: only the game credential requested), each the median of several runs of the
# end-to-end test's cold-and-warm case. The warm start is the baseline measured in the same run; the
# cold start is also given as a multiple of it. The game stand-in runs one second, which is part of
# the time to "gameEnded".
#
# usage: bench/e2e_start_times.sh <e2e_play test program> [runs, default 3]
set -euo pipefail

fail() {
    echo "e2e_start_times: $*" >&2
    exit 1
}

program=${1:-}
runs=${2:-3}
[[ -n "$program" && -x "$program" ]] || fail "usage: $0 <e2e_play> [runs]"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || fail "runs must be a positive number, not '$runs'"

output=$("$program" --gtest_filter='EveryPack/ColdAndWarmStart.*/belqar' --gtest_repeat="$runs") ||
    { echo "$output" >&2; fail "the end-to-end test failed"; }
lines=$(grep '^e2e-timing pack=belqar ' <<<"$output" || true)
[[ $(grep -c . <<<"$lines") -eq $runs ]] || { echo "$output" >&2; fail "expected $runs timing lines"; }

median() { # median FIELD: of that field over the timing lines
    sed -n "s/.* $1=\([0-9]*\).*/\1/p" <<<"$lines" | sort -n | awk '{ v[NR] = $1 } END {
        if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "Belqar, median of $runs, milliseconds from \"play\":"
for field in launching ended; do
    cold=$(median "cold.$field")
    warm=$(median "warm.$field")
    ratio=$(awk -v c="$cold" -v w="$warm" 'BEGIN { printf (w > 0 ? "%.1f" : "n/a"), (w > 0 ? c / w : 0) }')
    printf '  to %-10s cold %6s   warm %6s   cold/warm %s\n' "\"${field/ended/gameEnded}\"" "$cold" "$warm" "$ratio"
done
echo "requests: cold $(median cold.requests), warm $(median warm.requests)"
