#!/usr/bin/env bash
# Cross-builds the plug-in for 64-bit Windows on this Debian machine:
# build-windows/plugin/VyriCollage.dll (or $WIN_BUILD_DIR), Release, static C++
# runtime. Installs the MinGW-w64 cross compiler, fetches GLEW's release sources
# through Debian's own source package (GLEW is not packaged for MinGW), builds
# the given targets (default: the plug-in) and checks that the DLL exports
# exactly the two FFGL entry points and imports only system DLLs.
#
#   scripts/build-windows.sh            # the plug-in
#   scripts/build-windows.sh all        # plus the Windows tests (scripts/test-windows.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${WIN_BUILD_DIR:-build-windows}
TRIPLE=x86_64-w64-mingw32
TARGETS=("$@")
((${#TARGETS[@]})) || TARGETS=(vyri_collage)

source scripts/lib/install-missing.sh

# deb-src lines for the release's own suite, taken from the machine's apt
# sources (one-line and deb822 files), so the mirror and keyring are the ones
# the system already trusts.
derive_deb_src() {
  local codename=$1 file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] || continue
    awk -v codename="$codename" '
      function flush(   n, s, i, m, u, j, opts) {
        if (types ~ /(^|[ \t])deb([ \t]|$)/ && uris != "" && enabled != "no") {
          opts = signed ~ /^\// ? "[signed-by=" signed "] " : ""
          n = split(suites, s, /[ \t]+/)
          for (i = 1; i <= n; i++) if (s[i] == codename) {
            m = split(uris, u, /[ \t]+/)
            for (j = 1; j <= m; j++) if (u[j] != "") print "deb-src " opts u[j] " " codename " " comps
          }
        }
        types = uris = suites = comps = signed = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[^ \t]/ {
        key = tolower($1); sub(/:$/, "", key)
        value = $0; sub(/^[^:]*:[ \t]*/, "", value)
        if (key == "types") types = value
        else if (key == "uris") uris = value
        else if (key == "suites") suites = value
        else if (key == "components") comps = value
        else if (key == "signed-by") signed = value
        else if (key == "enabled") enabled = tolower(value)
      }
      END { flush() }' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $file ]] || continue
    awk -v codename="$codename" '
      $1 == "deb" {
        line = $0; opts = ""
        if (match(line, /\[[^]]*\]/)) { opts = substr(line, RSTART, RLENGTH) " "; line = substr(line, 1, RSTART - 1) substr(line, RSTART + RLENGTH) }
        n = split(line, f, /[ \t]+/)
        if (n >= 4 && f[3] == codename) {
          rest = f[4]; for (i = 5; i <= n; i++) rest = rest " " f[i]
          print "deb-src " opts f[2] " " f[3] " " rest
        }
      }' "$file"
  done
}

# GLEW's release sources (include/GL/glew.h, src/glew.c) via `apt-get source`,
# with a private apt state under the build folder: the system's apt
# configuration and package lists stay untouched. apt checks the downloaded
# files against the signed release index.
fetch_glew() {
  local apt="$BUILD_DIR/glew-apt"
  local found
  found=$(find "$apt/source" -mindepth 1 -maxdepth 1 -type d -name 'glew-*' 2>/dev/null | head -n1 || true)
  if [[ -n $found && -f $found/src/glew.c && -f $found/include/GL/glew.h ]]; then
    GLEW_SOURCE_DIR=$(realpath "$found")
    return
  fi
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [[ -n $codename ]] || { echo "cannot tell the Debian release from /etc/os-release" >&2; exit 1; }
  rm -rf "$apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d" "$apt/source"
  derive_deb_src "$codename" | sort -u > "$apt/sources.list"
  if [[ ! -s $apt/sources.list ]]; then
    echo "no apt source for '$codename' found to derive a deb-src line from" >&2
    exit 1
  fi
  echo "GLEW sources from: $(tr '\n' ' ' < "$apt/sources.list")"
  # apt downloads as its unprivileged user when run as root: let it write there.
  if [[ $(id -u) -eq 0 ]] && id _apt >/dev/null 2>&1; then
    chown _apt "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/source"
  fi
  local options=(
    -o Dir::Etc::SourceList="$(realpath "$apt/sources.list")"
    -o Dir::Etc::SourceParts="$(realpath "$apt/sources.list.d")"
    -o Dir::State::Lists="$(realpath "$apt/lists")"
    -o Dir::Cache="$(realpath "$apt/cache")"
  )
  apt-get "${options[@]}" update -qq
  (cd "$apt/source" && apt-get "${options[@]}" source -qq glew)
  found=$(find "$apt/source" -mindepth 1 -maxdepth 1 -type d -name 'glew-*' | head -n1)
  if [[ -z $found || ! -f $found/src/glew.c || ! -f $found/include/GL/glew.h ]]; then
    echo "the glew source package holds no release sources (src/glew.c, include/GL/glew.h)" >&2
    exit 1
  fi
  GLEW_SOURCE_DIR=$(realpath "$found")
}

# The shipped DLL: exactly plugMain and SetLogCallback, and only system DLLs
# imported (no MinGW runtime DLL, no GLEW DLL a host would not have).
check_dll() {
  local dll=$1 dump exports imports bad
  dump=$("$TRIPLE-objdump" -p "$dll")
  exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ { table = 1; next } table && /^\t\[ *[0-9]+\]/ { print $NF; next } table { table = 0 }' <<<"$dump" | sort | tr '\n' ' ')
  imports=$(awk '/DLL Name:/ { print $3 }' <<<"$dump" | sort -u | tr '\n' ' ')
  echo "$dll exports: $exports"
  echo "$dll imports: $imports"
  if [[ $exports != "SetLogCallback plugMain " ]]; then
    echo "FAIL: the DLL must export exactly plugMain and SetLogCallback" >&2
    exit 1
  fi
  bad=$(tr ' ' '\n' <<<"$imports" | grep -v -i -x -E 'kernel32\.dll|msvcrt\.dll|opengl32\.dll|user32\.dll|gdi32\.dll|advapi32\.dll|shell32\.dll|^$' || true)
  if [[ -n $bad ]]; then
    echo "FAIL: the DLL imports non-system DLLs: $bad" >&2
    exit 1
  fi
}

install_missing cmake make dpkg-dev g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
  binutils-mingw-w64-x86-64 googletest
fetch_glew

EXTRA=()
if command -v ccache >/dev/null; then
  EXTRA+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# The "windows" preset (CMakePresets.json), or "windows-ci" with warnings as
# errors when $CI is set, as scripts/build.sh does for the Linux build. The
# renderer and the other tools need FFmpeg and stay Linux-only; the unit and
# GL tests build so scripts/test-windows.sh can run them under wine.
PRESET=$([[ -n "${CI:-}" ]] && echo windows-ci || echo windows)
cmake --preset "$PRESET" -B "$BUILD_DIR" -DFX_GLEW_SOURCE_DIR="$GLEW_SOURCE_DIR" "${EXTRA[@]}" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target vyri_collage "${TARGETS[@]}"
check_dll "$BUILD_DIR/plugin/VyriCollage.dll"
echo "Windows plug-in: $(realpath "$BUILD_DIR/plugin/VyriCollage.dll")"
