#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fills the corpus directory given as the only argument with seeds: a few
# small documents written here, the golden cases of tests/golden, and the
# toml-test documents when that corpus sits beside the repository
# (../shared/toml-test). Everything is copied at run time; the repository
# holds none of the copies.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 CORPUS_DIR" >&2
  exit 2
fi
corpus=$1
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$corpus"

seed() {  # name, bytes (printf format)
  # shellcheck disable=SC2059
  printf "$2" >"$corpus/own-$1"
}
seed plain 'lancedb_path = "/srv/lancedb"\n'
seed literal "lancedb_path = '/srv/donn\xc3\xa9es'\n"
seed multiline 'lancedb_path = """\n/srv/\\\n   db"""\n'
seed multiline-literal "lancedb_path = '''\n/srv/db'''\n"
seed escapes 'lancedb_path = "/a\\u0062\\x63\\U00000064\\e\\t"\n'
seed integer 'lancedb_path = 5\n'
seed tables 'mode = "full"\n[server]\ntuning = { factor = 1e400 }\n[[jobs]]\nn = 0x_ff\nlancedb_path = "/x"\n'
seed dates 'a = 1979-05-27T07:32:00Z\nb = 07:32\nc = 2000-02-30\nlancedb_path = "/x"\n'
seed crlf 'a = 1\r\nlancedb_path = "/x"\r\n'
seed bom '\xef\xbb\xbflancedb_path = "/x"\n'
seed nested 'a = [[[[{b = [1, 2,]}]]]]\nlancedb_path = "/x" x\n'
seed empty ''

copy_tree() {  # source directory, name prefix
  local dir=$1 prefix=$2 file name
  [[ -d $dir ]] || return 0
  while IFS= read -r -d '' file; do
    name=${file#"$dir"/}
    cp -- "$file" "$corpus/$prefix-${name//\//_}"
  done < <(find "$dir" -type f -name '*.toml' -print0)
}

copy_tree "$root/tests/golden" golden
toml_test=$root/../shared/toml-test
copy_tree "$toml_test/valid" toml-test-valid
copy_tree "$toml_test/invalid" toml-test-invalid

echo "seed corpus: $(find "$corpus" -type f | wc -l) files in $corpus"
