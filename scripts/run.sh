#!/usr/bin/env bash
# Builds the Linux target and runs tikla.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${TIKLA_SKIP_INSTALL:-0}" != 1 ]]; then
  scripts/install-deps.sh
fi
cmake --preset linux >/dev/null
cmake --build --preset linux >/dev/null
exec build/linux/app/tikla "$@"
