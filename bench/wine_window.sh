#!/usr/bin/env bash
# What tikla.exe's window costs under Wine while the program idles (INTERVAL=60, one local
# chronyd), with the pointer resting in different places, beside a plain window with a tray icon
# (bench/plain_window.exe) in the same Wine session: CPU seconds and wake-ups (context switches)
# per hour of the program's own process, read from /proc over each case's window.
#
#   bench/wine_window.sh [--seconds N] [--build WINDOWS_BUILD] [--program TIKLA_EXE]
#
# Default: 60 s a case after 10 s for the pointer's tip to come and go (about ten minutes in all).
# The pointer is moved with xdotool on a private Xvfb; everything runs in the sandbox of
# scripts/sandbox.sh (loopback only, CORRECTION=0: the clock is never set). The Wine prefix is
# WINDOWS_BUILD/bench-wineprefix, kept between runs.
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../scripts/sandbox.sh"
cd "$(dirname "$0")/.."

if ! sandbox_inside; then
  seconds=60
  build=build/windows
  while (($#)); do
    case $1 in
      --seconds) seconds=$2; shift ;;
      --build) build=$2; shift ;;
      --program) program=$2; shift ;;
      *) echo "usage: $0 [--seconds N] [--build WINDOWS_BUILD] [--program TIKLA_EXE]" >&2; exit 2 ;;
    esac
    shift
  done
  sandbox_need chronyd ss wine wineserver Xvfb xdotool flock
  program=${program:-$build/app/tikla.exe}
  for file in "$program" "$build/bench/plain_window.exe"; do
    [[ -f $file ]] || fail "no $file: cmake --build --preset windows"
  done
  build=$(realpath "$build")
  mkdir -p "$build/bench-wineprefix"
  SANDBOX_LOCK=$build/bench-wineprefix.lock sandbox_enter "$build" "$seconds" "$(realpath "$program")"
fi
sandbox_enter
build=$1
seconds=$2
program=$3
export LC_ALL=C

work_folder tikla-wine-bench
wine_session_start "$build/bench-wineprefix"

chrony_start "$work/chrony"

data_dir=$WINEPREFIX/drive_c/ProgramData/Brannholm/Tikla
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ n += $1 } END { printf "%.0f\n", n }'; }
switches() {
  awk '/^(non)?voluntary_ctxt_switches:/ { n += $2 } END { print n }' /proc/"$1"/task/*/status
}
# The client area's top left corner of the shown window named NAME, as "X Y".
client_origin() {
  local id
  id=$(xdotool search --onlyvisible --name "$1" | head -n 1)
  [[ -n $id ]] || return 1
  xdotool getwindowgeometry "$id" | awk '/Position:/ { split($2, p, ","); print p[1], p[2] }'
}

# start NAME PROGRAM [MINIMIZED]: starts a program; sets pid, and ox/oy to its client area's
# corner (the design position of tikla's window: LEFT=100, TOP=100).
start() {
  local name=$1 program=$2 minimized=${3:-0}
  rm -rf "$data_dir"
  mkdir -p "$data_dir"
  printf '%s\r\n' "[GENERAL]" "NO_SERVERS=1" "INTERVAL=60" "CORRECTION=0" "SHOW=0" \
    "MINIMIZED=$minimized" "LEFT=100" "TOP=100" "WIDTH=660" "HEIGHT=500" \
    "[SERVER]" "SE00=127.0.0.1" "[LOCATION]" "LO00=1Local chrony" >"$data_dir/TIKLA.INI"
  wine "$program" >"$work/$name.out" 2>&1 &
  pid=$!
  local caption=${4:-}
  if [[ $minimized == 1 ]]; then
    sleep 5
  else
    until_true 30 client_origin "$caption" >/dev/null || fail "$name: no window \"$caption\""
    read -r ox oy < <(client_origin "$caption")
  fi
}
stop() { kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }

# measure LABEL [X Y]: the pointer to the client point X,Y (none: far from every window), 10 s to
# settle, then SECONDS measured.
rows=()
measure() {
  local label=$1
  if (($# == 3)); then xdotool mousemove $((ox + $2)) $((oy + $3)); else xdotool mousemove 1020 760; fi
  sleep 10
  local c0 s0 c1 s1
  c0=$(cpu_ns "$pid") s0=$(switches "$pid")
  sleep "$seconds"
  c1=$(cpu_ns "$pid") s1=$(switches "$pid")
  rows+=("$(printf '%-44s %12s %14s' "$label" \
    "$(awk -v d=$((c1 - c0)) -v s="$seconds" 'BEGIN { printf "%.3f", d / 1e9 / s * 3600 }')" \
    "$(awk -v d=$((s1 - s0)) -v s="$seconds" 'BEGIN { printf "%.0f", d / s * 3600 }')")")
  echo "${rows[-1]}"
}

echo "program: $program"
echo "tikla Wine window bench: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), ${seconds} s a case"
printf '%-44s %12s %14s\n' "" "CPU s/h" "wake-ups/h"
start plain "$build/bench/plain_window.exe" 0 "^Plain window$"
measure "plain window + tray icon: pointer elsewhere"
measure "plain window + tray icon: pointer over it" 300 200
stop
# Design positions in tikla's client area (96 DPI): the location list and the log pane carry
# hints, "Time Request" is a push button.
start tikla "$program" 0 "^Brannholm  Tikla"
measure "tikla.exe: pointer elsewhere"
measure "tikla.exe: pointer on the location list" 200 80
measure "tikla.exe: pointer on the Time Request button" 60 261
measure "tikla.exe: pointer on the log pane" 300 400
stop
start tray "$program" 1
measure "tikla.exe: in the tray"
stop
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
