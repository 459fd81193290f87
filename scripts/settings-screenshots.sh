#!/bin/sh
# settings-screenshots.sh BUILD DIR: pictures of the settings sheet's pages and the account dialog
# on an X server (Xvfb) of a handheld's portrait and landscape sizes and of a desktop's, taken
# from the screen itself, into DIR.
set -eu
build=${1:?usage: settings-screenshots.sh BUILD DIR}
out=${2:?usage: settings-screenshots.sh BUILD DIR}
mkdir -p "$out"
device=$(mktemp -d)
trap 'rm -rf "$device"' EXIT
for screen in portrait:240x320 landscape:320x240 desktop:1024x768; do
  name=${screen%%:*}
  size=${screen#*:}
  rm -rf "$device"/*
  VORSEND_DEVICE_DIR=$device QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 ${size}x24 -dpi 96" \
    "$build/settings-screens" "$out" "$name"
done
