# shellcheck shell=bash
# Runs Windows programs under Wine. Source it after common.sh.

# No window, no offer to install Mono or Gecko, no menu entries, and no debugger for a crash to wait in.
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES='mscoree,mshtml,winemenubuilder.exe,winedbg.exe='
export WINEDEBUG=${WINEDEBUG:--all}
# Debian's wrappers prefer the 32-bit loader even where it cannot run, and let the server end at once.
export WINESERVER=/usr/lib/wine/wineserver64

# wine PROGRAM [ARG...]
wine() { "$WINELOADER" "$@"; }

# use_preset PRESET: selects the preset's own prefix, with its stage registered.
use_preset() {
    local prefix=$ROOT/build/$1/wine
    [[ ! -v ZV_IN_GUEST ]] || prefix=/tmp/wine-$1
    use_prefix "$1" "$prefix" "$ROOT/build/$1/stage"
}

# use_prefix x86|x64 PREFIX INSTALLATION: selects a prefix, made on first use, and registers the installation
# in it. Both paths are absolute.
use_prefix() {
    case $1 in
    x86) export WINEARCH=win32 WINELOADER=/usr/lib/wine/wine ;;
    x64) export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64 ;;
    *) die "$1 is not a Windows preset" ;;
    esac
    export WINEPREFIX=$2
    mkdir -p "$WINEPREFIX"
    {
        # Wine's services outlive this script, so they must not inherit the lock.
        flock 9
        start_wine 9>&-
        register "$3" 9>&-
    } 9>"$WINEPREFIX/lock"
}

# Starts Wine's server and services, unless they are still up: they stay for a minute after the last program,
# which makes the next run quick. Started by a program, they would hold its output open for that long.
start_wine() {
    local log=$WINEPREFIX/boot.log
    if "$WINESERVER" -p60 &>/dev/null </dev/null || [[ ! -f $WINEPREFIX/ready ]]; then
        WINEDEBUG=-all wine wineboot &>"$log" </dev/null || die "Wine did not start: $(<"$log")"
        touch "$WINEPREFIX/ready"
    fi
}

# register INSTALLATION: runs its installers, unless the prefix has seen these very ones.
register() {
    local installers=("$1/zv_register.exe" "$1/simulator/zv_simulator_register.exe")
    local stamp=$WINEPREFIX/registered sums installer
    # A program that needs no COM class can run before the stage is built.
    [[ -f ${installers[0]} ]] || return 0

    sums=$(cksum "${installers[@]}" "$1/zv_callcontrol.tlb")
    [[ ! -f $stamp || $(<"$stamp") != "$sums" ]] || return 0
    rm -f "$stamp"
    for installer in "${installers[@]}"; do
        quietly wine "$installer" || die "$installer failed"
    done
    echo "$sums" >"$stamp"
}
