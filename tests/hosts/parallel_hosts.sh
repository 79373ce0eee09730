#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# One list of scans spread by GNU parallel over two hosts reached by ssh, as the README's
# "Many files" recipe does it: each input travels to a host (--transferfile), its output
# comes back (--return), the host's copies are removed (--cleanup), and the outputs are the
# bytes of one machine's run of the same command.
#
#   bash tests/hosts/parallel_hosts.sh RUNTIME_DIR TESTDATA_DIR
#
# The hosts are network namespaces made here, each running its own sshd on its own address;
# the client runs in a namespace of its own whose only links lead to them, so no traffic can
# reach any other address. Each host's sshd also has a mount namespace of its own: the
# client's folder is hidden there and the remote work folder is that host's own folder, so
# what a host reads was sent to it. Everything is removed at the end, whatever happens.
# Exits with 77 (skipped) when not root, when namespaces cannot be made, or when a tool is
# missing.
set -euo pipefail

skip() {
    echo "SKIPPED: $*"
    exit 77
}

# The script's own bound, below ctest's timeout so that the cleanup always runs.
deadline=$((SECONDS + 150))
[ $# -eq 2 ] || { echo "usage: $0 RUNTIME_DIR TESTDATA_DIR" >&2; exit 2; }
runtime=$(cd "$1" && pwd)
testdata=$(cd "$2" && pwd)

[ "$(id -u)" -eq 0 ] || skip "needs root to make network namespaces"
for tool in ip ssh ssh-keygen parallel rsync unshare setpriv timeout ss; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
done
sshd=/usr/sbin/sshd
[ -x "$sshd" ] || skip "$sshd is not installed (scripts/setup.sh installs openssh-server)"

ns_client="vantor-hosts-$$-client"
hosts=(host1 host2)
declare -A address=([host1]=10.231.0.2 [host2]=10.231.0.3)
client_address=10.231.0.1
namespaces=()
sshd_pids=()
tmp=""

cleanup() {
    local status=$?
    set +e
    if [ -n "$tmp" ]; then
        for host in "${hosts[@]}"; do
            [ -s "$tmp/$host.pid" ] && kill "$(cat "$tmp/$host.pid")" 2>/dev/null
        done
    fi
    for pid in "${sshd_pids[@]}"; do
        kill "$pid" 2>/dev/null
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    for ns in "${namespaces[@]}"; do
        ip netns delete "$ns"
    done
    [ -z "$tmp" ] || rm -rf "$tmp"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# GNU parallel and rsync split --ssh at spaces: the folder's name must have none.
base=${TMPDIR:-/tmp}
case $base in *[!A-Za-z0-9/._-]*) base=/tmp ;; esac
tmp=$(mktemp -d "$base/vantor-hosts.XXXXXX")

add_namespace() {
    ip netns add "$1" || return 1
    namespaces+=("$1")
    ip -n "$1" link set lo up
}
add_namespace "$ns_client" 2>"$tmp/netns.err" ||
    skip "cannot make a network namespace: $(cat "$tmp/netns.err")"

# A veth pair per host, made inside the namespaces (none of the machine's own links change),
# with an address at each end and a route to the other end only.
for host in "${hosts[@]}"; do
    ns="vantor-hosts-$$-$host"
    add_namespace "$ns"
    ip -n "$ns_client" link add "$host" type veth peer name eth0 netns "$ns"
    ip -n "$ns_client" addr add "$client_address" peer "${address[$host]}" dev "$host"
    ip -n "$ns" addr add "${address[$host]}" peer "$client_address" dev eth0
    ip -n "$ns_client" link set "$host" up
    ip -n "$ns" link set eth0 up
done

# Keys, sshd's configuration and the client's, all in the temporary folder.
mkdir -p "$tmp/ssh" "$tmp/client/scans" "$tmp/local/scans" "$tmp/remote" "$tmp/hidden" \
    "$tmp/home" "$tmp/parallel-tmp"
ssh-keygen -q -t ed25519 -N '' -C vantor-hosts-client -f "$tmp/ssh/client_key"
cp "$tmp/ssh/client_key.pub" "$tmp/ssh/authorized_keys"
: >"$tmp/ssh/global_known_hosts"
user=$(id -un)
cat >"$tmp/ssh/sshd_config" <<EOF
Port 22
AuthorizedKeysFile $tmp/ssh/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowUsers $user
UsePAM no
StrictModes no
PrintMotd no
PrintLastLog no
MaxStartups 64
LogLevel VERBOSE
AcceptEnv ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
EOF
{
    for host in "${hosts[@]}"; do
        printf 'Host %s\n    HostName %s\n' "$host" "${address[$host]}"
    done
    cat <<EOF
Host *
    User $user
    Port 22
    IdentityFile $tmp/ssh/client_key
    IdentitiesOnly yes
    UserKnownHostsFile $tmp/ssh/known_hosts
    GlobalKnownHostsFile $tmp/ssh/global_known_hosts
    StrictHostKeyChecking accept-new
    BatchMode yes
    ConnectTimeout 10
    ServerAliveInterval 5
    ServerAliveCountMax 3
    LogLevel ERROR
    SendEnv ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
EOF
} >"$tmp/ssh/config"

# Each sshd: its host's namespace, a private mount namespace in which /run is its own (sshd
# needs /run/sshd), the client's folder is an empty one and the remote work folder is the
# host's own; killed with the script should the script die before its cleanup.
start_sshd() {
    local host=$1 ns="vantor-hosts-$$-$1"
    mkdir -p "$tmp/$host/work"
    ssh-keygen -q -t ed25519 -N '' -C "vantor-hosts-$host" -f "$tmp/ssh/${host}_key"
    ip netns exec "$ns" unshare --mount --propagation private \
        setpriv --pdeathsig KILL -- \
        bash -c 'set -e
            mount -t tmpfs -o mode=0755 vantor-run /run
            mkdir -m 0755 /run/sshd
            mount --bind "$1" "$2"
            mount --bind "$3" "$4"
            shift 4
            exec "$@"' _ \
        "$tmp/hidden" "$tmp/client" "$tmp/$host/work" "$tmp/remote" \
        "$sshd" -D -f "$tmp/ssh/sshd_config" -h "$tmp/ssh/${host}_key" \
        -o "ListenAddress=${address[$host]}" -o "PidFile=$tmp/$host.pid" \
        -E "$tmp/$host.sshd.log" &
    sshd_pids+=("$!")
}

# Polls, for at most ten seconds, until sshd listens on the host's address.
wait_for_sshd() {
    local host=$1 ns="vantor-hosts-$$-$1" pid=$2
    for _ in $(seq 100); do
        if ip netns exec "$ns" ss -Hltn "src ${address[$host]}:22" | grep -q .; then
            return 0
        fi
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "sshd of $host ended:" >&2
            cat "$tmp/$host.sshd.log" >&2
            return 1
        fi
        sleep 0.1
    done
    echo "sshd of $host does not listen after 10 s" >&2
    cat "$tmp/$host.sshd.log" >&2
    return 1
}

for host in "${hosts[@]}"; do
    start_sshd "$host"
done
for i in "${!hosts[@]}"; do
    wait_for_sshd "${hosts[$i]}" "${sshd_pids[$i]}"
done

# A few real pages under names of their own; one has a space, one has two pages.
inputs=()
copy_scan() {
    inputs+=("scans/$2")
    cp "$testdata/$1" "$tmp/client/scans/$2"
    cp "$testdata/$1" "$tmp/local/scans/$2"
}
copy_scan phototest.tif a-phototest.tif
copy_scan eurotext.tif "b euro text.tif"
copy_scan twopages.tif c-twopages.tif
copy_scan eurotext_turned.tif d-turned.tif
copy_scan phototest.tif e-phototest-again.tif

# Runs GNU parallel in the client's namespace and folder, with a HOME and a TMPDIR of the
# test's, killed when the script's time is up.
client_parallel() {
    local folder=$1 left=$((deadline - SECONDS))
    shift
    ((left > 0)) || { echo "out of time before: parallel $*" >&2; return 1; }
    (cd "$folder" && ip netns exec "$ns_client" \
        env HOME="$tmp/home" TMPDIR="$tmp/parallel-tmp" \
        timeout -k 5 "$left" parallel --will-cite "$@")
}

# Each command of the table (program, output, format) runs over the hosts as the README
# writes it and on one machine; the folders of scans and outputs must then hold the same bytes.
commands=(
    "vantor-ocr {.}.words.txt"      # the word list
    "vantor-ocr-render {.}.txt txt" # plain text by Tesseract's renderer
)
failures=0
for command in "${commands[@]}"; do
    read -r program output format <<<"$command"
    line="$(printf %q "$runtime/$program") {} $output${format:+ $format}"
    rm -f "$tmp"/client/scans/*.txt "$tmp"/local/scans/*.txt "$tmp/jobs.log"

    client_parallel "$tmp/local" -j2 "$line" ::: "${inputs[@]}"
    client_parallel "$tmp/client" --ssh "ssh -F $tmp/ssh/config" -S 2/host1,2/host2 \
        --workdir "$tmp/remote" --transferfile {} --return "$output" --cleanup \
        --rsync-opts '-rlDzR --old-args' --joblog "$tmp/jobs.log" "$line" ::: "${inputs[@]}"

    problems=()
    diff -r "$tmp/local/scans" "$tmp/client/scans" >"$tmp/diff.txt" ||
        problems+=("the outputs differ from one machine's: $(cat "$tmp/diff.txt")")
    # Every file ran once, with exit code 0, having sent its input and received its output.
    rows=$(awk -F'\t' 'NR > 1' "$tmp/jobs.log")
    [ "$(wc -l <<<"$rows")" -eq "${#inputs[@]}" ] ||
        problems+=("the job log has not ${#inputs[@]} jobs: $rows")
    bad=$(awk -F'\t' '$7 != 0 || $5 <= 0 || $6 <= 0' <<<"$rows")
    [ -z "$bad" ] || problems+=("jobs failed or moved no bytes: $bad")
    for host in "${hosts[@]}"; do
        awk -F'\t' -v h="$host" '$2 == h { found = 1 } END { exit !found }' <<<"$rows" ||
            problems+=("no job ran on $host")
        left=$(find "$tmp/$host/work" -type f)
        [ -z "$left" ] || problems+=("$host kept files after --cleanup: $left")
    done
    grep -q 'quick' "$tmp"/local/scans/a-phototest*.txt ||
        problems+=("the local run recognised no text")

    if ((${#problems[@]})); then
        echo "FAILED: $command" >&2
        printf '  %s\n' "${problems[@]}" >&2
        failures=$((failures + 1))
    else
        echo "ok: $command"
    fi
done
exit $((failures > 0))
