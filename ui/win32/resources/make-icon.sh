#!/usr/bin/env bash
# Draws tikla's icon, a clock face at ten past ten, and writes tikla.ico with 48, 32 and 16 px
# images. The picture is drawn once at 192 px and scaled down, so the sizes stay alike.
# Run it after changing the drawing and commit both this script and tikla.ico.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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

convert "$work/clock.png" -define icon:auto-resize=48,32,16 tikla.ico
