#!/usr/bin/env bash
# tikla.exe under Wine against a local chronyd: the median and largest error of its measured
# offset (the server and the program read the same clock, so the true offset is 0), the machine's
# load, and where T4 came from (Wine gives no receive timestamps: the counter read as the reply is
# handled). The Linux figures beside chronyd -Q and ntpdig come from bench/accuracy.sh. As there:
# once with the machine as it is, once with three compilers beside it (not with --quiet-only).
#
#   bench/wine_accuracy.sh [--requests N] [--build WINDOWS_BUILD] [--program TIKLA_EXE]
#                          [--quiet-only]
#
# tikla.exe asks once a second (INTERVAL=1, SHOW=1, CORRECTION=0: the clock is never asked to
# change) until N results, then the log pane is read through the end-to-end test's driver.
# Everything runs in the sandbox of scripts/sandbox.sh (loopback only). The Wine prefix is
# WINDOWS_BUILD/bench-wineprefix, kept between runs.
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../scripts/sandbox.sh"
cd "$(dirname "$0")/.."

if ! sandbox_inside; then
  requests=60
  build=build/windows
  loaded=1
  while (($#)); do
    case $1 in
      --requests) requests=$2; shift ;;
      --build) build=$2; shift ;;
      --program) program=$2; shift ;;
      --quiet-only) loaded=0 ;;
      *) echo "usage: $0 [--requests N] [--build DIR] [--program EXE] [--quiet-only]" >&2; exit 2 ;;
    esac
    shift
  done
  sandbox_need wine wineserver Xvfb flock chronyd ss
  program=${program:-$build/app/tikla.exe}
  driver=$build/tests/e2e_windows/tikla_driver.exe
  for file in "$program" "$driver"; do
    [[ -f $file ]] || fail "no $file: build the Windows program and the driver"
  done
  build=$(realpath "$build")
  mkdir -p "$build/bench-wineprefix"
  SANDBOX_LOCK=$build/bench-wineprefix.lock sandbox_enter "$build" "$requests" \
    "$(realpath "$program")" "$(realpath "$driver")" "$loaded"
fi
sandbox_enter
build=$1 requests=$2 program=$3 driver=$4 loaded=$5
export LC_ALL=C

work_folder tikla-wine-accuracy
chrony_start "$work/chrony"
wine_session_start "$build/bench-wineprefix"

data_dir=$WINEPREFIX/drive_c/ProgramData/Brannholm/Tikla

# tikla.exe from a fresh settings file until `requests` results more than the first (the program
# is still starting); prints the median and largest error, the load, and where T4 came from.
measure() {  # condition
  rm -rf "$data_dir"
  mkdir -p "$data_dir"
  printf '%s\r\n' "[GENERAL]" "NO_SERVERS=1" "INTERVAL=1" "CORRECTION=0" "SHOW=1" \
    "[SERVER]" "SE00=127.0.0.1" "[LOCATION]" "LO00=1Local chrony" >"$data_dir/TIKLA.INI"
  wine "$program" >"$work/tikla.out" 2>&1 &
  local pid=$!
  wine "$driver" wait-window 60 >/dev/null 2>&1 || fail "no window"
  # The log pane keeps only its last lines: it is read every few seconds and the result lines
  # (each with its own T4, to the millisecond) gathered in the order they came.
  : >"$work/results"
  : >"$work/sources"
  local deadline=$((SECONDS + requests * 3 + 60))
  while (($(wc -l <"$work/results") <= requests)); do
    ((SECONDS < deadline)) || fail "fewer than $((requests + 1)) results: $(tail -n 12 "$work/log")"
    sleep 5
    wine "$driver" log >"$work/log.txt" 2>/dev/null || true
    tr -d '\r' <"$work/log.txt" >"$work/log"
    grep '^T4=' "$work/log" | grep -vxF -f "$work/results" >>"$work/results" || true
    grep '^T4 ' "$work/log" >>"$work/sources" || true
  done
  local load
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  wine "$driver" wm-close >/dev/null 2>&1 || true
  until_true 30 has_ended "$pid" || fail "tikla.exe did not end"
  local figures
  figures=$(sed -n 's/^T4=.*t= \(-\{0,1\}[0-9.,]*\) ms)$/\1/p' "$work/results" | tr , . |
    sed 1d | head -n "$requests" | median_max 1)
  printf '%-22s %-22s %s\n' "$1" "$figures" "$load"
  echo "  T4 (lines seen in the pane's readings):" \
    "$(sort "$work/sources" | uniq -c | sed 's/^ *//' | paste -sd';')"
}

echo "tikla.exe under Wine: $(nproc) cores; program: $program"
echo "$requests requests; error median / max in ms (count)"
printf '%-22s %-22s %s\n' "" "tikla.exe" "load average"
measure quiet
if ((loaded)); then
  load_start
  measure "three compilers"
  load_stop
fi
