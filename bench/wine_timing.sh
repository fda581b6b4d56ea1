#!/usr/bin/env bash
# Two timings of the Windows build under Wine, each once with the machine as it is and once with a
# parallel build (three compilers) beside it, with the machine's load average:
#   step    bench/step_error.exe: the Windows clock's step, without setting any clock. Win32Clock
#           is given a setter that stands where SetSystemTime would be called, reads the precise
#           system time as it is called and compares the time it is given with that read plus the
#           step: median, 90th and 99th percentile and largest error in microseconds, with the
#           precise reads (the step waits for the instant at which the new time is a whole
#           millisecond), without them (no wait) and in local time. 500 steps of 0.1 ms to 5 s,
#           both signs, the same ones each run.
#   notice  bench/notice_latency.exe: how soon a program can notice a datagram without receive
#           timestamps (the floor under tikla.exe's T4 there). It sends datagrams on loopback to
#           its own socket and notices each through a WSAAsyncSelect read notification (tikla's
#           way), a thread in select() and a thread blocked in recv(): median, 90th percentile
#           and largest time from before the send to the notice, in microseconds. 300 datagrams a
#           way, one every 20 ms.
#
#   bench/wine_timing.sh [step|notice] [--build WINDOWS_BUILD]     (default: both)
#
# Everything runs in the sandbox of scripts/sandbox.sh (loopback only). The Wine prefix is
# WINDOWS_BUILD/bench-wineprefix, kept between runs. Not part of the tests: the figures depend on
# the machine.
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../scripts/sandbox.sh"
cd "$(dirname "$0")/.."

if ! sandbox_inside; then
  build=build/windows
  which=(step notice)
  while (($#)); do
    case $1 in
      step | notice) which=("$1") ;;
      --build) build=$2; shift ;;
      *) echo "usage: $0 [step|notice] [--build DIR]" >&2; exit 2 ;;
    esac
    shift
  done
  sandbox_need wine wineserver Xvfb flock g++
  for program in step_error notice_latency; do
    [[ -f $build/bench/$program.exe ]] ||
      fail "no $build/bench/$program.exe: cmake --build --preset windows --target $program"
  done
  build=$(realpath "$build")
  mkdir -p "$build/bench-wineprefix"
  SANDBOX_LOCK=$build/bench-wineprefix.lock sandbox_enter "$build" "${which[@]}"
fi
sandbox_enter
build=$1
shift
export LC_ALL=C

work_folder tikla-wine-timing
wine_session_start "$build/bench-wineprefix"

measure() {  # condition program
  echo "$1: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  wine "$build/bench/$2.exe" || fail "$2.exe failed"
  echo "  load after: $(cut -d' ' -f1-3 /proc/loadavg)"
}

for timing in "$@"; do
  case $timing in
    step) program=step_error ;;
    notice) program=notice_latency ;;
  esac
  echo "== $program.exe"
  measure "as it is" "$program"
  load_start
  measure "three compilers beside it" "$program"
  load_stop
done
