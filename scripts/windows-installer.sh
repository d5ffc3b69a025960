#!/usr/bin/env bash
# The installer of a Windows stand PC, build-win/stand-VERSION-setup.exe: the libraries for
# Windows from their cache (built once, see scripts/windows-libs.sh), the programs cross-built
# with mingw-w64, and NSIS. Needs the packages of `bash tests/windows/run.sh --install-only`.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${WIN_BUILD_DIR:-build-win}")
bash scripts/windows-libs.sh
prefix=$(bash scripts/windows-libs.sh --print-prefix)
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DSTAND_GUI=ON -DSTAND_WIN_PREFIX="$prefix" >/dev/null
cmake --build "$build" --target installer
ls -l "$build"/stand-*-setup.exe
