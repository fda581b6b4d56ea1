#!/usr/bin/env bash
# Builds and runs tikla.
#   scripts/run.sh                       the real Linux program: it sets this machine's clock
#                                        (that is its job)
#   scripts/run.sh --windows             the real tikla.exe under Wine, on $DISPLAY
#   scripts/run.sh --sandbox [--windows] a demonstration that touches neither this machine's
#                                        clock nor its network (see below)
#   scripts/run.sh --stop                closes the tikla.exe that `--sandbox --windows` runs, from
#                                        another terminal (its window may be on a display nobody
#                                        sees)
# Any further arguments go to the program (`scripts/run.sh --sandbox --version`).
#
# The sandbox is a private user, network, process and mount namespace with only loopback up
# (scripts/sandbox.sh); the clock cannot be set from there. A chronyd of our own answers on
# 127.0.0.1:123 inside it (its configuration under build/sandbox/chrony, `-x`: it never touches a
# clock), and when the data folder holds no settings yet, a first TIKLA.INI asks that chronyd
# every 5 s with all data shown.
# Data folder: build/sandbox (ALLUSERSPROFILE overrides it) for the Linux program, the Wine
# prefix's C:\ProgramData (prefix build/sandbox/wineprefix) for tikla.exe. tikla.exe shows its
# window on $DISPLAY when that is set, else on a private Xvfb, of which a screenshot is saved.
# Stop it with Ctrl+C, with `scripts/run.sh --stop` from another terminal (tikla.exe), or with
# SIGTERM to the sandboxed run.sh (the `bash .../run.sh PROGRAM`
# that unshare started: the process started as run.sh becomes unshare, which passes no signal on):
# tikla closes like its window and saves the server list; chronyd (and Wine, Xvfb) end with it.
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/sandbox.sh"
cd "$(dirname "$0")/.."
root=$PWD

sandbox=0
windows=0
# The sandboxed tikla.exe closes its window when this file appears.
stop_file=$root/build/sandbox/stop
while [[ $# -gt 0 ]]; do
  case $1 in
    --stop)
      mkdir -p "$(dirname "$stop_file")"
      touch "$stop_file"
      echo "run.sh: asked the sandboxed tikla.exe to close its window"
      exit 0
      ;;
    --sandbox) sandbox=1 ;;
    --windows) windows=1 ;;
    *) break ;;
  esac
  shift
done

# --- inside the sandbox (run.sh calls itself there) ------------------------------------------
first_settings() {  # file [GENERAL lines...]
  local file=$1
  shift
  [[ -e $file ]] && return 0
  mkdir -p "$(dirname "$file")"
  # CORRECTION=0 judges and shows every correction but never sets a clock; EVENTLOG=0 keeps the
  # sandbox's events out of this machine's syslog.
  printf '%s\n' "[GENERAL]" "NO_SERVERS=1" "INTERVAL=5" "SHOW=1" "CORRECTION=0" "EVENTLOG=0" "$@" \
    "[SERVER]" "SE00=127.0.0.1" "[LOCATION]" "LO00=1Local chrony" >"$file"
  echo "run.sh: wrote first settings $file: ask the local chronyd every 5 s, show all data"
}

if sandbox_inside; then
  sandbox_enter
  program=$1
  shift
  driver=$(dirname "$program")/../tests/e2e_windows/tikla_driver.exe
  if [[ $# -gt 0 ]]; then
    # Options such as --version: no server needed.
    [[ $windows == 1 ]] && exec wine "$program" "$@"
    exec "$program" "$@"
  fi
  chrony=$root/build/sandbox/chrony
  chrony_start "$chrony"
  echo "run.sh: local chronyd answers on 127.0.0.1:123 (log: $chrony/chronyd.log)"
  if [[ $windows == 0 ]]; then
    echo "run.sh: stop tikla with Ctrl+C; chronyd stops with it"
    first_settings "$ALLUSERSPROFILE/Brannholm/Tikla/TIKLA.INI"
    "$program" &
    tikla=$!
    trap 'kill -TERM $tikla 2>/dev/null || true' INT TERM HUP
    wait $tikla || wait $tikla || true
    exit 0
  fi

  # tikla.exe: one wineserver for the prefix, a private X server unless $DISPLAY is set.
  export TMPDIR=$root/build/sandbox/tmp
  mkdir -p "$TMPDIR" "$WINEPREFIX"
  screenshot=
  if [[ -z "${DISPLAY:-}" ]]; then
    xvfb_start "$TMPDIR/xvfb.log" || fail "no X display"
    screenshot=$root/build/sandbox/tikla-window.png
  fi
  if [[ ! -e $WINEPREFIX/system.reg ]]; then
    echo "run.sh: first start of the Wine prefix $WINEPREFIX (about 15 s)"
  fi
  wine_start
  # A window placement that shows the whole form.
  first_settings "$WINEPREFIX/drive_c/ProgramData/Brannholm/Tikla/TIKLA.INI" \
    LEFT=20 TOP=20 WIDTH=760 HEIGHT=560
  setsid wine "$program" &
  tikla=$!
  if [[ -n $screenshot ]]; then
    (sleep 8 && import -window root "$screenshot" 2>/dev/null &&
      echo "run.sh: screenshot of the private display: $screenshot") &
    echo "run.sh: tikla.exe's window is on a private X display that nothing shows (DISPLAY is not set)"
  fi
  echo "run.sh: to stop tikla.exe, press Ctrl+C here, or run in another terminal:"
  echo "run.sh:     $root/scripts/run.sh --stop"
  echo "run.sh: either closes its window as its title bar does (the server list is saved);"
  echo "run.sh: chronyd, Wine and the private display end with it"
  # A Windows program knows no signals: Ctrl+C closes its window the way the title bar does (it
  # saves the list), and ends it outright if it has not ended within 5 s.
  close_window() {
    wine "$driver" close >/dev/null 2>&1 || true
    until_true 5 has_ended "$tikla" || wineserver -k 2>/dev/null || true
  }
  trap close_window INT TERM HUP
  rm -f "$stop_file"
  # Ctrl+C runs the trap within a second; so does the stop file.
  while is_running "$tikla"; do
    if [[ -e $stop_file ]]; then
      rm -f "$stop_file"
      echo "run.sh: closing tikla.exe (run.sh --stop)"
      close_window
    fi
    sleep 1
  done
  wait $tikla || true
  exit 0
fi

# --- build -----------------------------------------------------------------------------------
if [[ "${TIKLA_SKIP_INSTALL:-0}" != 1 ]]; then
  scripts/install-deps.sh
fi
if [[ $windows == 1 ]]; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target tikla tikla_driver >/dev/null
  program="$root/build/windows/app/tikla.exe"
else
  cmake --preset linux >/dev/null
  cmake --build --preset linux --target tikla >/dev/null
  program="$root/build/linux/app/tikla"
fi

if [[ $sandbox == 1 ]]; then
  if [[ $windows == 1 ]]; then
    # The Windows data folder is the prefix's own; a Linux one must not leak into Wine.
    unset ALLUSERSPROFILE
    wine_env "$root/build/sandbox/wineprefix"
  else
    export ALLUSERSPROFILE="${ALLUSERSPROFILE:-$root/build/sandbox}"
  fi
  sandbox_enter $([[ $windows == 1 ]] && echo --windows) "$program" "$@"
fi
if [[ $windows == 1 ]]; then
  source scripts/env.sh
  exec wine "$program" "$@"
fi
exec "$program" "$@"
