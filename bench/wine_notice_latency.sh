#!/usr/bin/env bash
# How late a Windows program under Wine can see a datagram arrive, without receive timestamps:
# bench/notice_latency.exe sends datagrams on loopback to its own socket and notices each one
# through a WSAAsyncSelect read notification (tikla's way), a thread in select() and a thread
# blocked in recv(); printed: the median, 90th percentile and largest time from before the send to
# the notice, in microseconds, once with the machine as it is and once with three compilers beside
# it, each with the machine's load average. What it shows is the floor under tikla.exe's T4 there.
#
#   bench/wine_notice_latency.sh [--datagrams N] [--build WINDOWS_BUILD] [--program EXE]
#
# Default: 300 datagrams a way, one every 20 ms. Everything runs in the sandbox of
# scripts/sandbox.sh (loopback only). The Wine prefix is WINDOWS_BUILD/bench-wineprefix, kept
# between runs. Not part of the tests: the figures depend on the machine.
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../scripts/sandbox.sh"
cd "$(dirname "$0")/.."

if ! sandbox_inside; then
  datagrams=300
  build=build/windows
  while (($#)); do
    case $1 in
      --datagrams) datagrams=$2; shift ;;
      --build) build=$2; shift ;;
      --program) program=$2; shift ;;
      *) echo "usage: $0 [--datagrams N] [--build DIR] [--program EXE]" >&2; exit 2 ;;
    esac
    shift
  done
  sandbox_need wine wineserver Xvfb flock g++
  program=${program:-$build/bench/notice_latency.exe}
  [[ -f $program ]] || fail "no $program: cmake --build --preset windows --target notice_latency"
  build=$(realpath "$build")
  mkdir -p "$build/bench-wineprefix"
  SANDBOX_LOCK=$build/bench-wineprefix.lock sandbox_enter "$build" "$datagrams" \
    "$(realpath "$program")"
fi
sandbox_enter
build=$1 datagrams=$2 program=$3
export LC_ALL=C

work_folder tikla-notice-latency
wine_session_start "$build/bench-wineprefix"

measure() {  # condition
  echo "$1: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  wine "$program" "$datagrams" || fail "notice_latency.exe failed"
}

echo "program: $program"
measure "as it is"
load_start
measure "three compilers beside it"
load_stop
