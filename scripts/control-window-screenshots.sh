#!/bin/sh
# control-window-screenshots.sh BUILD DIR: pictures of the control window serving, on an X server
# (Xvfb) of a handheld's portrait and landscape sizes, taken from the screen itself, into
# DIR/control-window-portrait.png and DIR/control-window-landscape.png. Both counters show the
# largest count (scripts/control_window_screens.py). Each runs in a network namespace of its own
# whose one network interface (a veth pair) has 192.0.2.2 (TEST-NET-1), so that the pictures show
# that address, not the machine's.
set -eu
build=${1:?usage: control-window-screenshots.sh BUILD DIR}
out=${2:?usage: control-window-screenshots.sh BUILD DIR}
here=$(cd "$(dirname "$0")" && pwd)
vorsend=$(cd "$build" && pwd)/vorsend
mkdir -p "$out"
out=$(cd "$out" && pwd)
for screen in portrait:240x320 landscape:320x240; do
  name=${screen%%:*}
  size=${screen#*:}
  # shellcheck disable=SC2016  # the inner shell expands its own arguments
  unshare -r -n sh -c '
    set -e
    ip link set lo up
    ip link add handheld0 type veth peer name handheld1
    ip addr add 192.0.2.2/24 dev handheld0
    ip link set handheld0 up
    ip link set handheld1 up
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 $1x24 -dpi 96 -nolisten tcp" \
      python3 "$2/control_window_screens.py" "$3" "$4" 192.0.2.2
  ' sh "$size" "$here" "$vorsend" "$out/control-window-$name.png"
done
