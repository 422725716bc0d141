#!/usr/bin/env bash
# Builds the downloads into dist/ (or $DIST_DIR) and checks them:
#   VyriCollage-<version>-windows-x64.zip         the DLL, a read-me, third-party notices
#   VyriCollage-<version>-windows-x64-setup.exe   per-user NSIS installer (silent: /S /D=)
#   vyri-collage_<version>_amd64.deb               plug-in, vyri-render, man page, docs
#   SHA256SUMS
# Builds what is missing first (scripts/build.sh into build/, scripts/build-windows.sh
# into build-windows/). Checks: the DLL's version resource, the zip's contents,
# the .deb's contents and lintian (no error); then the install tests
# (scripts/lib/package-tests.sh): the installer's silent install and uninstall
# under wine, and the .deb installed with apt, rendering, and purged. Exits
# non-zero when any check fails.
#
#   scripts/package.sh                      everything
#   scripts/package.sh --no-install-tests   no install tests (scripts/test-windows.sh
#                                           runs them in its own wine session)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
WIN_BUILD_DIR=${WIN_BUILD_DIR:-build-windows}
DIST=${DIST_DIR:-dist}
INSTALL_TESTS=1
[[ ${1:-} == --no-install-tests ]] && INSTALL_TESTS=0

source scripts/lib/install-missing.sh
source scripts/lib/package-tests.sh

started=$SECONDS
step() { echo "[package $((SECONDS - started)) s] $*"; }

# The wine half of the install tests, inside the X display xvfb-run gives.
if [[ ${1:-} == --installer-test-under-display ]]; then
  wineboot --init >/dev/null 2>&1
  wineserver -w
  rc=0
  test_windows_installer "$2" "$3" || rc=1
  wineserver -k 2>/dev/null || true
  exit $rc
fi

install_missing help2man nsis zip unzip lintian dpkg-dev
step "Linux build"
scripts/setup.sh
scripts/build.sh >/dev/null
step "Windows build"
scripts/build-windows.sh >/dev/null
FX_VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
[[ -n $FX_VERSION ]] || { echo "no project version in $BUILD_DIR/CMakeCache.txt" >&2; exit 1; }
export FX_VERSION
DLL="$WIN_BUILD_DIR/plugin/VyriCollage.dll"
NAME="VyriCollage-$FX_VERSION-windows-x64"
ZIP="$DIST/$NAME.zip"
SETUP="$DIST/$NAME-setup.exe"
DEB="$DIST/vyri-collage_${FX_VERSION}_amd64.deb"
rm -rf "$DIST"
mkdir -p "$DIST"
DIST_ABS=$(realpath "$DIST")

# Windows: the files both downloads hold, with Windows line ends for Notepad.
step "Windows zip and installer"
STAGE="$WIN_BUILD_DIR/package/$NAME"
rm -rf "$WIN_BUILD_DIR/package"
mkdir -p "$STAGE"
cp "$DLL" "$STAGE/"
sed "s/@PROJECT_VERSION@/$FX_VERSION/g" packaging/windows/README.txt.in | sed 's/$/\r/' >"$STAGE/README.txt"
sed 's/$/\r/' LICENSE >"$STAGE/LICENSE.txt"
glew_licence=$(find "$WIN_BUILD_DIR/glew-apt/source" -maxdepth 2 -path '*/glew-*/LICENSE.txt' | head -n1)
[[ -f $glew_licence ]] || { echo "GLEW's LICENSE.txt is missing from its sources" >&2; exit 1; }
{
  cat packaging/windows/THIRD-PARTY-NOTICES.txt
  printf '\n\nA. GLEW\n=======\n\n'
  cat "$glew_licence"
  printf '\n\nB. MinGW-w64 runtime (copyright statement of the Debian package it was built with)\n'
  printf '==================================================================================\n\n'
  cat /usr/share/doc/mingw-w64-x86-64-dev/copyright
  printf '\n\nC. GCC runtime libraries (copyright statement of the Debian package it was built with)\n'
  printf '=====================================================================================\n\n'
  cat /usr/share/doc/gcc-mingw-w64-base/copyright
} | sed 's/\r$//; s/$/\r/' >"$STAGE/THIRD-PARTY-NOTICES.txt"
(cd "$STAGE/.." && zip -q -X -r "$DIST_ABS/$NAME.zip" "$NAME")
makensis -V2 -DVERSION="$FX_VERSION" -DSTAGE="$(realpath "$STAGE")" -DOUTFILE="$DIST_ABS/$NAME-setup.exe" \
  packaging/windows/installer.nsi

step "Debian package"
rm -rf "$BUILD_DIR/cpack"
(cd "$BUILD_DIR" && cpack -G DEB -B "$PWD/cpack" >/dev/null)
cp "$BUILD_DIR/cpack/vyri-collage_${FX_VERSION}_amd64.deb" "$DEB"

(cd "$DIST" && sha256sum -- *.zip *.exe *.deb >SHA256SUMS)

step "checks"
failed=0
check() {  # description, command...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failed=$((failed + 1)); fi
}
# The version resource: its fixed part (signature, structure version, then file
# and product version as major<<16|minor and patch<<16, little-endian) and the
# strings in the order the .rc file lists them.
le32() { printf "%02x%02x%02x%02x" $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
version_resource() {
  local major minor patch ms ls
  IFS=. read -r major minor patch <<<"$FX_VERSION"
  ms=$(le32 $((major << 16 | minor)))
  ls=$(le32 $((patch << 16)))
  od -An -tx1 -v "$DLL" | tr -d " \n" | grep "bd04effe00000100$ms$ls$ms$ls" >/dev/null &&
    strings -el "$DLL" | tr "\n" "|" |
    grep "FileDescription|FFGL effect plug-in|FileVersion|$FX_VERSION|.*ProductName|Vyri Collage|ProductVersion|$FX_VERSION|" >/dev/null
}
zip_contents() {
  local listed
  listed=$(unzip -Z1 "$ZIP" | grep -v '/$' | sort | tr '\n' ' ')
  [[ $listed == "$NAME/LICENSE.txt $NAME/README.txt $NAME/THIRD-PARTY-NOTICES.txt $NAME/VyriCollage.dll " ]] &&
    unzip -p "$ZIP" "$NAME/VyriCollage.dll" | cmp -s - "$DLL"
}
deb_contents() {
  local listed path
  listed=$(dpkg-deb -c "$DEB" | awk '{ print $6 }')
  for path in ./usr/bin/vyri-render ./usr/lib/vyri-collage/VyriCollage.so ./usr/share/man/man1/vyri-render.1.gz \
    ./usr/share/doc/vyri-collage/copyright ./usr/share/doc/vyri-collage/changelog.gz \
    ./usr/share/doc/vyri-collage/README.md ./usr/share/doc/vyri-collage/CHANGELOG.md; do
    grep -qx "$path" <<<"$listed" || { echo "  $path is missing" >&2; return 1; }
  done
}
# The package's README is a user's: no build-tree path, and every link leads to
# a section of its own or a file installed beside it.
deb_readme() {
  local readme listed target anchor
  readme=$(dpkg-deb --fsys-tarfile "$DEB" | tar -xOf - ./usr/share/doc/vyri-collage/README.md)
  listed=$(dpkg-deb -c "$DEB" | awk '{ print $6 }')
  if grep -nE '(^|[^[:alnum:]_/.])(build|build-windows|scripts|tools)/' <<<"$readme" >&2; then
    echo "  the README names build-tree paths" >&2
    return 1
  fi
  while read -r target; do
    [[ -z $target ]] && continue
    if [[ $target == "#"* ]]; then
      anchor=${target#\#}
      grep -E '^#+ ' <<<"$readme" | sed -E 's/^#+ //' | tr 'A-Z ' 'a-z-' | tr -cd 'a-z0-9\n-' | grep -qx "$anchor" ||
        { echo "  the README links to a section it lacks: $target" >&2; return 1; }
    elif [[ $target != http*://* ]]; then
      grep -qx "./usr/share/doc/vyri-collage/$target" <<<"$listed" ||
        { echo "  the README links to a file the package lacks: $target" >&2; return 1; }
    fi
  done < <(grep -oE '\]\([^)]+\)' <<<"$readme" | sed -E 's/^\]\((.*)\)$/\1/')
}
deb_depends() {
  local depends
  depends=$(dpkg-deb -f "$DEB" Depends)
  echo "  Depends: $depends"
  [[ $(dpkg-deb -f "$DEB" Version) == "$FX_VERSION" && $depends == *libglew* && $depends == *libavcodec* ]] &&
    [[ $(dpkg-deb -f "$DEB" Maintainer) == "$(sed -n 's/^FX_PACKAGE_MAINTAINER:STRING=//p' "$BUILD_DIR/CMakeCache.txt")" ]]
}
check "the DLL's version resource says $FX_VERSION, Vyri Collage" version_resource
check "the zip holds the DLL as built, the read-me, the licence and the notices" zip_contents
check "the .deb holds the plug-in, vyri-render, the man page and the docs" deb_contents
check "the .deb's README is a user's: no build-tree path, no dead link" deb_readme
check "the .deb's version, maintainer, and dependencies from shlibdeps" deb_depends
check "lintian reports no error" lintian --fail-on error "$DEB"
check "SHA256SUMS matches" bash -c "cd '$DIST' && sha256sum --quiet -c SHA256SUMS"

if ((INSTALL_TESTS)); then
  step "install tests"
  install_missing wine wine64 xvfb xauth
  export WINEPREFIX="$PWD/$WIN_BUILD_DIR/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineserver -k 2>/dev/null || true
  check "the installer installs and uninstalls silently under wine" \
    timeout -k 10 900 xvfb-run --auto-servernum "$0" --installer-test-under-display "$SETUP" "$DLL"
  check "the .deb installs, renders with the installed plug-in and purges cleanly" test_deb "$DEB"
fi

step "done"
ls -l "$DIST"
if ((failed)); then
  echo "$failed check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
