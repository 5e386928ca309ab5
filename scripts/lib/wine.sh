# shellcheck shell=bash
# Runs Windows programs under Wine. Source it after common.sh.

# No window, no offer to install Mono or Gecko, no menu entries, and no debugger for a crash to wait in.
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES='mscoree,mshtml,winemenubuilder.exe,winedbg.exe='
export WINEDEBUG=${WINEDEBUG:--all}
# Debian's wrappers prefer the 32-bit loader even where it cannot run, and let the server end at once.
export WINESERVER=/usr/lib/wine/wineserver64

# wine PROGRAM [ARG...]. A program keeps none of the script's locks: Wine's services that it starts outlive it.
wine() { "$WINELOADER" "$@" 7>&- 8>&-; }

# While a script runs programs from a stage in a prefix, it holds the prefix's lock and the lock of the stage's
# build tree shared, on descriptors 7 and 8. What registers an installation in the prefix, rebuilds the stage or
# ends the prefix's server takes the lock alone, and a script does not do so while others hold it.
hold_prefix() {
    exec 7>"$WINEPREFIX/running.lock"
    flock -s -n 7 || { say "waiting for $WINEPREFIX to be free" && flock -s 7; }
}
# hold_stage TREE
hold_stage() {
    # A guest sees the repository read-only, and nothing outside it builds there.
    [[ ! -v ZV_IN_GUEST ]] || return 0
    exec 8>"$1/stage.lock"
    flock -s -n 8 || { say "waiting for the build of $1 to end" && flock -s 8; }
}

# use_preset PRESET: selects the preset's own prefix, with its stage registered.
use_preset() {
    local prefix=$ROOT/build/$1/wine
    [[ ! -v ZV_IN_GUEST ]] || prefix=/tmp/wine-$1
    use_prefix "$1" "$prefix" "$ROOT/build/$1/stage"
    hold_stage "$ROOT/build/$1"
}

# use_prefix x86|x64 PREFIX INSTALLATION: selects a prefix, made on first use, registers the installation in it,
# and holds it (hold_prefix) until the script ends. Both paths are absolute.
use_prefix() {
    case $1 in
    x86) export WINEARCH=win32 WINELOADER=/usr/lib/wine/wine ;;
    x64) export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64 ;;
    *) die "$1 is not a Windows preset" ;;
    esac
    export WINEPREFIX=$2
    mkdir -p "$WINEPREFIX"
    # Held before the server is looked at, so that its warden cannot end it from then on.
    hold_prefix
    {
        # Wine's services outlive this script, so they must not inherit the lock.
        flock 9
        start_wine 9>&- 7>&- 8>&-
        register "$3" 9>&- 8>&-
    } 9>"$WINEPREFIX/lock"
}

# Starts Wine's server and services, unless the warden's are up. A server that ends by itself does so a set time
# after its last program, and a program that starts while it ends is stopped without a word: no output and exit
# code 0. So the server stays for as long as any script holds the prefix, and a warden ends it once none has held
# it at its last look, a minute after the one before, which keeps the next run quick.
start_wine() {
    local log=$WINEPREFIX/boot.log warden=$WINEPREFIX/warden.pids
    # shellcheck disable=SC2046 # The file holds the warden's and the server's process ids.
    [[ ! -f $warden ]] || ! kill -0 $(<"$warden") 2>/dev/null || return 0
    # One that no warden keeps was started by a program, and ends when it likes: it is let end first.
    timeout 300 "$WINESERVER" -w ||
        die "a Wine server that these scripts did not start runs in $WINEPREFIX: end the programs that use it"
    # In a session of its own, so that neither this script's end nor a signal to its group ends it; it keeps
    # none of the script's descriptors, and so holds no lock and no output open.
    setsid -f bash -c "$(declare -f ward_server); ward_server" &>/dev/null </dev/null 7>&- 8>&- 9>&-
    # The warden writes its file once the server is there.
    timeout 60 bash -c "until [[ -s ${warden@Q} ]]; do sleep 0.1; done" || die "Wine's server did not start"
    WINEDEBUG=-all wine wineboot &>"$log" </dev/null || die "Wine did not start: $(<"$log")"
    touch "$WINEPREFIX/ready"
}

# Runs the prefix's server, which stays without programs, and ends it once no script holds the prefix. It takes
# the prefix's lock alone to do so, so no script starts a program while the server ends.
ward_server() {
    local warden=$WINEPREFIX/warden.pids server status
    # What it says as it ends is kept where the scripts look for a server that ended under its programs, and
    # a server that crashes leaves its core in its own directory.
    (ulimit -c unlimited && exec "$WINESERVER" --foreground --persistent 2>>"$WINEPREFIX/warden.log") &
    server=$!
    # Wine's programs find the server by its socket, which it makes at once.
    sleep 1
    echo "$$ $server" >"$warden.new" && mv "$warden.new" "$warden"
    while sleep 60 && kill -0 "$server" 2>/dev/null; do
        exec 7>"$WINEPREFIX/running.lock"
        if flock -x -n 7; then
            rm -f "$warden"
            # Its own server, by its process id, as the server's -k would: a prefix made anew at the same path
            # has a server of its own, and this one would then never end, holding the lock for good.
            kill -INT "$server"
            wait "$server"
            return
        fi
        exec 7>&-
    done
    rm -f "$warden"
    # Its programs are left waiting for it, so a script that finds them hung looks here.
    wait "$server" && status=0 || status=$?
    echo "$(date -Is): the server ended by itself, with status $status" >>"$WINEPREFIX/warden.log"
}

# register INSTALLATION: runs its installers, unless the prefix has seen these very ones.
register() {
    local installers=("$1/zv_register.exe" "$1/simulator/zv_simulator_register.exe")
    local stamp=$WINEPREFIX/registered sums installer
    # A program that needs no COM class can run before the stage is built.
    [[ -f ${installers[0]} ]] || return 0

    sums=$(cksum "${installers[@]}" "$1/zv_callcontrol.tlb")
    [[ ! -f $stamp || $(<"$stamp") != "$sums" ]] || return 0
    # Not under programs that run in the prefix: their classes and type library would go and come back. The
    # script's own hold of the prefix becomes the lock alone, or it fails.
    flock -x -n 7 || die "programs are running in $WINEPREFIX: $1 is not registered there under them"
    rm -f "$stamp"
    for installer in "${installers[@]}"; do
        quietly wine "$installer" || die "$installer failed"
    done
    echo "$sums" >"$stamp"
    flock -s 7
}
