#!/usr/bin/env bash
# The main job: sets up a fresh Debian 12 machine, builds the plug-in and
# renders the built-in sample clip through it into out/ (or $OUT_DIR): two
# stills and a short clip. Extra arguments go to every render, for example
#   scripts/main.sh --set Scope=Person --set Studio_3D=1 --set Motion_Mode=Motion
#   scripts/main.sh --set Scope=Person --set Material="Leaf Paper" --set Debris=1 --set Background=0
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
OUT=${OUT_DIR:-out}
RENDER="$BUILD_DIR/render/vyri-render"
mkdir -p "$OUT"

# Software GL renders a 1280x720 frame in about a second, so the clip is kept
# small; the stills are full size, taken one second in, mid-stride.
"$RENDER" -o "$OUT/collage_still.png" --start 1 --frames 1 -y "$@"
"$RENDER" -o "$OUT/collage_on_paper_still.png" --start 1 --frames 1 -y --set Background=1 "$@"
"$RENDER" -o "$OUT/collage_clip.mp4" -s 640x360 -t 2 -y --set Background=1 "$@"

echo
echo "Rendered: $OUT/collage_still.png, $OUT/collage_on_paper_still.png, $OUT/collage_clip.mp4"
echo "Plug-in:  $(realpath "$BUILD_DIR/plugin/VyriCollage.so")"
