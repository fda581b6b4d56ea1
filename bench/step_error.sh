#!/usr/bin/env bash
# The Windows clock's step, measured under Wine without setting any clock: bench/step_error.exe
# gives Win32Clock a setter that stands where SetSystemTime would be called, reads the precise
# system time as it is called and compares the time it is given with that read plus the step.
# Printed: the median, 90th and 99th percentile and largest error in microseconds, with the
# clock's precise reads (the step waits for the instant at which the new time is a whole
# millisecond), without them (no wait) and in local time; once with the machine as it is and once
# with a parallel build (three compilers) beside it, each with the machine's load average.
#
#   bench/step_error.sh [--steps N] [--build WINDOWS_BUILD] [--program STEP_ERROR_EXE]
#
# Default: 500 steps of 0.1 ms to 5 s, both signs, the same ones each run. Everything runs in the
# sandbox of scripts/sandbox.sh. The Wine prefix is WINDOWS_BUILD/bench-wineprefix, kept between
# runs. Not part of the tests: the figures depend on the machine.
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../scripts/sandbox.sh"
cd "$(dirname "$0")/.."

if ! sandbox_inside; then
  steps=500
  build=build/windows
  while (($#)); do
    case $1 in
      --steps) steps=$2; shift ;;
      --build) build=$2; shift ;;
      --program) program=$2; shift ;;
      *) echo "usage: $0 [--steps N] [--build DIR] [--program EXE]" >&2; exit 2 ;;
    esac
    shift
  done
  sandbox_need wine wineserver Xvfb flock g++
  program=${program:-$build/bench/step_error.exe}
  [[ -f $program ]] ||
    fail "no $program: cmake --preset windows && cmake --build --preset windows --target step_error"
  build=$(realpath "$build")
  mkdir -p "$build/bench-wineprefix"
  SANDBOX_LOCK=$build/bench-wineprefix.lock sandbox_enter "$build" "$steps" "$(realpath "$program")"
fi
sandbox_enter
build=$1 steps=$2 program=$3
export LC_ALL=C

work_folder tikla-step-error
wine_session_start "$build/bench-wineprefix"

measure() {  # condition
  echo "$1: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  wine "$program" "$steps" || fail "step_error.exe failed"
  echo "  load after: $(cut -d' ' -f1-3 /proc/loadavg)"
}

echo "program: $program"
measure "as it is"
load_start
measure "three compilers beside it"
load_stop
