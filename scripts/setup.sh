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
)

source "$(dirname "$0")/lib/install-missing.sh"
install_missing "${PACKAGES[@]}"
