#!/usr/bin/env bash
# Builds static MinGW-w64 libraries of libsoxr and libsndfile (with libogg, libvorbis,
# flac and opus, and LAME and mpg123 for MP3, beneath it) from Debian's source
# packages, for the Windows build, and prints the prefix they are installed in.
# The result is kept, keyed by every library's version, so a second run costs nothing.
# Leaves the machine as it found it: apt reads Debian's source index from a
# source list and a lists folder of its own, under the build tree, and writes
# nothing under /etc or /var. Needs dpkg-dev (dpkg-source), curl and network access.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
base=${SONDREL_DEPS_DIR:-$root/build-deps}
log() { echo "$*" >&2; }

command -v dpkg-source >/dev/null || {
  log "windows_deps.sh: needs dpkg-source: apt-get install dpkg-dev"
  exit 1
}
command -v curl >/dev/null || {
  log "windows_deps.sh: needs curl to fetch the source packages: apt-get install curl"
  exit 1
}
# apt's own folders for the deb-src index of this machine's Debian suite.
apt_dir="$base/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
. /etc/os-release
cat >"$apt_dir/sources.list" <<SOURCES
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $VERSION_CODENAME main
SOURCES
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
if ! apt-cache "${apt_options[@]}" showsrc libsoxr 2>/dev/null | grep -q '^Version:'; then
  log "fetching the deb-src index for $VERSION_CODENAME into $apt_dir"
  apt-get "${apt_options[@]}" update >&2
fi
version_of() { apt-cache "${apt_options[@]}" showsrc "$1" | awk '/^Version:/ { print $2; exit }'; }
# In build order: libsndfile's external codecs need the four Xiph libraries,
# and its MPEG support both LAME (to write) and mpg123 (to read).
packages=(libogg libvorbis flac opus lame mpg123 libsoxr libsndfile)
declare -A version
key=mingw64
for package in "${packages[@]}"; do
  version[$package]=$(version_of "$package")
  key+="-${package#lib}_${version[$package]}"
done
prefix="$base/$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

sources="$base/sources"
rm -rf "$sources" "$prefix"
mkdir -p "$sources"
wanted=()
for package in "${packages[@]}"; do wanted+=("$package=${version[$package]}"); done
# apt-get source fails on any file of a package it cannot fetch, and some
# mirrors lack the upstream signature (.asc) of an orig tarball, which
# dpkg-source only checks when it is there: each package's files are fetched
# from the URIs apt gives, a missing signature is dropped from its .dsc, and
# the source is unpacked (its Debian patches applied) by dpkg-source.
fetch_source() { # package=version
  local uri file dsc
  while read -r uri file _; do
    uri=${uri//\'/}
    if ! curl -fsSL -o "$file" "$uri"; then
      [[ $file == *.asc ]] || { log "could not fetch $uri"; return 1; }
      log "no signature $file on the mirror: unpacked without it"
    fi
  done < <(apt-get "${apt_options[@]}" source --print-uris "$1" | grep "^'")
  dsc=$(ls "${1%%=*}"_*.dsc)
  for file in $(awk '/\.asc$/ { print $3 }' "$dsc" | sort -u); do
    [ -f "$file" ] || sed -i "/ ${file//./\\.}\$/d" "$dsc"
  done
  dpkg-source --no-check -x "$dsc" >&2
}
for package in "${wanted[@]}"; do (cd "$sources" && fetch_source "$package"); done

# Every library is looked for in the prefix only, as sondrel's own build does.
build_one() { # package cmake-options...; $target, if set, is the one target built
  local source
  source=$(echo "$sources/$1-"*/)
  shift
  cmake -S "$source" -B "$source/build-mingw64" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DSONDREL_WINDOWS_DEPS="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >&2
  cmake --build "$source/build-mingw64" -j2 ${target:+--target "$target"} >&2
  cmake --install "$source/build-mingw64" >&2
}
# opus 1.3.1's CMake files are incomplete in its release (one they include is
# missing), so it is built with its configure script.
build_with_configure() { # package configure-options...
  local source
  source=$(echo "$sources/$1-"*/)
  shift
  mkdir -p "$source/build-mingw64"
  (cd "$source/build-mingw64" &&
    ../configure --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix --prefix="$prefix" \
      --disable-shared --enable-static "$@" >&2 &&
    make -j2 >&2 && make install >&2)
}
# The stack protector and _FORTIFY_SOURCE are left off, as in the other
# libraries: on MinGW-w64 they need libssp, which every program linking these
# would then have to add.
build_one libogg -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
build_one libvorbis
# Only the library: flac's programs, examples, documents and benchmark are not
# needed, nor Ogg FLAC, which libsndfile does not use. A static libFLAC defines
# FLAC__NO_DLL for itself.
target=FLAC build_one flac -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF \
  -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
# opus's configure adds _FORTIFY_SOURCE unless it is already defined.
build_with_configure opus --disable-stack-protector --disable-doc --disable-extra-programs \
  CPPFLAGS=-D_FORTIFY_SOURCE=0
# Only the libraries: LAME's programs and mpg123's player and its output
# modules are not needed. mpg123's portable C synthesis, not its assembler:
# the decoded samples do not then depend on the processor's extensions.
build_with_configure lame --disable-frontend --disable-gtktest --disable-decoder
build_with_configure mpg123 --disable-components --enable-libmpg123 --with-cpu=generic \
  --with-default-audio=dummy --disable-modules
build_one libsoxr -DBUILD_TESTS=OFF -DWITH_OPENMP=OFF
# libsndfile includes FLAC's headers, which without FLAC__NO_DLL would ask for the
# symbols of a DLL that is not there. Its switch for the external codecs quietly
# turns itself off when one of them is missing, so the installed sndfile.pc is
# checked for all of them.
build_one libsndfile -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON \
  -DCMAKE_C_FLAGS=-DFLAC__NO_DLL -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF
codecs='Requires.private: flac ogg vorbis vorbisenc opus *libmpg123 *'
if ! grep -qx "$codecs" "$prefix/lib/pkgconfig/sndfile.pc" ||
  ! grep -qx 'Libs.private: *-lmp3lame *' "$prefix/lib/pkgconfig/sndfile.pc"; then
  log "libsndfile was built without FLAC, Vorbis, Opus or MPEG: see its configuration above"
  exit 1
fi
touch "$prefix/.complete"
echo "$prefix"
