#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds everything and runs every test (unit, golden, file-system trees and
# the TOML conformance corpus when ../shared/toml-test is present).
#
#   dev/test.sh [PRESET]     debug (the default), release, clang or asan
set -euo pipefail
cd "$(dirname "$0")/.."
bash dev/deps.sh
cmake --workflow --preset "${1:-debug}"
