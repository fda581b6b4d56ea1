#!/usr/bin/env bash
# Draws tikla's icons and writes them with images of 16, 20, 24, 32, 40 and 48 px (the small and
# large icon at 100, 125, 150 and 200 % of the screen's pixel density):
#   tikla.ico          the clock face at ten past ten, the program's own icon;
#   tikla-insync.ico   the clock with a green mark and a tick: the last reply was accepted;
#   tikla-waiting.ico  the clock with an amber mark and a dot: waiting, or the last request failed;
#   tikla-overdue.ico  the clock with a red mark and a bar: sync is overdue, or it stopped.
# Each picture is drawn once at 192 px and scaled down, so the sizes stay alike; the mark fills
# the lower right quarter, large enough to be told apart at 16 px.
# Run it after changing a drawing and commit both this script and the .ico files.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=48,40,32,24,20,16

# Hour marks: a short thick bar at each of the twelve hours, longer at 12, 3, 6 and 9.
marks=()
for hour in $(seq 0 11); do
  inner=$(( hour % 3 == 0 ? 58 : 66 ))
  marks+=(-draw "translate 96,96 rotate $(( hour * 30 )) line 0,-$inner 0,-76")
done

convert -size 192x192 xc:none \
  -fill '#1f4e8c' -stroke none -draw 'circle 96,96 96,4' \
  -fill '#fdfdf6' -draw 'circle 96,96 96,16' \
  -stroke '#1f2a38' -strokewidth 9 "${marks[@]}" \
  -stroke '#1f2a38' -strokewidth 14 -draw 'translate 96,96 rotate -60 line 0,0 0,-44' \
  -stroke '#1f2a38' -strokewidth 10 -draw 'translate 96,96 rotate 60 line 0,0 0,-64' \
  -stroke '#d23a2a' -strokewidth 5 -draw 'translate 96,96 rotate 168 line 0,16 0,-70' \
  -stroke none -fill '#d23a2a' -draw 'circle 96,96 96,85' \
  "$work/clock.png"

# The clock with a mark: a disc of `colour` with a white rim at the lower right, and its sign.
marked() {
  local out=$1 colour=$2
  shift 2
  convert "$work/clock.png" \
    -stroke none -fill white -draw 'circle 140,140 140,82' \
    -fill "$colour" -draw 'circle 140,140 140,90' \
    -stroke white -fill none "$@" \
    "$work/$out.png"
  convert "$work/$out.png" -define icon:auto-resize=$sizes "$out.ico"
}

convert "$work/clock.png" -define icon:auto-resize=$sizes tikla.ico
marked tikla-insync '#2e9d3a' -strokewidth 16 -draw 'polyline 116,142 134,160 166,122'
marked tikla-waiting '#e0a000' -stroke none -fill white -draw 'circle 140,140 140,124'
marked tikla-overdue '#d0262a' -strokewidth 18 -draw 'line 114,140 166,140'
