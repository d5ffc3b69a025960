#!/usr/bin/env bash
# Builds the libraries that the Windows program needs and Debian packages for no mingw target:
# Qt (Core, Gui, Widgets, PrintSupport, Charts, Test; the windows and offscreen platforms),
# SQLite and libpq, each from Debian's own source package, cross-compiled with mingw-w64.
# Qt has the version of the host tools (qt6-base-dev-tools), which serve as its QT_HOST_PATH,
# so that moc, rcc and uic of this machine fit the headers of the Windows build.
#
# Everything goes into one prefix in a cache folder named by the Qt version, kept outside the
# clone and reused by every later build: a second call finds each part's stamp and does nothing.
# `--print-prefix` prints the prefix and whether it is complete, without building anything.
#
# The sources come through apt-get source with a source list of our own, passed to apt by
# options, together with lists and archives folders of our own: the machine's apt setup is not
# touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${STAND_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/stand-win}
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null | sed 's/[+~-].*//')
[ -n "$qt_version" ] || qt_version=unknown
prefix=$cache/qt-$qt_version-mingw
jobs=$(nproc)

if [ "${1:-}" = "--print-prefix" ]; then
  echo "$prefix"
  [ -e "$prefix/.complete" ]
  exit
fi
if [ -e "$prefix/.complete" ] && [ -e "$prefix/.qtcharts.done" ]; then
  echo "Windows libraries: $prefix (from the cache)"
  exit 0
fi

host_packages=(qt6-base-dev-tools g++-mingw-w64-x86-64 dpkg-dev tcl perl bison flex ninja-build cmake xz-utils bzip2)
missing=()
for p in "${host_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  line="apt-get install -y --no-install-recommends ${missing[*]}"
  [ "$(id -u)" -eq 0 ] || { echo "Выполните от имени root: apt-get update && $line" >&2; exit 1; }
  export DEBIAN_FRONTEND=noninteractive
  $line || { apt-get update && $line; }
  qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools | sed 's/[+~-].*//')
  prefix=$cache/qt-$qt_version-mingw
fi

work=$cache/work
apt_dir=$cache/apt
mkdir -p "$prefix" "$work" "$apt_dir"/{sources.list.d,lists/partial,archives/partial} "$cache/sources"
# Qt keeps the toolchain file's path in its own: a copy in the cache outlives this clone.
toolchain=$cache/mingw-w64-x86_64.cmake
cp "$root/cmake/mingw-w64-x86_64.cmake" "$toolchain"
t_all=$(date +%s)

# Debian's deb-src entries for the suites the machine installs from, in a folder of our own.
suites=$(. /etc/os-release && echo "$VERSION_CODENAME")
cat > "$apt_dir/sources.list.d/debian-src.sources" <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suites $suites-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $suites-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir" -o "Dir::Cache::Archives=$apt_dir/archives"
  -o APT::Sandbox::User=root)
lists_fresh=
refresh_lists() {
  [ -n "$lists_fresh" ] && return
  apt-get "${apt_opts[@]}" update >/dev/null
  lists_fresh=1
}

# Unpacks the source package $1 (optionally only the version $2, the one of the host's binary
# package) into $cache/sources and prints the folder. A mirror may lack the Debian part of a
# package that it still lists; then the upstream tarball that apt names is fetched and checked
# against the hash the signed list gives, since none of these builds uses Debian's patches.
fetch_source() {
  local pkg=$1 version=${2:-} wanted=$1 dir
  [ -n "$version" ] && wanted="$pkg=$version"
  if [ -s "$cache/sources/.$pkg" ] && [ -d "$(cat "$cache/sources/.$pkg")" ]; then
    cat "$cache/sources/.$pkg"; return
  fi
  refresh_lists
  local out=$cache/sources/$pkg.tmp
  rm -rf "$out"; mkdir -p "$out"
  if ! (cd "$out" && apt-get "${apt_opts[@]}" source --download-only "$wanted" >&2); then
    echo "apt-get source $wanted: не все части пакета есть на зеркале, беру исходный архив автора" >&2
    local uri name size hash
    while read -r uri name size hash; do
      case $name in *.orig.tar.*|*.orig-*.tar.*) ;; *) continue ;; esac
      [ -e "$out/$name" ] || /usr/lib/apt/apt-helper download-file "${uri//\'/}" "$out/$name" "$hash" >&2 ||
        { echo "Нет исходного архива $name на зеркале Debian (${uri//\'/})" >&2; return 1; }
    done < <(apt-get "${apt_opts[@]}" source --print-uris "$wanted" | grep "^'")
  fi
  local orig
  orig=$(ls "$out"/*.orig.tar.* | grep -v -- '-www\.' | head -1)
  tar -xf "$orig" -C "$cache/sources"
  dir=$cache/sources/$(tar -tf "$orig" | head -1 | cut -d/ -f1)
  echo "$dir" > "$cache/sources/.$pkg"
  rm -rf "$out"
  echo "$dir"
}

stamp_done() { [ -e "$prefix/.$1.done" ]; }
stamp() { touch "$prefix/.$1.done"; }

# Qt: only the modules and plugins the program uses, as shared libraries, no examples or tests.
# Debian's source lacks the tablet driver's header (wintab.h), so tablet events are off; with
# OpenGL off its dynamic loader must be too; Direct2D stays, because the printing engine uses
# the DirectWrite font engine that comes with it.
build_qt_base() {
  stamp_done qtbase && return
  local src t0
  t0=$(date +%s)
  src=$(fetch_source qt6-base "$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)")
  rm -rf "$work/qtbase"
  cmake -S "$src" -B "$work/qtbase" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DQT_BUILD_MANUAL_TESTS=OFF \
    -DBUILD_WITH_PCH=OFF $(command -v ccache >/dev/null && echo -DQT_USE_CCACHE=ON) \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_openssl=OFF -DFEATURE_icu=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF \
    -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF -DFEATURE_system_zlib=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_testlib=ON -DFEATURE_printsupport=ON
  cmake --build "$work/qtbase" --parallel "$jobs"
  cmake --install "$work/qtbase" >/dev/null
  rm -rf "$work/qtbase"
  echo "Qt Base for Windows: $(( $(date +%s) - t0 )) s"
  stamp qtbase
}

build_qt_charts() {
  stamp_done qtcharts && return
  local src t0
  t0=$(date +%s)
  src=$(fetch_source qt6-charts) || return 1
  rm -rf "$work/qtcharts"
  "$prefix/bin/qt-configure-module" "$src" -- -G Ninja -B "$work/qtcharts" -Wno-dev >/dev/null 2>&1 ||
    cmake -S "$src" -B "$work/qtcharts" -G Ninja -Wno-dev \
      -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
      -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  cmake --build "$work/qtcharts" --parallel "$jobs"
  cmake --install "$work/qtcharts" >/dev/null
  rm -rf "$work/qtcharts"
  echo "Qt Charts for Windows: $(( $(date +%s) - t0 )) s"
  stamp qtcharts
}

# SQLite's amalgamation made on the host from Debian's source tree, compiled into sqlite3.dll
# with the options Debian's own library has that matter to the records file.
build_sqlite() {
  stamp_done sqlite && return
  local src
  src=$(fetch_source sqlite3 "$(dpkg-query -W -f='${Version}' libsqlite3-0 2>/dev/null || true)")
  rm -rf "$work/sqlite"; mkdir -p "$work/sqlite"
  (cd "$work/sqlite" && "$src/configure" >/dev/null && make -s sqlite3.c >/dev/null)
  local cc=x86_64-w64-mingw32-gcc-posix
  (cd "$work/sqlite" &&
    $cc -O2 -shared -o sqlite3.dll sqlite3.c -Wl,--out-implib,libsqlite3.dll.a \
      '-DSQLITE_API=__declspec(dllexport)' -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS5 \
      -DSQLITE_ENABLE_JSON1 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_SECURE_DELETE \
      -DSQLITE_DEFAULT_FOREIGN_KEYS=0 -DSQLITE_MAX_SCHEMA_RETRY=25)
  mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include"
  cp "$work/sqlite/sqlite3.dll" "$prefix/bin/"
  cp "$work/sqlite/libsqlite3.dll.a" "$prefix/lib/"
  cp "$work/sqlite/sqlite3.h" "$src/src/sqlite3ext.h" "$prefix/include/" 2>/dev/null ||
    cp "$work/sqlite/sqlite3.h" "$prefix/include/"
  rm -rf "$work/sqlite"
  echo "SQLite for Windows: $(grep -m1 'define SQLITE_VERSION ' "$prefix/include/sqlite3.h")"
  stamp sqlite
}

# libpq alone: PostgreSQL's configure for a mingw host, then only the pieces the client
# library is made of.
build_libpq() {
  stamp_done libpq && return
  local src
  src=$(fetch_source postgresql-15 "$(dpkg-query -W -f='${Version}' libpq5 2>/dev/null || true)")
  rm -rf "$work/pg"; mkdir -p "$work/pg"
  (cd "$work/pg" &&
    "$src/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" --without-readline --without-zlib \
      --without-icu --without-openssl --without-gssapi --without-ldap \
      CC=x86_64-w64-mingw32-gcc-posix >/dev/null &&
    make -s -C src/include >/dev/null &&
    make -s -C src/common -j"$jobs" >/dev/null &&
    make -s -C src/port -j"$jobs" >/dev/null &&
    make -s -C src/interfaces/libpq -j"$jobs" >/dev/null &&
    make -s -C src/interfaces/libpq install >/dev/null &&
    make -s -C src/include install >/dev/null)
  rm -rf "$work/pg"
  echo "libpq for Windows: $(basename "$src")"
  stamp libpq
}

build_qt_base
build_sqlite
build_libpq
touch "$prefix/.complete"
# Qt Charts only where the mirror has its source: the program is built without its plots
# otherwise, and says so; every later call tries again.
if ! build_qt_charts; then
  echo "Qt Charts для Windows не собран: на зеркале Debian нет исходного кода qt6-charts." >&2
  echo "Программа для Windows собирается без графиков." >&2
fi
echo "Windows libraries in $prefix: $(( $(date +%s) - t_all )) s"
