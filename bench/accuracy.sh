#!/usr/bin/env bash
# How close tikla's measured offset comes to the truth, beside `chronyd -Q` and `ntpdig`, all
# asking one local chronyd. The serving chronyd and the clients read the same clock, so the true
# offset is 0 and every offset a client measures is its error. Printed: the median and the largest
# error (absolute, in milliseconds) of each client, on a quiet machine and with a parallel build
# (three compilers) beside it, and the machine's load average.
#
#   bench/accuracy.sh [--requests N] [--binary PATH] [--quiet-only]
#
# Default: 60 requests per client and condition (tikla asks once a second: about five minutes in
# all). tikla runs with INTERVAL=1, SHOW=1 and CORRECTION=0 (judge and show, never set the clock)
# and its error is the t= of each "T4=..., (d= ... ms, t= ... ms)" line; it also says where T4 came
# from. Everything runs in the sandbox of scripts/sandbox.sh: loopback only, and the clock cannot
# be set from there. Not part of the tests: the figures depend on the machine.
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../scripts/sandbox.sh"
cd "$(dirname "$0")/.."

if ! sandbox_inside; then
  requests=60
  binary=build/linux/app/tikla
  loaded=1
  while (($#)); do
    case $1 in
      --requests) requests=$2; shift ;;
      --binary) binary=$2; shift ;;
      --quiet-only) loaded=0 ;;
      *) echo "usage: $0 [--requests N] [--binary PATH] [--quiet-only]" >&2; exit 2 ;;
    esac
    shift
  done
  sandbox_need chronyd ntpdig ss g++
  [[ -x $binary ]] || fail "no program at $binary: cmake --preset linux && cmake --build --preset linux"
  sandbox_enter "$(realpath "$binary")" "$requests" "$loaded"
fi
sandbox_enter
program=$1
requests=$2
loaded=$3
export LC_ALL=C

work_folder tikla-accuracy
chrony_start "$work"
printf '%s\n' "server 127.0.0.1 iburst minpoll -6 maxpoll -6" "pidfile $work/query.pid" \
  "cmdport 0" >"$work/query.conf"

more_results_than() { (($(grep -c '^T4=' "$2" || true) > $1)); }

# tikla: one request a second until `requests` results; offsets in seconds, one a line.
tikla_offsets() {
  local profile="$work/profile" out="$work/tikla.out" pid
  mkdir -p "$profile/Brannholm/Tikla"
  printf '%s\n' "[GENERAL]" "NO_SERVERS=1" "INTERVAL=1" "CORRECTION=0" "SHOW=1" \
    "[SERVER]" "SE00=127.0.0.1" "[LOCATION]" "LO00=1Local chrony" \
    >"$profile/Brannholm/Tikla/TIKLA.INI"
  ALLUSERSPROFILE="$profile" "$program" >"$out" 2>&1 &
  pid=$!
  # The first result is skipped: the program is still starting.
  until_true $((requests * 3 + 30)) more_results_than "$requests" "$out" ||
    fail "tikla gave fewer than $requests results: $(tail -n 5 "$out")"
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  sed -n 's/^T4=.*t= \(-\{0,1\}[0-9.]*\) ms)$/\1/p' "$out" | tail -n "$requests" |
    awk '{ printf "%.9f\n", $1 / 1000 }'
}

chronyd_offsets() {
  local i
  for ((i = 0; i < requests; i++)); do
    chronyd -u root -Q -f "$work/query.conf" 2>&1 |
      sed -n 's/.*System clock wrong by \(-\{0,1\}[0-9.]*\) seconds.*/\1/p'
  done
}

ntpdig_offsets() {
  local i
  for ((i = 0; i < requests; i++)); do
    ntpdig -j -t 2 127.0.0.1 2>/dev/null | sed -n 's/.*"offset":\(-\{0,1\}[0-9.]*\),.*/\1/p'
  done
}

measure() {  # condition
  local t c n load
  # The offsets in seconds, the figures in milliseconds.
  t=$(tikla_offsets | median_max 1000)
  c=$(chronyd_offsets | median_max 1000)
  n=$(ntpdig_offsets | median_max 1000)
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  printf '%-22s %-22s %-22s %-22s %s\n' "$1" "$t" "$c" "$n" "$load"
  echo "  tikla's T4: $(grep '^T4 ' "$work/tikla.out" | sort | uniq -c | sed 's/^ *//' | paste -sd';')"
}

echo "tikla accuracy bench: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "program: $program; $requests requests per client; error median / max in ms (count)"
printf '%-22s %-22s %-22s %-22s %s\n' "" "tikla" "chronyd -Q" "ntpdig" "load average"
measure quiet
if ((loaded)); then
  load_start
  measure "three compilers"
  load_stop
fi
