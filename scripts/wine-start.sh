#!/usr/bin/env bash
# Starts one persistent wineserver for the prefix ($WINEPREFIX, see scripts/env.sh), then boots
# the prefix (about 15 s when new), so that wineboot and every test process after it use that one
# server and each test starts in a tenth of a second instead of seconds.
# Stop it with `wineserver -k` (same WINEPREFIX).
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/sandbox.sh"
[[ -n "${WINEPREFIX:-}" ]] || fail "no WINEPREFIX: source scripts/env.sh first"
wine_start
