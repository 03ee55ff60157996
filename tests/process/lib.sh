# Shared steps of the process tests: start a program under the X server that
# the test was given (tests/support/with_xvfb.sh), find its windows, act on
# them like a user, and check.
set -euo pipefail

# A script's program writes its standard error to $work/stderr; a failure
# shows it, since the folder goes when the script ends.
fail() {
    echo "FAIL: $*" >&2
    if [ -s "${work:-/nonexistent}/stderr" ]; then
        echo "--- the program's standard error:" >&2
        head -c 4000 "$work/stderr" >&2
    fi
    exit 1
}

# wait_for_window NAME [COUNT]: prints the id of the newest of at least COUNT
# visible windows named NAME, waiting up to 20 s.
wait_for_window() {
    local name=$1 count=${2:-1} ids
    for _ in $(seq 200); do
        ids=$(xdotool search --onlyvisible --name "$name" 2>/dev/null || true)
        if [ "$(printf '%s\n' "$ids" | grep -c .)" -ge "$count" ]; then
            printf '%s\n' "$ids" | tail -n 1
            return 0
        fi
        sleep 0.1
    done
    fail "no window named '$name' appeared"
}

# wait_for_gone NAME: waits up to 20 s until no visible window is named NAME.
wait_for_gone() {
    for _ in $(seq 200); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "the window named '$1' did not go"
}

# wait_for_paint WINDOW FILE: takes screenshots of WINDOW into FILE until the
# window is drawn: Xvfb shows a mapped window one colour until its program
# puts its first frame there whole, and then it holds still. Up to 20 s.
wait_for_paint() {
    local window=$1 file=$2 previous="$2.previous.png"
    rm -f "$previous"
    for _ in $(seq 200); do
        import -window "$window" "$file"
        if [ "$(identify -format '%k' "$file")" -gt 1 ] && [ -f "$previous" ] &&
            [ "$(compare -metric AE "$previous" "$file" /dev/null 2>&1 || true)" = 0 ]; then
            rm -f "$previous"
            return 0
        fi
        cp "$file" "$previous"
        sleep 0.1
    done
    fail "window $window was not drawn, or did not hold still"
}

# wait_for_exit PID: waits up to 20 s for the program (a child of this
# shell) to end and leaves its exit code in $rc.
wait_for_exit() {
    local pid=$1
    for _ in $(seq 200); do
        if ! kill -0 "$pid" 2>/dev/null; then
            rc=0
            wait "$pid" || rc=$?
            return 0
        fi
        sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    fail "process $pid did not end"
}

# click WINDOW X Y: a left click at client coordinates of WINDOW. What the
# click does is for the caller to wait for; events that follow it reach the
# program after it, in order.
# With no window manager nobody gives the window back the keyboard focus
# after a dialog closes; this does, as a window manager would on a click.
click() {
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

# field_text WINDOW X Y: the whole text of the edit field at X Y, read the way
# a user would take it: selected with a triple click, which on X also makes
# it the primary selection. Whether the program has taken the clicks yet is
# not known here: read it through wait_for_field, which tries again.
field_text() {
    xdotool mousemove --window "$1" "$2" "$3" click --repeat 3 --delay 80 1
    sleep 0.3
    xclip -o 2>/dev/null || true
}

# wait_for_field WINDOW X Y WANT [grep]: reads the field at X Y until its text
# is WANT (or, with "grep", holds every line of WANT as a pattern), for a
# result that a call on a busy machine may take a while to bring; up to 20 s,
# then fails with what the field last held.
wait_for_field() {
    local text pattern ok
    for _ in $(seq 40); do
        text=$(field_text "$1" "$2" "$3")
        if [ "${5:-}" = grep ]; then
            ok=yes
            while IFS= read -r pattern; do
                grep -q -- "$pattern" <<<"$text" || ok=
            done <<<"$4"
            [ -n "$ok" ] && return 0
        elif [ "$text" = "$4" ]; then
            return 0
        fi
        sleep 0.2
    done
    fail "the field at $2,$3 holds '$text', not '$4'"
}

# wait_for_ready NAME: the id of the newest window named NAME once it is
# drawn and holds still, so that it takes the input that follows.
wait_for_ready() {
    local window
    window=$(wait_for_window "$1")
    wait_for_paint "$window" "${work:?}/ready-$window.png"
    rm -f "$work/ready-$window.png"
    printf '%s\n' "$window"
}

# Qt wants a private runtime folder; without one it warns on standard error,
# which the tests read.
export XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"

# Window title of every harness window.
CAPTION="FolivoxProbe - A test program for the dll Folivox"
