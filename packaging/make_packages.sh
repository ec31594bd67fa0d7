#!/usr/bin/env bash
# Makes both packages into dist/: the Debian package from a Release build, and the
# Windows ZIP from the MinGW-w64 cross build, with libsoxr, libsndfile and its
# Xiph libraries built from Debian's sources; both carry the browser page.
# Needs emscripten, dpkg-dev, g++-mingw-w64-x86-64, groff-base and the
# build's libraries.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$root/dist
mkdir -p "$dist"

cmake -S "$root" -B "$root/build-deb" -DCMAKE_BUILD_TYPE=Release -DSONDREL_BUILD_TESTS=OFF \
  -DSONDREL_PACKAGE=ON -DSONDREL_WEB=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$root/build-deb" -j2 >/dev/null
(cd "$root/build-deb" && cpack -G DEB -B "$root/build-deb/packages" >/dev/null)
cp "$root"/build-deb/packages/sondrel_*_amd64.deb "$dist/"

cmake -S "$root" -B "$root/build-windows" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DSONDREL_WEB=ON \
  -DSONDREL_WINDOWS_DEPS="$("$root/cmake/windows_deps.sh")" >/dev/null
cmake --build "$root/build-windows" -j2 --target sondrel sondrel_web >/dev/null
(cd "$root/build-windows" && cpack -G ZIP -B "$root/build-windows/packages" >/dev/null)

cp "$root"/build-windows/packages/sondrel-*-windows-x86_64.zip "$dist/"

ls -l "$dist"
