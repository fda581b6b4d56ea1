#!/usr/bin/env bash
# Runs the Linux tikla against a real chronyd on 127.0.0.1:123 and checks what it prints.
#   chrony_e2e.sh TIKLA_BINARY CASE     CASE: version | plain | md5 | md5_defaults | wrong_key |
#                                          second_instance | closed_pipe | ipv6 | pool_name |
#                                          hung_lookup | network_change
# Everything runs in the sandbox of scripts/sandbox.sh: loopback only, the machine's clock out of
# reach, nothing outlives the test. The settings also say CORRECTION=0, which never sets a clock.
# TIKLA_E2E_KEEP=FOLDER keeps the run's files (outputs, settings, chronyd's log) there.
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../../scripts/sandbox.sh"

if ! sandbox_inside; then
  [[ $# -eq 2 ]] || { echo "usage: $0 TIKLA_BINARY CASE" >&2; exit 2; }
  sandbox_need chronyd ss
  [[ -x "$1" ]] || fail "no program at $1"
  sandbox_enter "$(realpath "$1")" "$2"
fi
sandbox_enter

program=$1
case_name=$2
export LC_ALL=C

if [[ $case_name == version ]]; then
  # The README's smoke test; any other argument is refused.
  text=$("$program" --version)
  [[ $text == "Brannholm  Tikla  version 3.41" ]] || fail "--version printed '$text'"
  status=0
  "$program" --interval 5 >/dev/null 2>&1 || status=$?
  [[ $status == 2 ]] || fail "an unknown option gave exit status $status"
  echo "chrony_e2e: version passed"
  exit 0
fi

work_folder tikla-e2e

# --- the names this sandbox knows --------------------------------------------------------------
# Its own hosts file, and a resolver that asks 127.0.0.1:53, where nothing answers unless a case
# starts something there: the mount namespace is the sandbox's own, the machine's files stay.
{
  echo "127.0.0.1 localhost"
  echo "::1 v6only.test"
  # A name with two addresses; the system puts the IPv6 one first.
  echo "::1 pool.test"
  echo "127.0.0.1 pool.test"
} >"$work/hosts"
printf 'nameserver 127.0.0.1\noptions timeout:5 attempts:2\n' >"$work/resolv.conf"
echo "hosts: files dns" >"$work/nsswitch.conf"
echo "multi on" >"$work/host.conf"
for file in hosts resolv.conf nsswitch.conf host.conf; do
  mount --bind "$work/$file" "/etc/$file" || fail "cannot put the sandbox's own /etc/$file in place"
done

# --- chronyd, a local stratum-1 server that knows key 25281 ---------------------------------
# It answers on ::1 too.
chrony_start "$work" $'bindaddress ::1\nallow ::1'

# --- tikla -----------------------------------------------------------------------------------
# The settings folder the program finds through ALLUSERSPROFILE.
profile="$work/profile"
ini="$profile/Brannholm/Tikla/TIKLA.INI"
# The server of the settings' one row, as typed.
server=127.0.0.1
write_settings() {  # interval in seconds, then extra [GENERAL] lines
  mkdir -p "$(dirname "$ini")"
  {
    echo "[GENERAL]"
    # Hexadecimal, so that the list saved on close shows: it comes back as 1.
    echo "NO_SERVERS=0x1"
    echo "INTERVAL=$1"
    shift
    echo "CORRECTION=0"
    echo "SHOW=1"
    # The test's events stay out of this machine's syslog.
    echo "EVENTLOG=0"
    printf '%s\n' "$@"
    echo "[SERVER]"
    echo "SE00=$server"
    echo "[LOCATION]"
    echo "LO00=1Local chrony"
  } >"$ini"
}

# Starts tikla with its output in $work/$1.out and .err; its PID in $tikla_pid.
start_tikla() {
  ALLUSERSPROFILE="$profile" "$program" >"$work/$1.out" 2>"$work/$1.err" &
  tikla_pid=$!
}

show_output() {
  local name
  for name in "$@"; do
    echo "--- $name: stdout" >&2; cat "$work/$name.out" >&2 || true
    echo "--- $name: stderr" >&2; cat "$work/$name.err" >&2 || true
  done
  echo "--- chronyd" >&2; cat "$work/chronyd.log" >&2 || true
}

# Lines are matched as fixed text.
count_lines() { grep -cF -- "$2" "$work/$1.out" || true; }
has_line() { grep -qF -- "$2" "$work/$1.out"; }
# Waits until `name` has printed at least `count` lines matching `pattern`.
wait_lines() {  # name pattern count seconds
  local name=$1 pattern=$2 count=$3
  lines_reach() { (($(count_lines "$name" "$pattern") >= count)); }
  until_true "$4" lines_reach || { show_output "$name"; fail "$name: no ${count}x '$pattern' within $4 s"; }
}

# Sets $status to the exit status of a started process that ends within `seconds`.
exit_status_within() {  # pid seconds
  until_true "$2" has_ended "$1" || return 1
  status=0
  wait "$1" || status=$?
}

# SIGTERM, SIGINT and SIGHUP close the program like its window: the list is saved, the exit
# status is 0.
stop_tikla() {  # name pid [signal, TERM by default]
  local signal=${3:-TERM}
  kill "-$signal" "$2"
  exit_status_within "$2" 5 || { show_output "$1"; fail "$1 ignores SIG$signal"; }
  [[ $status == 0 ]] || { show_output "$1"; fail "$1 exited with $status after SIG$signal"; }
  grep -qx 'NO_SERVERS=1' "$ini" || { cat "$ini" >&2; fail "the server list was not saved on close"; }
  grep -qxF "SE00=$server" "$ini" || { cat "$ini" >&2; fail "the server is gone from the settings"; }
  grep -qx 'LO00=1Local chrony' "$ini" || { cat "$ini" >&2; fail "the location is gone from the settings"; }
}

# The results must show no error beyond what the exchange itself can know. Client and chronyd read
# the same clock, so a correction is only the exchange's error: at most half the round trip d of
# its "T4=..., (d= <d> ms, ...)" line (the path's asymmetry), plus 2 ms of slack for a clock read at
# a coarser resolution than this machine's, plus 0.5 ms for the three decimals shown. A loaded
# machine can also hold the program between reading T1 and starting the stopwatch, which no line
# shows; so the best of the results judged must hold, and there are at least `wanted` of them.
check_correction() {  # name wanted
  local verdict
  wait_lines "$1" 'T5=' "$2" 40
  verdict=$(sed -n -e 's/^T4=.*(d= \(-\{0,1\}[0-9]*[.,][0-9]*\) ms.*/D \1/p' \
    -e 's/^T5=.* (\([-+]\{0,1\}[0-9]*[.,][0-9]*\)s) $/C \1/p' "$work/$1.out" | tr , . |
    awk '$1 == "D" { d = $2 < 0 ? -$2 : $2; next }
         { n++; c = $2 * 1000; c = c < 0 ? -c : c; bound = d / 2 + 2.5
           if (c <= bound) ok++
           printf "%s%.3f ms (bound %.3f ms)", (n > 1) ? ", " : "", $2 * 1000, bound }
         END { printf "\n"; exit !(n > 0 && ok > 0) }') ||
    { show_output "$1"; fail "$1: no correction within its round trip's bound: $verdict"; }
  echo "$1: corrections $verdict"
}

no_line() {  # name pattern
  if has_line "$1" "$2"; then show_output "$1"; fail "$1 printed '$2'"; fi
}

case $case_name in
  plain)
    write_settings 2
    start_tikla tikla
    check_correction tikla 3
    no_line tikla '**Authentication error**'
    no_line tikla ',ID='
    stop_tikla tikla "$tikla_pid"
    ;;
  md5 | md5_defaults)
    # The key identifier and key chronyd knows are also the program's defaults.
    if [[ $case_name == md5 ]]; then
      write_settings 2 MD5_ON=1 MD5=1 KEY_ID=25281 AUTHENTICATION=FJALLROSEKAM
    else
      write_settings 2 MD5_ON=1 MD5=1
    fi
    start_tikla tikla
    check_correction tikla 3
    # The reply carried the key identifier, so it was authenticated and its digest checked.
    has_line tikla ',ID=25281, ' || { show_output tikla; fail "the reply was not authenticated"; }
    no_line tikla '**Authentication error**'
    # The terminal going away closes it too.
    stop_tikla tikla "$tikla_pid" "$([[ $case_name == md5 ]] && echo TERM || echo HUP)"
    ;;
  wrong_key)
    # chronyd answers a request with a wrong key with nothing at all: the request times out
    # (3001 ms, before the next request of the 10 s interval).
    write_settings 10 MD5_ON=1 MD5=1 KEY_ID=25281 AUTHENTICATION=WRONGKEYWRONG
    start_tikla tikla
    wait_lines tikla 'Timeout Local chrony[127.0.0.1]' 1 20
    no_line tikla 'T5='
    no_line tikla '#1, S='  # no reply header: nothing came back
    stop_tikla tikla "$tikla_pid" INT
    ;;
  second_instance)
    write_settings 2
    start_tikla first
    first_pid=$tikla_pid
    wait_lines first 'T5=' 1 20
    cp "$ini" "$work/ini.before"
    start_tikla second
    exit_status_within "$tikla_pid" 5 || { show_output first second; fail "the second instance keeps running"; }
    [[ $status == 0 ]] || { show_output second; fail "the second instance exited with $status"; }
    # It leaves the settings file to the first, byte for byte.
    cmp -s "$work/ini.before" "$ini" || { show_output second; fail "the second instance changed TIKLA.INI"; }
    is_running "$first_pid" || { show_output first; fail "the first instance ended with the second"; }
    # The first one goes on asking.
    results=$(count_lines first 'T5=')
    check_correction first $((results + 2))
    stop_tikla first "$first_pid"
    ;;
  closed_pipe)
    # Its output goes to a program that reads the first line and exits: every later line fails
    # to be written, and the program goes on until it is closed.
    write_settings 2
    ALLUSERSPROFILE="$profile" "$program" 2>"$work/tikla.err" > >(head -n 1 >"$work/tikla.out") &
    tikla_pid=$!
    reader_has_line() { [[ $( { wc -l <"$work/tikla.out"; } 2>/dev/null) == 1 ]]; }
    until_true 10 reader_has_line || { show_output tikla; fail "the reader got no line"; }
    # A request every 2 s: lines keep coming after the reader has gone.
    sleep 3
    is_running "$tikla_pid" || { show_output tikla; fail "tikla ended when its output closed"; }
    stop_tikla tikla "$tikla_pid"
    ;;
  ipv6)
    # An IPv6 address as typed, in brackets, and a name with only an IPv6 address.
    for server in "::1" "[::1]" "v6only.test"; do
      write_settings 2
      start_tikla tikla
      check_correction tikla 1
      no_line tikla 'Network error'
      if [[ $server == v6only.test ]]; then
        has_line tikla "Address ::1 Local chrony[v6only.test]" ||
          { show_output tikla; fail "no line names the address ::1"; }
      fi
      stop_tikla tikla "$tikla_pid"
    done
    ;;
  pool_name)
    # pool.test has a dead address first (chronyd leaves ::1 now) and a live one: the request to
    # the dead one gets no answer, the next goes to the live one, which then stays.
    kill -KILL "$CHRONY_PID"
    wait "$CHRONY_PID" 2>/dev/null || true
    mkdir -p "$work/v4"
    chrony_start "$work/v4"
    ! ss -ulnH 'sport = :123' | grep -qF '[::1]' || fail "chronyd still listens on ::1"
    server=pool.test
    write_settings 2
    start_tikla tikla
    check_correction tikla 3
    first=$(grep -m1 -F 'Address ' "$work/tikla.out" || true)
    dead=$(count_lines tikla 'Address ::1 Local chrony[pool.test]')
    live=$(count_lines tikla 'Address 127.0.0.1 Local chrony[pool.test]')
    [[ $first == 'Address ::1 Local chrony[pool.test]' ]] ||
      { show_output tikla; fail "the dead address was not asked first: '$first'"; }
    ((dead == 1 && live >= 3)) ||
      { show_output tikla; fail "asked the dead address $dead times, the live one $live times"; }
    stop_tikla tikla "$tikla_pid"
    ;;
  hung_lookup)
    # A DNS server that takes every question and never answers: each lookup hangs for seconds.
    silent_udp_start 127.0.0.1 53 "$work/dns.err"
    server=time.hung.test
    write_settings 10
    start_tikla tikla
    # The cycle goes on while the lookup hangs: its time-out comes at 3 s and the next request
    # starts another lookup.
    wait_lines tikla 'Timeout Local chrony[time.hung.test]' 1 10
    wait_lines tikla '**Connect to  Local chrony[time.hung.test]' 2 5
    no_line tikla 'T5='
    # Ctrl+C ends it at once, lookups or not, with the list saved.
    started_ns=$(date +%s%N)
    kill -INT "$tikla_pid"
    exit_status_within "$tikla_pid" 5 || { show_output tikla; fail "tikla ignores SIGINT during a lookup"; }
    elapsed_ms=$((($(date +%s%N) - started_ns) / 1000000))
    echo "hung_lookup: ended ${elapsed_ms} ms after SIGINT"
    ((elapsed_ms < 1000)) || { show_output tikla; fail "tikla took ${elapsed_ms} ms to end after SIGINT"; }
    [[ $status == 0 ]] || { show_output tikla; fail "tikla exited with $status after SIGINT"; }
    grep -qxF "SE00=$server" "$ini" || { cat "$ini" >&2; fail "the server list was not saved on close"; }
    ;;
  network_change)
    # An hour's interval: after the first result, only a network change brings another request.
    # An address added to loopback in the sandbox's own network is such a change.
    write_settings 3600
    start_tikla tikla
    wait_lines tikla 'T5=' 1 20
    ip addr add 127.0.0.77/8 dev lo || fail "cannot add an address in the sandbox"
    wait_lines tikla 'Network changed: asking now' 1 10
    wait_lines tikla 'T5=' 2 10
    (($(count_lines tikla 'Network changed: asking now') == 1)) ||
      { show_output tikla; fail "one change asked more than once"; }
    stop_tikla tikla "$tikla_pid"
    ;;
  *)
    fail "unknown case '$case_name'"
    ;;
esac
echo "chrony_e2e: $case_name passed"
