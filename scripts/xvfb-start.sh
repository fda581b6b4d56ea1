# Sourced before the Windows tests: Wine needs an X display to create windows. Starts a virtual
# one on a free display number, exports DISPLAY and TIKLA_XVFB_PID; stop it with
# `kill "$TIKLA_XVFB_PID"`.
_tikla_display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$_tikla_display_file" >/dev/null 2>&1 &
TIKLA_XVFB_PID=$!
for _ in $(seq 100); do
  [[ -s "$_tikla_display_file" ]] && break
  sleep 0.1
done
export DISPLAY=":$(head -n 1 "$_tikla_display_file")"
export TIKLA_XVFB_PID
rm -f "$_tikla_display_file"
unset _tikla_display_file
