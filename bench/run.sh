#!/usr/bin/env bash
# What tikla costs while it lives in the tray, measured on the Linux program against a local
# chronyd, printed side by side for INTERVAL=60 and INTERVAL=1:
#   CPU seconds and wake-ups (context switches) per hour, wake-ups and system calls per request,
#   start to the first result line, peak RSS; then the settings load/save figures of
#   build/linux/bench/settings_bench when it is built.
#
#   bench/run.sh [--long] [--seconds N] [--binary PATH]
#
# Default: 90 s at INTERVAL=60 and 30 s at INTERVAL=1 (about three minutes with the starts);
# --long measures 600 s each; --seconds N sets both. The figures come from /proc/<pid>/schedstat
# (CPU time in nanoseconds), /proc/<pid>/task/*/status (voluntary + involuntary context
# switches) and VmHWM, read after the first result line, so start-up is not in the hourly rates.
# Everything runs in the sandbox of scripts/sandbox.sh: loopback only, and the settings say
# CORRECTION=0, so the clock is never set.
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../scripts/sandbox.sh"
cd "$(dirname "$0")/.."

if ! sandbox_inside; then
  slow=90
  fast=30
  binary=build/linux/app/tikla
  while (($#)); do
    case $1 in
      --long) slow=600 fast=600 ;;
      --seconds) slow=$2 fast=$2; shift ;;
      --binary) binary=$2; shift ;;
      *) echo "usage: $0 [--long] [--seconds N] [--binary PATH]" >&2; exit 2 ;;
    esac
    shift
  done
  sandbox_need chronyd ss
  [[ -x $binary ]] || fail "no program at $binary: cmake --preset linux && cmake --build --preset linux"
  sandbox_enter "$(realpath "$binary")" "$slow" "$fast"
fi
sandbox_enter
program=$1
slow=$2
fast=$3
export LC_ALL=C

work_folder tikla-bench
chrony_start "$work"

now_ns() { date +%s%N; }
cpu_ns() { cut -d' ' -f1 "/proc/$1/schedstat"; }
switches() {
  awk '/^(non)?voluntary_ctxt_switches:/ { n += $2 } END { print n }' /proc/"$1"/task/*/status
}
results() { grep -c 'T5=' "$1" || true; }

# measure INTERVAL SECONDS: sets the m_* figures of one run.
measure() {
  local interval=$1 seconds=$2 profile="$work/p$1" out="$work/out$1"
  mkdir -p "$profile/Brannholm/Tikla"
  printf '%s\n' "[GENERAL]" "NO_SERVERS=1" "INTERVAL=$interval" "CORRECTION=0" "SHOW=0" \
    "[SERVER]" "SE00=127.0.0.1" "[LOCATION]" "LO00=1Local chrony" \
    >"$profile/Brannholm/Tikla/TIKLA.INI"
  local t0 pid
  : >"$out"
  t0=$(now_ns)
  ALLUSERSPROFILE="$profile" "$program" >"$out" 2>&1 &
  pid=$!
  until (($(results "$out") > 0)); do
    (($(now_ns) - t0 < 20000000000)) || fail "INTERVAL=$interval: no result line in 20 s"
    sleep 0.005
  done
  m_first=$(((($(now_ns) - t0) + 500000) / 1000000))

  local c0 s0 r0 c1 s1 r1
  c0=$(cpu_ns "$pid") s0=$(switches "$pid") r0=$(results "$out")
  sleep "$seconds"
  c1=$(cpu_ns "$pid") s1=$(switches "$pid") r1=$(results "$out")
  m_cpu=$(awk -v d=$((c1 - c0)) -v s="$seconds" 'BEGIN { printf "%.3f", d / 1e9 / s * 3600 }')
  m_wake=$(awk -v d=$((s1 - s0)) -v s="$seconds" 'BEGIN { printf "%.0f", d / s * 3600 }')
  # Requests in the window: at INTERVAL=60 the rate is known better than the one or two seen.
  m_req=$((r1 - r0))
  m_per=$(awk -v d=$((s1 - s0)) -v s="$seconds" -v i="$interval" -v r="$m_req" \
    'BEGIN { n = (i >= 60) ? s / 59.99 : r; printf "%.1f", (n > 0) ? d / n : 0 }')
  m_rss=$(awk '/^VmHWM:/ { print $2 " kB" }' "/proc/$pid/status")

  # System calls per request, counted separately: tracing slows the program down.
  m_calls="-"
  if command -v strace >/dev/null && [[ $interval -lt 60 ]]; then
    local before traced trace=$work/strace$interval
    before=$(results "$out")
    timeout -s INT 10 strace -f -q -o "$trace" -p "$pid" 2>/dev/null || true
    traced=$(($(results "$out") - before))
    # One line per call; a call interrupted by another thread's shows twice.
    ((traced > 0)) && m_calls=$(($(grep -vc 'resumed>' "$trace") / traced))
  fi
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
}

echo "tikla bench: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "program: $program"
echo "measuring INTERVAL=60 for ${slow} s and INTERVAL=1 for ${fast} s ..."
measure 60 "$slow"
a=("$m_cpu" "$m_wake" "$m_per" "$m_calls" "$m_first" "$m_rss" "$m_req")
measure 1 "$fast"
b=("$m_cpu" "$m_wake" "$m_per" "$m_calls" "$m_first" "$m_rss" "$m_req")

row() { printf '%-34s %14s %14s\n' "$@"; }
echo
row "" "INTERVAL=60" "INTERVAL=1"
row "CPU seconds per hour" "${a[0]}" "${b[0]}"
row "wake-ups per hour" "${a[1]}" "${b[1]}"
row "wake-ups per request" "${a[2]}" "${b[2]}"
row "system calls per request" "${a[3]}" "${b[3]}"
row "start to first result line (ms)" "${a[4]}" "${b[4]}"
row "peak RSS" "${a[5]}" "${b[5]}"
row "results in the measured window" "${a[6]}" "${b[6]}"

echo
settings_bench=build/linux/bench/settings_bench
if [[ -x $settings_bench ]]; then
  "$settings_bench"
else
  echo "settings load/save with 1 000 and 10 000 servers: not built ($settings_bench)"
fi
