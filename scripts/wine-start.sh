#!/usr/bin/env bash
# Starts one persistent wineserver for the prefix, then boots the prefix (about 15 s when new), so
# that wineboot and every test process after it use that one server and each test starts in a
# tenth of a second instead of seconds. The server must come first: wineboot started before it
# brings a server of its own, which then ends a few seconds after the last client, and the
# persistent one cannot take over while it runs.
# Stop it with `wineserver -k` (same WINEPREFIX).
set -euo pipefail
mkdir -p "$WINEPREFIX"
# Without -f the server puts itself in the background once it listens.
wineserver -p </dev/null >/dev/null 2>&1 || true
wineboot -i >/dev/null 2>&1 || true
