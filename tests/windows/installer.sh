#!/usr/bin/env bash
# The installer as a plant's IT meets it, under Wine in a fresh prefix of its own: an older
# version installed silently (/S), a working folder of an operator set up, the newer installer
# over it, which leaves every file of the working folder as it was (hashes) and installs a
# program that names its version; then the removal, which takes the program, its Start menu
# entry and its entry in the list of programs, and leaves the working folder again.
#   bash tests/windows/installer.sh BUILD_DIR   (after cmake --build BUILD_DIR --target installer)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "$1")
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
version=$(sed -n 's/^project(stand VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
setup=$build/stand-$version-setup.exe
stage=$build/packaging/windows/stage
[ -f "$setup" ] && [ -d "$stage" ] || { echo "FAIL: no installer $setup (build the target installer)" >&2; exit 1; }

work=$(mktemp -d /tmp/stand_installer_XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }
# A Windows program run to its end, and every process it started in the prefix too (an
# uninstaller goes on from a copy of itself).
run() { "$wine" "$@"; "$wineserver" -w; }

"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w
user=$(ls "$WINEPREFIX/drive_c/users" | grep -v -x Public | head -1)
program="$WINEPREFIX/drive_c/Program Files/Stand"
entry="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Проверка станции.lnk"
home="$WINEPREFIX/drive_c/users/$user/stand"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Stand'
registered() { "$wine" reg query "$key" /v DisplayVersion 2>/dev/null | tr -d '\r' | awk '/DisplayVersion/ {print $3}'; }

step "installer: $(du -k "$setup" | cut -f1) KiB"

# The previous version: the same programs one build older, with a demo script of its own, so
# that a demo copied over the operator's files would show.
step "the previous version installed silently"
old_version="${version%.*}.$(( ${version##*.} - 1 ))"
cp -r "$stage" "$work/old-stage"
printf '; the previous version\r\n' >> "$work/old-stage/demo/scn/stanciya.ini"
makensis -V1 -DVERSION="$old_version" -DSTAGE="$work/old-stage" -DOUTFILE="$work/old-setup.exe" \
  packaging/windows/stand.nsi
run "$work/old-setup.exe" /S
[ -f "$program/stand.exe" ] || fail "nothing installed in Program Files"
[ -f "$entry" ] || fail "no Start menu entry"
[ "$(registered)" = "$old_version" ] || fail "the list of programs shows '$(registered)', not $old_version"

step "a working folder of an operator"
mkdir -p "$home/data" "$home/scn" "$home/prot/stanciya"
cp demo/data/* "$home/data/"
printf '; edited at the stand\r\n' | cat demo/scn/stanciya.ini - > "$home/scn/stanciya.ini"
printf 'Протокол испытаний\r\n' > "$home/prot/stanciya/12.000.txt"
head -c 4096 /dev/urandom > "$home/data/runs.sqlite"
hashes() { (cd "$home" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
before=$(hashes)

step "the newer version over it"
run "$setup" /S
[ "$(registered)" = "$version" ] || fail "the list of programs shows '$(registered)', not $version"
grep -q "the previous version" "$program/demo/scn/stanciya.ini" && fail "the old demo is still installed"
got=$("$wine" "$program/stand.exe" --version 2>/dev/null | tr -d '\r' || true)
"$wineserver" -w
echo "installed stand.exe --version: $got"
case $got in *"$version"*) ;; *) fail "the installed program names '$got', not $version" ;; esac
[ "$(hashes)" = "$before" ] || fail "the upgrade changed the working folder"

step "removal"
run "$program/uninstall.exe" /S
[ -e "$program/stand.exe" ] && fail "the program is still there"
[ -e "$entry" ] && fail "the Start menu entry is still there"
[ -z "$(registered)" ] || fail "the list of programs still shows the program"
[ "$(hashes)" = "$before" ] || fail "the removal changed the working folder"
echo "installer: OK"
