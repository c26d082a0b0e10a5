#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the LanceDB client that tests/lancedb drives: the npm packages
# locked in tests/lancedb/client/ (@lancedb/lancedb 0.31.0 and what it
# needs), into build/lancedb-client/, or into $QUORIN_LANCEDB_CLIENT when
# set. Every preset's tests use that one folder. Quiet, and a no-op when the
# folder already holds what the lock names. Needs node and npm (dev/deps.sh
# installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
locked=$PWD/tests/lancedb/client
target=${QUORIN_LANCEDB_CLIENT:-$PWD/build/lancedb-client}
stamp=$target/installed-package-lock.json

if cmp -s "$locked/package-lock.json" "$stamp" &&
   [ -f "$target/node_modules/@lancedb/lancedb/package.json" ]; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "npm is missing: bash dev/deps.sh installs it" >&2
  exit 1
fi
echo "installing the LanceDB client into $target" >&2
mkdir -p "$target"
rm -f "$stamp"
cp "$locked/package.json" "$locked/package-lock.json" "$target/"
# No install scripts: the client's native part comes as a prebuilt package
# and needs none, and the one optional dependency that has a script (an
# embedding runtime the tests never load) would fetch binaries from outside
# the registry.
(cd "$target" &&
 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
cp "$locked/package-lock.json" "$stamp"
