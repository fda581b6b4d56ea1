#!/usr/bin/env bash
# check-coverage.sh MANUAL.ms APP_FOLDER: fails when a settings key of section GENERAL or a
# literal log line of the program is not mentioned in the manual.
set -euo pipefail
manual=$1
app=$2

# The manual's text without groff's font and spacing escapes.
text=$(sed -e 's/\\f(CW//g' -e 's/\\f[PBIR]//g' -e 's/\\0/ /g' -e 's/\\e/\\/g' -e "s/\\\\(aq/'/g" "$manual")

keys=$(grep -ohE '\(kGeneral, "[A-Z0-9_]+"' "$app"/*.cpp | sed -E 's/.*"(.*)"/\1/' | sort -u)
# Each literal that begins a line written to the log (refusals included), without its trailing blanks.
lines=$(grep -ohE '(AddLine|AddDetail|Refuse)\("[^"]+"' "$app"/*.cpp | sed -E 's/^[^"]*"//; s/"$//; s/ +$//' |
  sort -u)

missing=0
while IFS= read -r item; do
  [[ -z "$item" ]] && continue
  if ! grep -qF -- "$item" <<<"$text"; then
    echo "not in the manual: $item" >&2
    missing=1
  fi
done <<<"$keys"$'\n'"$lines"
[[ -n "$keys" && -n "$lines" ]] || { echo "found no keys or log lines in $app" >&2; exit 1; }
exit $missing
