#!/usr/bin/env bash
# Boots the Wine prefix once (about 15 s when new) and keeps a wineserver running, so that each
# test process starts in a tenth of a second instead of seconds.
set -euo pipefail
mkdir -p "$WINEPREFIX"
wineboot -i >/dev/null 2>&1 || true
wineserver -p >/dev/null 2>&1 </dev/null &
