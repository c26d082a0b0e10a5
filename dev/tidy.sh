#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs clang-tidy-14 with the checks of .clang-tidy over every C++ source
# the build knows (libraries, unit tests, suites, benchmarks, fuzzer), in
# parallel, and fails when any check finds anything.
#
#   dev/tidy.sh [REGEX]     only the sources whose path matches REGEX
#
# TIDY_JOBS sets the number of clang-tidy processes (default: the processor
# count, at most 8). The compile database comes from build/tidy, a tree
# that is configured for clang and never built.
#
# Test sources (*_test.cc and everything under tests/) are checked without
# the clang static analyzer: on GoogleTest's macros it costs five times the
# rest of the checks, and the code under test is analyzed in its own
# sources.
set -euo pipefail
cd "$(dirname "$0")/.."
bash dev/deps.sh

if ! command -v clang-tidy-14 >/dev/null; then
  echo "tidy: clang-tidy-14 is not installed" >&2
  exit 2
fi
filter=${1:-.}
jobs=${TIDY_JOBS:-$(nproc)}
((jobs > 8 && ${TIDY_JOBS:-0} == 0)) && jobs=8

# clang's own flags: the g++ trees pass options clang does not know, and
# every optional target is on so that nothing goes unchecked.
build=build/tidy
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=Debug -DQUORIN_BUILD_TESTS=ON -DQUORIN_BUILD_BENCH=ON \
  -DQUORIN_BUILD_FUZZ=ON >"$build.configure.log" 2>&1 || {
  cat "$build.configure.log" >&2
  exit 2
}

# Each source once (a helper compiled into two suites is checked once),
# the test files first: they take longest, so the run does not end
# waiting on one of them.
mapfile -t sources < <(python3 - "$build/compile_commands.json" "$PWD" "$filter" <<'PY'
import json, os, re, sys
database, root, pattern = sys.argv[1:]
files = {os.path.normpath(os.path.join(e["directory"], e["file"]))
         for e in json.load(open(database))}
files = [os.path.relpath(f, root) for f in files
         if f.startswith(root + os.sep)]
# The build's own translation units (one per header, each only its
# include) add nothing: every header is checked through its includers.
files = [f for f in files if not f.startswith("build" + os.sep)]
files = [f for f in files if re.search(pattern, f)]
files.sort(key=lambda f: (not (f.endswith("_test.cc") or f.startswith("tests/")), f))
print("\n".join(files))
PY
)
if [ ${#sources[@]} -eq 0 ] || [ -z "${sources[0]}" ]; then
  echo "tidy: no source matches '$filter'" >&2
  exit 2
fi

logs=$(mktemp -d /tmp/quorin-tidy.XXXXXX)
trap 'rm -rf -- "$logs"' EXIT
echo "tidy: ${#sources[@]} sources, $jobs at a time"
# One log per source, so that parallel runs never mix their lines.
status=0
printf '%s\0' "${sources[@]}" |
  xargs -0 -P "$jobs" -n 1 bash -c '
    log="$1/$(printf %s "$2" | tr / _).log"
    case $2 in
      *_test.cc | tests/*) only=("--checks=-clang-analyzer-*") ;;
      *) only=() ;;
    esac
    clang-tidy-14 -p "$0" --quiet "${only[@]}" "$2" >"$log" 2>&1 ||
      mv "$log" "$log.failed"
  ' "$build" "$logs" || status=$?

shopt -s nullglob
failed=("$logs"/*.failed)
if [ ${#failed[@]} -eq 0 ] && [ "$status" -eq 0 ]; then
  echo "tidy: no finding"
  exit 0
fi
for log in "${failed[@]}"; do
  # clang-tidy's count of what it generated and hid is noise here.
  grep -v -E '^[0-9]+ (warning|error)s? (generated|treated as errors?)\.$' "$log" || true
done
findings=$(cat "${failed[@]}" /dev/null |
  grep -E ': (warning|error): ' | sort -u | wc -l)
echo "tidy: $findings finding(s) in ${#failed[@]} source(s)" >&2
exit 1
