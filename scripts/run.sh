#!/usr/bin/env bash
# Builds the Linux target and runs tikla.
#   scripts/run.sh             the real program: it sets this machine's clock (that is its job)
#   scripts/run.sh --sandbox   inside a private user and network namespace: loopback only, and the
#                              clock cannot be set from there; settings under build/sandbox unless
#                              ALLUSERSPROFILE says otherwise
# Stop it with Ctrl+C (or SIGTERM): it closes like its window and saves the server list.
set -euo pipefail
cd "$(dirname "$0")/.."

sandbox=0
if [[ "${1:-}" == --sandbox ]]; then
  sandbox=1
  shift
fi

if [[ "${TIKLA_SKIP_INSTALL:-0}" != 1 ]]; then
  scripts/install-deps.sh
fi
cmake --preset linux >/dev/null
cmake --build --preset linux --target tikla >/dev/null

program="$PWD/build/linux/app/tikla"
if [[ $sandbox == 1 ]]; then
  export ALLUSERSPROFILE="${ALLUSERSPROFILE:-$PWD/build/sandbox}"
  mkdir -p "$ALLUSERSPROFILE"
  exec unshare --user --map-root-user --net \
    bash -c 'PATH="$PATH:/usr/sbin:/sbin"; ip link set lo up && exec "$0" "$@"' "$program" "$@"
fi
exec "$program" "$@"
