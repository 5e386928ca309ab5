# shellcheck shell=bash
# Sourced first by every script. Leaves it in the repository root, ROOT; CALLER_DIR is where it was started.

set -euo pipefail
shopt -s inherit_errexit

# shellcheck disable=SC2034
CALLER_DIR=$PWD
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)
cd "$ROOT"

# Both write to stderr: stdout belongs to the programs that the scripts run.
say() { echo "${0##*/}: $*" >&2; }
die() { say "$@"; exit 1; }

# quietly COMMAND...: shows the command's output only if it fails.
quietly() {
    local output status=0
    output=$("$@" 2>&1 </dev/null) || status=$?
    ((status == 0)) || echo "$output" >&2
    return "$status"
}

# build PRESET [TARGET...]: installs what is missing, configures if need be, and builds.
build() {
    local preset=$1
    shift
    scripts/setup || return
    [[ -f build/$preset/build.ninja ]] || quietly cmake --preset "$preset" || return
    build_tree "build/$preset" "$@"
}

# build_tree TREE [TARGET...]: builds a configured tree, unless programs are running from its stage and the
# build would change something. A DLL or program replaced under a running program, or a later test of it loading
# another DLL than the one before, is a fault of the run's, not of the product's.
build_tree() {
    local tree=$1 status=0
    shift
    # Held alone while building; every run holds it shared (hold_stage in wine.sh).
    exec 8>"$tree/stage.lock"
    if ! flock -x -n 8 && ! ninja -C "$tree" -n "$@" | grep -q '^ninja: no work to do'; then
        exec 8>&-
        say "programs are running from $tree/stage, which is not rebuilt under them: build once they have ended"
        return 1
    fi
    quietly cmake --build "$tree" ${1:+--target "$@"} || status=$?
    exec 8>&-
    return "$status"
}

# Some kernels are built without 32-bit support. The loader that is tried comes with wine32.
kernel_runs_32bit() { /lib/ld-linux.so.2 --version &>/dev/null; }
