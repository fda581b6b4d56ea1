#!/usr/bin/env bash
# tikla.exe end to end: the real program under Wine, on a private Xvfb, against a real chronyd
# and the scripted time server, driven from outside by tikla_driver.exe like an operator.
#   wine_e2e.sh WINDOWS_BUILD NTP_SERVER [CASE...]     (no CASE: all of them)
# WINDOWS_BUILD is the Windows build folder (app/tikla.exe, tests/e2e_windows/tikla_driver.exe,
# myEvtLog.dll when built); NTP_SERVER the Linux tikla_ntp_server.
# Everything runs in the sandbox of scripts/sandbox.sh: loopback only, a private X socket folder,
# nothing outlives the run, and the machine's clock cannot be set from there. Whether tikla asks
# to set the clock or the time-zone rule is seen in Wine's relay trace of SetSystemTime,
# SetLocalTime and SetTimeZoneInformation; its events in Wine's event-log trace.
# One Wine prefix (WINDOWS_BUILD/e2e-wineprefix, kept between runs), one wineserver and one Xvfb
# serve the whole run. TIKLA_E2E_KEEP=FOLDER keeps the run's files there. A screenshot of the
# window's client area (no window manager draws its frame here) with results in its log is saved
# as WINDOWS_BUILD/tikla-window.png (TIKLA_E2E_SCREENSHOT names another file).
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../../scripts/sandbox.sh"

if ! sandbox_inside; then
  [[ $# -ge 2 ]] || { echo "usage: $0 WINDOWS_BUILD NTP_SERVER [CASE...]" >&2; exit 2; }
  sandbox_need chronyd ss wine wineserver Xvfb flock
  build=$(realpath "$1")
  server=$(realpath -m "$2")
  shift 2
  [[ -f $server ]] || fail "no $server"
  for file in "$build/app/tikla.exe" "$build/tests/e2e_windows/tikla_driver.exe"; do
    [[ -f $file ]] || { echo "wine_e2e: SKIP: no $file: build the Windows target first" >&2; exit 77; }
  done
  # One run at a time per prefix: a second waits for the first.
  mkdir -p "$build/e2e-wineprefix"
  SANDBOX_LOCK=$build/e2e-wineprefix.lock sandbox_enter "$build" "$server" "$@"
fi
sandbox_enter

build=$1
server_program=$2
shift 2
all_cases=(chrony_plain chrony_md5 chrony_wrong_key replies brh_dst operator second_instance
  typed_field dpi_144 chrony_ipv6 resume hung_lookup
  box_close box_session_end)
cases=("$@")
[[ ${#cases[@]} -gt 0 ]] || cases=("${all_cases[@]}")
export LC_ALL=C

work_folder tikla-wine-e2e

# --- X, Wine ----------------------------------------------------------------------------------
wine_session_start "$build/e2e-wineprefix"
# Relay tracing, when asked for, is limited to the calls that change the clock or the zone.
clock_calls="SetSystemTime;SetLocalTime;SetTimeZoneInformation"
relay_include="kernel32.${clock_calls//;/;kernel32.};kernelbase.${clock_calls//;/;kernelbase.}"
wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d "$relay_include" /f \
  >/dev/null 2>&1 || fail "cannot write the relay filter into the registry"
# The screen's scaling as a new prefix has it (dpi_144 changes it for one start).
wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true

# The program folder: tikla.exe with its message file beside it, as installed.
program_dir=$WINEPREFIX/drive_c/Program\ Files/Tikla
mkdir -p "$program_dir"
cp "$build/app/tikla.exe" "$program_dir/"
for dll in "$build"/app/myEvtLog.dll "$build"/*/myEvtLog.dll; do
  [[ -f $dll ]] && cp "$dll" "$program_dir/" && break
done
driver=$build/tests/e2e_windows/tikla_driver.exe
data_dir=$WINEPREFIX/drive_c/ProgramData/Brannholm/Tikla
ini=$data_dir/TIKLA.INI

# `drive ARGS...`: one operator action; its output on stdout (line ends made Unix), its errors
# in driver.err. Wine's output goes to files, never to a pipe: a Wine helper it starts (the
# desktop's explorer) would inherit the pipe and hold it open after the driver has ended.
drive() {
  local status=0
  wine "$driver" "$@" >"$work/drive.out" 2>>"$work/driver.err" || status=$?
  tr -d '\r' <"$work/drive.out"
  return $status
}
drive_ok() {  # ARGS...: the action must succeed
  local status=0
  # Wine's own errors too: a driver that ends without a word has crashed.
  WINEDEBUG=-all,err+all wine "$driver" "$@" >"$work/drive.out" 2>"$work/drive.err" || status=$?
  [[ $status == 0 ]] ||
    { show_run; fail "driver $* (exit status $status): $(tr -d '\r' <"$work/drive.err")"; }
  tr -d '\r' <"$work/drive.out"
}

# --- time servers -----------------------------------------------------------------------------
# chronyd on 127.0.0.1 for the whole run; the scripted server on 127.0.0.2, one scenario a case.
# It answers on ::1 too.
chrony_start "$work" $'bindaddress ::1\nallow ::1'

scripted_pid=
start_scripted() {  # scenario
  stop_scripted
  "$server_program" --address 127.0.0.2 "$1" >"$work/scripted.log" 2>&1 &
  scripted_pid=$!
  until_true 5 udp_listens 127.0.0.2 123 || fail "the scripted server does not listen: $(cat "$work/scripted.log")"
}
stop_scripted() {
  [[ -n $scripted_pid ]] || return 0
  kill "$scripted_pid" 2>/dev/null || true
  wait "$scripted_pid" 2>/dev/null || true
  scripted_pid=
}

# --- tikla.exe ----------------------------------------------------------------------------------
# `write_settings SERVER LOCATION [GENERAL lines...]`: a fresh data folder with one server.
write_settings() {
  local address=$1 location=$2
  shift 2
  rm -rf "$data_dir"
  mkdir -p "$data_dir"
  {
    echo "[GENERAL]"
    echo "NO_SERVERS=1"
    echo "SHOW=1"
    echo "EVENTLOG=1"
    printf '%s\n' "$@"
    echo "[SERVER]"
    echo "SE00=$address"
    echo "[LOCATION]"
    echo "LO00=1$location"
  } | sed 's/$/\r/' >"$ini"
}

run_name=
tikla_pid=
start_tikla() {  # name
  run_name=$1
  WINEDEBUG="-all,fixme+advapi,+eventlog,+relay" \
    wine "$program_dir/tikla.exe" >"$work/$run_name.out" 2>"$work/$run_name.err" &
  tikla_pid=$!
  drive_ok wait-window 30 >/dev/null
}

show_run() {
  {
    echo "--- $run_name: log pane"
    drive log || true
    echo "--- $run_name: trace (clock calls, events)"
    grep -aE 'SetSystemTime|SetLocalTime|SetTimeZoneInformation|ReportEvent' "$work/$run_name.err" || true
    echo "--- settings"
    cat "$ini" 2>/dev/null || true
    echo "--- driver"
    cat "$work/driver.err" 2>/dev/null || true
  } >&2
}
check() {  # message command...: fails the case with the run's state when the command fails
  local message=$1
  shift
  "$@" || { show_run; fail "$run_name: $message"; }
}

# Ends tikla through its title bar's close button; it must end by itself within 10 s.
close_tikla() {
  drive_ok close >/dev/null
  until_true 10 has_ended "$tikla_pid" || { show_run; fail "$run_name: tikla.exe did not end after close"; }
  wait "$tikla_pid" 2>/dev/null || true
}

# The clock calls tikla made: "SetSystemTime", "SetLocalTime", "SetTimeZoneInformation" lines.
clock_calls() { grep -aoE 'Call [A-Za-z0-9]+\.(SetSystemTime|SetLocalTime|SetTimeZoneInformation)\(' "$work/$run_name.err" | sed 's/.*\.//; s/($//' || true; }
count_calls() { clock_calls | grep -cx "$1" || true; }
called() { (($(count_calls "$1") >= 1)); }  # a check to poll: the count is taken anew each time
# The events: "TYPE ID TEXT" per ReportEventW, TYPE 1 error, 2 warning, 4 information.
events() {
  local line pending=
  while IFS= read -r line; do
    if [[ $line =~ ReportEventW\ \([^,]*,0x([0-9a-fA-F]+),0x[0-9a-fA-F]+,0x([0-9a-fA-F]+), ]]; then
      pending="$((16#${BASH_REMATCH[1]})) $((16#${BASH_REMATCH[2]}))"
    elif [[ -n $pending && $line =~ ReportEventW\ L\"(.*)\"$ ]]; then
      echo "$pending ${BASH_REMATCH[1]}"
      pending=
    fi
  done < <(grep -a ReportEventW "$work/$run_name.err" | tr -d '\r')
}
# Outputs are taken whole before they are searched: `grep -q` leaving a pipe early would fail
# the pipe's writer, and with it the check.
has_event() { grep -qxF -- "$1" <<<"$(events)"; }
# The program writes an event after the line it logs: a check that follows a line waits for it.
event_comes() { until_true 5 has_event "$1"; }
ini_text() { tr -d '\r' <"$ini"; }
ini_has() { grep -qxF -- "$1" <<<"$(ini_text)"; }
ini_has_key() { grep -q "^$1=" <<<"$(ini_text)"; }
pane_has() { grep -qF -- "$1" <<<"$(drive log)"; }
pane_lacks() { ! pane_has "$1"; }
is_zero() { [[ $1 == 0 ]]; }

# The last result line "T5=<instant> (<c>s) " shows `c`.
result_shows() {  # text in the parentheses of the last result line
  local line
  line=$(drive log | grep -a 'T5=' | tail -n 1)
  [[ $line == *"($1s) " ]]
}

# --- cases ------------------------------------------------------------------------------------
case_chrony_plain() {
  # A minimum correction far above what two readers of one clock can differ by: nothing is set.
  write_settings 127.0.0.1 "Local chrony" INTERVAL=2 CORRECTION=0.5
  start_tikla chrony_plain
  drive_ok wait-log 15 "T5=" 2 >/dev/null
  check "no result line '(<0.5s) '" result_shows "<0.5"
  check "a header line without the key identifier expected" pane_lacks ",ID="
  check "the clock was asked to change" is_zero "$(clock_calls | wc -l)"
  check "no OK event" event_comes "4 1 OK:  Local chrony[127.0.0.1]"
  close_tikla
  check "no Stop warning on close" has_event "2 3 Stop: "
  check "OK reported more than once" is_zero "$(($(events | grep -c '^4 1 ') - 1))"
  check "the server list was not saved" ini_has "LO00=1Local chrony"
  check "the window placement was not saved" ini_has_key WIDTH
}

case_chrony_ipv6() {
  # An IPv6 address in brackets, stored as typed.
  write_settings "[::1]" "Local chrony" INTERVAL=2 CORRECTION=0.5
  start_tikla chrony_ipv6
  drive_ok wait-log 15 "T5=" 2 >/dev/null
  check "a network error" pane_lacks "Network error"
  close_tikla
  check "the server was not kept as typed" ini_has "SE00=[::1]"
}

case_resume() {
  # An hour's interval: after the first result only the resume brings another request.
  write_settings 127.0.0.1 "Local chrony" INTERVAL=3600 CORRECTION=0.5
  start_tikla resume
  drive_ok wait-log 15 "T5=" 1 >/dev/null
  drive_ok resume >/dev/null
  drive_ok wait-log 15 "Resumed from sleep: asking now" 1 >/dev/null
  drive_ok wait-log 15 "T5=" 2 >/dev/null
  close_tikla
}

# Closes tikla through its title bar; sets $closed_ms to how long it took to end after the driver
# had posted the close (starting the driver under Wine takes longer than the program's end).
close_timed() {
  drive_ok close >/dev/null
  local started_ns
  started_ns=$(date +%s%N)
  until_true 10 has_ended "$tikla_pid" || { show_run; fail "$run_name: tikla.exe did not end"; }
  wait "$tikla_pid" 2>/dev/null || true
  closed_ms=$((($(date +%s%N) - started_ns) / 1000000))
}

case_hung_lookup() {
  # How long Wine takes to end the program after a close, with a server given as numbers.
  write_settings 127.0.0.1 "Local chrony" INTERVAL=10 CORRECTION=0.5
  start_tikla hung_lookup_baseline
  drive_ok wait-log 15 "T5=" 1 >/dev/null
  close_timed
  local baseline_ms=$closed_ms

  # A DNS server on 127.0.0.1:53 that never answers, for this case only: the window goes on
  # (the time-out comes, the next lookup starts) and closing it ends the program as fast.
  printf 'nameserver 127.0.0.1\noptions timeout:5 attempts:2\n' >"$work/resolv.conf"
  mount --bind "$work/resolv.conf" /etc/resolv.conf || fail "cannot put a resolv.conf in place"
  silent_udp_start 127.0.0.1 53 "$work/dns.err"
  local dns=$SILENT_UDP_PID
  write_settings time.hung.test "Hung" INTERVAL=10 CORRECTION=0.5
  start_tikla hung_lookup
  drive_ok wait-log 15 "Timeout Hung[time.hung.test]" 1 >/dev/null
  drive_ok wait-log 10 "**Connect to  Hung[time.hung.test]" 2 >/dev/null
  check "a result without a server" pane_lacks "T5="
  close_timed
  echo "wine_e2e: hung_lookup: tikla.exe ended ${closed_ms} ms after the close" \
    "(${baseline_ms} ms without a lookup)"
  ((closed_ms < baseline_ms + 1000)) ||
    fail "hung_lookup: tikla.exe took ${closed_ms} ms to end, ${baseline_ms} ms without a lookup"
  check "the server list was not saved" ini_has "SE00=time.hung.test"
  kill "$dns" 2>/dev/null || true
  umount /etc/resolv.conf || true
}

case_chrony_md5() {
  write_settings 127.0.0.1 "Local chrony" INTERVAL=2 CORRECTION=0.5 MD5_ON=1 MD5=1 \
    KEY_ID=25281 AUTHENTICATION=FJALLROSEKAM
  start_tikla chrony_md5
  drive_ok wait-log 15 "T5=" 1 >/dev/null
  # The reply carried the key identifier, so its digest was checked.
  drive_ok wait-log 1 ",ID=25281, " >/dev/null
  check "an authentication error" pane_lacks "**Authentication error**"
  check "the clock was asked to change" is_zero "$(clock_calls | wc -l)"
  close_tikla
}

case_chrony_wrong_key() {
  # chronyd drops a request signed with a key it does not know: no reply. Each time-out (3 s)
  # asks again at once, well before the 10 s interval would.
  write_settings 127.0.0.1 "Local chrony" INTERVAL=10 MD5_ON=1 MD5=1 KEY_ID=25281 \
    AUTHENTICATION=WRONGKEYWRONG
  start_tikla chrony_wrong_key
  drive_ok wait-log 25 "Timeout Local chrony[127.0.0.1]" 3 >/dev/null
  check "a result line without a reply" pane_lacks "T5="
  # The third time-out in a row is reported.
  check "no Timeout event" event_comes "1 7 Timeout:  Local chrony[127.0.0.1]"
  check "the clock was asked to change" is_zero "$(clock_calls | wc -l)"
  close_tikla
}

# The scripted server's replies: scenario | line in the pane | event ("-": none) |
# SetSystemTime calls | settings.
replies_table() {
  cat <<'TABLE'
li3|**Server is unsynchronized**|1 9 Synchronization:  Scripted[127.0.0.2]|0|
zero_times|**Server is unsynchronized**|1 9 Synchronization:  Scripted[127.0.0.2]|0|
spoofed_originate|Unmatched reply ignored Scripted[127.0.0.2]|-|0|
long120|Unmatched reply ignored Scripted[127.0.0.2]|-|0|
short44|Unmatched reply ignored Scripted[127.0.0.2]|-|0|
slow|**Message timeout**|-|0|
stratum0|Stratum error (0>16)|1 11 Stratum:  Scripted[127.0.0.2]|0|
hour_ahead|**Exceeds upper limit**|1 8 Time limit:  Scripted[127.0.0.2]|0|ERROR=60
ahead|T5=|4 1 OK:  Scripted[127.0.0.2]|1|
TABLE
}

case_replies() {
  local scenario line event sets extra
  while IFS='|' read -r scenario line event sets extra; do
    start_scripted "$scenario"
    # One request per start (the interval is long); a minimum correction of 0.1 s sets the
    # clock for a server 0.5 s ahead and for no sound one.
    write_settings 127.0.0.2 Scripted INTERVAL=600 CORRECTION=0.1 ${extra:+"$extra"}
    start_tikla "reply_$scenario"
    drive_ok wait-log 15 "$line" >/dev/null
    if [[ $line == Unmatched* ]]; then
      # Ignored, not judged: no header line.
      check "an ignored datagram was judged" pane_lacks "#1, S="
    fi
    [[ $event == - ]] || check "no event '$event'" event_comes "$event"
    if [[ $sets == 0 ]]; then
      check "a refused reply left a result line" pane_lacks "T5="
      check "the clock was asked to change" is_zero "$(clock_calls | wc -l)"
    else
      until_true 5 called SetSystemTime ||
        { show_run; fail "$run_name: SetSystemTime was not called for an accepted 0.5 s step"; }
      check "the clock was set other than by SetSystemTime" is_zero "$(clock_calls | grep -vcx SetSystemTime)"
    fi
    close_tikla
    echo "wine_e2e: replies: $scenario passed"
  done < <(replies_table)
  stop_scripted
}

case_brh_dst() {
  # The maker's server: its time is local time and it carries the European rule. With the filter
  # and DST checked, tikla installs the rule and sets the clock as local time.
  start_scripted brh_dst
  write_settings 127.0.0.2 Scripted INTERVAL=600 CORRECTION=0.1 BRHM_ON=1 BRHM=1 DST_ON=1 LOCAL=1
  start_tikla brh_dst
  drive_ok wait-log 15 "T5=" >/dev/null
  drive_ok wait-log 1 ", S=BRH" >/dev/null
  until_true 5 called SetLocalTime ||
    { show_run; fail "brh_dst: SetLocalTime was not called"; }
  check "the rule was not installed" called SetTimeZoneInformation
  check "the clock was set as UTC" is_zero "$(count_calls SetSystemTime)"
  close_tikla
  # The flag is kept for the next start.
  check "the local-time flag was not stored" ini_has "LT=1"
  stop_scripted
}

case_operator() {
  # Two locations: chrony checked, the scripted server not yet.
  start_scripted good
  rm -rf "$data_dir"
  mkdir -p "$data_dir"
  # The placement shows the whole form on the 1024 x 768 screen.
  printf '%s\r\n' "[GENERAL]" "NO_SERVERS=2" "INTERVAL=600" "SHOW=1" "EVENTLOG=1" "CORRECTION=0.5" \
    "LEFT=20" "TOP=20" "WIDTH=760" "HEIGHT=560" \
    "[SERVER]" "SE00=127.0.0.1" "SE01=127.0.0.2" "[LOCATION]" "LO00=1Local chrony" \
    "LO01=0Scripted" >"$ini"
  start_tikla operator
  drive_ok wait-log 15 "T5=" 1 >/dev/null
  local shot=${TIKLA_E2E_SCREENSHOT:-$build/tikla-window.png}
  if command -v import >/dev/null && import -window root -crop "$(drive_ok client-rect)" "$shot" 2>/dev/null
  then
    echo "wine_e2e: screenshot $shot"
  else
    echo "wine_e2e: no screenshot (imagemagick's import)" >&2
  fi
  # "Time Request" asks at once.
  drive_ok click "Time Request" >/dev/null
  drive_ok wait-log 10 "T5=" 2 >/dev/null
  # "Save to file": the dialog opens in the data folder; the pane's lines go out with CR LF.
  drive_ok save-as tikla-log.txt >/dev/null
  local saved=$data_dir/tikla-log.txt
  until_true 5 test -s "$saved" || { show_run; fail "operator: the pane was not saved to $saved"; }
  check "the saved log lacks the results" grep -qF "T5=" "$saved"
  check "the saved log's lines do not end in CR LF" is_zero "$(grep -vc $'\r$' "$saved")"
  # Ticking the second location saves the list at once.
  drive_ok tick 1 >/dev/null
  until_true 5 ini_has "LO01=1Scripted" || { show_run; fail "operator: the ticked location was not saved"; }
  # The log pane's menu: Clear empties it; Show All data switches details off and is saved;
  # Help shows the help text.
  drive_ok menu Clear >/dev/null
  check "Clear left the pane full" until_true 5 pane_lacks "T5="
  drive_ok menu "Show All data" >/dev/null
  until_true 5 ini_has "SHOW=0" || { show_run; fail "operator: Show All data was not saved"; }
  drive_ok menu Help >/dev/null
  drive_ok wait-log 5 "T5 - New time" >/dev/null
  # Minimised, it lives in the tray; a click on the icon brings it back, so does "Restore".
  drive_ok minimize >/dev/null
  drive_ok wait-state 10 "$(minimized_state)" >/dev/null
  drive_ok tray-click >/dev/null
  drive_ok wait-state 10 "window=shown tray=0" >/dev/null
  drive_ok minimize >/dev/null
  drive_ok wait-state 10 "$(minimized_state)" >/dev/null
  drive_ok tray-menu Restore >/dev/null
  drive_ok wait-state 10 "window=shown tray=0" >/dev/null
  # "History..." in the tray menu opens the history window and leaves the main one in the tray.
  drive_ok minimize >/dev/null
  drive_ok wait-state 10 "$(minimized_state)" >/dev/null
  drive_ok tray-menu "History..." >/dev/null
  drive_ok wait-history 10 >/dev/null
  drive_ok wait-state 10 "$(minimized_state)" >/dev/null
  # "Exit" in the tray menu closes it like the title bar: list saved, "Stop" reported.
  drive_ok tray-menu Exit >/dev/null
  until_true 10 has_ended "$tikla_pid" || { show_run; fail "operator: Exit did not end tikla.exe"; }
  check "no Stop warning on exit" has_event "2 3 Stop: "
  check "the list was not saved on exit" ini_has "LO01=1Scripted"
  check "the clock was asked to change" is_zero "$(clock_calls | wc -l)"
  stop_scripted
}

# A minimised tikla shows its tray icon and no taskbar button: its window is hidden, or minimised
# and kept off the taskbar.
minimized_state() { echo "window=hidden tray=1;window=minimized tray=1"; }

# A window without a stored placement opens at its design size, centred on the 1024 x 768 screen.
centred_on_screen() {  # WIDTHxHEIGHT+LEFT+TOP
  local w h x y
  IFS='x+' read -r w h x y <<<"$1"
  ((w <= 1024 && h <= 768 && w >= 748 && h >= 457)) || return 1
  ((x >= 0 && y >= 0 && (x - (1024 - w) / 2) ** 2 <= 1)) || return 1
}

# At 144 dpi (Wine's LogPixels) and with no stored placement, the design size is 1.5 times as
# large: wider than the 1024 x 768 screen, so as wide as the screen and centred in height.
case_dpi_144() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 ||
    fail "dpi_144: cannot set LogPixels"
  write_settings 127.0.0.1 "Local chrony" INTERVAL=600 CORRECTION=0.5
  start_tikla dpi_144
  local rect w h x y
  rect=$(drive_ok rect)
  wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
  IFS='x+' read -r w h x y <<<"$rect"
  check "the window ($rect) is not as wide as the screen" test "$w" == 1024 -a "$x" == 0
  check "the window ($rect) is not 1.5 times the design height" test "$h" -gt 686 -a "$h" -le 768
  check "the window ($rect) is not centred in height" test $(((y - (768 - h) / 2) ** 2)) -le 1
  close_tikla
}

# A second start brings the first instance's window forward, out of the tray, and ends without
# writing the settings file (byte for byte) or an event.
case_second_instance() {
  write_settings 127.0.0.1 "Local chrony" INTERVAL=2 CORRECTION=0.5
  start_tikla first
  local first=$tikla_pid
  local rect
  rect=$(drive_ok rect)
  check "the window ($rect) is not at its design size centred on the screen" centred_on_screen "$rect"
  drive_ok wait-log 15 "T5=" 1 >/dev/null
  drive_ok minimize >/dev/null
  drive_ok wait-state 10 "$(minimized_state)" >/dev/null
  cp "$ini" "$work/ini.before"
  WINEDEBUG=-all wine "$program_dir/tikla.exe" >"$work/second.out" 2>&1 &
  local second=$!
  until_true 15 has_ended "$second" || { show_run; fail "second_instance: the second tikla.exe keeps running"; }
  wait "$second" 2>/dev/null || true
  check "the first instance ended too" kill -0 "$first"
  drive_ok wait-state 10 "window=shown tray=0" >/dev/null
  check "more than one window is left" test "$(drive count)" == 1
  check "the second start changed TIKLA.INI" cmp -s "$work/ini.before" "$ini"
  # The first one goes on asking.
  local results
  results=$(drive log | grep -c 'T5=')
  drive_ok wait-log 10 "T5=" $((results + 1)) >/dev/null
  close_tikla
}

# A number field is judged when the operator leaves it: an emptied Interval or letters in
# Min. correction open no box and save nothing, and the field shows its value again; a valid value
# is saved on leaving.
case_typed_field() {
  write_settings 127.0.0.1 "Local chrony" INTERVAL=600 CORRECTION=0.5
  start_tikla typed_field
  drive_ok wait-log 15 "T5=" 1 >/dev/null
  cp "$ini" "$work/ini.before"
  drive_ok type Interval "" >/dev/null
  drive_ok type "Min. correction" abc >/dev/null
  check "a keystroke changed TIKLA.INI" cmp -s "$work/ini.before" "$ini"
  check "a keystroke opened a box" test "$(drive_ok boxes)" == 0
  drive_ok leave Interval >/dev/null
  drive_ok leave "Min. correction" >/dev/null
  check "leaving opened a box" test "$(drive_ok boxes)" == 0
  check "the emptied Interval did not get its value back" test "$(drive_ok text Interval)" == 600
  check "Min. correction did not get its value back" test "$(drive_ok text "Min. correction")" == 0.5
  check "a refused text changed TIKLA.INI" cmp -s "$work/ini.before" "$ini"
  drive_ok type Interval 120 >/dev/null
  drive_ok leave Interval >/dev/null
  until_true 5 ini_has "INTERVAL=120" || { show_run; fail "typed_field: the interval left was not saved"; }
  close_tikla
}

# A message box never holds the program: with the start-up's "Unable to write" box open, WM_CLOSE
# to the window (the title bar is disabled under the box), or the end of the session, ends it with the list and the placement saved (the file
# is writable again by then). `box_case NAME ACTION...`: ACTION ends the program.
box_case() {
  local name=$1
  shift
  write_settings 127.0.0.1 "Local chrony" INTERVAL=600 CORRECTION=0.5
  chmod a-w "$ini"
  start_tikla "$name"
  drive_ok wait-box 15 "Unable to write to" >/dev/null
  chmod u+w "$ini"
  "$@"
  until_true 10 has_ended "$tikla_pid" || { show_run; fail "$name: tikla.exe did not end with its box open"; }
  wait "$tikla_pid" 2>/dev/null || true
  check "the list was not saved" ini_has "LO00=1Local chrony"
  check "the window placement was not saved" ini_has_key WIDTH
}
case_box_close() { box_case box_close drive_ok wm-close; }
case_box_session_end() { box_case box_session_end drive end-session; }

started_at=$SECONDS
for name in "${cases[@]}"; do
  declare -F "case_$name" >/dev/null || fail "unknown case '$name'"
  case_started=$SECONDS
  "case_$name"
  echo "wine_e2e: $name passed ($((SECONDS - case_started)) s)"
done
echo "wine_e2e: all ${#cases[@]} cases passed in $((SECONDS - started_at)) s"
