#!/usr/bin/env bash
# Every Debian package the build and the tests use.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  cmake ninja-build g++ make clang-format git googletest libgtest-dev libgmock-dev \
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 xvfb xauth \
  chrony iproute2 util-linux procps >/dev/null
