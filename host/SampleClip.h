#pragma once
// The built-in sample clip: a procedural figure walking left and right over a
// transparent background. Deterministic (a pure function of time and size), so
// the renderer, the benchmark and the tests all see the same pictures without a
// media file in the repository.
#include <cstdint>
#include <vector>

namespace headless {

constexpr uint32_t kSampleWidthPx = 1280;
constexpr uint32_t kSampleHeightPx = 720;
constexpr double kSampleFramesPerSec = 30.0;
constexpr double kSampleDurationSec = 4.0;

// Draws the frame at `timeSec` into `premultipliedRgbaBottomUp`, resized to
// width * height * 4 bytes: premultiplied RGBA8, rows bottom-up as GL expects.
// The figure is opaque inside with a soft edge of about 1.5 px and fully
// transparent outside; stripes, patches and gradients give optical flow
// something to follow. Reuses the vector's storage from frame to frame.
void RenderSampleFrame(double timeSec, uint32_t width, uint32_t height,
                       std::vector<uint8_t>& premultipliedRgbaBottomUp);

}  // namespace headless
