// The values the main pass and the collage work out once per frame, on the
// processor, against the per-pixel GLSL forms they replace, evaluated by the
// driver into an RGBA32F target: they must agree bit for bit, or moving the
// work out of the shader would move pixels.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "gl/GlStateGuard.h"
#include "gl/InternalVertex.h"
#include "gl/Program.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"
#include "pipeline/MainConstants.h"
#include "plugin/PaperColour.h"
#include "shaders/GlslTexts.h"

namespace {

// The body's own hsv2rgb, cut from the shipped text, so the check follows it.
std::string BodyFunction(const std::string& signature) {
    const std::string body = kGlsl_collage_body;
    const size_t begin = body.find(signature);
    const size_t end = body.find("\n}\n", begin);
    if (begin == std::string::npos || end == std::string::npos) return "";
    return body.substr(begin, end + 3 - begin);
}

// Draws `main` (statements setting vec4 `r` for pixel `pix`) into a w x 1
// RGBA32F target with `resolution` and `values` set, and returns the pixels.
std::vector<std::array<float, 4>> Evaluate(const std::string& functions, const std::string& main, int w,
                                           const float resolution[2], const std::vector<float>& values) {
    const std::string fragment = "#version 410 core\nout vec4 fragColor;\nuniform vec2 resolution;\n"
                                 "uniform float values[64];\n" +
                                 functions + "\nvoid main() {\n    ivec2 pix = ivec2(gl_FragCoord.xy);\n"
                                 "    vec4 r = vec4(0.0);\n" +
                                 main + "\n    fragColor = r;\n}\n";
    fxgl::GlStateGuard call;
    fxgl::Program program;
    std::string log;
    if (!program.Build(fxgl::InternalVertexSource(), fragment, log)) {
        ADD_FAILURE() << log;
        return {};
    }
    fxgl::ScreenQuad quad;
    quad.Create();
    fxgl::RenderTarget target;
    if (!target.Create(w, 1, GL_RGBA32F)) {
        ADD_FAILURE() << "no RGBA32F target";
        return {};
    }
    std::vector<std::array<float, 4>> pixels(static_cast<size_t>(w));
    fxgl::ScopedTargetBinding bind(target);
    fxgl::UseProgram(program);
    glUniform2f(program.Location("resolution"), resolution[0], resolution[1]);
    if (!values.empty()) glUniform1fv(program.Location("values"), static_cast<GLsizei>(values.size()), values.data());
    fxgl::SetViewport(0, 0, w, 1);
    quad.Draw();
    glReadPixels(0, 0, w, 1, GL_RGBA, GL_FLOAT, pixels.data());
    return pixels;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(MainConstantsGLTest, PaperColourIsTheBodysHsvToRgbBitForBit) {
    const std::string hsv2rgb = BodyFunction("vec3 hsv2rgb(vec3 c) {");
    ASSERT_FALSE(hsv2rgb.empty()) << "the collage body has no hsv2rgb";
    // The whole range in uneven steps, its ends, each sixth's edges and values
    // hosts send from outside it.
    std::vector<float> hues = {0.0f, 1.0f, 1.0f / 6.0f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 5.0f / 6.0f, 0.58f, -0.25f,
                               1.75f, 1e-7f, 0.99999994f};
    while (hues.size() < 64) hues.push_back(0.0137f * static_cast<float>(hues.size() * 7 % 73));
    const float resolution[2] = {64.0f, 1.0f};
    const auto got = Evaluate(hsv2rgb, "    r = vec4(hsv2rgb(vec3(values[pix.x], 0.85, 0.8)), 1.0);", 64, resolution,
                              hues);
    ASSERT_EQ(got.size(), hues.size());
    for (size_t i = 0; i < hues.size(); ++i) {
        const std::array<float, 3> cpu = collage::PaperColour(hues[i]);
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(SameBits(cpu[c], got[i][c]))
                << "hue " << hues[i] << " channel " << c << ": " << cpu[c] << " vs the shader's " << got[i][c];
    }
}

TEST(MainConstantsGLTest, InertiaTapsAndAspectAreTheShadersOwnBitForBit) {
    // The spiral as the wrapper wrote it per pixel, tap k in pixel k.
    const std::string spiral = R"(
    for (int k = 0; k < 9; ++k) {
        float angle = 2.39996 * float(k);
        float radius = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(angle) * radius * resolution.y / resolution.x, sin(angle) * radius);
        if (pix.x == k) r = vec4(o, resolution.x / max(resolution.y, 1.0), 0.0);
    })";
    const float sizes[][2] = {{640, 360}, {1920, 1080}, {333, 187}, {97, 541}, {7, 0.5f}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        const auto got = Evaluate("", spiral, pipeline::kInertiaTaps, size, {});
        ASSERT_EQ(got.size(), static_cast<size_t>(pipeline::kInertiaTaps));
        const auto taps = pipeline::InertiaTaps(size[0], size[1]);
        for (int k = 0; k < pipeline::kInertiaTaps; ++k) {
            EXPECT_TRUE(SameBits(taps[2 * k], got[k][0])) << "tap " << k << " x";
            EXPECT_TRUE(SameBits(taps[2 * k + 1], got[k][1])) << "tap " << k << " y";
            EXPECT_TRUE(SameBits(pipeline::Aspect(size[0], size[1]), got[k][2]));
        }
    }
}

}  // namespace
