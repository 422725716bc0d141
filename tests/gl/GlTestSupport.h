#pragma once
// Shared by every GL test executable: the one EGL context (made current by
// main() before any test runs), the test probe of the testing plug-in build,
// the host's default-state check and image dumps for failed pixel checks.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GlContext.h"
#include "HeadlessHost.h"
#include "gl/RenderTarget.h"
#include "plugin/TestProbe.h"

namespace fxtest {

headless::GlContext& Context();

// The test probe exported by the testing plug-in build.
class Probe {
public:
    explicit Probe(const headless::PluginLibrary& library);
    bool Available() const { return state_ != nullptr && read_ != nullptr && write_ != nullptr; }
    FxProbeSnapshot State(void* instance) const;
    // Empty when the target does not exist.
    std::vector<float> Read(void* instance, const char* target, int* width = nullptr, int* height = nullptr) const;
    bool Write(void* instance, const char* target, const std::vector<float>& rgba, int width, int height) const;
    // The main program alone (0 full, 1 default look, -1 as the last frame)
    // into the instance's host framebuffer, with its input; false when missing.
    bool DrawMain(const headless::Instance& instance, int variant) const;
    // A float uniform of the main-pass program as last set; NaN when there is none.
    float Uniform(void* instance, const char* uniform) const;

private:
    FxProbeStateFunc state_ = nullptr;
    FxProbeReadFunc read_ = nullptr;
    FxProbeWriteFunc write_ = nullptr;
    FxProbeDrawMainFunc drawMain_ = nullptr;
    FxProbeUniformFunc uniform_ = nullptr;
};

// A parameter value by name, as whole-frame tests set them.
struct Setting {
    const char* name;
    float value;
};

// A suite of whole-frame tests: the testing build of the plug-in, loaded and
// initialised once for all its tests (shader compiles take seconds on
// llvmpipe), with its probe. Every test ends with a clean GL error state.
class TestingPluginSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A new instance of the testing build with `settings` applied; null, with
    // the test failed, when the plug-in refuses it.
    static std::unique_ptr<headless::Instance> Instantiate(uint32_t widthPx, uint32_t heightPx,
                                                           const std::vector<Setting>& settings = {});

    static headless::PluginLibrary* library_;
    static Probe* probe_;
};

// Describes every way the context differs from the default state hosts expect
// after a plug-in call (empty when none): program, active unit, textures on
// units 0..15, vertex array and buffers, capabilities, polygon mode,
// framebuffer bindings and viewport.
std::string DefaultStateViolations(GLuint hostFramebuffer, const GLint expectedViewport[4]);

// Writes an RGBA8 picture (rows bottom-up) as a PAM file under the test output
// folder, so a failed pixel check leaves the actual image to look at.
std::string DumpImage(const std::string& name, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height);

// Switches an environment variable that counts as on whenever it is set: set
// to an empty value, or to "1" on Windows, whose C runtime deletes a variable
// set to an empty value; then removes it again.
void SetEnvSwitch(const char* name);
void ClearEnvSwitch(const char* name);

// ------------------------------------------------- the built-in sample clip

// Whole-frame tests run small clips at 30 frames per second, 16:9 like the
// sample so that its walking figure keeps its shape; the figure's outline
// still spans a few dozen mask-field texels, enough for debris births.
constexpr uint32_t kClipWidthPx = 96, kClipHeightPx = 54;
constexpr double kClipFrameSec = 1.0 / 30.0;

// Hands the sample clip's picture at `timeSec` to instances at their own size,
// reusing one buffer from frame to frame.
class SampleClipInput {
public:
    // The clip at `clipSec` as input, `hostSec` (the same unless given) as the host time.
    void Feed(headless::Instance& instance, double clipSec, double hostSec = -1.0);
    // Feed, then one frame; false when the plug-in refuses it.
    bool Process(headless::Instance& instance, double clipSec, double hostSec = -1.0);
    // The last picture fed: premultiplied RGBA8, rows bottom-up.
    const std::vector<uint8_t>& Picture() const { return picture_; }

private:
    std::vector<uint8_t> picture_;
};

// ------------------------------------- pictures in and out of render targets

using Rgba = std::array<float, 4>;

// A float picture, rows bottom-up as GL stores them.
struct Image {
    int width = 0, height = 0;
    std::vector<float> rgba;

    Rgba At(int x, int y) const;
    float MaxAbs(int channel) const;
    float Min(int channel) const;
};

// A picture from `texel(x, y)`, or `texel(u, v)` at the texel centres for
// scenes described in uv.
template <class Texel>
Image Fill(int width, int height, Texel texel) {
    Image image{width, height, std::vector<float>(static_cast<size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba c = texel(x, y);
            std::copy(c.begin(), c.end(), image.rgba.begin() + (static_cast<long>(y) * width + x) * 4);
        }
    return image;
}
template <class Texel>
Image FillUv(int width, int height, Texel texel) {
    return Fill(width, height, [&](int x, int y) { return texel((x + 0.5f) / width, (y + 0.5f) / height); });
}
Image Solid(int width, int height, Rgba premultiplied);
inline Rgba Premultiply(float r, float g, float b, float a) { return {r * a, g * a, b * a, a}; }

// A target of that size and format; the test fails when it cannot be made.
fxgl::RenderTarget MakeTarget(int width, int height, GLenum format);
// A target holding `image`.
fxgl::RenderTarget MakeTexture(const Image& image, GLenum format);
// Replaces a target's texels: floats of the target's size, or RGBA8 bytes
// (stored as they are, where float uploads into an RGBA8 target would round).
void Upload(const fxgl::RenderTarget& target, const Image& image);
void Upload(const fxgl::RenderTarget& target, const std::vector<uint8_t>& rgba8);
Image Read(const fxgl::RenderTarget& target);
std::vector<uint8_t> ReadBytes(const fxgl::RenderTarget& target);
// Leaves the picture in the test output folder when the test has failed.
void DumpOnFailure(const std::string& name, const Image& image);

// A premultiplied RGBA8 picture filled with one colour (straight rgb, alpha).
std::vector<uint8_t> SolidPicture(uint32_t width, uint32_t height, float r, float g, float b, float a);

// A linked program of the host's own, for tests that leave it bound around
// plug-in calls as hosts do; the caller deletes it.
GLuint HostProgram();

}  // namespace fxtest
