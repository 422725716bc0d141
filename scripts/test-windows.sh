#!/usr/bin/env bash
# Builds the Windows DLL and the Windows unit and GL tests (scripts/build-windows.sh)
# and runs them under wine on Mesa's software OpenGL, inside one virtual X
# display: each test executable once, with a time limit. Then renders the golden
# table through the Linux library (EGL) and the DLL (WGL under wine), checks
# that both agree pixel for pixel and that each matches the stored reference
# frames (tests/golden/reference). Ends with "N passed, N failed"; exits
# non-zero on any failure.
#
# Folders: build-windows/ ($WIN_BUILD_DIR) with the wine prefix in
# build-windows/wineprefix, and the Linux build in build/ ($BUILD_DIR), whose
# library and golden tool are built here when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
WIN_BUILD_DIR=${WIN_BUILD_DIR:-build-windows}
LINUX_BUILD_DIR=${BUILD_DIR:-build}
RESULTS="$WIN_BUILD_DIR/test-results"
# Software GL is slow; a hung or crashed test must not stall CI.
TEST_TIMEOUT_SEC=${TEST_TIMEOUT_SEC:-900}

export WINEPREFIX="$PWD/$WIN_BUILD_DIR/wineprefix"
export WINEARCH=win64
# Quiet, and no offer to download Mono or Gecko (no dialog can wait for a click).
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

test_executables() {
  echo "$WIN_BUILD_DIR/tests/fx_unit_tests.exe" "$WIN_BUILD_DIR/tests/fx_protocol_tests.exe" \
    "$WIN_BUILD_DIR"/tests/gl/*GLTest.exe
}

# Everything that needs the X display runs here, inside xvfb-run.
if [[ ${1:-} == --under-display ]]; then
  # Boot the prefix under this display: a prefix booted without one leaves a
  # wineserver whose desktop has no display, and GL then fails.
  wineboot --init >/dev/null 2>&1
  # A crash must end the process, not open the debugger's dialog and hang.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wineserver -w
  run() {  # name, executable, arguments...
    local name=$1
    shift
    echo "running $name"
    set +e
    timeout -k 10 "$TEST_TIMEOUT_SEC" wine "$@" >"$RESULTS/$name.log" 2>&1
    echo $? >"$RESULTS/$name.rc"
    set -e
  }
  for exe in $(test_executables); do
    run "$(basename "$exe" .exe)" "$exe" --gtest_color=no
  done
  run golden-render "$WIN_BUILD_DIR/tests/golden/fx_golden_frames.exe" render \
    "$WIN_BUILD_DIR/plugin/VyriCollage.dll" "$WIN_BUILD_DIR/golden/windows"
  wineserver -k || true
  exit 0
fi

source scripts/lib/install-missing.sh

started=$SECONDS
step() { echo "[$((SECONDS - started)) s] $*"; }
step "cross build"
scripts/build-windows.sh all
install_missing wine wine64 xvfb xauth libgl1 libglx-mesa0 libgl1-mesa-dri libegl-mesa0

# The Linux side of the golden check, from the Linux build tree.
if [[ ! -f $LINUX_BUILD_DIR/CMakeCache.txt ]]; then
  scripts/setup.sh
  cmake -S . -B "$LINUX_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$LINUX_BUILD_DIR" -j"$(nproc)" --target vyri_collage fx_golden_frames
rm -rf "$RESULTS" "$WIN_BUILD_DIR/golden"
mkdir -p "$RESULTS" "$WIN_BUILD_DIR/golden/linux" "$WIN_BUILD_DIR/golden/windows"
step "golden frames through the Linux library"
"$LINUX_BUILD_DIR/tests/golden/fx_golden_frames" render "$LINUX_BUILD_DIR/plugin/VyriCollage.so" \
  "$WIN_BUILD_DIR/golden/linux"

# A wineserver left from an earlier run of this prefix may hold another display.
wineserver -k 2>/dev/null || true
step "tests under wine"
timeout -k 10 3600 xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" "$0" --under-display ||
  echo "the wine session ended with exit code $?"
step "done"

# Gather the counts: gtest's summary lines, and one failure for an executable
# that ended badly without saying which test failed (a crash or the time limit).
passed=0
failed=0
skipped=0
for exe in $(test_executables); do
  name=$(basename "$exe" .exe)
  log="$RESULTS/$name.log"
  rc=$(cat "$RESULTS/$name.rc" 2>/dev/null || echo "none (it did not run)")
  p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" 2>/dev/null | tail -n1 || true)
  f=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\{0,1\}, listed below:.*/\1/p' "$log" 2>/dev/null | tail -n1 || true)
  k=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}, listed below:.*/\1/p' "$log" 2>/dev/null | tail -n1 || true)
  p=${p:-0}
  f=${f:-0}
  k=${k:-0}
  if [[ $rc != 0 && $f == 0 ]]; then
    f=1
    echo "--- $name ended with exit code $rc$([[ $rc == 124 ]] && echo " (time limit)"); its output:"
    tail -n 40 "$log" 2>/dev/null || true
  elif [[ $f != 0 ]]; then
    echo "--- $name:"
    grep -E '^\[  FAILED  \]|Failure|error' "$log" | head -n 40 || true
  fi
  printf '%-28s %4d passed, %d failed, %d skipped\n' "$name" "$p" "$f" "$k"
  passed=$((passed + p))
  failed=$((failed + f))
  skipped=$((skipped + k))
done

golden_rc=$(cat "$RESULTS/golden-render.rc" 2>/dev/null || echo missing)
if [[ $golden_rc != 0 ]]; then
  echo "--- the golden render under wine failed (exit code $golden_rc):"
  tail -n 20 "$RESULTS/golden-render.log" 2>/dev/null || true
fi
set +e
golden=$("$LINUX_BUILD_DIR/tests/golden/fx_golden_frames" compare "$WIN_BUILD_DIR/golden/linux" \
  "$WIN_BUILD_DIR/golden/windows")
set -e
echo "$golden" | sed '$d'
gp=$(sed -n 's/^golden: \([0-9]*\) passed, \([0-9]*\) failed$/\1/p' <<<"$golden")
gf=$(sed -n 's/^golden: \([0-9]*\) passed, \([0-9]*\) failed$/\2/p' <<<"$golden")
printf '%-28s %4d passed, %d failed\n' "golden (Linux vs Windows)" "${gp:-0}" "${gf:-1}"
passed=$((passed + ${gp:-0}))
failed=$((failed + ${gf:-1}))

# A look that changed on both systems agrees with itself: both against the
# stored reference frames too.
for side in linux windows; do
  set +e
  golden=$("$LINUX_BUILD_DIR/tests/golden/fx_golden_frames" check "$WIN_BUILD_DIR/golden/$side" tests/golden/reference)
  set -e
  grep '^FAIL' <<<"$golden" || true
  gp=$(sed -n 's/^references: \([0-9]*\) passed, \([0-9]*\) failed$/\1/p' <<<"$golden")
  gf=$(sed -n 's/^references: \([0-9]*\) passed, \([0-9]*\) failed$/\2/p' <<<"$golden")
  printf '%-28s %4d passed, %d failed\n' "golden ($side vs stored)" "${gp:-0}" "${gf:-1}"
  passed=$((passed + ${gp:-0}))
  failed=$((failed + ${gf:-1}))
done

echo "Windows job took $((SECONDS - started)) s"
echo "$passed passed, $failed failed, $skipped skipped"
[[ $failed == 0 ]]
