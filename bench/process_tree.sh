# shellcheck shell=bash
# SPDX-License-Identifier: Apache-2.0
# Sourced by the benchmarks that measure a command's whole tree of processes (the tool and its
# workers, parallel and its commands). Needs $work, the benchmark's own folder.

# core_outside CORES PINNED: the first of cores 0 to CORES-1 that is not in PINNED (a
# comma-separated list), or 0 when every one is.
core_outside() {
    awk -v n="$1" -v p="$2" 'BEGIN {
        split(p, used, ","); for (c = 0; c < n; ++c) { free = 1; for (u in used) if (used[u] == c) free = 0;
        if (free) { print c; exit } } print 0 }'
}

# The pid of the sampler running in the background, if one is; stop_sampler ends it and
# waits for it (a benchmark's exit trap calls it).
sampler=""
stop_sampler() {
    if [ -n "$sampler" ]; then
        kill "$sampler" 2>/dev/null || true
        wait "$sampler" 2>/dev/null || true
        sampler=""
    fi
}

# tree_pss ROOT: the highest sum of Pss (kB) over ROOT and its descendants, every 100 ms,
# until ROOT has gone; written to $work/pss.
tree_pss() {
    local root=$1 peak=0 now
    : "${work:?the folder of the benchmark}"
    while kill -0 "$root" 2>/dev/null; do
        # The tree's pids from awk, their Pss from grep: a process that ends between the two
        # is skipped (awk would stop at a read of its vanished /proc file).
        now=$(ps -e -o pid=,ppid= | awk -v root="$root" '
            { parent[$1] = $2 }
            END {
                for (pid in parent) {
                    for (p = pid; p != "" && p != 0 && p != 1 && p != root; p = parent[p]) {}
                    if (p == root) print "/proc/" pid "/smaps_rollup"
                }
            }' | xargs -r grep -h '^Pss:' 2>/dev/null | awk '{ sum += $2 } END { print sum + 0 }')
        ((now > peak)) && peak=$now
        sleep 0.1
    done
    echo "$peak" >"$work/pss"
}
