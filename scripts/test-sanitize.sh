#!/usr/bin/env bash
# Builds the unit tests (no GL) with UBSan, the float-cast-overflow check
# included (-DFX_SANITIZE=ON), and runs them. Undefined behaviour, such as a
# float beyond the range of its integer type (a host value reaching an int
# unclamped), stops the run with a report. The tree holds no plug-in module.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${SANITIZE_BUILD_DIR:-build-sanitize}
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_SANITIZE=ON "${LAUNCHER[@]}" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target fx_unit_tests
"$BUILD_DIR/tests/fx_unit_tests" --gtest_brief=1
