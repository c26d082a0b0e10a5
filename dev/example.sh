#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the tool and purges the example store under /tmp, showing a run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash dev/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null

store=/tmp/quorin-purge-example/lancedb
mkdir -p "$store/data" "$store/_versions"
echo demo > "$store/data/part-0.lance"
echo "before: $(find "$store" | wc -l) entries in $store"
./build/release/quorin-purge examples/config_quorin.toml
echo "after:  $(find "$store" | wc -l) entry in $store"
