#!/usr/bin/env bash
# Every Debian package the build and the tests use.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# wine64 alone has no `wine` command: that comes with `wine`.
apt-get install -y -qq \
  cmake ninja-build g++ make clang-format git googletest libgtest-dev libgmock-dev \
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 \
  chrony ntpsec-ntpdig iproute2 util-linux procps \
  clang libclang-rt-14-dev >/dev/null
# The manual (groff's PDF writer is a perl program), the setup (nsis), the install test's display.
apt-get install -y -qq groff perl ghostscript nsis xvfb imagemagick >/dev/null
