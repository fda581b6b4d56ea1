#!/usr/bin/env bash
# Builds the manual: build-pdf.sh SOURCE.ms OUTPUT.pdf. groff's warnings (a table wider than the
# page, an unknown escape) fail the build, as compiler warnings do.
set -euo pipefail
source=$1
output=$2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
groff -t -ms -Tpdf -ww "$source" >"$output.tmp" 2>"$log"
if [[ -s "$log" ]]; then
  cat "$log" >&2
  rm -f "$output.tmp"
  exit 1
fi
mv "$output.tmp" "$output"
