#!/usr/bin/env bash
# The GStreamer element over a long run, beyond what CI has time for: 50
# NULL-PLAYING cycles of a pipeline with two elements under GStreamer's leaks
# tracer, with no error and no GL error (fx_gst_cycles; CI runs 5), then a
# live source at 640x360 and 30 fps for a minute (scripts/gst-live-check.py).
#   scripts/gst-soak.sh [CYCLES] [LIVE_SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cycles=${1:-50}
live_seconds=${2:-60}

cmake --build "$BUILD_DIR" -j2 --target fx_gst_cycles gstvyricollage vyri_collage >/dev/null

echo "== $cycles state cycles"
"$BUILD_DIR/tests/gst/fx_gst_cycles" "$cycles"

echo "== live source for $live_seconds s"
GST_PLUGIN_PATH="$PWD/$BUILD_DIR/gst" VYRI_COLLAGE_PLUGIN="$PWD/$BUILD_DIR/plugin/VyriCollage.so" \
  GST_REGISTRY="$PWD/$BUILD_DIR/gst-soak-registry.bin" GST_GL_PLATFORM=egl GST_GL_WINDOW=egl-device \
  /usr/bin/python3 scripts/gst-live-check.py "$live_seconds" 640x360
