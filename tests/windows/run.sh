#!/usr/bin/env bash
# The Windows side: cross-builds the program with mingw-w64 and runs its tests under Wine,
# against COM ports that are pseudo-terminals joined in pairs by socat (a null-modem each).
#
# With the Windows libraries in their cache (Qt, SQLite, libpq: scripts/windows-libs.sh) the
# whole program is built and every folder's tests, the whole runs of the demo and the installer
# run under Wine; without them only the GUI-free core and its Windows tests, and the script says
# what it skipped.
#   --install       installs the packages (g++-mingw-w64-x86-64, wine64, socat, nsis, ...) and
#                   builds the libraries' cache (Qt takes long: see README)
#   --install-only  only installs the packages
#   --bench         figures instead of the tests: bench_serial and (with the libraries) bench_run,
#                   natively and under Wine side by side
# Further arguments go to the test program (gtest flags).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$(realpath -m "${WIN_BUILD_DIR:-build-win}")
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
packages=(g++-mingw-w64-x86-64 wine64 socat nsis librsvg2-bin icoutils tcl bison flex)

mode=${1:-}
if [ "$mode" = "--install" ] || [ "$mode" = "--install-only" ]; then
  bash scripts/deps.sh
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    line="apt-get install -y --no-install-recommends ${missing[*]}"
    [ "$(id -u)" -eq 0 ] || { echo "Выполните от имени root: apt-get update && $line" >&2; exit 1; }
    export DEBIAN_FRONTEND=noninteractive
    # The package lists may be stale on a fresh machine: refresh only when an install fails.
    $line || { apt-get update && $line; }
  fi
  [ "$mode" = "--install-only" ] && exit 0
  bash scripts/windows-libs.sh
  shift
fi
for tool in x86_64-w64-mingw32-g++-posix socat "$wine"; do
  if ! command -v "$tool" >/dev/null; then
    echo "Windows tests skipped: $tool is missing (bash tests/windows/run.sh --install)"
    exit 0
  fi
done

program=test_windows
if [ "${1:-}" = "--bench" ]; then
  program=bench_serial
  shift
fi

# The whole program when the libraries are there; the core alone otherwise.
gui=OFF
prefix=$(bash scripts/windows-libs.sh --print-prefix) && gui=ON || true
if [ "$gui" = OFF ]; then
  echo "Windows: the Qt libraries for Windows are not in their cache ($prefix):"
  echo "  SKIPPED the program, its window tests and the whole runs under Wine;"
  echo "  bash tests/windows/run.sh --install builds the cache."
fi

t0=$(date +%s)
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" \
  -DSTAND_GUI=$gui -DSTAND_WIN_PREFIX="$([ "$gui" = ON ] && echo "$prefix")" >/dev/null
if [ "$gui" = ON ]; then
  cmake --build "$build"
  [ "$program" = test_windows ] && cmake --build "$build" --target installer
else
  cmake --build "$build" --target "$program"
fi
t1=$(date +%s)

# Wine's own prompts to install .NET and a browser engine would wait for somebody forever.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -d "$WINEPREFIX/dosdevices" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1
fi

links=$(mktemp -d)
pids=()
cleanup() {
  [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
  "$wineserver" -k 2>/dev/null || true
  [ -n "${pg_dir:-}" ] && runuser -u nobody -- /usr/lib/postgresql/15/bin/pg_ctl -D "$pg_dir/data" -m fast stop >/dev/null 2>&1 || true
  [ -n "${ro_dir:-}" ] && { umount "$ro_dir/ro" 2>/dev/null || true; }
  rm -rf "$links" "${pg_dir:-}" "${ro_dir:-}"
}
trap cleanup EXIT
for pair in "5 6" "7 8"; do
  read -r a b <<< "$pair"
  socat pty,raw,echo=0,link="$links/com$a" pty,raw,echo=0,link="$links/com$b" &
  pids+=($!)
done
for n in 5 6 7 8; do
  for _ in $(seq 100); do [ -e "$links/com$n" ] && break; sleep 0.05; done
  ln -sfn "$(readlink -f "$links/com$n")" "$WINEPREFIX/dosdevices/com$n"
done
export STAND_COM_PAIRS="COM5:COM6,COM7:COM8"

status=0
if [ "$program" = bench_serial ]; then
  # The same figures of the native build and of the Windows build under Wine, one after the
  # other in one run, so that their ratio holds on a shared machine.
  [ -d build ] || bash scripts/build.sh >/dev/null
  cmake --build build --target bench_serial bench_run stand-sim >/dev/null
  echo "== bench_serial, native (pseudo-terminals)"
  build/bench/bench_serial "$@" || status=$?
  echo "== bench_serial.exe under Wine (COM ports on pseudo-terminals)"
  "$wine" "$build/bench_serial.exe" "$@" 2> "$build/wine-stderr.log" || status=$?
  if [ "$gui" = ON ]; then
    echo "== bench_run, native (the simulator's lines on loopback TCP)"
    QT_QPA_PLATFORM=offscreen build/bench/bench_run --lines tcp --idle-seconds 10 || status=$?
    echo "== bench_run.exe under Wine (the simulator's lines on loopback TCP)"
    xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=offscreen \
      "$wine" "$build/bench_run.exe" --idle-seconds 10 2>> "$build/wine-stderr.log" || status=$?
  fi
elif [ "$gui" = OFF ]; then
  "$wine" "$build/test_windows.exe" --gtest_brief=1 "$@" 2> "$build/wine-stderr.log" || status=$?
else
  # The plant's server for the forwarding tests: a real PostgreSQL here, on loopback, since a
  # Windows test under Wine cannot start one of this machine's.
  if [ -x /usr/lib/postgresql/15/bin/initdb ]; then
    pg_dir=$(mktemp -d /tmp/stand_win_pg_XXXXXX)
    chown nobody "$pg_dir"
    pg_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    runuser -u nobody -- /usr/lib/postgresql/15/bin/initdb -D "$pg_dir/data" -U postgres -A trust -E UTF8 \
      --locale=C.UTF-8 >"$pg_dir/initdb.log" 2>&1
    runuser -u nobody -- /usr/lib/postgresql/15/bin/pg_ctl -D "$pg_dir/data" -w -l "$pg_dir/server.log" \
      -o "-c listen_addresses=127.0.0.1 -p $pg_port -k $pg_dir" start >/dev/null
    export STAND_TEST_PG="host=127.0.0.1 port=$pg_port user=postgres"
  fi
  # A working folder on a write-protected medium: a folder and a read-only view of it.
  ro_dir=$(mktemp -d /tmp/stand_win_ro_XXXXXX)
  mkdir -p "$ro_dir/rw" "$ro_dir/ro"
  if mount --bind "$ro_dir/rw" "$ro_dir/ro" 2>/dev/null && mount -o remount,ro,bind "$ro_dir/ro" 2>/dev/null; then
    export STAND_TEST_RW_DIR="Z:$ro_dir/rw" STAND_TEST_RO_DIR="Z:$ro_dir/ro"
  fi
  # The program's own answer, which also has Wine's server up and its services started before
  # the tests: the first program of a cold prefix has been seen not to end after its test.
  "$wineserver" -p 2>/dev/null || true
  version=$(sed -n 's/^project(stand VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  got=$("$wine" "$build/stand.exe" --version 2>>"$build/wine-stderr.log" | tr -d '\r')
  echo "stand.exe --version: $got"
  [ "$got" = "$version" ] || { echo "stand.exe --version does not name $version" >&2; status=1; }
  echo "== every folder's tests under Wine"
  # The windows draw off screen; Wine itself still wants a display. A Wine process now and then
  # does not end after its test has passed: a second try tells that from a test that hangs.
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600 --repeat after-timeout:2 "$@" ||
    status=$?
  echo "== whole runs of the demo, the program started as its Start menu entry starts it"
  # The native program of the same runs, from this tree.
  if [ -d build ]; then cmake --build build --target test_wine_runs stand stand-sim >/dev/null; else bash scripts/build.sh >/dev/null; fi
  STAND_WIN_BUILD="$build" build/tests/windows/test_wine_runs --gtest_brief=1 || status=$?
  echo "== the installer"
  bash tests/windows/installer.sh "$build" || status=$?
fi
[ "$status" -eq 0 ] || { [ -f "$build/wine-stderr.log" ] && tail -n 40 "$build/wine-stderr.log"; }
echo "Windows $program under Wine: build $((t1 - t0)) s, run $(( $(date +%s) - t1 )) s"
exit "$status"
