#!/usr/bin/env bash
# Builds the unit tests (no GL) with the float-cast-overflow check, which
# -fsanitize=undefined leaves out, and runs them. Any conversion of a float
# beyond the range of its integer type (a host value reaching an int
# unclamped) stops the run with a report.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${SANITIZE_BUILD_DIR:-build-sanitize}
FLAGS="-fsanitize=float-cast-overflow -fno-sanitize-recover=all"
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_BUILD_TOOLS=OFF -DFX_BUILD_GL_TESTS=OFF \
  "-DCMAKE_CXX_FLAGS=$FLAGS" "-DCMAKE_EXE_LINKER_FLAGS=$FLAGS" "${LAUNCHER[@]}" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target fx_unit_tests
"$BUILD_DIR/tests/fx_unit_tests" --gtest_brief=1
