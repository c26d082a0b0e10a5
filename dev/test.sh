#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds everything and runs every test (unit, golden, file-system trees and
# the TOML conformance corpus when ../shared/toml-test is present), then
# lists every test that skipped, with its reason. Under CI (CI=true) a skip
# that tests/allowed_skips does not name fails the run.
#
#   dev/test.sh [PRESET [CTEST-ARGUMENTS...]]
#
# PRESET is debug (the default), release, clang or asan; the arguments after
# it go to ctest (-R or -E to run fewer tests). ctest runs as many tests at
# once as the machine has processors, unless CTEST_PARALLEL_LEVEL says
# otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-debug}
shift || true
bash dev/deps.sh
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
results=build/$preset/ctest-results.xml
rm -f "$results"
status=0
# The steps of `cmake --workflow --preset "$preset"`, one by one, so that
# ctest takes the arguments.
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" "$@" || status=$?
if [ -f "$results" ]; then
  python3 tests/support/skip_policy.py --ctest "$results" || status=1
fi
exit "$status"
