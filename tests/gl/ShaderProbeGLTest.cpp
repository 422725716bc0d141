// Evaluates the safe-math and common library functions on the GPU at chosen
// arguments and reads the results back from an RGBA32F target, so the GLSL is
// checked by the driver that runs it, not by the text alone.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "gl/GlStateGuard.h"
#include "gl/InternalVertex.h"
#include "gl/Program.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"
#include "shaders/GlslTexts.h"
#include "shaders/SafeMath.h"
#include "shaders/SharedConstants.h"

namespace {

struct Vec4 {
    float x, y, z, w;
};

// One probe: GLSL statements that assign the vec4 `r` for one output pixel.
struct ProbeRow {
    const char* name;
    const char* code;
    Vec4 expected;
    float tolerance;  // absolute, per component
};

// Uniforms the library reads, as the main pass would set them.
struct ProbeUniforms {
    float maxUV[2] = {1.0f, 1.0f};
    float scope = 1.0f;       // "Person"
    float maskSource = 0.0f;  // "Alpha (VyrAlpha)"
    float lumaKey = 0.12f;
};

// Stands in for the quick-start header and the parameter uniforms the
// library uses. probeNaN and probeInf arrive at run time, so the compiler
// cannot fold the special values away before they reach the guards.
constexpr const char* kProbeHeader = R"(#version 410 core
out vec4 fragColor;
uniform vec2 resolution;
uniform float time;
uniform sampler2D inputTexture;
uniform float Scope;
uniform float Mask_Source;
uniform float Luma_Key;
uniform float Inertia;
uniform float probeNaN;
uniform float probeInf;
)";

// The library goes through the rewrite exactly as in the main-pass program.
std::string ProbeFragment(const std::string& body) {
    std::string guarded = kGlsl_common;
    guarded += "\nvoid main() {\n    ivec2 pix = ivec2(gl_FragCoord.xy);\n    vec4 r = vec4(0.0);\n";
    guarded += body;
    guarded += "\n    fragColor = r;\n}\n";
    return std::string(kProbeHeader) + shaders::SharedGlslDefines() + kGlsl_safe_math +
           shaders::SafeMathRewrite(guarded);
}

// Row i of the table is evaluated by the pixel in column i.
std::string RowsBody(const std::vector<ProbeRow>& rows) {
    std::string body = "    switch (pix.x) {\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        body += "    case " + std::to_string(i) + ": { " + rows[i].code + " } break;\n";
    }
    body += "    }\n";
    return body;
}

// Input picture, premultiplied, one row of texels sampled at their centres.
// Texels 0..3 form the visible picture when maxUV.x is 0.5; 4..7 are the
// padding beyond it, filled with red that must never show.
constexpr int kInputWidth = 8;
constexpr float kInputTexels[kInputWidth][4] = {
    {0.9f, 0.9f, 0.9f, 5e-5f},     // bright colour with almost no coverage
    {0.1f, 0.2f, 0.3f, 0.5f},      // straight (0.2, 0.4, 0.6), luma about 0.36
    {0.9f, 0.9f, 0.9f, 1.0f},      // bright and opaque
    {0.01f, 0.01f, 0.01f, 0.5f},   // straight 0.02: darker than the key
    {1.0f, 0.0f, 0.0f, 1.0f},      // padding
    {1.0f, 0.0f, 0.0f, 1.0f},      // padding
    {1.0f, 0.0f, 0.0f, 1.0f},      // padding
    {5e-5f, 5e-5f, 5e-5f, 1e-4f},  // coverage exactly 1e-4 (read with maxUV.x = 1)
};

// One quad and set of textures for the whole suite, on the executable's
// shared context.
class ShaderProbeGLTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fxgl::GlStateGuard call;
        quad_ = std::make_unique<fxgl::ScreenQuad>();
        quad_->Create();
        input_ = MakeTexture(kInputWidth, 1, &kInputTexels[0][0]);
        // A flat, full-frame mask field: every channel 1 everywhere.
        const std::vector<float> flat(4 * 4 * 4, 1.0f);
        maskField_ = MakeTexture(4, 4, flat.data());
    }

    static void TearDownTestSuite() {
        fxgl::GlStateGuard call;
        input_.Reset();
        maskField_.Reset();
        quad_.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(quad_->Exists());
        glGetIntegerv(GL_VIEWPORT, viewport_);
        call_.emplace();
    }

    // Every probe must leave the context as it found it.
    void TearDown() override {
        call_.reset();
        EXPECT_EQ(fxtest::DefaultStateViolations(0, viewport_), "");
    }

    static fxgl::Texture MakeTexture(int w, int h, const float* rgba) {
        GLuint id = 0;
        glGenTextures(1, &id);
        fxgl::BindTexture(0, id);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, rgba);
        // Linear like every texture of the pipeline, so edge handling is tested as it runs.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return fxgl::Texture(id);
    }

    // Builds the probe program; empty with the driver's log on failure.
    static std::unique_ptr<fxgl::Program> Build(const std::string& body) {
        auto program = std::make_unique<fxgl::Program>();
        std::string log;
        if (!program->Build(fxgl::InternalVertexSource(), ProbeFragment(body), log)) {
            ADD_FAILURE() << log;
            return nullptr;
        }
        return program;
    }

    // Draws the program once into a w x h RGBA32F target and returns its
    // pixels; `field` stands in for the flat mask field when given.
    static std::vector<Vec4> Draw(const fxgl::Program& program, int w, int h, const ProbeUniforms& u,
                                  const fxgl::Texture* field = nullptr) {
        fxgl::RenderTarget target;
        if (!target.Create(w, h, GL_RGBA32F)) {
            ADD_FAILURE() << "cannot create a " << w << "x" << h << " RGBA32F target";
            return {};
        }
        std::vector<Vec4> pixels(static_cast<std::size_t>(w) * h);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        {
            fxgl::ScopedTargetBinding bind(target);
            fxgl::UseProgram(program);
            fxgl::BindTexture(0, input_.Id());
            fxgl::BindTexture(1, field != nullptr ? field->Id() : maskField_.Id());
            glUniform1i(program.Location("inputTexture"), 0);
            glUniform1i(program.Location("maskField"), 1);
            glUniform2f(program.Location("resolution"), static_cast<float>(w), static_cast<float>(h));
            glUniform1f(program.Location("time"), 0.0f);
            glUniform2f(program.Location("maxUV"), u.maxUV[0], u.maxUV[1]);
            glUniform2f(program.Location("fieldTexel"), 0.25f, 0.25f);
            glUniform1f(program.Location("Scope"), u.scope);
            glUniform1f(program.Location("Mask_Source"), u.maskSource);
            glUniform1f(program.Location("Luma_Key"), u.lumaKey);
            glUniform1f(program.Location("Inertia"), 1.0f);
            glUniform1f(program.Location("probeNaN"), std::numeric_limits<float>::quiet_NaN());
            glUniform1f(program.Location("probeInf"), std::numeric_limits<float>::infinity());
            fxgl::SetViewport(0, 0, w, h);
            quad_->Draw();
            glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, pixels.data());
        }
        fxgl::SetViewport(viewport);
        return pixels;
    }

    static void ExpectRows(const std::vector<ProbeRow>& rows, const std::vector<Vec4>& got) {
        ASSERT_EQ(got.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const ProbeRow& row = rows[i];
            SCOPED_TRACE(row.name);
            EXPECT_NEAR(got[i].x, row.expected.x, row.tolerance);
            EXPECT_NEAR(got[i].y, row.expected.y, row.tolerance);
            EXPECT_NEAR(got[i].z, row.expected.z, row.tolerance);
            EXPECT_NEAR(got[i].w, row.expected.w, row.tolerance);
        }
    }

    void RunRows(const std::vector<ProbeRow>& rows, const ProbeUniforms& u = {}) {
        auto program = Build(RowsBody(rows));
        if (program) ExpectRows(rows, Draw(*program, static_cast<int>(rows.size()), 1, u));
    }

    static inline std::unique_ptr<fxgl::ScreenQuad> quad_;
    std::optional<fxgl::GlStateGuard> call_;
    static inline fxgl::Texture input_;
    static inline fxgl::Texture maskField_;
    GLint viewport_[4] = {};
};

// Exact results except where a transcendental function runs: llvmpipe's log,
// atan and pow are accurate to a few ulp, well inside 1e-5 at these sizes.
constexpr float kTol = 1e-5f;

TEST_F(ShaderProbeGLTest, SafeMathGuards) {
    RunRows({
        {"pow of a negative base underflows to 0", "r = vec4(fxPow(-2.0, 2.0));", {0, 0, 0, 0}, kTol},
        {"0^0 is 1", "r = vec4(fxPow(0.0, 0.0));", {1, 1, 1, 1}, kTol},
        {"pow per component", "r = vec4(fxPow(vec3(-1.0, 0.0, 4.0), vec3(2.0, 0.0, 0.5)), 0.0);", {0, 1, 2, 0}, kTol},
        {"sqrt of -1 is 0", "r = vec4(fxSqrt(-1.0));", {0, 0, 0, 0}, kTol},
        {"sqrt per component", "r = fxSqrt(vec4(4.0, -4.0, 0.0, 9.0));", {2, 0, 0, 3}, kTol},
        // log(1e-30) = -69.0776, log2(1e-30) = -99.6578; 1e-3 covers the last digits.
        {"log of 0 is log(1e-30)", "r = vec4(fxLog(0.0));", {-69.0776f, -69.0776f, -69.0776f, -69.0776f}, 1e-3f},
        {"log2 of 0 is log2(1e-30)", "r = vec4(fxLog2(0.0));", {-99.6578f, -99.6578f, -99.6578f, -99.6578f}, 1e-3f},
        {"log per component", "r = vec4(fxLog(vec3(-1.0, 1.0, exp(1.0))), fxLog2(8.0));", {-69.0776f, 0, 1, 3}, 1e-3f},
        {"atan of (0, 0) is 0", "r = vec4(fxAtan(0.0, 0.0));", {0, 0, 0, 0}, kTol},
        {"atan of other vectors is unchanged",
         "r = vec4(fxAtan(1.0, -1.0), fxAtan(-1.0, 0.0), fxAtan(1.0), 0.0);",
         {2.35619449f, -1.57079633f, 0.78539816f, 0},
         kTol},
        {"normalize zero vec2", "r = vec4(fxNormalize(vec2(0.0)), 7.0, 7.0);", {0, 0, 7, 7}, kTol},
        {"normalize zero vec3 faces +z", "r = vec4(fxNormalize(vec3(0.0)), 7.0);", {0, 0, 1, 7}, kTol},
        {"normalize zero vec4", "r = fxNormalize(vec4(0.0));", {0, 0, 0, 0}, kTol},
        {"normalize of a vector", "r = vec4(fxNormalize(vec3(0.0, 3.0, 4.0)), 0.0);", {0, 0.6f, 0.8f, 0}, kTol},
        {"smoothstep with equal edges is a hard step",
         "r = vec4(fxSmoothstep(0.5, 0.5, 0.4), fxSmoothstep(0.5, 0.5, 0.5), fxSmoothstep(0.5, 0.5, 0.6), 0.0);",
         {0, 1, 1, 0},
         kTol},
        {"smoothstep with reversed edges falls",
         "r = vec4(fxSmoothstep(1.0, 0.0, 0.25));",
         {27.0f / 32, 27.0f / 32, 27.0f / 32, 27.0f / 32},
         kTol},
        {"smoothstep, float edges over a vector",
         "r = fxSmoothstep(0.0, 1.0, vec4(-1.0, 0.25, 0.5, 2.0));",
         {0, 0.15625f, 0.5f, 1},
         kTol},
        {"smoothstep, per-component edges",
         "r = vec4(fxSmoothstep(vec3(0.0, 1.0, 1.0), vec3(1.0, 1.0, 0.0), vec3(0.5, 0.9, 0.25)), 0.0);",
         {0.5f, 0, 27.0f / 32, 0},
         kTol},
        {"built-in names in probe code are rewritten too",
         "r = vec4(sqrt(-4.0), pow(-8.0, 1.0), log(0.0), 0.0);",
         {0, 0, -69.0776f, 0},
         1e-3f},
    });
}

TEST_F(ShaderProbeGLTest, OutputGuardsAndColour) {
    RunRows({
        {"NaN and infinity reach the shader",
         "r = vec4(isnan(probeNaN) ? 1.0 : 0.0, isinf(probeInf) ? 1.0 : 0.0, 0.0, 0.0);",
         {1, 1, 0, 0},
         0},
        {"safePM of NaN is transparent black", "r = safePM(vec4(0.5, probeNaN, 0.5, 1.0));", {0, 0, 0, 0}, 0},
        {"safePM of NaN alpha", "r = safePM(vec4(0.5, 0.5, 0.5, probeNaN));", {0, 0, 0, 0}, 0},
        {"safePM of infinity", "r = safePM(vec4(probeInf, 0.5, 0.5, 1.0));", {0, 0, 0, 0}, 0},
        {"safePM of minus infinity", "r = safePM(vec4(0.5, 0.5, -probeInf, 1.0));", {0, 0, 0, 0}, 0},
        {"safePM caps rgb at alpha", "r = safePM(vec4(0.9, 0.3, 2.0, 0.5));", {0.5f, 0.3f, 0.5f, 0.5f}, kTol},
        {"safePM clamps to 0..1", "r = safePM(vec4(-0.2, 0.2, 0.2, 1.5));", {0, 0.2f, 0.2f, 1}, kTol},
        {"outPM clamps then premultiplies", "r = outPM(vec3(2.0, 0.5, -1.0), 0.5);", {0.5f, 0.25f, 0, 0.5f}, kTol},
        {"over", "r = over(vec4(0.2, 0.0, 0.0, 0.5), vec4(0.0, 0.4, 0.0, 0.8));", {0.2f, 0.2f, 0, 0.9f}, kTol},
        {"hudOver onto a transparent area keeps the overlay colour",
         "vec3 c = vec3(1.0, 0.0, 0.0); float a = 0.0; hudOver(c, a, vec4(0.0, 0.5, 0.0, 0.5)); r = vec4(c, a);",
         {0, 1, 0, 0.5f},
         kTol},
        {"hudOver with nothing to lay keeps the colour",
         "vec3 c = vec3(0.3, 0.6, 0.9); float a = 0.0; hudOver(c, a, vec4(0.0)); r = vec4(c, a);",
         {0.3f, 0.6f, 0.9f, 0},
         kTol},
        {"grad4 at 0.5 is half-way between the middle stops",
         "r = vec4(grad4(0.5, vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0), vec3(0.0, 0.0, 1.0), vec3(1.0)), 0.0);",
         {0, 0.5f, 0.5f, 0},
         kTol},
        {"grad4 at and below 0 is the first stop",
         "r = vec4(grad4(-1.0, vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0), vec3(0.0, 0.0, 1.0), vec3(0.5)), "
         "grad4(0.0, vec3(0.25), vec3(1.0), vec3(1.0), vec3(1.0)).x);",
         {1, 0, 0, 0.25f},
         kTol},
        {"grad4 at and above 1 is the last stop",
         "r = vec4(grad4(2.0, vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0), vec3(0.0, 0.0, 1.0), vec3(0.5)), "
         "grad4(1.0, vec3(1.0), vec3(1.0), vec3(1.0), vec3(0.75)).x);",
         {0.5f, 0.5f, 0.5f, 0.75f},
         kTol},
        {"hex", "r = vec4(hex(0xFF8000), 0.0);", {1, 128.0f / 255, 0, 0}, kTol},
    });
}

// Texel i of the input is read at the centre of column i.
#define TEXEL(i) "vec2((" #i ".5) / 8.0, 0.5)"

TEST_F(ShaderProbeGLTest, InputAccess) {
    RunRows({
        {"srcPM reads the premultiplied input", "r = srcPM(" TEXEL(1) ");", {0.1f, 0.2f, 0.3f, 0.5f}, kTol},
        {"srcRGB unpremultiplies", "r = vec4(srcRGB(" TEXEL(1) "), 1.0);", {0.2f, 0.4f, 0.6f, 1}, kTol},
        {"srcRGB at coverage 1e-4 is black", "r = vec4(srcRGB(" TEXEL(7) "), 1.0);", {0, 0, 0, 1}, 0},
        {"srcRGB at coverage below 1e-4 is black", "r = vec4(srcRGB(" TEXEL(0) "), 1.0);", {0, 0, 0, 1}, 0},
    });
}

TEST_F(ShaderProbeGLTest, PaddedInputNeverShowsBeyondThePicture) {
    // The picture is texels 0..3 of the 8-texel input. Reads at and past its
    // right edge must give texel 3, not a blend with the red padding.
    ProbeUniforms padded;
    padded.maxUV[0] = 0.5f;
    RunRows(
        {
            {"right edge", "r = srcPM(vec2(1.0, 0.5));", {0.01f, 0.01f, 0.01f, 0.5f}, kTol},
            {"past the right edge", "r = srcPM(vec2(1.7, 0.5));", {0.01f, 0.01f, 0.01f, 0.5f}, kTol},
            {"left edge", "r = srcPM(vec2(-0.2, 0.5));", {0.9f, 0.9f, 0.9f, 5e-5f}, kTol},
            {"inside", "r = srcPM(vec2(0.375, 0.5));", {0.1f, 0.2f, 0.3f, 0.5f}, kTol},
        },
        padded);
}

TEST_F(ShaderProbeGLTest, MaskAtFollowsScopeAndMaskSource) {
    // maskAt at texels 0 (bright, no coverage), 1, 2 (bright, opaque), 3 (dark).
    const std::vector<ProbeRow> rows = {
        {"texel 0", "r = vec4(maskAt(" TEXEL(0) "));", {}, 0},
        {"texel 1", "r = vec4(maskAt(" TEXEL(1) "));", {}, 0},
        {"texel 2", "r = vec4(maskAt(" TEXEL(2) "));", {}, 0},
        {"texel 3", "r = vec4(maskAt(" TEXEL(3) "));", {}, 0},
    };
    struct Mode {
        const char* name;
        float scope, maskSource;
        float expected[4];
    };
    const Mode modes[] = {
        {"full frame covers everything", 0.0f, 1.0f, {1, 1, 1, 1}},
        {"alpha key", 1.0f, 0.0f, {5e-5f, 0.5f, 1, 0.5f}},
        {"luma key, nothing without coverage", 1.0f, 1.0f, {0, 1, 1, 0}},
        {"options compare against half-way values", 0.6f, 0.6f, {0, 1, 1, 0}},
        {"the sum rounds in float", 1.0f, 0.49999997f, {0, 1, 1, 0}},  // as the frame settings read it
    };
    auto program = Build(RowsBody(rows));
    ASSERT_TRUE(program);
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        ProbeUniforms u;
        u.scope = mode.scope;
        u.maskSource = mode.maskSource;
        const std::vector<Vec4> got = Draw(*program, 4, 1, u);
        ASSERT_EQ(got.size(), 4u);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i].x, mode.expected[i], kTol) << "texel " << i;
    }
}

TEST_F(ShaderProbeGLTest, LooksOnAFlatField) {
    // The mask field is 1 everywhere: a full-frame key with no slope anywhere.
    RunRows({
        {"fieldGrad of a constant field is 0",
         "r = vec4(fieldGrad(vec2(0.5), 0), fieldGrad(vec2(0.5), 2));",
         {0, 0, 0, 0},
         kTol},
        {"fieldGrad at the corner of a constant field is 0",
         "r = vec4(fieldGrad(vec2(0.0), 1), fieldGrad(vec2(1.0), 3));",
         {0, 0, 0, 0},
         kTol},
        {"vol3D with amount 0 returns the colour as given",
         "r = vec4(vol3D(vec3(2.0, -1.0, 0.5), vec2(0.5), 0.0), 0.0);",
         {2, -1, 0.5f, 0},
         kTol},
        // Normalised against a flat surface: full strength changes nothing here.
        // pow(1e-30, 1.6) of the rim term is far below the tolerance.
        {"vol3D leaves a flat full-frame field unchanged",
         "r = vec4(vol3D(vec3(0.2, 0.5, 0.8), vec2(0.5), 1.0), 0.0);",
         {0.2f, 0.5f, 0.8f, 0},
         1e-5f},
        {"vol3DPM of transparent black stays transparent", "r = vol3DPM(vec4(0.0), vec2(0.5), 1.0);", {0, 0, 0, 0}, 0},
        {"rimTube3 of width 0 is transparent",
         "r = rimTube3(vec2(0.5), 0.0, vec3(1.0), vec3(1.0), vec3(1.0), 0.9, 0.0, 0.0);",
         {0, 0, 0, 0},
         0},
        // b = 1 lies 0.5 from the tube centre, about 9.7 half widths: far more
        // than the largest lump term (0.6).
        {"rimTube3 far from the outline is transparent",
         "r = rimTube3(vec2(0.5), 0.01, vec3(1.0), vec3(1.0), vec3(1.0), 0.9, 0.0, 1.0);",
         {0, 0, 0, 0},
         0},
    });
}

// The studio look skips the rim's colour and noise where rimTubeMayShow says
// no; rimTube3 must draw exactly nothing there, for any width, inset and lump
// amount. The mask field's wide blur ramps from 0 to 1 across the columns, so
// every distance to the tube is met, inside and outside it.
TEST_F(ShaderProbeGLTest, RimTubeDrawsNothingWhereItsGateSaysNo) {
    constexpr int kColumns = 512;
    std::vector<float> ramp;
    for (int i = 0; i < kColumns; ++i) {
        const float b = static_cast<float>(i) / (kColumns - 1);
        ramp.insert(ramp.end(), {b, b, b, b});
    }
    const fxgl::Texture field = MakeTexture(kColumns, 1, ramp.data());
    // Rows: width, inset, lumpy, and a time that moves the noise.
    const float rows[][4] = {{0.6f, 0.35f, 0.55f, 0.0f},   {0.6f, 0.35f, 0.55f, 7.3f}, {0.01f, 0.0f, 1.0f, 0.0f},
                             {1.0f, 1.0f, 1.0f, 2.0f},     {0.3f, 0.0f, -1.0f, 0.0f},  {1.0f, 0.35f, 0.0f, 0.0f},
                             {0.0005f, 0.35f, 0.55f, 0.0f}};
    const int kRows = static_cast<int>(std::size(rows));
    std::string table = "const vec4 rows[" + std::to_string(kRows) + "] = vec4[](";
    for (int i = 0; i < kRows; ++i) {
        table += (i ? ", vec4(" : "vec4(") + std::to_string(rows[i][0]) + ", " + std::to_string(rows[i][1]) + ", " +
                 std::to_string(rows[i][2]) + ", " + std::to_string(rows[i][3]) + ")";
    }
    table += ");\n";
    auto program =
        Build(table +
              "vec4 k = rows[pix.y];\n"
              "vec2 uv = (vec2(pix) + 0.5) / vec2(" +
              std::to_string(kColumns) + ".0, " + std::to_string(kRows) +
              ".0);\n"
              "vec4 rim = rimTube3(uv + vec2(0.0, k.w), k.x, vec3(1.0), vec3(0.5), vec3(1.0), 0.9, k.y, k.z);\n"
              "r = vec4(rimTubeMayShow(uv + vec2(0.0, k.w), k.x, k.y, k.z) ? 1.0 : 0.0, rim.a,\n"
              "         max(max(abs(rim.r), abs(rim.g)), max(abs(rim.b), abs(rim.a))), 0.0);");
    ASSERT_TRUE(program);
    const std::vector<Vec4> got = Draw(*program, kColumns, kRows, {}, &field);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kColumns * kRows));
    int skipped = 0, drawn = 0;
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kColumns; ++x) {
            const Vec4& v = got[y * kColumns + x];
            if (v.x == 0.0f) {
                ++skipped;
                EXPECT_EQ(v.z, 0.0f) << "row " << y << ", column " << x << ": the gate skips a rim that shows";
            } else if (v.y > 0.0f) {
                ++drawn;
            }
        }
    }
    // The gate must also skip most of the picture and keep the tube itself.
    EXPECT_GT(skipped, kColumns * kRows / 2);
    EXPECT_GT(drawn, kRows);
}

// CPU copies of the hash formulas, in single precision like the GPU.
float Fract(float x) { return x - std::floor(x); }

float Hash11(float p) {
    p = Fract(p * 0.1031f);
    p *= p + 33.33f;
    p *= p + p;
    return Fract(p);
}

void HashP3(float px, float py, const float k[3], float p3[3]) {
    p3[0] = Fract(px * k[0]);
    p3[1] = Fract(py * k[1]);
    p3[2] = Fract(px * k[2]);
}

float Hash21(float px, float py) {
    const float k[3] = {0.1031f, 0.1031f, 0.1031f};
    float p[3];
    HashP3(px, py, k, p);
    const float d = p[0] * (p[1] + 33.33f) + p[1] * (p[2] + 33.33f) + p[2] * (p[0] + 33.33f);
    for (float& c : p) c += d;
    return Fract((p[0] + p[1]) * p[2]);
}

void Hash22(float px, float py, float out[2]) {
    const float k[3] = {0.1031f, 0.1030f, 0.0973f};
    float p[3];
    HashP3(px, py, k, p);
    const float d = p[0] * (p[1] + 33.33f) + p[1] * (p[2] + 33.33f) + p[2] * (p[0] + 33.33f);
    for (float& c : p) c += d;
    out[0] = Fract((p[0] + p[1]) * p[2]);
    out[1] = Fract((p[0] + p[2]) * p[1]);
}

void Hash32(float px, float py, float out[3]) {
    const float k[3] = {0.1031f, 0.1030f, 0.0973f};
    float p[3];
    HashP3(px, py, k, p);
    // yxz, not yzx: this one pairs x with y twice.
    const float d = p[0] * (p[1] + 33.33f) + p[1] * (p[0] + 33.33f) + p[2] * (p[2] + 33.33f);
    for (float& c : p) c += d;
    out[0] = Fract((p[0] + p[1]) * p[2]);
    out[1] = Fract((p[0] + p[2]) * p[1]);
    out[2] = Fract((p[1] + p[2]) * p[0]);
}

// Hash outputs are fract of products in the thousands, where one float ulp is
// about 1e-3, and the GPU may fuse a multiply-add that the CPU rounds twice:
// llvmpipe differs by up to 6e-3. A wrong formula is off by a uniformly random
// amount instead. Distances wrap at 1.
constexpr float kHashTol = 2e-2f;

float WrappedDistance(float a, float b) {
    const float d = std::fabs(a - b);
    return std::min(d, 1.0f - d);
}

constexpr int kGrid = 16;

TEST_F(ShaderProbeGLTest, HashesMatchTheirFormulas) {
    // Points spread over a few hundred units, with fractions.
    const char* kPoint = "vec2 p = vec2(pix) * vec2(13.25, -7.5) + vec2(0.75, 41.125);";
    auto first = Build(std::string(kPoint) + "r = vec4(hash11(p.x + p.y), hash21(p), hash22(p));");
    auto second = Build(std::string(kPoint) + "r = vec4(hash32(p), 0.0);");
    ASSERT_TRUE(first && second);
    const std::vector<Vec4> a = Draw(*first, kGrid, kGrid, {});
    const std::vector<Vec4> b = Draw(*second, kGrid, kGrid, {});
    ASSERT_EQ(a.size(), static_cast<std::size_t>(kGrid * kGrid));
    ASSERT_EQ(b.size(), a.size());
    for (int y = 0; y < kGrid; ++y) {
        for (int x = 0; x < kGrid; ++x) {
            const float px = x * 13.25f + 0.75f;
            const float py = y * -7.5f + 41.125f;
            const Vec4& ga = a[y * kGrid + x];
            const Vec4& gb = b[y * kGrid + x];
            float h22[2], h32[3];
            Hash22(px, py, h22);
            Hash32(px, py, h32);
            SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
            EXPECT_LE(WrappedDistance(ga.x, Hash11(px + py)), kHashTol) << "hash11";
            EXPECT_LE(WrappedDistance(ga.y, Hash21(px, py)), kHashTol) << "hash21";
            EXPECT_LE(WrappedDistance(ga.z, h22[0]), kHashTol) << "hash22.x";
            EXPECT_LE(WrappedDistance(ga.w, h22[1]), kHashTol) << "hash22.y";
            EXPECT_LE(WrappedDistance(gb.x, h32[0]), kHashTol) << "hash32.x";
            EXPECT_LE(WrappedDistance(gb.y, h32[1]), kHashTol) << "hash32.y";
            EXPECT_LE(WrappedDistance(gb.z, h32[2]), kHashTol) << "hash32.z";
        }
    }
}

TEST_F(ShaderProbeGLTest, NoiseRanges) {
    constexpr int kSide = 32;
    auto program = Build(
        "vec2 p = vec2(pix) * 0.37 - 5.0;\n"
        "r = vec4(fbm2(p), fbm3(vec3(p, 0.3 * p.x - 0.7 * p.y)), snoise(vec3(p * 0.5, p.y)), 0.0);");
    ASSERT_TRUE(program);
    const std::vector<Vec4> got = Draw(*program, kSide, kSide, {});
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kSide * kSide));

    float fbm2Min = 1e9f, fbm2Max = -1e9f, fbm3Sum = 0, fbm3SqSum = 0, snoiseMax = 0;
    for (const Vec4& v : got) {
        fbm2Min = std::min(fbm2Min, v.x);
        fbm2Max = std::max(fbm2Max, v.x);
        fbm3Sum += v.y;
        fbm3SqSum += v.y * v.y;
        snoiseMax = std::max(snoiseMax, std::fabs(v.z));
    }
    const float n = static_cast<float>(got.size());
    const float fbm3Mean = fbm3Sum / n;
    const float fbm3Spread = std::sqrt(std::max(fbm3SqSum / n - fbm3Mean * fbm3Mean, 0.0f));

    EXPECT_GE(fbm2Min, 0.0f);
    EXPECT_LE(fbm2Max, 1.0f);
    EXPECT_GT(fbm2Max - fbm2Min, 0.3f) << "fbm2 should vary over a 12-cell span";
    // About a thousand samples of a zero-mean noise: the mean lands within a
    // few hundredths of the centre.
    EXPECT_NEAR(fbm3Mean, 0.5f, 0.05f);
    EXPECT_GT(fbm3Spread, 0.05f) << "fbm3 should vary";
    EXPECT_LE(snoiseMax, 1.0f);
    EXPECT_GT(snoiseMax, 0.3f) << "snoise should reach well away from 0";
}

}  // namespace
