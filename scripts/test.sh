#!/usr/bin/env bash
# Installs what the build needs (Debian 12), builds both targets and runs every test:
# natively for Linux, under Wine for Windows. TIKLA_SKIP_INSTALL=1 skips the package step.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh

if [[ "${TIKLA_SKIP_INSTALL:-0}" != 1 ]]; then
  scripts/install-deps.sh
fi

section() { printf '\n=== %s\n' "$*"; }

section "Format"
scripts/check-format.sh

section "Linux build"
cmake --preset linux >/dev/null
cmake --build --preset linux

section "Windows build"
cmake --preset windows >/dev/null
cmake --build --preset windows

section "Linux tests"
ctest --preset linux -LE wine

section "Fuzzing (a short run of each target)"
scripts/fuzz.sh "${TIKLA_FUZZ_SECONDS:-10}"

section "Windows tests (Wine)"
source scripts/xvfb-start.sh
scripts/wine-start.sh
trap 'wineserver -k 2>/dev/null || true; kill "$TIKLA_XVFB_PID" 2>/dev/null || true' EXIT
ctest --preset windows

section "Windows end to end (tikla.exe under Wine, against chronyd and the scripted server)"
ctest --preset linux -L wine
