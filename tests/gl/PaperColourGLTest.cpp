// The background paper's colour, which the collage works out once per frame on
// the processor, against the body's own GLSL evaluated by the driver into an
// RGBA32F target: they must agree bit for bit, or moving the work out of the
// shader would move pixels.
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
// RGBA32F target with `values` set, and returns the pixels.
std::vector<std::array<float, 4>> Evaluate(const std::string& functions, const std::string& main, int w,
                                           const std::vector<float>& values) {
    const std::string fragment = "#version 410 core\nout vec4 fragColor;\nuniform float values[64];\n" +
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
    glUniform1fv(program.Location("values"), static_cast<GLsizei>(values.size()), values.data());
    fxgl::SetViewport(0, 0, w, 1);
    quad.Draw();
    glReadPixels(0, 0, w, 1, GL_RGBA, GL_FLOAT, pixels.data());
    return pixels;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(PaperColourGLTest, PaperColourIsTheBodysHsvToRgbBitForBit) {
    const std::string hsv2rgb = BodyFunction("vec3 hsv2rgb(vec3 c) {");
    ASSERT_FALSE(hsv2rgb.empty()) << "the collage body has no hsv2rgb";
    // The whole range in uneven steps, its ends, each sixth's edges and values
    // hosts send from outside it.
    std::vector<float> hues = {0.0f, 1.0f, 1.0f / 6.0f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 5.0f / 6.0f, 0.58f, -0.25f,
                               1.75f, 1e-7f, 0.99999994f};
    while (hues.size() < 64) hues.push_back(0.0137f * static_cast<float>(hues.size() * 7 % 73));
    const auto got = Evaluate(hsv2rgb, "    r = vec4(hsv2rgb(vec3(values[pix.x], 0.85, 0.8)), 1.0);", 64, hues);
    ASSERT_EQ(got.size(), hues.size());
    for (size_t i = 0; i < hues.size(); ++i) {
        const std::array<float, 3> cpu = collage::PaperColour(hues[i]);
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(SameBits(cpu[c], got[i][c]))
                << "hue " << hues[i] << " channel " << c << ": " << cpu[c] << " vs the shader's " << got[i][c];
    }
}

}  // namespace
