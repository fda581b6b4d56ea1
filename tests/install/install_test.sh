#!/usr/bin/env bash
# Installs tikla with its setup into a fresh Wine prefix, checks what it put where, runs the
# installed program, uninstalls, and checks that nothing of ours is left but the settings file.
# The first settings file: /SERVER= and the setup's time server page write it when there is none
# (the program then asks that server, a listener on loopback), and leave one that is there alone.
#   install_test.sh SETUP_EXE PROBE_EXE WORK_FOLDER FAILING_SETUP...
# Each FAILING_SETUP carries a tiklasvc.exe that records nothing; it must end with an error.
# Everything runs in the sandbox of scripts/sandbox.sh: loopback only, no clock of the machine
# within reach, a private X display, and nothing outlives the test.
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../../scripts/sandbox.sh"

if ! sandbox_inside; then
  [[ $# -ge 3 ]] || { echo "usage: $0 SETUP_EXE PROBE_EXE WORK_FOLDER FAILING_SETUP..." >&2; exit 2; }
  sandbox_need wine wineserver Xvfb python3
  [[ -f "$1" && -f "$2" ]] || fail "no setup at $1 or no probe at $2"
  mkdir -p "$3"
  sandbox_enter "$(realpath "$1")" "$(realpath "$2")" "$(realpath "$3")" "${@:4}"
fi
sandbox_enter

setup=$1
probe=$2
work=$3
failing_setups=("${@:4}")
started=$SECONDS

# A fresh prefix each run; HOME and TMPDIR inside the work folder too, and no menu entries
# written for the Linux desktop.
rm -rf "$work/prefix" "$work/home" "$work/tmp"
mkdir -p "$work/home" "$work/tmp"
export HOME=$work/home TMPDIR=$work/tmp WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe="
wine_env "$work/prefix"

# A display of our own: the X socket folder is private to this mount namespace.
xvfb_start "$work/xvfb.log" || fail "no X display"
wine_start
# Wine's task scheduler answers only from the second session of a new prefix on.
wineserver -k
wine_start
echo "install_test: prefix ready after $((SECONDS - started)) s"

drive_c=$WINEPREFIX/drive_c
data=$drive_c/ProgramData/Brannholm/Tikla
menu=$drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tikla'
logon_task=$drive_c/windows/system32/tasks/Tikla
service_key='HKLM\SYSTEM\CurrentControlSet\Services\tiklasvc\Parameters'
source_key='HKLM\SYSTEM\CurrentControlSet\Services\Eventlog\Application\Tikla'
caption='Brannholm  Tikla  version 3.41'

# The data of one registry value, or nothing (status 1) when it or its key is absent.
reg_value() {
  local out
  out=$(wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r') || return 1
  sed -nE "s/^ +$2 +REG_[A-Z_]+ +(.*)$/\1/p" <<<"$out" | grep . || return 1
}
key_exists() { wine reg query "$1" >/dev/null 2>&1; }
# The start at logon is a scheduled task. Wine's scheduler stores it rewritten, keeping its
# settings but not its trigger, principal or command, so only those settings can be checked.
expect_logon_task() {
  [[ -f $logon_task ]] || fail "no scheduled task starts Tikla at logon"
  local part
  for part in '<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>' \
    '<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>'; do
    grep -qF -- "$part" "$logon_task" || fail "the logon task lacks $part: $(cat "$logon_task")"
  done
}
expect_value() {
  local got
  got=$(reg_value "$1" "$2") || fail "no value $2 under $1"
  [[ "$got" == "$3" ]] || fail "$1 $2 is '$got', expected '$3'"
}

# The settings an operator left from an earlier installation, with a server on loopback (no one
# answers there) and the event log on, so that the program registers its event source.
mkdir -p "$data"
printf '[GENERAL]\r\nEVENTLOG=1\r\nNO_SERVERS=1\r\n[SERVER]\r\nSE00=127.0.0.1\r\n[LOCATION]\r\nLO00=1Loopback\r\n' \
  >"$data/TIKLA.INI"

# --- 1. Silent install into the default folder ------------------------------------------------
# A server given on the command line changes nothing in a settings file that is there already.
cp "$data/TIKLA.INI" "$work/operator.ini"
t0=$SECONDS
wine "$setup" /S /SERVER=127.0.0.2 || fail "setup /S exited with $?"
cmp -s "$data/TIKLA.INI" "$work/operator.ini" ||
  fail "setup /SERVER= changed the settings file there: $(cat -A "$data/TIKLA.INI")"
echo "install_test: silent install took $((SECONDS - t0)) s"
folder=$drive_c/Program\ Files/Brannholm/Tikla
for file in tikla.exe tiklasvc.exe myEvtLog.dll 4830en.pdf uninstall.exe; do
  [[ -f "$folder/$file" ]] || fail "$file is not in the program folder"
done
[[ -f "$menu/Tikla.lnk" && -f "$menu/Tikla manual.lnk" ]] || fail "no Start-menu shortcuts"
expect_value "$service_key" Application 'c:\program files\brannholm\tikla\tikla.exe'
expect_value "$uninstall_key" DisplayName Tikla
expect_value "$uninstall_key" DisplayVersion 3.41
expect_value "$uninstall_key" Publisher Brannholm
expect_value "$uninstall_key" DisplayIcon 'C:\Program Files\Brannholm\Tikla\tikla.exe,0'
expect_value "$uninstall_key" UninstallString '"C:\Program Files\Brannholm\Tikla\uninstall.exe"'
size=$(reg_value "$uninstall_key" EstimatedSize) || fail "no EstimatedSize"
(( size > 100 )) || fail "EstimatedSize is $size KB"
expect_logon_task

# The data folders and the settings file were there already, with the rights of a folder made
# by anyone: the setup took them over for administrators only and says so in its log.
for path in 'C:\ProgramData\Brannholm' 'C:\ProgramData\Brannholm\Tikla' \
  'C:\ProgramData\Brannholm\Tikla\TIKLA.INI'; do
  grep -qF "Took over $path for administrators only" "$folder/setup.log" ||
    fail "the setup did not take over $path: $(cat "$folder/setup.log")"
done
# Read back: where the system keeps access lists (Windows), exactly the setup's; Wine 8 keeps
# none and shows a list made up from the Unix mode.
rights=$(wine "$probe" rights 'C:\ProgramData\Brannholm\Tikla' | tr -d '\r') ||
  fail "the rights of the data folder cannot be read"
if grep -qx keeps <<<"$rights"; then
  [[ $(head -n1 <<<"$rights") == 'O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)' ]] ||
    fail "the data folder has the rights $(head -n1 <<<"$rights")"
else
  echo "install_test: no access lists kept here; the data folder reads back as $(head -n1 <<<"$rights")"
fi

# --- 2. The installed program runs from its folder ---------------------------------------------
wine "C:\\Program Files\\Brannholm\\Tikla\\tikla.exe" >/dev/null 2>&1 &
wine "$probe" wait "$caption" 30 || fail "tikla.exe showed no window"
# The window shows before its start-up has run: the hints and the event source follow.
started_up() {
  hints=$(wine "$probe" hints "$caption" | tr -d '\r')
  grep -qxF 'C:\Program Files\Brannholm\Tikla\4830en.pdf' <<<"$hints" &&
    key_exists "$source_key" && [[ -f "$drive_c/windows/system32/myEvtLog.dll" ]]
}
until_true 30 started_up || true
grep -qxF 'C:\Program Files\Brannholm\Tikla\4830en.pdf' <<<"$hints" ||
  fail "no hint names the installed manual; hints: $hints"
key_exists "$source_key" || fail "the program registered no event source"
[[ -f "$drive_c/windows/system32/myEvtLog.dll" ]] || fail "the program copied no myEvtLog.dll"

# --- 3. Silent uninstall while the program runs ---------------------------------------------------
t0=$SECONDS
wine "$folder/uninstall.exe" /S || fail "uninstall /S exited with $?"
# The uninstaller runs on from a copy of itself; it is done when the folder is gone.
until_true 60 test ! -d "$folder" || fail "the program folder is still there: $(ls "$folder")"
echo "install_test: silent uninstall took $((SECONDS - t0)) s"
! wine "$probe" running "$caption" || fail "tikla.exe still runs after the uninstall"
[[ ! -e "$drive_c/Program Files/Brannholm" ]] || fail "the folder Brannholm is still there"
[[ ! -e "$menu/Tikla.lnk" && ! -e "$menu/Tikla manual.lnk" ]] || fail "a shortcut is left"
[[ ! -e "$drive_c/windows/system32/myEvtLog.dll" ]] || fail "system32\\myEvtLog.dll is left"
for key in "$uninstall_key" "$service_key" "$source_key"; do
  ! key_exists "$key" || fail "the key $key is left"
done
[[ ! -e $logon_task ]] || fail "the start at logon is left"
key_exists 'HKLM\SYSTEM\CurrentControlSet\Services\tiklasvc' && fail "the service key is left"
[[ -f "$data/TIKLA.INI" ]] || fail "TIKLA.INI was removed"
# The program saved its list and placement when the uninstaller closed it: the operator's server
# is still there for the next installation.
grep -q 'SE00=127.0.0.1' "$data/TIKLA.INI" || fail "TIKLA.INI lost the operator's server"

# --- 4. Into a folder of the administrator's choosing, then again without the start at logon ----
# With no settings file yet, /SERVER= writes a first one with that server ticked; later setups
# leave it as it is, byte for byte.
rm "$data/TIKLA.INI"
wine "$setup" /S /SERVER=127.0.0.1 '/D=C:\R&D\Tikla' || fail "setup /S /SERVER= /D= exited with $?"
printf '[GENERAL]\r\nNO_SERVERS=1\r\n[SERVER]\r\nSE00=127.0.0.1\r\n[LOCATION]\r\nLO00=1127.0.0.1\r\n' \
  >"$work/first.ini"
cmp -s "$data/TIKLA.INI" "$work/first.ini" ||
  fail "setup /SERVER= wrote no first settings file, or another one: $(cat -A "$data/TIKLA.INI" 2>&1)"
[[ -f "$drive_c/R&D/Tikla/tikla.exe" ]] || fail "/D= did not choose the folder"
expect_value "$service_key" Application 'c:\r&d\tikla\tikla.exe'
expect_logon_task
wine "$setup" /S /NOLOGON /SERVER=127.0.0.2 '/D=C:\R&D\Tikla' ||
  fail "setup /S /NOLOGON exited with $?"
[[ ! -e $logon_task ]] || fail "/NOLOGON left the start at logon"
cmp -s "$data/TIKLA.INI" "$work/first.ini" || fail "a second setup changed the first settings file"
! wine "$setup" /S /SERVER=bad=name '/D=C:\R&D\Tikla' || fail "setup took /SERVER=bad=name"
# The program, started on that file, asks that server at once.
asked=$work/asked
rm -f "$asked"
# A time server that notes the first request it gets and answers none.
listen='
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 123))
data, peer = s.recvfrom(512)
open(sys.argv[1], "w").write("%d bytes from %s\n" % (len(data), peer[0]))'
python3 -c "$listen" "$asked" &
listener=$!
until_true 5 udp_listens 127.0.0.1 123 || fail "no listener on 127.0.0.1:123"
# Installing again over a running program closes it first.
wine 'C:\R&D\Tikla\tikla.exe' >/dev/null 2>&1 &
wine "$probe" wait "$caption" 30 || fail "tikla.exe showed no window"
until_true 30 test -s "$asked" || fail "the program did not ask the server of its first settings file"
wait "$listener" 2>/dev/null || true
wine "$setup" /S /NOLOGON '/D=C:\R&D\Tikla' || fail "setup over the running program exited with $?"
! wine "$probe" running "$caption" || fail "setup left the running program running"
wine 'C:\R&D\Tikla\uninstall.exe' /S || fail "the second uninstall exited with $?"
until_true 60 test ! -d "$drive_c/R&D/Tikla" || fail "the chosen folder is still there"
[[ -d "$drive_c/R&D" ]] || fail "the uninstaller removed the folder above the chosen one"

# --- 5. The setup's own pages: the time server page proposes pool.ntp.org; the server typed
# there goes into the first settings file, and the program the last page starts asks it ------------
rm "$data/TIKLA.INI"
# (The probe finds it also when a page adds a blank to the caption.)
setup_caption='Tikla 3.41 Setup'
wine "$setup" '/D=C:\Asked' >/dev/null 2>&1 &
setup_shown() { wine "$probe" texts "$setup_caption" >/dev/null; }
until_true 30 setup_shown ||
  fail "the setup showed no window; windows: $(wine "$probe" list -)"
# Shows the controls' texts of the setup's page; succeeds when one line is $1 exactly.
page_shows() { wine "$probe" texts "$setup_caption" | tr -d '\r' | grep -qxF -- "$1"; }
# Clicks "Next" (or "Install", "Finish": the same button) once the page shows $1.
next_from() {
  until_true 30 page_shows "$1" ||
    fail "the setup's page with '$1' did not come: $(wine "$probe" texts "$setup_caption")"
  wine "$probe" click "$setup_caption" 1 || fail "no Next button on the page with '$1'"
}
next_from 'Edit: C:\Asked'
next_from 'Static: Check the components you want to install and uncheck the components you don'\''t want to install. Click Next to continue.'
until_true 30 page_shows 'Static: Time server:' || fail "no time server page: $(wine "$probe" texts "$setup_caption")"
page_shows 'Edit: pool.ntp.org' || fail "the time server page proposes no pool.ntp.org"
wine "$probe" type "$setup_caption" 127.0.0.1 || fail "no field on the time server page"
rm -f "$asked"
python3 -c "$listen" "$asked" &
listener=$!
until_true 5 udp_listens 127.0.0.1 123 || fail "no listener on 127.0.0.1:123"
next_from 'Edit: 127.0.0.1'
# Finish, with "Run Tikla" ticked as the page comes.
until_true 120 page_shows 'Button: &Finish' || fail "the setup did not finish: $(wine "$probe" texts "$setup_caption")"
wine "$probe" click "$setup_caption" 1
cmp -s "$data/TIKLA.INI" "$work/first.ini" ||
  fail "the time server page wrote no first settings file, or another one: $(cat -A "$data/TIKLA.INI" 2>&1)"
wine "$probe" wait "$caption" 30 || fail "the setup's last page did not start tikla.exe"
until_true 30 test -s "$asked" || fail "the program did not ask the server typed at setup"
wait "$listener" 2>/dev/null || true
wine 'C:\Asked\uninstall.exe' /S || fail "the third uninstall exited with $?"
until_true 60 test ! -d "$drive_c/Asked" || fail "C:\\Asked is still there"

# --- 6. A tiklasvc that fails, or exits 0 without recording the program, fails the setup -------
for bad in "${failing_setups[@]}"; do
  status=0
  wine "$bad" /S '/D=C:\Broken' || status=$?
  [[ $status == 2 ]] || fail "$(basename "$bad") exited with $status, not 2"
  ! reg_value "$service_key" Application >/dev/null || fail "$(basename "$bad") left a value"
done

echo "install_test: passed in $((SECONDS - started)) s"
