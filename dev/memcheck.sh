#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the real executable under valgrind's memcheck through one success and
# every kind of failure, each in a scratch directory under /tmp, and fails
# when valgrind reports any error or a definite or indirect leak, or when a
# run does not end the way it should.
#
#   dev/memcheck.sh [BUILD_DIR]     (default: build/debug)
#
# Installs nothing: valgrind must already be on the PATH.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build/debug}
tool=$(realpath "$build_dir/quorin-purge" 2>/dev/null || true)
if [ ! -x "$tool" ]; then
  echo "memcheck: no executable at $build_dir/quorin-purge; build it first" >&2
  exit 2
fi
if ! command -v valgrind >/dev/null; then
  echo "memcheck: valgrind is not installed" >&2
  exit 2
fi
if ldd "$tool" | grep -Eq 'lib(a|ub|t)san'; then
  echo "memcheck: $tool is built with a sanitizer; valgrind needs a plain build" >&2
  exit 2
fi

work=$(mktemp -d /tmp/quorin-memcheck.XXXXXX)
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf -- "$work"' EXIT

# valgrind's own status when it found something; the tool never uses it.
readonly kValgrindError=99
failures=0

# Variables added to the environment of the next case only.
extra_env=()

# run_case NAME WANT_STATUS WANT_STDERR STDOUT_MODE [ARGUMENT...]
# Runs the tool with the arguments under memcheck in $work/NAME, standard
# output captured, closed or a pipe without a reader (STDOUT_MODE capture,
# closed or broken_pipe). Checks the exit status, that standard error holds
# WANT_STDERR (when not empty), and that valgrind found nothing.
run_case() {
  local name=$1 want_status=$2 want_err=$3 stdout_mode=$4
  shift 4
  local dir=$work/$name
  local log=$work/$name.valgrind
  local vg=(env LC_ALL=C "${extra_env[@]}" valgrind --tool=memcheck --error-exitcode=$kValgrindError
            --leak-check=full --errors-for-leak-kinds=definite,indirect
            --show-leak-kinds=definite,indirect --track-fds=no
            --log-file="$log" "$tool")
  local status=0
  case $stdout_mode in
    capture)
      (cd "$dir" && "${vg[@]}" "$@" >"$work/$name.out" 2>"$work/$name.err") ||
        status=$?
      ;;
    closed)
      (cd "$dir" && "${vg[@]}" "$@" >&- 2>"$work/$name.err") || status=$?
      ;;
    broken_pipe)
      # The pipe's read end is closed before the tool starts, so its write
      # of the success line can only fail with EPIPE.
      (cd "$dir" && python3 -c '
import os, sys
r, w = os.pipe()
os.close(r)
os.dup2(w, 1)
os.close(w)
os.execvp(sys.argv[1], sys.argv[1:])
' "${vg[@]}" "$@" 2>"$work/$name.err") || status=$?
      ;;
  esac
  extra_env=()
  local verdict=ok
  if [ "$status" -eq "$kValgrindError" ] ||
     ! grep -q "ERROR SUMMARY: 0 errors" "$log"; then
    verdict="memcheck errors"
  elif [ "$status" -ne "$want_status" ]; then
    verdict="status $status, want $want_status"
  elif [ -n "$want_err" ] && ! grep -aqF -- "$want_err" "$work/$name.err"; then
    verdict="unexpected stderr"
  fi
  if [ "$verdict" = ok ]; then
    printf 'ok    %-22s status %s\n' "$name" "$status"
  else
    printf 'FAIL  %-22s %s\n' "$name" "$verdict"
    echo "--- stderr of the tool:"
    cat "$work/$name.err"
    echo "--- valgrind:"
    cat "$log"
    failures=$((failures + 1))
  fi
}

# Each case gets its own directory; the config is written there as c.toml.
prepare() {
  mkdir -p "$work/$1"
  if [ $# -ge 2 ]; then printf '%s\n' "$2" >"$work/$1/c.toml"; fi
}

prepare success "lancedb_path = \"$work/success/store\""
mkdir -p "$work/success/store/a/b" "$work/outside"
echo x >"$work/success/store/a/b/file"
echo y >"$work/success/store/top"
ln -s "$work/outside" "$work/success/store/link"
mkfifo "$work/success/store/fifo"
run_case success 0 "" capture c.toml
if [ "$(ls -A "$work/success/store")" != "" ] || [ ! -e "$work/outside" ]; then
  echo "FAIL  success: the store is not empty or the outside directory went"
  failures=$((failures + 1))
fi

prepare created_with_ancestors "lancedb_path = \"$work/created_with_ancestors/x/y/store\""
run_case created_with_ancestors 0 "" capture c.toml

prepare missing_config
run_case missing_config 1 \
  "Error: impossible de lire le fichier de configuration: config_quorin.toml" \
  capture

prepare invalid_utf8_config
printf 'lancedb_path = "\xff"\n' >"$work/invalid_utf8_config/c.toml"
run_case invalid_utf8_config 1 \
  "Error: impossible de lire le fichier de configuration: c.toml" capture c.toml

prepare config_fault "lancedb_path = /srv/db"
run_case config_fault 1 \
  "Error: impossible de parser la configuration TOML: c.toml" capture c.toml

prepare config_fault_deep "a = [[[[[[1]]]]]]
lancedb_path = \"/x\"
lancedb_path = \"/y\""
run_case config_fault_deep 1 \
  "Error: impossible de parser la configuration TOML: c.toml" capture c.toml

prepare relative_path 'lancedb_path = "data/db"'
run_case relative_path 1 "Error: lancedb_path doit etre absolu: data/db" \
  capture c.toml

prepare removal_failure "lancedb_path = \"$work/removal_failure/plain\""
echo precious >"$work/removal_failure/plain"
run_case removal_failure 1 \
  "Error: impossible de supprimer $work/removal_failure/plain" capture c.toml

prepare recreation_failure "lancedb_path = \"$work/recreation_failure/plain/store\""
echo precious >"$work/recreation_failure/plain"
run_case recreation_failure 1 \
  "Error: impossible de recreer $work/recreation_failure/plain/store" \
  capture c.toml

prepare nul_in_path "lancedb_path = \"$work/nul_in_path/a\\u0000b\""
run_case nul_in_path 1 "file name contained an unexpected NUL byte" capture c.toml

prepare backtrace 'lancedb_path = "rel"'
extra_env=(QUORIN_BACKTRACE=1)
run_case backtrace 1 "Stack backtrace:" capture c.toml

prepare invalid_utf8_argument
run_case invalid_utf8_argument 101 "" capture $'\xff'

prepare closed_stdout "lancedb_path = \"$work/closed_stdout/store\""
run_case closed_stdout 0 "" closed c.toml
[ -d "$work/closed_stdout/store" ] || { echo "FAIL  closed_stdout: no store"; failures=$((failures + 1)); }

prepare broken_pipe "lancedb_path = \"$work/broken_pipe/store\""
run_case broken_pipe 101 "failed printing to stdout: Broken pipe (os error 32)" \
  broken_pipe c.toml

if [ "$failures" -ne 0 ]; then
  echo "memcheck: $failures case(s) failed" >&2
  exit 1
fi
echo "memcheck: all cases clean"
