#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages the build and the tests need, when missing,
# then the LanceDB client the tests drive (dev/lancedb_client.sh).
set -euo pipefail

packages=(cmake ninja-build g++ googletest libgtest-dev python3 clang-14
          libclang-rt-14-dev groff-base mandoc lintian dpkg-dev man-db valgrind
          libbenchmark-dev strace xfsprogs btrfs-progs clang-tidy-14)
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
