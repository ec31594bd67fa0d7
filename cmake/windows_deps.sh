#!/usr/bin/env bash
# Builds static MinGW-w64 libraries of libsoxr and libsndfile from Debian's source
# packages, for the Windows build, and prints the prefix they are installed in.
# The result is kept, keyed by the two versions, so a second run costs nothing.
# Needs root the first time: it adds a deb-src entry and installs dpkg-dev.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
base=${SONDREL_DEPS_DIR:-$root/build-deps}
log() { echo "$*" >&2; }

if ! apt-cache showsrc libsoxr 2>/dev/null | grep -q '^Version:'; then
  . /etc/os-release
  log "adding a deb-src entry for $VERSION_CODENAME"
  cat >/etc/apt/sources.list.d/sondrel-deb-src.sources <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $VERSION_CODENAME
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update >&2
fi
version_of() { apt-cache showsrc "$1" | awk '/^Version:/ { print $2; exit }'; }
soxr_version=$(version_of libsoxr)
sndfile_version=$(version_of libsndfile)
prefix="$base/mingw64-soxr_${soxr_version}-sndfile_${sndfile_version}"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

command -v dpkg-source >/dev/null || apt-get install -y --no-install-recommends dpkg-dev >&2
sources="$base/sources"
rm -rf "$sources" "$prefix"
mkdir -p "$sources"
(cd "$sources" && apt-get source "libsoxr=$soxr_version" "libsndfile=$sndfile_version" >&2)

build_one() { # source-folder cmake-options...
  local source=$1
  shift
  cmake -S "$source" -B "$source/build-mingw64" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >&2
  cmake --build "$source/build-mingw64" -j2 >&2
  cmake --install "$source/build-mingw64" >&2
}
build_one "$(echo "$sources"/libsoxr-*/)" -DBUILD_TESTS=OFF -DWITH_OPENMP=OFF \
  -DBUILD_SHARED_LIBS=OFF
build_one "$(echo "$sources"/libsndfile-*/)" -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF \
  -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_SHARED_LIBS=OFF
touch "$prefix/.complete"
echo "$prefix"
