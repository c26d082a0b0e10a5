#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Lints a manual page with groff or mandoc; any message at all is a failure.
# Exits 77 (skipped) when the linter is not installed.
set -u
linter=$1
page=$2
case $linter in
  groff) command -v groff >/dev/null 2>&1 || { echo "groff not installed"; exit 77; }
         out=$(groff -man -ww -z "$page" 2>&1) ;;
  mandoc) command -v mandoc >/dev/null 2>&1 || { echo "mandoc not installed"; exit 77; }
          out=$(mandoc -T lint "$page" 2>&1) ;;
  *) echo "unknown linter $linter"; exit 2 ;;
esac
status=$?
if [ $status -ne 0 ] || [ -n "$out" ]; then
  printf '%s\n' "$out"
  echo "$linter: status $status"
  exit 1
fi
