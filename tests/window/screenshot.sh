#!/usr/bin/env bash
# Shows the real main window after a reply has been logged (window_tests' HoldForScreenshot, or
# the test $3 names, in a Wine desktop of its own so that the window has its frame) and captures
# the X screen into the PNG file $2. Fails when the window is not shown or the capture is all one
# colour.
set -euo pipefail
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../../scripts/sandbox.sh"
exe=$1
out=$2
test=${3:-WindowTest.HoldForScreenshot}
mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

TIKLA_SCREENSHOT_READY=$(winepath -w "$work/ready")
TIKLA_SCREENSHOT_DONE=$(winepath -w "$work/done")
export TIKLA_SCREENSHOT_READY TIKLA_SCREENSHOT_DONE
wine explorer /desktop=TiklaScreenshot,1024x768 "$(winepath -w "$exe")" \
  --gtest_filter="$test" >"$work/test.log" 2>&1 &
pid=$!
if ! until_true 60 test -e "$work/ready"; then
  echo "the window was not shown"
  cat "$work/test.log"
  kill "$pid" 2>/dev/null || true
  exit 1
fi
sleep 1  # let the desktop paint
import -window root "$out"
touch "$work/done"
wait "$pid" || true

colours=$(identify -format '%k' "$out")
echo "captured $out: $colours colours"
if ((colours < 16)); then
  echo "the screenshot shows no window"
  exit 1
fi
