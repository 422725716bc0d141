#!/usr/bin/env bash
# Configures and builds everything into build/ (or $BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
EXTRA=()
# CI treats warnings as errors; a newer local compiler never blocks a build.
if [[ -n "${CI:-}" ]]; then EXTRA+=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON); fi
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release "${EXTRA[@]}" "$@"
cmake --build "$BUILD_DIR" -j"$(nproc)"
