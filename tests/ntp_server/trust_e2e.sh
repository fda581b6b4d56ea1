#!/usr/bin/env bash
# Runs the Linux tikla against real servers that cannot be trusted alone:
#   confirm  a server an hour ahead (the scripted server) is asked first; chronyd, serving the
#            true time, is asked to confirm and disagrees: nothing is set.
#   dead     a server that takes every request and never answers, at INTERVAL=600: the rounds
#            wait longer and longer instead of a request every 3 s.
#   trust_e2e.sh TIKLA_BINARY NTP_SERVER CASE
# In the sandbox of scripts/sandbox.sh: loopback only, and no clock can be set there.
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../../scripts/sandbox.sh"

if ! sandbox_inside; then
  [[ $# -eq 3 ]] || { echo "usage: $0 TIKLA_BINARY NTP_SERVER CASE" >&2; exit 2; }
  sandbox_enter "$(realpath "$1")" "$(realpath "$2")" "$3"
fi
sandbox_enter
program=$1
scripted=$2
case_name=$3
export LC_ALL=C

work_folder tikla-trust
has() { grep -qF -- "$1" "$work/tikla.out"; }
count() { grep -cF -- "$1" "$work/tikla.out" || true; }
show() { echo "--- tikla" >&2; cat "$work/tikla.out" "$work/tikla.err" >&2; }

settings() {  # rows as "flag+location address" pairs
  mkdir -p "$work/profile/Brannholm/Tikla"
  local ini="$work/profile/Brannholm/Tikla/TIKLA.INI" i=0
  printf '%s\n' "[GENERAL]" "NO_SERVERS=$(($# / 2))" "INTERVAL=600" "SHOW=1" "EVENTLOG=0" >"$ini"
  {
    echo "[SERVER]"
    for ((i = 0; i < $# / 2; i++)); do
      local address_index=$((2 * i + 2))
      printf 'SE%02d=%s\n' "$i" "${!address_index}"
    done
    echo "[LOCATION]"
    for ((i = 0; i < $# / 2; i++)); do
      local location_index=$((2 * i + 1))
      printf 'LO%02d=%s\n' "$i" "${!location_index}"
    done
  } >>"$ini"
}

start_tikla() {
  ALLUSERSPROFILE="$work/profile" "$program" >"$work/tikla.out" 2>"$work/tikla.err" &
  tikla_pid=$!
}

case $case_name in
  confirm)
    chrony_start "$work"
    "$scripted" --address 127.0.0.2 hour_ahead >"$work/server.out" 2>&1 &
    until_true 5 grep -qs ready "$work/server.out" || fail "the scripted server did not start"
    settings "1Ahead" 127.0.0.2 "1Local chrony" 127.0.0.1
    start_tikla
    until_true 15 has "**Correction not confirmed**" || { show; fail "no refusal to confirm"; }
    has "): asking Local chrony[127.0.0.1] to confirm" || { show; fail "chronyd was not asked"; }
    ! has "Time set failed" || { show; fail "the clock was to be set"; }
    ;;
  dead)
    # Takes every request and never answers.
    silent_udp_start 127.0.0.3 123 "$work/dead.err"
    settings "1Dead" 127.0.0.3
    start_tikla
    # Requests at 0, 6.1, 15.2 and 30.3 s, then a wait of 24 s after the fourth time-out: four
    # requests in 33 s, where one every 3 s would make eleven.
    until_true 45 has "No checked server answered: next round in 24.0 s" ||
      { show; fail "no wait of 24 s after four silent rounds"; }
    [[ $(count "Request ") -eq 4 ]] || { show; fail "not 4 requests before the wait of 24 s"; }
    ;;
  *) fail "no case $case_name" ;;
esac
kill -TERM "$tikla_pid"
wait "$tikla_pid" || { show; fail "tikla ended badly"; }
echo "trust_e2e: $case_name passed"
