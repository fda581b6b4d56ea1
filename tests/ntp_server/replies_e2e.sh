#!/usr/bin/env bash
# Runs the Linux tikla against the scripted time server, one scenario a run, and checks how it
# judges each reply.
#   replies_e2e.sh TIKLA_BINARY NTP_SERVER
# In the sandbox of scripts/sandbox.sh: loopback only, and the settings say CORRECTION=0, which
# never sets a clock.
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../../scripts/sandbox.sh"

if ! sandbox_inside; then
  [[ $# -eq 2 ]] || { echo "usage: $0 TIKLA_BINARY NTP_SERVER" >&2; exit 2; }
  sandbox_enter "$(realpath "$1")" "$(realpath "$2")"
fi
sandbox_enter
program=$1
server=$2
export LC_ALL=C

work_folder tikla-replies

has() { grep -qF -- "$1" "$work/tikla.out"; }
lacks() { ! has "$1"; }
show() { echo "--- tikla" >&2; cat "$work/tikla.out" "$work/tikla.err" >&2; }

# scenario | line that must appear | line that must not | extra settings
while IFS='|' read -r scenario wanted unwanted extra; do
  "$server" --address 127.0.0.2 "$scenario" >"$work/server.out" 2>&1 &
  server_pid=$!
  until_true 5 grep -qs ready "$work/server.out" || fail "$scenario: the server did not start"
  mkdir -p "$work/profile/Brannholm/Tikla"
  printf '%s\n' "[GENERAL]" "NO_SERVERS=1" "INTERVAL=600" "SHOW=1" "CORRECTION=0" $extra \
    "[SERVER]" "SE00=127.0.0.2" "[LOCATION]" "LO00=1Scripted" \
    >"$work/profile/Brannholm/Tikla/TIKLA.INI"
  ALLUSERSPROFILE="$work/profile" "$program" >"$work/tikla.out" 2>"$work/tikla.err" &
  tikla_pid=$!
  until_true 10 has "$wanted" || { show; fail "$scenario: no line '$wanted'"; }
  # Give a wrongly accepted reply the time to show.
  sleep 0.3
  [[ -z $unwanted ]] || lacks "$unwanted" || { show; fail "$scenario: a line '$unwanted'"; }
  kill -TERM "$tikla_pid"
  wait "$tikla_pid" || { show; fail "$scenario: tikla ended badly"; }
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  rm -rf "$work/profile"
  echo "replies_e2e: $scenario passed"
done <<'TABLE'
good|T5=||
li3|**Server is unsynchronized**|T5=|
zero_times|**Server is unsynchronized**|T5=|
spoofed_originate|Unmatched reply ignored Scripted[127.0.0.2]|#1, S=|
long120|Unmatched reply ignored Scripted[127.0.0.2]|#1, S=|
short44|Unmatched reply ignored Scripted[127.0.0.2]|#1, S=|
slow|**Message timeout**|T5=|
stratum0|Stratum error (0>16)|T5=|
hour_ahead|**Exceeds upper limit**|T5=|ERROR=60
ahead|T5=|(0.0|
brh_dst|T5=|is not allowed|BRHM_ON=1 BRHM=1 DST_ON=1 LOCAL=1
TABLE
echo "replies_e2e: passed"
