# shellcheck shell=bash
# The one library of the scripts that run a real tikla, its setup or its servers (the sandboxed
# run, the end-to-end, install and benchmark scripts), and of the helpers that start Xvfb and Wine
# for the Windows tests. Source it: it adds /usr/sbin to PATH and defines functions, nothing more.
#
# The sandbox is a private user, network, process and mount namespace with only loopback up: the
# machine's clock and time zone cannot be set from there, no packet leaves the machine, and
# nothing started there outlives the script.
#
# The script
#   script_name                  the script's path in the project (bench/run.sh), for messages
#   fail MESSAGE...              ends the script with "NAME: FAIL: MESSAGE" on standard error
#   sandbox_need TOOL...         ends the script with a hint when a tool is missing
# Waiting
#   until_true SECONDS COMMAND...  polls COMMAND every 0.1 s for up to SECONDS; its last status
#   is_running PID / has_ended PID whether a process runs; an ended child that has not been
#                                waited for (a zombie) counts as ended
#   udp_listens ADDRESS PORT     whether a UDP socket is bound to ADDRESS:PORT
# Load and figures
#   load_start / load_stop       three compilers in a loop beside the measurement, as a parallel
#                                build keeps the machine busy (started: 5 s to take hold)
#   median_max SCALE             of the numbers on standard input, the median and the largest
#                                absolute value times SCALE: "MEDIAN / MAX (COUNT)", 3 decimals
# The sandbox
#   sandbox_enter ARGS...        outside the sandbox, runs the calling script again inside it with
#                                ARGS and does not return (with SANDBOX_LOCK naming a file, one
#                                run at a time: a second waits for the first). Inside, refuses to
#                                go on anywhere but in fresh namespaces (pid 1, loopback the only
#                                interface), brings loopback up and sets the clean-up at exit:
#                                Wine's server ended (when wine_start ran), every background job
#                                killed, the work folder kept (TIKLA_E2E_KEEP) and removed.
#   sandbox_inside               whether the calling script runs inside its sandbox
#   work_folder NAME             makes $work, a fresh folder under $TMPDIR that goes at exit
# The servers and the display
#   chrony_config FOLDER         writes FOLDER/chrony.conf and chrony.keys: a stratum-1 server on
#                                127.0.0.1:123 that knows key 25281 and stays off the clock (-x);
#                                its pid, drift and log files go to FOLDER
#   chrony_start FOLDER [LINES]  chrony_config plus LINES (more configuration), then starts that
#                                chronyd (log FOLDER/chronyd.log, process id CHRONY_PID)
#                                and waits until it listens
#   silent_udp_start ADDR PORT LOG  a UDP server that takes every datagram and never answers (a
#                                dead time server, a name server that hangs every lookup); waits
#                                until it listens; its process id in SILENT_UDP_PID
#   xvfb_start LOG               starts an X server of our own, waits until it takes clients and
#                                exports DISPLAY and TIKLA_XVFB_PID. In the sandbox it lives in a
#                                private socket folder (display :0, its own session, so that
#                                Ctrl+C in the terminal does not reach it); outside, on a free
#                                display number. Status 1 when it did not start.
# Wine
#   wine_env PREFIX              exports the Wine environment (scripts/env.sh) for PREFIX
#   wine_start                   starts one persistent wineserver for the prefix, then boots it
#                                (about 15 s when the prefix is new)
#   wine_session_start PREFIX    in the sandbox, after work_folder: TMPDIR inside $work, an Xvfb of
#                                its own, and a quiet Wine for PREFIX, started

export PATH="$PATH:/usr/sbin:/sbin"
sandbox_root=$(dirname "$(dirname "$(realpath "${BASH_SOURCE[0]}")")")
sandbox_script=$(realpath -- "$0")
script_name=${sandbox_script#"$sandbox_root"/}
[[ $script_name != /* ]] || script_name=$(basename -- "$0")

fail() {
  echo "$script_name: FAIL: $*" >&2
  exit 1
}

sandbox_need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null ||
      { echo "$script_name: '$tool' is missing: scripts/install-deps.sh installs it" >&2; exit 1; }
  done
}

# --- waiting -------------------------------------------------------------------------------------
until_true() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

is_running() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 1
  [[ -n $state && $state != Z ]]
}
has_ended() { ! is_running "$1"; }

udp_listens() { [[ -n $(ss -ulnH "src $1:$2") ]]; }

# --- load and figures ----------------------------------------------------------------------------
load_start() {
  load_pids=()
  for _ in 1 2 3; do
    (while :; do
      g++ -std=c++20 -O2 -I"$sandbox_root" -c "$sandbox_root/app/reply_evaluation.cpp" -o /dev/null \
        2>/dev/null
    done) &
    load_pids+=($!)
  done
  sleep 5
}
load_stop() {
  local pid
  for pid in "${load_pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  wait "${load_pids[@]}" 2>/dev/null || true
}

median_max() {
  awk -v scale="$1" '{ v = $1 < 0 ? -$1 : $1; print v * scale }' | sort -g |
    awk '{ a[NR] = $1 } END {
      if (NR == 0) { print "- / -"; exit }
      m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
      printf "%.3f / %.3f (%d)", m, a[NR], NR }'
}
# --- the sandbox ---------------------------------------------------------------------------------
# The marker names the script, so that a sandboxed script may start another that enters its own.
sandbox_inside() { [[ "${TIKLA_SANDBOX:-}" == "$sandbox_script" ]]; }

sandbox_enter() {
  if ! sandbox_inside; then
    sandbox_need unshare ip
    local lock=()
    [[ -z "${SANDBOX_LOCK:-}" ]] || lock=(flock "$SANDBOX_LOCK")
    exec "${lock[@]}" unshare --user --map-root-user --net --pid --fork --kill-child --mount-proc \
      --mount env TIKLA_SANDBOX="$sandbox_script" bash "$sandbox_script" "$@"
  fi
  [[ $$ -eq 1 && $(ip -o link show | wc -l) -eq 1 ]] ||
    { echo "$script_name: not inside the private namespaces" >&2; exit 1; }
  ip link set lo up
  trap sandbox_cleanup EXIT
}

sandbox_wine=0
sandbox_work=
sandbox_cleanup() {
  local pid
  if [[ $sandbox_wine == 1 ]]; then wineserver -k 2>/dev/null || true; fi
  for pid in $(jobs -p); do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [[ -n $sandbox_work ]] || return 0
  if [[ -n "${TIKLA_E2E_KEEP:-}" ]]; then
    mkdir -p "$TIKLA_E2E_KEEP" && cp -r "$sandbox_work/." "$TIKLA_E2E_KEEP" || true
  fi
  rm -rf "$sandbox_work"
}

# Only the folder made here is removed at exit, whatever the script does with $work.
work_folder() {
  sandbox_work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  work=$sandbox_work
}

# --- the servers and the display -----------------------------------------------------------------
chrony_config() {
  local folder=$1
  mkdir -p "$folder"
  echo '25281 MD5 ASCII:FJALLROSEKAM' >"$folder/chrony.keys"
  chmod 600 "$folder/chrony.keys"
  cat >"$folder/chrony.conf" <<CONF
port 123
bindaddress 127.0.0.1
allow 127.0.0.1
local stratum 1
cmdport 0
bindcmdaddress /
keyfile $folder/chrony.keys
pidfile $folder/chronyd.pid
driftfile $folder/chrony.drift
CONF
}

chrony_start() {
  local folder=$1
  chrony_config "$folder"
  [[ -z ${2:-} ]] || printf '%s\n' "$2" >>"$folder/chrony.conf"
  # A kept folder holds the pid file of the last run's chronyd, which the namespace's end killed;
  # in a fresh namespace its number is likely this chronyd's own, and chronyd would refuse to run.
  rm -f "$folder/chronyd.pid"
  chronyd -x -u root -f "$folder/chrony.conf" -d >"$folder/chronyd.log" 2>&1 &
  CHRONY_PID=$!
  until_true 5 udp_listens 127.0.0.1 123 ||
    { cat "$folder/chronyd.log" >&2; fail "chronyd does not listen on 127.0.0.1:123"; }
}

silent_udp_start() {
  local address=$1 port=$2 log=$3
  sandbox_need perl
  perl -MIO::Socket::INET -e '
    my $s = IO::Socket::INET->new(LocalAddr => $ARGV[0], LocalPort => $ARGV[1], Proto => "udp")
      or die "cannot bind $ARGV[0]:$ARGV[1]: $!\n";
    my $datagram;
    while (1) { $s->recv($datagram, 512); }' "$address" "$port" 2>"$log" &
  SILENT_UDP_PID=$!
  until_true 5 udp_listens "$address" "$port" ||
    { cat "$log" >&2; fail "the silent server does not listen on $address:$port"; }
}

xvfb_start() {
  local log=$1 display_file options=(-screen 0 1024x768x24 -nolisten tcp) detach=()
  if sandbox_inside; then
    # The socket folder is ours alone; the lock files would go to the machine's /tmp.
    mkdir -p /tmp/.X11-unix 2>/dev/null || true
    mount -t tmpfs tmpfs /tmp/.X11-unix
    options+=(-nolock)
    detach=(setsid)
  fi
  display_file=$(mktemp)
  # The server writes its display number to fd 3 once it takes clients.
  "${detach[@]}" Xvfb -displayfd 3 "${options[@]}" 3>"$display_file" >"$log" 2>&1 &
  TIKLA_XVFB_PID=$!
  if ! until_true 10 test -s "$display_file"; then
    rm -f "$display_file"
    echo "$script_name: Xvfb did not start: $(cat "$log" 2>/dev/null)" >&2
    return 1
  fi
  DISPLAY=":$(head -n 1 "$display_file")"
  export DISPLAY TIKLA_XVFB_PID
  rm -f "$display_file"
}

# --- Wine ----------------------------------------------------------------------------------------
wine_env() {
  export WINEPREFIX=$1
  source "$sandbox_root/scripts/env.sh"
}

# The server must come first: a wineboot started before it brings a server of its own, which ends
# a few seconds after its last client, and the persistent one cannot take over while it runs.
# Without -f the server puts itself in the background once it listens. `wineboot -i` makes a new
# prefix; a prefix that exists gets a plain boot: set up a second time, its task scheduler does not
# answer (schtasks fails).
wine_start() {
  local boot=(wineboot)
  [[ -e $WINEPREFIX/system.reg ]] || boot+=(-i)
  mkdir -p "$WINEPREFIX"
  sandbox_wine=1
  setsid -w wineserver -p </dev/null >/dev/null 2>&1 || true
  "${boot[@]}" >/dev/null 2>&1 || true
}

wine_session_start() {
  export TMPDIR=$work/tmp
  mkdir -p "$TMPDIR"
  xvfb_start "$work/xvfb.log" || fail "Xvfb did not start"
  wine_env "$1"
  export WINEDEBUG=-all
  wine_start
}
