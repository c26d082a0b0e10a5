#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages the build and the tests need, when missing,
# then the LanceDB client the tests drive (dev/lancedb_client.sh).
set -euo pipefail

# Every suite's tools are here, so that none of them skips on a new machine
# (CI fails on a skip it does not expect): strace for the fault sweep and the
# live count, util-linux for loop devices, mounts and prlimit, the mkfs and
# check tools of the file systems the suites make, acl for the stores'
# access lists, git and binutils for the package checks; and what the
# benchmarks use: toml++ as the reader's peer, GNU time, hyperfine and
# gnuplot.
packages=(cmake ninja-build g++ googletest libgtest-dev python3 clang-14
          libclang-rt-14-dev groff-base mandoc lintian dpkg-dev man-db valgrind
          libbenchmark-dev git binutils strace util-linux mount e2fsprogs
          xfsprogs btrfs-progs acl kmod clang-tidy-14 libtomlplusplus-dev
          pkg-config time hyperfine gnuplot-nox)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$p")
done
# The LanceDB client runs on node; one installed from elsewhere serves as
# well as Debian's, and brings its own npm.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
bash "$(dirname "$0")/lancedb_client.sh"
