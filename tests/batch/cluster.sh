# A one-node Slurm cluster of its own: munged, slurmctld and slurmd in a
# folder given, on free ports, as this user, with no accounting, no cgroups
# and no systemd; stopped by the process ids it started, never by name.
# Sourced by the batch test and the batch benchmark, which call
# cluster_start WORK_DIR once and cluster_stop on every way out, and define
# fail MESSAGE. Jobs submitted with --job-name=probe are cancelled first.

cluster_daemons=()
cluster_ports=

cluster_start() {
    local work=$1
    local tool
    for tool in mungekey munged slurmctld slurmd sbatch squeue scancel sinfo; do
        command -v "$tool" >/dev/null || fail "$tool is missing: ./dev test installs slurm-wlm and munge"
    done
    # Two ports at once, both held until both are chosen (one after the
    # other, the second could be the first again), and below the range the
    # kernel hands out for outgoing connections, which could take one before
    # a daemon binds it.
    local ctldPort slurmdPort
    read -r ctldPort slurmdPort < <(/usr/bin/python3 -c '
import random, socket
held = []
while len(held) < 2:
    s = socket.socket()
    try:
        s.bind(("", random.randrange(20000, 32000)))
    except OSError:
        s.close()
        continue
    held.append(s)
print(*(s.getsockname()[1] for s in held))
')
    [[ -n $ctldPort && -n $slurmdPort ]] || fail "no free ports for Slurm"
    mkdir -p "$work/state" "$work/spool"
    mungekey -c -k "$work/munge.key" -b 1024
    chmod 600 "$work/munge.key"
    munged -F -f --num-threads=10 --key-file="$work/munge.key" --socket="$work/munge.socket" \
        --pid-file="$work/munged.pid" --seed-file="$work/munge.seed" --log-file="$work/munged.log" \
        >"$work/munged.out.log" 2>&1 &
    cluster_daemons+=($!)
    for _ in $(seq 100); do [[ -S $work/munge.socket ]] && break; sleep 0.1; done
    [[ -S $work/munge.socket ]] || fail "munged did not start (this machine may forbid it): $(tail -n 3 "$work"/munged*.log)"

    local host
    host=$(hostname)
    export SLURM_CONF=$work/slurm.conf
    cat >"$SLURM_CONF" <<CONF
ClusterName=folivoxtest
SlurmctldHost=$host
SlurmctldPort=$ctldPort
SlurmdPort=$slurmdPort
AuthType=auth/munge
AuthInfo=socket=$work/munge.socket
CredType=cred/munge
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
    slurmctld -D -f "$SLURM_CONF" >"$work/slurmctld.out.log" 2>&1 &
    cluster_daemons+=($!)
    slurmd -D -f "$SLURM_CONF" >"$work/slurmd.out.log" 2>&1 &
    cluster_daemons+=($!)
    state=
    for _ in $(seq 120); do
        state=$(sinfo -h -o %t 2>/dev/null || true)
        [[ $state == idle ]] && break
        for pid in "${cluster_daemons[@]}"; do
            kill -0 "$pid" 2>/dev/null || fail "a Slurm daemon ended at start (this machine may forbid it)"
        done
        sleep 0.5
    done
    [[ $state == idle ]] || fail "the node did not become idle (state '$state')"
    cluster_ports="$ctldPort and $slurmdPort"
}

cluster_stop() {
    local pid
    if ((${#cluster_daemons[@]})); then
        scancel --quiet --full "--name=probe" 2>/dev/null || true
        for _ in $(seq 100); do [[ -z $(squeue -h 2>/dev/null) ]] && break; sleep 0.1; done
        for pid in "${cluster_daemons[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
        for pid in "${cluster_daemons[@]}"; do
            for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            kill -KILL "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        done
        cluster_daemons=()
    fi
}
