#!/usr/bin/env bash
# Configures and builds everything into build/ (or $BUILD_DIR) with a preset
# of CMakePresets.json: $FX_PRESET, else "ci" (warnings are errors) when $CI is
# set, else "default" (a newer local compiler's warnings never block a build).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
PRESET=${FX_PRESET:-$([[ -n "${CI:-}" ]] && echo ci || echo default)}
cmake --preset "$PRESET" -B "$BUILD_DIR" "$@"
cmake --build "$BUILD_DIR" -j"$(nproc)"
