#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the tools need.
# Safe to run again: it installs only what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  glslang-tools spirv-tools  # spirv-tools: spirv-dis for the cost model (fx_cost)
  valgrind  # scripts/cost-callgrind.sh
  libgtest-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libcli11-dev
  libpng-dev
  ffmpeg
  # The GStreamer element: its build (GL library, check library for the
  # tests), gst-launch and gst-inspect, decoders for the README's file
  # pipelines, and the Python bindings its controller example uses.
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-gl gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  python3-gi gir1.2-gstreamer-1.0 gir1.2-gst-plugins-base-1.0
)

source "$(dirname "$0")/lib/install-missing.sh"
install_missing "${PACKAGES[@]}"
