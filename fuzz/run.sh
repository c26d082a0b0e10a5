#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the fuzz preset, seeds build/fuzz/corpus and fuzzes the
# configuration reader for a bounded time.
#
#   fuzz/run.sh [SECONDS]      default 120
#
# FUZZ_JOBS sets the number of fuzzing processes (default: the processor
# count, at most 4). Exits 0 only when the run ended with no finding; every
# crash, broken check, timeout, leak or memory blow-up leaves its input in
# build/fuzz/findings/ (with a minimized copy of each crash when one can be
# made) and makes the exit status non-zero. Installs nothing: clang++-14 and
# its runtime libraries must already be there.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-120}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz/run.sh: the time must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi
if ! command -v clang++-14 >/dev/null; then
  echo "fuzz/run.sh: clang++-14 is not installed (it also needs libclang-rt-14-dev)" >&2
  exit 2
fi

cmake --preset fuzz
cmake --build --preset fuzz --target config_fuzzer

out=build/fuzz
fuzzer=$out/fuzz/config_fuzzer
corpus=$out/corpus
findings=$out/findings
log=$out/fuzz.log
mkdir -p "$corpus" "$findings"
bash fuzz/seed.sh "$corpus"

# Findings of earlier runs stay; only files newer than this mark count.
mark=$out/.run-started
touch "$mark"

jobs=${FUZZ_JOBS:-$(nproc)}
((jobs > 4 && ${FUZZ_JOBS:-0} == 0)) && jobs=4
options=(
  -max_total_time="$seconds"
  -timeout=10
  -rss_limit_mb=2048
  -max_len=65536
  -dict=fuzz/toml.dict
  -print_final_stats=1
  -artifact_prefix="$findings/"
)
if ((jobs > 1)); then
  # Fork mode goes on past timeouts and memory blow-ups unless told not to.
  options+=(-fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
fi

status=0
# Every corpus input once, stopping at the first failure: a seed or an input
# kept from an earlier run that fails now is a finding (a regression) and
# is reported at once. Fork mode would instead spend its time merging
# around it.
echo "replaying $(find "$corpus" -type f | wc -l) corpus inputs; log in $log"
"$fuzzer" -runs=0 -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1 || status=$?

if ((status == 0)); then
  echo "fuzzing for ${seconds}s with $jobs process(es)"
  # The outer limit only guards against a fuzzer that never winds up.
  timeout --signal=INT --kill-after=60 $((seconds + 300)) \
    "$fuzzer" "${options[@]}" "$corpus" >>"$log" 2>&1 || status=$?
fi

mapfile -t found < <(find "$findings" -maxdepth 1 -type f -newer "$mark" \
  ! -name 'minimized-*' | sort)

if ((status == 0 && ${#found[@]} == 0)); then
  tail -n 2 "$log"
  echo "no finding"
  exit 0
fi

# What the fuzzer said about the failure: the invariant line or the
# sanitizer report, without the corpus chatter.
grep -E -A40 '==quorin invariant==|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|deadly signal|ALARM' \
  "$log" | head -120 >&2 || true

for file in "${found[@]}"; do
  name=$(basename "$file")
  case $name in
    crash-* | leak-*)
      "$fuzzer" -minimize_crash=1 -max_total_time=60 -runs=100000 \
        -exact_artifact_path="$findings/minimized-$name" "$file" \
        >"$out/minimize.log" 2>&1 || true
      ;;
  esac
done

echo >&2
echo "FINDINGS (reproduce with $fuzzer FILE):" >&2
for file in "${found[@]}"; do
  name=$(basename "$file")
  echo "  $file" >&2
  if [[ -f $findings/minimized-$name ]]; then
    echo "    minimized: $findings/minimized-$name ($(wc -c <"$findings/minimized-$name") bytes)" >&2
  fi
done
if ((${#found[@]} == 0)); then
  echo "  none written, but the fuzzer exited with status $status; see $log" >&2
fi
exit $((status != 0 ? status : 1))
