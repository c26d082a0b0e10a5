#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A first run: builds the tool, has the real LanceDB client make a small
# store under /tmp (two tables of a few rows each, the store that
# examples/config_quorin.toml names), purges it with that configuration and
# has the client open the store again, which then lists no table. Without
# node or the client it says so and purges a folder of three files instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash dev/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null

config=examples/config_quorin.toml
store=/tmp/quorin-purge-example/lancedb
client=${QUORIN_LANCEDB_CLIENT:-$PWD/build/lancedb-client}
export QUORIN_LANCEDB_CLIENT=$client

entries() {
  local count
  count=$(find "$store" -mindepth 1 | wc -l)
  if [ "$count" -eq 0 ]; then echo "empty"; else echo "$count entries"; fi
}

# What the client lists in the store, on one line. Opening the store makes
# the client write its manifest there, so the entries are counted first.
listed() {
  local names
  names=$(node tests/lancedb/store.mjs tables "$store" | paste -sd ' ' -)
  echo "${names:-no table}"
}

rm -rf "$store"
if command -v node >/dev/null &&
   [ -f "$client/node_modules/@lancedb/lancedb/package.json" ]; then
  made=$(node tests/lancedb/store.mjs build "$store")
  echo "the LanceDB client made a store in $store:"
  python3 -c '
import json, sys
for name, table in json.loads(sys.argv[1])["tables"].items():
    rows, versions = table["rows"], table["versions"]
    print(f"  table {name}: {rows} rows, {versions} versions")
' "$made"
  echo "before: $(entries); the client lists: $(listed)"
  ./build/release/quorin-purge "$config"
  echo "after:  $(entries); the client lists: $(listed)"
else
  echo "node or the LanceDB client is missing (bash dev/lancedb_client.sh" \
       "installs the client): purging a hand-made folder instead"
  mkdir -p "$store/data" "$store/_versions"
  echo demo > "$store/data/part-0.lance"
  echo "before: $(entries) in $store"
  ./build/release/quorin-purge "$config"
  echo "after:  $(entries) in $store"
fi
