#!/bin/sh
# Remakes the pictures in docs/images/ from the real _sim programs: each runs
# on a private Xvfb display, is driven by xdotool as a user would, and each
# window is cut out with ImageMagick's import. The display number comes from
# Xvfb itself (-displayfd), and the programs get runtime, state and config
# folders of their own, so this runs beside a test run, a demo or another
# checkout.
#
#   BUILD=build packaging/screenshots.sh [OUTPUT-FOLDER]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
out=${1:-$root/docs/images}
sim=$build/app/ctrltool_sim
for tool in Xvfb xdotool import convert; do
    command -v $tool >/dev/null || { echo "$tool is missing (packaging/install-deps.sh --screenshots)" >&2; exit 2; }
done
[ -x "$sim" ] || { echo "$sim is not built (make screenshots builds it)" >&2; exit 2; }
mkdir -p "$out"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ctrltool-screenshots.XXXXXX")
xvfb=""
program=""
server=""
finish() {
    [ -n "$program" ] && kill "$program" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 130' INT TERM

Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -wr -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
tries=0
until [ -s "$scratch/display" ]; do
    tries=$((tries + 1))
    [ $tries -le 100 ] || { cat "$scratch/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
DISPLAY=:$(cat "$scratch/display")
export DISPLAY
mkdir -m 700 "$scratch/runtime"
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_STATE_HOME="$scratch/state" XDG_CONFIG_HOME="$scratch/config"

# start FOLDER: ctrltool_sim in FOLDER, which holds its ctrlsim.conf (and
# kvctrl.conf, when it has one).
start() {
    (cd "$1" && exec "$sim") >"$1/output.log" 2>&1 &
    program=$!
}
stop() {
    kill "$program" 2>/dev/null
    wait "$program" 2>/dev/null || true
    program=""
}

# window TITLE: the id of the visible window with this title, waiting for it.
window() {
    timeout 60 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1
}

# await SECONDS COMMAND...: until COMMAND succeeds. A loaded machine takes
# its time, so the pictures wait for what they show, not for a fixed time.
await() {
    limit=$(($1 * 10))
    shift
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ $tries -le "$limit" ] || { echo "gave up waiting for: $*" >&2; exit 1; }
        sleep 0.1
    done
}

# shows_controller WINDOW: the Settings tab no longer carries the hint that
# no controller was found: the band where it stands is one colour.
shows_controller() {
    import -window "$1" -crop 290x25+10+120 +repage "$scratch/look.png"
    [ "$(identify -format %k "$scratch/look.png")" -eq 1 ]
}

# connected WINDOW: the window shows its controller.
connected() {
    await 120 shows_controller "$1"
    sleep 1
}

# colours WINDOW: how many colours the window shows now.
colours() {
    import -window "$1" "$scratch/look.png"
    identify -format %k "$scratch/look.png"
}
drawn() {
    [ "$(colours "$1")" -gt 16 ]
}

# click WINDOW X Y: a click at X,Y inside the window.
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

# shot WINDOW NAME: the window, as docs/images/NAME.png. A palette of 256
# colours keeps the grey frames exact and the files small.
shot() {
    import -window "$1" "$scratch/shot.png"
    convert "$scratch/shot.png" -strip -colors 256 "PNG8:$out/$2.png"
    echo "$out/$2.png"
}

# shot_area X Y W H NAME: a part of the screen (a window and its pop-up).
shot_area() {
    import -window root -crop "${3}x${4}+${1}+${2}" +repage "$scratch/shot.png"
    convert "$scratch/shot.png" -strip -colors 256 "PNG8:$out/$5.png"
    echo "$out/$5.png"
}

# The form's fixed layout: a page starts below the tab bar; these are the
# centres of the controls the pictures need, in the main window.
tab_advanced="75 12"
button_raw="60 193"
button_graph="241 193"
button_update="160 105"

sample="SIM_PRODUCT=KVB
SIM_FIRMWARE=1.5
SIM_NEXT_FIRMWARE=1.6
SIM_TOUCHES=moving
SIM_BROKEN_TX=7"

# The main window and the views, on a KVB foil with a moving touch and TX 7
# broken.
mkdir "$scratch/views"
printf '%s\nSIM_ID=20261201\nSIM_LATENCY_US=200\n' "$sample" >"$scratch/views/ctrlsim.conf"
start "$scratch/views"
main=$(window "Korvia Controller")
connected "$main"
shot "$main" main-window

# shellcheck disable=SC2086  # the coordinates are two words
click "$main" $button_raw
raw=$(window "Raw Graph")
await 60 drawn "$raw"
xdotool mousemove --window "$raw" 55 35 click 1
# The verdict goes to standard output as it goes on the window.
await 120 grep -q "broken-line test:" "$scratch/views/output.log"
sleep 1
shot "$raw" raw-graph-test-tp
# Escape closes a view when it is pressed there, so the view gets the focus first.
xdotool windowfocus "$raw" key Escape || true
sleep 1

# shellcheck disable=SC2086
click "$main" $button_graph
graph=$(window "Graph")
await 60 drawn "$graph"
sleep 2
shot "$graph" graph-touches
stop

# The chooser, with three controllers attached and its list open.
mkdir "$scratch/chooser"
printf '%s\nSIM_ID=20261210\nSIM_CONTROLLERS=3\n' "$sample" >"$scratch/chooser/ctrlsim.conf"
start "$scratch/chooser"
main=$(window "Korvia Controller")
connected "$main"
eval "$(xdotool getwindowgeometry --shell "$main")"
main_x=$X main_y=$Y main_w=$WIDTH main_h=$HEIGHT
# The chooser sits at the window's foot, on the left; its list opens below.
click "$main" 70 $((main_h - 14))
sleep 2
# The list is a window of its own: the picture reaches down to its foot.
bottom=$main_h
for id in $(xdotool search --onlyvisible --name ''); do
    [ "$id" = "$main" ] && continue
    eval "$(xdotool getwindowgeometry --shell "$id")"
    if [ "$WIDTH" -lt "$main_w" ] && [ $((Y + HEIGHT - main_y)) -gt "$bottom" ]; then
        bottom=$((Y + HEIGHT - main_y))
    fi
done
shot_area "$main_x" "$main_y" "$main_w" $((bottom + 4)) chooser
stop

# The update, from the firmware server of try-update.sh: its progress in the
# Advanced tab, then its result. A slower controller and a larger image give
# the progress time to be seen.
mkdir "$scratch/update"
printf '%s\nSIM_ID=20261220\nSIM_LATENCY_US=1000\n' "$sample" >"$scratch/update/ctrlsim.conf"
"$root/packaging/try-update.sh" --serve "$scratch/update" --image-bytes 60000 \
    >"$scratch/update/server.log" 2>&1 &
server=$!
tries=0
until [ -s "$scratch/update/kvctrl.conf" ]; do
    tries=$((tries + 1))
    [ $tries -le 300 ] || { cat "$scratch/update/server.log" >&2; exit 1; }
    sleep 0.1
done
start "$scratch/update"
main=$(window "Korvia Controller")
connected "$main"
# shellcheck disable=SC2086
click "$main" $tab_advanced
# The firmware server is asked when the tab is shown; its answer names the
# version on the button.
await 60 grep -qs '"path"' "$scratch/update/requests.log"
sleep 3
# shellcheck disable=SC2086
click "$main" $button_update
# A picture a second until the result comes, for the progress picture.
# Success is told on the button itself, after the loader's "copy tmp bin OK",
# until the controller is back and the firmware server is asked again; a
# failure in a warning box.
n=0
tick=0
until grep -q "copy tmp bin OK" "$scratch/update/output.log"; do
    if xdotool search --onlyvisible --name "^Warning\$" >/dev/null; then
        echo "the update failed:" >&2
        cat "$scratch/update/output.log" >&2
        exit 1
    fi
    tick=$((tick + 1))
    [ $tick -le 3000 ] || { echo "the update did not end" >&2; exit 1; }
    if [ $((tick % 5)) -eq 1 ]; then
        n=$((n + 1))
        import -window "$main" "$scratch/progress-$n.png"
    fi
    sleep 0.2
done
sleep 0.5
shot "$main" update-done
[ $n -ge 1 ] || { echo "the update ended before its progress could be seen" >&2; exit 1; }
# The picture whose bar is nearest half full: the bar's red falls from the
# button's grey (0.98) towards the bar's blue (0.19) as it fills.
best=$(for k in $(seq "$n"); do
    red=$(convert "$scratch/progress-$k.png" -crop 206x2+52+99 +repage -format '%[fx:mean.r]' info:)
    echo "$k $red"
done | awk '{ d = $2 - 0.585; if (d < 0) d = -d; if (best == "" || d < bestd) { best = $1; bestd = d } } END { print best }')
convert "$scratch/progress-$best.png" -strip -colors 256 "PNG8:$out/update-progress.png"
echo "$out/update-progress.png"
stop
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null || true
server=""
