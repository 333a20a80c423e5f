#!/usr/bin/env bash
# Self-test of the private desktop (desktop-run, xrandr-monitors) and of the end-to-end fixtures, which it drives
# against webview-standin.c. Takes a few seconds. Prints one line per check and "N passed, N failed" at the end.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
run=$here/desktop-run

ok() { echo "ok: $*"; }
bad() { echo "FAIL: $*"; }
check() { # check NAME CMD... : runs CMD quietly, reports by its status
    local name=$1
    shift
    if "$@" >/dev/null 2>&1; then ok "$name"; else bad "$name"; fi
}
poll() { # poll TENTHS CMD... : bounded wait for CMD to succeed
    local n=$1 i
    shift
    for ((i = 0; i < n * 2; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    return 1
}

# --- checks inside a desktop ----------------------------------------------------------------------------------------

private_dirs() {
    [[ -n ${HARNESS_DIR:-} && -d $HARNESS_DIR ]] || return 1
    local d
    for d in "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"; do
        [[ $d == "$HARNESS_DIR"/* && -d $d && -w $d ]] || return 1
    done
    [[ $(stat -c %a "$XDG_RUNTIME_DIR") == 700 ]]
}

key_reaches_client() {
    local out=$TMPDIR/xev.out win="" i
    xev -name harness-xev -event keyboard >"$out" 2>&1 &
    local xev_pid=$!
    for ((i = 0; i < 100; i++)); do
        win=$(xdotool search --name '^harness-xev$' 2>/dev/null | head -n 1)
        [[ -n $win ]] && break
        sleep 0.05
    done
    [[ -n $win ]] || { kill "$xev_pid"; return 1; }
    xdotool windowactivate "$win" 2>/dev/null
    poll 50 test "$(xdotool getactivewindow 2>/dev/null)" = "$win"
    xdotool key alt+Tab
    # openbox must leave Alt+Tab alone: the client sees Tab pressed with Mod1 (state 0x8).
    poll 50 grep -q 'state 0x8, keycode [0-9]* (keysym 0xff09, Tab)' "$out"
    local rc=$?
    kill "$xev_pid" 2>/dev/null
    return $rc
}

clipboard_round_trip() {
    printf 'harness clipboard %s' "$$" | xclip -selection clipboard -i
    poll 50 test "$(xclip -selection clipboard -o 2>/dev/null)" = "harness clipboard $$"
}

keyring_round_trip() {
    printf 'secret-%s' "$$" | secret-tool store --label='harness check' harness selftest || return 1
    [[ $(secret-tool lookup harness selftest) == "secret-$$" ]] || return 1
    secret-tool clear harness selftest && ! secret-tool lookup harness selftest
}

monitors_are() { # monitors_are "geometry..." : xrandr's monitors, as WxH+X+Y, in order
    local got
    got=$(xrandr --listmonitors | awk 'NR > 1 { g = $3; gsub(/\/[0-9]+/, "", g); printf "%s ", g }')
    [[ $got == "$1 " ]]
}

gdk_monitors_are() { # gdk_monitors_are "x,y,w,h ..." : what GTK sees, through the stand-in
    local got
    got=$("$HARNESS_STANDIN" --list-monitors | awk '{ printf "%s,%s,%s,%s ", $1, $2, $3, $4 }')
    [[ $got == "$1 " ]]
}

inside() {
    local kind=$1
    check "$kind: private HOME/XDG dirs under one root, runtime dir 0700" private_dirs
    check "$kind: HARNESS_XSERVER=$kind" test "${HARNESS_XSERVER:-}" = "$kind"
    check "$kind: X server answers on $DISPLAY" xdpyinfo
    check "$kind: D-Bus session bus" dbus-send --session --print-reply --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.GetId
    check "$kind: openbox manages the screen" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
    check "$kind: xprop reads the root window" sh -c 'xprop -root _NET_SUPPORTED | grep -q _NET_ACTIVE_WINDOW'
    check "$kind: xdotool moves the pointer" \
        sh -c 'xdotool mousemove 123 234 && xdotool getmouselocation | grep -q "x:123 y:234"'
    check "$kind: Alt+Tab reaches a client (openbox grabs no keys)" key_reaches_client
    check "$kind: xclip clipboard round trip" clipboard_round_trip
    check "$kind: secret-tool store/lookup/clear in the unlocked keyring" keyring_round_trip
    case $kind in
        xvfb)
            check "xvfb: screen is 1920x1080x24" \
                sh -c 'xdpyinfo | grep -q "dimensions: *1920x1080 pixels" && xdpyinfo | grep -q "depth of root window: *24"'
            check "xvfb: --dpi 144 sets Xft.dpi" sh -c 'xrdb -query | grep -qx "Xft.dpi:	144"'
            ;;
        xorg-dummy)
            check "xorg-dummy: xrandr shows 2 monitors" monitors_are "1920x1080+0+0 1280x1024+1920+0"
            check "xorg-dummy: GDK sees 2 monitors" gdk_monitors_are "0,0,1920,1080 1920,0,1280,1024"
            check "xorg-dummy: xrandr-monitors 3" sh -c "'$here/xrandr-monitors' 3"
            check "xorg-dummy: 3 monitors side by side" \
                monitors_are "1920x1080+0+0 1280x1024+1920+0 1280x1024+3200+0"
            check "xorg-dummy: GDK sees 3 monitors" \
                gdk_monitors_are "0,0,1920,1080 1920,0,1280,1024 3200,0,1280,1024"
            check "xorg-dummy: xrandr-monitors --off takes DUMMY1 away" sh -c "'$here/xrandr-monitors' --off"
            check "xorg-dummy: DUMMY1 gone" monitors_are "1920x1080+0+0 1280x1024+3200+0"
            check "xorg-dummy: xrandr-monitors 1" sh -c "'$here/xrandr-monitors' 1"
            check "xorg-dummy: GDK sees 1 monitor" gdk_monitors_are "0,0,1920,1080"
            ;;
    esac
}

if [[ ${1:-} == --inside ]]; then
    inside "$2"
    exit 0
fi

# --- checks from outside --------------------------------------------------------------------------------------------

work=$(mktemp -d /tmp/harness-selftest.XXXXXX)
trap 'rm -rf "$work"' EXIT
results=$work/results
: >"$results"
report() { tee -a "$results"; }

# No process, lock or directory of the desktop described in $1 (written by the command) may remain.
left_nothing() {
    local info=$1 dir display token
    read -r dir display token <"$info" || return 1
    [[ ! -e $dir ]] || return 1
    [[ ! -e /tmp/.X${display#:}-lock ]] || return 1
    ! grep -lzxF -- "HARNESS_TOKEN=$token" /proc/[0-9]*/environ >/dev/null 2>&1
}
describe='echo "$HARNESS_DIR $DISPLAY $HARNESS_TOKEN"'

if cc -O0 -o "$work/standin" "$here/webview-standin.c" $(pkg-config --cflags --libs webkit2gtk-4.1) 2>"$work/cc.log"
then
    echo "ok: webview-standin builds" | report
else
    { echo "FAIL: webview-standin builds"; cat "$work/cc.log"; } | report
fi
export HARNESS_STANDIN=$work/standin

"$run" --dpi 144 -- bash "$here/selftest.sh" --inside xvfb 2>&1 | report
"$run" --xorg-dummy --monitors 2 -- bash "$here/selftest.sh" --inside xorg-dummy 2>&1 | report

"$run" -- sh -c 'exit 7' 2>/dev/null
check "exit status of the command is passed on" test $? = 7 | report
[[ $(echo piped | "$run" -- cat 2>/dev/null) == piped ]]
check "stdin reaches the command" test $? = 0 | report
"$run" --monitors 2 -- true 2>/dev/null
check "--monitors 2 without --xorg-dummy is refused" test $? = 2 | report

"$run" -- sh -c "$describe > '$work/normal'; setsid sleep 300 & sleep 300 & exit 0" 2>/dev/null
check "teardown after exit leaves no process, lock or directory (also a setsid child)" \
    left_nothing "$work/normal" | report

"$run" --xorg-dummy -- sh -c "$describe > '$work/signalled.tmp'; mv '$work/signalled.tmp' '$work/signalled'; \
    exec sleep 300" 2>/dev/null &
pid=$!
poll 150 test -s "$work/signalled"
kill -TERM "$pid"
wait "$pid"
check "SIGTERM ends desktop-run with 143" test $? = 143 | report
check "teardown after SIGTERM leaves no process, lock or directory" left_nothing "$work/signalled" | report

# CTest's time-out kills the whole tree with SIGKILL: the next desktop-run tidies up after it.
"$run" -- sh -c "$describe > '$work/killed.tmp'; mv '$work/killed.tmp' '$work/killed'; exec sleep 300" \
    2>/dev/null &
pid=$!
poll 150 test -s "$work/killed"
for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    read -r -a fields <<<"${line##*) }"
    [[ ${fields[1]} == "$pid" ]] && kill -KILL "${stat//[^0-9]/}" 2>/dev/null
done
kill -KILL "$pid"
wait "$pid" 2>/dev/null
"$run" -- true
check "the next run tidies up after a desktop-run killed with SIGKILL" left_nothing "$work/killed" | report

if "$run" -- /usr/bin/python3 -m pytest -q -p no:cacheprovider "$here/fixture_selftest" >"$work/pytest.log" 2>&1; then
    echo "ok: end-to-end fixtures drive a WebKitGTK program through WebKitWebDriver" | report
else
    { echo "FAIL: end-to-end fixtures (pytest output follows)"; cat "$work/pytest.log"; } | report
fi

passed=$(grep -c '^ok: ' "$results")
failed=$(grep -c '^FAIL: ' "$results")
echo "$passed passed, $failed failed"
[[ $failed == 0 && $passed -gt 0 ]]
