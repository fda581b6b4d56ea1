# Sourced by every script that runs a real tikla or its setup (the sandboxed run, the end-to-end,
# install and benchmark scripts). The sandbox is a private user, network, process and mount
# namespace with only loopback up: the machine's clock and time zone cannot be set from there, no
# packet leaves the machine, and nothing started there outlives the script.
#
# `sandbox_enter ARGS...`: outside the sandbox, runs the calling script again inside it with ARGS
#   and does not return (with SANDBOX_LOCK naming a file, one run at a time: a second waits for
#   the first). Inside, refuses to go on anywhere but in fresh namespaces (pid 1, loopback the only
#   interface) and brings loopback up.
# `sandbox_inside`: whether the calling script runs inside its sandbox.
# `sandbox_need TOOL...`: ends the script with a hint when a tool is missing.
# `until_true SECONDS COMMAND...`: polls COMMAND every 0.1 s for up to SECONDS; its last status.
# `fail MESSAGE...`: ends the script with "NAME: FAIL: MESSAGE" on standard error.

export PATH="$PATH:/usr/sbin:/sbin"
sandbox_script=$(realpath "$0")
sandbox_name=$(basename "$0" .sh)

# The marker names the script, so that a sandboxed script may start another that enters its own.
sandbox_inside() { [[ "${TIKLA_SANDBOX:-}" == "$sandbox_script" ]]; }

sandbox_need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null ||
      { echo "$sandbox_name: '$tool' is missing: scripts/install-deps.sh installs it" >&2; exit 1; }
  done
}

sandbox_enter() {
  if ! sandbox_inside; then
    sandbox_need unshare ip
    local lock=()
    [[ -z "${SANDBOX_LOCK:-}" ]] || lock=(flock "$SANDBOX_LOCK")
    exec "${lock[@]}" unshare --user --map-root-user --net --pid --fork --kill-child --mount-proc \
      --mount env TIKLA_SANDBOX="$sandbox_script" bash "$sandbox_script" "$@"
  fi
  [[ $$ -eq 1 && $(ip -o link show | wc -l) -eq 1 ]] ||
    { echo "$sandbox_name: not inside the private namespaces" >&2; exit 1; }
  ip link set lo up
}

until_true() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

fail() {
  echo "$sandbox_name: FAIL: $*" >&2
  exit 1
}
