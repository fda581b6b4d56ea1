#!/usr/bin/env bash
# tikla.exe under Wine with 10 000 servers in its settings: milliseconds from the start to the
# first request the scripted time server sees, and from WM_CLOSE to the end of the process (Wine's
# own exit included), best and worst of a few runs.
#
#   bench/wine_many_servers.sh [--runs N] [--build WINDOWS_BUILD] [--program TIKLA_EXE]
#       [--server LINUX_TIKLA_NTP_SERVER]
#
# Everything runs in the sandbox of scripts/sandbox.sh (loopback only; the first server is the
# scripted one on 127.0.0.2, CORRECTION=0.5, so the clock is never asked to change). The Wine
# prefix is WINDOWS_BUILD/bench-wineprefix, kept between runs.
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../scripts/sandbox.sh"
cd "$(dirname "$0")/.."

if ! sandbox_inside; then
  runs=3
  build=build/windows
  server=build/linux/tests/ntp_server/tikla_ntp_server
  while (($#)); do
    case $1 in
      --runs) runs=$2; shift ;;
      --build) build=$2; shift ;;
      --program) program=$2; shift ;;
      --server) server=$2; shift ;;
      *) echo "usage: $0 [--runs N] [--build DIR] [--program EXE] [--server PATH]" >&2; exit 2 ;;
    esac
    shift
  done
  sandbox_need wine wineserver Xvfb flock
  program=${program:-$build/app/tikla.exe}
  driver=$build/tests/e2e_windows/tikla_driver.exe
  for file in "$program" "$driver" "$server"; do
    [[ -f $file ]] || fail "no $file: build the Windows program and driver, and the Linux test server"
  done
  build=$(realpath "$build")
  mkdir -p "$build/bench-wineprefix"
  SANDBOX_LOCK=$build/bench-wineprefix.lock sandbox_enter "$build" "$runs" "$(realpath "$program")" \
    "$(realpath "$driver")" "$(realpath "$server")"
fi
sandbox_enter
build=$1 runs=$2 program=$3 driver=$4 server=$5
export LC_ALL=C

work_folder tikla-wine-many
wine_session_start "$build/bench-wineprefix"

"$server" --address 127.0.0.2 good >"$work/server.log" 2>&1 &
until_true 5 grep -q ready "$work/server.log" || fail "the scripted server does not listen"
requests() { grep -vc ready "$work/server.log" || true; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

data_dir=$WINEPREFIX/drive_c/ProgramData/Brannholm/Tikla
settings=$work/TIKLA.INI
{
  printf '%s\r\n' "[GENERAL]" "NO_SERVERS=10000" "INTERVAL=600" "CORRECTION=0.5" "SHOW=0" "[SERVER]"
  printf 'SE00=127.0.0.2\r\n'
  for i in $(seq 1 9999); do printf 'SE%02d=10.0.%d.%d\r\n' "$i" $((i / 256)) $((i % 256)); done
  printf '[LOCATION]\r\nLO00=1Scripted\r\n'
  for i in $(seq 1 9999); do printf 'LO%02d=0Place %d\r\n' "$i" "$i"; done
} >"$settings"

echo "program: $program"
echo "tikla.exe with 10 000 servers under Wine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
starts=() closes=()
for run in $(seq "$runs"); do
  rm -rf "$data_dir"
  mkdir -p "$data_dir"
  cp "$settings" "$data_dir/"
  before=$(requests)
  t0=$(now_ms)
  wine "$program" >"$work/tikla.out" 2>&1 &
  pid=$!
  until (($(requests) > before)); do
    (($(now_ms) - t0 < 60000)) || fail "no request within 60 s"
    sleep 0.01
  done
  starts+=($(($(now_ms) - t0)))
  wine "$driver" wait-window 30 >"$work/driver.log" 2>&1 || fail "no window: $(cat "$work/driver.log")"
  sleep 2
  t0=$(now_ms)
  wine "$driver" wm-close >"$work/driver.log" 2>&1 || fail "WM_CLOSE: $(cat "$work/driver.log")"
  until has_ended "$pid"; do
    (($(now_ms) - t0 < 60000)) || fail "tikla.exe did not end within 60 s of WM_CLOSE"
    sleep 0.01
  done
  closes+=($(($(now_ms) - t0)))
  wait "$pid" 2>/dev/null || true
  grep -aq 'NO_SERVERS=10000' "$data_dir/TIKLA.INI" || fail "the list was not saved whole"
  echo "run $run: start to first request ${starts[-1]} ms, WM_CLOSE to the end ${closes[-1]} ms"
done
range() { printf '%s\n' "$@" | sort -n | sed -n '1p;$p' | paste -sd' ' | awk '{ print $1 "-" $2 " ms" }'; }
echo "start to first request: $(range "${starts[@]}"); WM_CLOSE to the end: $(range "${closes[@]}")"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
