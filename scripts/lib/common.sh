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
    quietly cmake --build --preset "$preset" ${1:+--target "$@"}
}

# Some kernels are built without 32-bit support. The loader that is tried comes with wine32.
kernel_runs_32bit() { /lib/ld-linux.so.2 --version &>/dev/null; }
