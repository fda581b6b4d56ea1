#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang under ASan and UBSan (preset "fuzz") and runs
# each for a while:  scripts/fuzz.sh [SECONDS per target, default 10] [TARGET...]
# Each run starts from the committed seeds in fuzz/corpus/TARGET, where there are any (the slow
# targets need them most), and keeps what it finds in
# build/fuzz/corpus/TARGET; a failing input is left in build/fuzz/crashes and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(reply settings decoders endpoint)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# The reply target writes real settings files into a temporary folder; on a RAM disk their
# flushes cost nothing.
shm=/dev/shm
[[ -d $shm && -w $shm ]] || shm=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$shm/tikla-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The longest input worth trying: four replies of up to 120 bytes, a settings file, a few texts.
declare -A max_len=([reply]=560 [settings]=4096 [decoders]=300 [endpoint]=400)

mkdir -p build/fuzz/crashes
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  log=build/fuzz/$target.log
  mkdir -p "$corpus"
  printf '%-10s %3s s: ' "$target" "$seconds"
  seeds=(); [[ -d fuzz/corpus/$target ]] && seeds=("fuzz/corpus/$target")
  if ! TMPDIR=$scratch build/fuzz/fuzz/${target}_fuzzer -max_total_time="$seconds" \
      -max_len="${max_len[$target]:-4096}" -print_final_stats=1 \
      -artifact_prefix="build/fuzz/crashes/$target-" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    echo "FAILED"
    tail -n 40 "$log" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "${runs:-?} inputs, no failure"
done
