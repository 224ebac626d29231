#!/usr/bin/env bash
# Installs the Debian packages tolvy's build and tests need, if any are
# missing. Uses sudo when not run as root.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
# The address and undefined-behaviour sanitizers' run-time libraries for
# make test-sanitize (g++ finds its own libasan.so / libubsan.so or not).
if command -v g++ >/dev/null; then
  for lib in libasan.so libubsan.so; do
    [ "$(g++ -print-file-name=$lib)" != "$lib" ] || { need+=(libgcc-12-dev); break; }
  done
fi
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
# xxHash for --checksums, used header-only (nothing is linked).
[ -f /usr/include/xxhash.h ] || need+=(libxxhash-dev)
# The fuzz targets (make fuzz, make fuzz-smoke): clang and its libFuzzer.
command -v clang++ >/dev/null || need+=(clang)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
# make package: dpkg-shlibdeps computes the package's Depends, on the files
# that file(1) finds to be ELF objects; the package check of
# .ci/package-check looks the manual page up with man.
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v file >/dev/null || need+=(file)
command -v man >/dev/null || need+=(man-db)
# Real Windows executables for the x86 transform's round-trip tests.
[ -f /usr/share/nsis/Plugins/x86-unicode/Math.dll ] || need+=(nsis-common)
[ ${#need[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${need[@]}"
