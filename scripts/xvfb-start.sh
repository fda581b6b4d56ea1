# Sourced before the Windows tests: Wine needs an X display to create windows. Starts a virtual
# one on a free display number, exports DISPLAY and TIKLA_XVFB_PID; stop it with
# `kill "$TIKLA_XVFB_PID"`.
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/sandbox.sh"
xvfb_start /dev/null || return 1
