#!/usr/bin/env bash
# Regenerates the golden table's stored reference frames (tests/golden/reference,
# the last 160x90 frame of each look as PNG) from the Linux build's plug-in.
# Run it only when a look is meant to change, and commit the new pictures with
# that change: the golden check compares Linux and Windows output with them.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" -j"$(nproc)" --target vyri_collage fx_golden_frames
FRAMES="$BUILD_DIR/tests/golden/update"
rm -rf "$FRAMES"
mkdir -p "$FRAMES" tests/golden/reference
"$BUILD_DIR/tests/golden/fx_golden_frames" render "$BUILD_DIR/plugin/VyriCollage.so" "$FRAMES"
"$BUILD_DIR/tests/golden/fx_golden_frames" store "$FRAMES" tests/golden/reference
echo "stored: $(ls tests/golden/reference | tr '\n' ' ')"
