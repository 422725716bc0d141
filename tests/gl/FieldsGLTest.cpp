// The analysis-field passes on tiny synthetic inputs: each pass is run directly
// on its own targets and the fields are read back as floats.
//
// Tolerances: field targets are RGBA16F (about 1e-3 relative); pictures
// (inputs, stabilised pair, reveal history) are RGBA8 (1/255 steps).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "fields/FieldMath.h"
#include "fields/MaskFieldPass.h"
#include "fields/MotionFieldPass.h"
#include "fields/PhysicsFieldPass.h"
#include "fields/StabilisationPass.h"
#include "gl/GlLoader.h"
#include "gl/GlStateGuard.h"
#include "gl/InternalVertex.h"
#include "pipeline/FrameSettings.h"

namespace {

using Rgba = std::array<float, 4>;

constexpr float kDt60 = 1.0f / 60.0f;
constexpr float kHalfTol = 2e-3f;          // RGBA16F field around 1: ~1e-3 steps, plus filtering
constexpr float kByteTol = 1.5f / 255.0f;  // one RGBA8 step of the output plus rounding of the input
constexpr float kInputTol = 6e-3f;         // an RGBA8 input step (1/255) carried through a field

// The settings a frame reads from a store without the framework's parameters:
// the parameter table's defaults, "Person" scope.
fields::FieldSettings DefaultSettings() { return pipeline::ReadFrameSettings(protocol::ParameterStore()); }

// A field of the fixed analysis width; 16 rows keep llvmpipe fast.
const fields::FieldSize kField{fields::kFieldWidth, 16};

struct Image {
    int width = 0, height = 0;
    std::vector<float> rgba;  // rows bottom-up, as GL stores them

    Rgba At(int x, int y) const {
        const auto texel = rgba.begin() + (static_cast<long>(y) * width + x) * 4;
        return {texel[0], texel[1], texel[2], texel[3]};
    }
    float MaxAbs(int channel) const {
        float m = 0.0f;
        for (size_t i = static_cast<size_t>(channel); i < rgba.size(); i += 4) m = std::max(m, std::fabs(rgba[i]));
        return m;
    }
    float Min(int channel) const {
        float m = rgba[static_cast<size_t>(channel)];
        for (size_t i = static_cast<size_t>(channel); i < rgba.size(); i += 4) m = std::min(m, rgba[i]);
        return m;
    }
};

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

Image Solid(int width, int height, Rgba premultiplied) {
    return Fill(width, height, [&](int, int) { return premultiplied; });
}

Rgba Premultiply(float r, float g, float b, float a) { return {r * a, g * a, b * a, a}; }

void Upload(const fxgl::RenderTarget& target, const Image& image) {
    fxgl::BindTextureToEdit(0, target.TextureId());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_FLOAT, image.rgba.data());
}

Image Read(const fxgl::RenderTarget& target) {
    Image image{target.Width(), target.Height(),
                std::vector<float>(static_cast<size_t>(target.Width()) * target.Height() * 4)};
    fxgl::ScopedTargetBinding bind(target);
    glReadPixels(0, 0, target.Width(), target.Height(), GL_RGBA, GL_FLOAT, image.rgba.data());
    return image;
}

fxgl::RenderTarget MakeTarget(int width, int height, GLenum format) {
    fxgl::RenderTarget target;
    EXPECT_TRUE(target.Create(width, height, format));
    return target;
}

fxgl::RenderTarget MakeTexture(const Image& image, GLenum format) {
    fxgl::RenderTarget target = MakeTarget(image.width, image.height, format);
    Upload(target, image);
    return target;
}

void MakeClearedPair(fxgl::PingPong& pair, int width, int height, GLenum format) {
    for (fxgl::RenderTarget& side : pair.side) {
        ASSERT_TRUE(side.Create(width, height, format));
        fxgl::ClearTarget(side);
    }
}

// Leaves the picture next to the test output when a pixel check failed.
void DumpOnFailure(const std::string& name, const Image& image) {
    if (!::testing::Test::HasFailure()) return;
    std::vector<uint8_t> bytes(image.rgba.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(std::lround(std::clamp(image.rgba[i], 0.0f, 1.0f) * 255.0f));
    const std::string path =
        fxtest::DumpImage(name, bytes, static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height));
    ADD_FAILURE() << "actual picture: " << path;
}

// Every program of the passes, built once for the executable.
struct Programs {
    fxgl::ScreenQuad quad;
    fields::MaskProgram mask;
    fields::BlurProgram blur;
    fields::FieldSmoothingProgram smoothing;
    fields::MotionProgram motion;
    fields::PhysicsProgram physics;
    fields::StabilisationProgram stab;
    fields::RevealProgram reveal;
    std::string log;
    bool built = false;

    void Build() {
        built = quad.Create() && mask.Build(log) && blur.Build(log) && smoothing.Build(log) && motion.Build(log) &&
                physics.Build(log) && stab.Build(log) && reveal.Build(log);
    }
};

class FieldsGLTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fxgl::GlStateGuard call;
        programs_ = std::make_unique<Programs>();
        if (fxgl::EnsureGlLoaded()) programs_->Build();
    }
    static void TearDownTestSuite() { programs_.reset(); }  // the context is still current here

    void SetUp() override {
        ASSERT_TRUE(programs_->built) << programs_->log;
        call_.emplace();
    }
    void TearDown() override {
        call_.reset();
        // The passes leave the viewport at their own size on purpose (the frame
        // driver sets the host's back once); everything else must be as found.
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(fxtest::DefaultStateViolations(0, viewport), "");
    }

    static const Programs& P() { return *programs_; }

    std::optional<fxgl::GlStateGuard> call_;

private:
    static std::unique_ptr<Programs> programs_;
};

std::unique_ptr<Programs> FieldsGLTest::programs_;

// ---------------------------------------------------------------- mask field

struct MaskRig {
    fxgl::RenderTarget raw = MakeTarget(kField.width, kField.height, GL_RGBA16F);
    fxgl::RenderTarget scratch = MakeTarget(kField.width, kField.height, GL_RGBA16F);
    fxgl::PingPong smoothed;
    int warm = 2;  // as the allocation leaves it

    MaskRig() {
        EXPECT_TRUE(smoothed.side[0].Create(kField.width, kField.height, GL_RGBA16F));
        EXPECT_TRUE(smoothed.side[1].Create(kField.width, kField.height, GL_RGBA16F));
    }
    Image Run(const Programs& p, const fxgl::RenderTarget& input, const fields::FieldSettings& settings,
              float maxU = 1.0f, float maxV = 1.0f) {
        fields::RunMaskField(p.mask, p.blur, p.smoothing, p.quad, {input.TextureId(), maxU, maxV}, kField, settings,
                             kDt60, raw, scratch, smoothed, warm);
        return Read(smoothed.Latest());
    }
};

struct MaskCase {
    const char* name;
    int maskMode;  // 3 is outside the enumeration: the shader treats it as alpha
    float lumaKey;
    Rgba input;     // premultiplied, the same at every texel
    GLenum format;  // float inputs reach alphas below one RGBA8 step
    float expectMask, expectLuma;
};
const MaskCase kMaskCases[] = {
    {"opaque, alpha mode", 0, 0.12f, Premultiply(1, 1, 1, 1), GL_RGBA8, 1.0f, 1.0f},
    {"transparent, alpha mode", 0, 0.12f, Premultiply(1, 1, 1, 0), GL_RGBA8, 0.0f, 0.0f},
    {"transparent, luma key", 1, 0.12f, Premultiply(1, 1, 1, 0), GL_RGBA8, 0.0f, 0.0f},
    {"transparent, mode 3", 3, 0.12f, Premultiply(1, 1, 1, 0), GL_RGBA8, 0.0f, 0.0f},
    {"transparent, whole picture", 2, 0.12f, Premultiply(1, 1, 1, 0), GL_RGBA8, 1.0f, 0.0f},
    {"whole picture ignores alpha", 2, 0.12f, Premultiply(0.5f, 0.5f, 0.5f, 0.3f), GL_RGBA8, 1.0f, 0.15f},
    {"mode 3 acts as alpha", 3, 0.12f, Premultiply(0.5f, 0.5f, 0.5f, 0.5f), GL_RGBA8, 0.5f, 0.25f},
    {"luma key: half-transparent bright is inside", 1, 0.12f, Premultiply(1, 1, 1, 0.5f), GL_RGBA8, 1.0f, 0.5f},
    {"luma key: opaque dark is outside", 1, 0.12f, Premultiply(0.05f, 0.05f, 0.05f, 1), GL_RGBA8, 0.0f, 0.05f},
    // With a key this low the soft band reaches below luma 0, so only the
    // coverage test keeps a nearly transparent pixel out.
    {"luma key: coverage at or below 1e-4 is outside", 1, 0.02f, Premultiply(1, 1, 1, 5e-5f), GL_RGBA32F, 0.0f, 5e-5f},
};

TEST_F(FieldsGLTest, MaskModesGiveCoverageAndLuma) {
    for (const MaskCase& c : kMaskCases) {
        SCOPED_TRACE(c.name);
        fxgl::RenderTarget input = MakeTexture(Solid(8, 8, c.input), c.format);
        MaskRig rig;
        fields::FieldSettings settings = DefaultSettings();
        settings.maskMode = static_cast<fields::MaskMode>(c.maskMode);
        settings.lumaKey = c.lumaKey;
        const Image field = rig.Run(P(), input, settings);
        for (const auto& [x, y] : {std::array<int, 2>{0, 0}, {240, 8}, {479, 15}}) {
            const Rgba f = field.At(x, y);
            EXPECT_NEAR(f[0], c.expectMask, kInputTol) << "r at " << x << "," << y;
            // A uniform mask stays uniform through the normalised blurs.
            EXPECT_NEAR(f[1], c.expectMask, kInputTol) << "g at " << x << "," << y;
            EXPECT_NEAR(f[2], c.expectMask, kInputTol) << "b at " << x << "," << y;
            EXPECT_NEAR(f[3], c.expectLuma, kInputTol) << "a at " << x << "," << y;
        }
    }
}

TEST_F(FieldsGLTest, MaskNeverReadsThePaddingBeyondTheVisiblePicture) {
    // 6 x 6 visible inside an 8 x 8 texture; the padding is opaque white, as a
    // host may leave it. Bilinear taps at the visible edge must not reach it.
    const Image padded = Fill(8, 8, [](int x, int y) { return x < 6 && y < 6 ? Rgba{0, 0, 0, 0} : Rgba{1, 1, 1, 1}; });
    fxgl::RenderTarget input = MakeTexture(padded, GL_RGBA8);
    MaskRig rig;
    const Image field = rig.Run(P(), input, DefaultSettings(), 0.75f, 0.75f);
    EXPECT_LT(field.MaxAbs(0), kHalfTol);
    EXPECT_LT(field.MaxAbs(3), kHalfTol);
    DumpOnFailure("mask_padding", field);
}

// The whole picture's mask is 1 everywhere, so its blurs are too: the pass
// draws a single-tap stand-in in place of each blur. The field must hold what
// the mask and blur draws make, bit for bit, on a picture whose colour and
// alpha vary from texel to texel (the blurs pass r and a through a filtered tap).
TEST_F(FieldsGLTest, WholePictureFieldIsTheBlurredFieldToTheBit) {
    const Image mixed = Fill(kField.width, kField.height, [](int x, int y) {
        const float alpha = static_cast<float>((x + 3 * y) % 3) * 0.5f;
        return Premultiply(static_cast<float>(x % 7) / 6.0f, 0.3f, static_cast<float>(y) / 15.0f, alpha);
    });
    const fxgl::RenderTarget input = MakeTexture(mixed, GL_RGBA8);
    const float wholePicture = fields::MaskModeUniform(fields::MaskMode::WholePicture);

    // The mask draw, then both blurs, as the pass draws them for other masks.
    const Programs& p = P();
    MaskRig reference;
    glViewport(0, 0, kField.width, kField.height);
    {
        fxgl::ScopedTargetBinding bind(reference.raw);
        fxgl::UseProgram(p.mask.program);
        fxgl::BindTexture(0, input.TextureId());
        p.mask.maxUV.Set(1.0f, 1.0f);
        p.mask.fieldTexel.Set(kField.TexelX(), kField.TexelY());
        p.mask.maskMode.Set(wholePicture);
        p.quad.Draw();
    }
    {
        fxgl::UseProgram(p.blur.program);
        const fxgl::RenderTarget* passes[2][2] = {{&reference.raw, &reference.scratch},
                                                  {&reference.scratch, &reference.raw}};
        for (int pass = 0; pass < 2; ++pass) {
            fxgl::ScopedTargetBinding bind(*passes[pass][1]);
            fxgl::BindTexture(0, passes[pass][0]->TextureId());
            glUniform2f(p.blur.dir, pass == 0 ? kField.TexelX() : 0.0f, pass == 0 ? 0.0f : kField.TexelY());
            glUniform1f(p.blur.passIndex, static_cast<float>(pass));
            p.quad.Draw();
        }
    }
    const Image expected = Read(reference.raw);

    MaskRig whole;
    fields::FieldSettings settings = DefaultSettings();
    settings.maskMode = fields::MaskMode::WholePicture;
    whole.Run(p, input, settings);
    const Image field = Read(whole.raw);
    int differing = 0;
    for (size_t i = 0; i < field.rgba.size(); ++i) differing += field.rgba[i] != expected.rgba[i] ? 1 : 0;
    EXPECT_EQ(differing, 0) << "channel values that differ from the blurred field";
    EXPECT_EQ(field.At(17, 5)[1], 1.0f);
    EXPECT_EQ(field.At(17, 5)[2], 1.0f);
}

// A sharp step across the middle of one axis: the mask sampling spreads it to
// 0.875 / 0.125 on the two texels next to the edge (quarter-texel taps, linear
// filtering), which the blurs must keep and smooth symmetrically.
struct BlurCase {
    const char* name;
    bool alongX;
};
const BlurCase kBlurCases[] = {{"horizontal step", true}, {"vertical step", false}};

TEST_F(FieldsGLTest, BlursSpreadTheMaskSymmetricallyWithTwoWidths) {
    for (const BlurCase& c : kBlurCases) {
        SCOPED_TRACE(c.name);
        const int n = c.alongX ? kField.width : kField.height;
        const int edge = n / 2;
        const Image step = Fill(kField.width, kField.height, [&](int x, int y) {
            return (c.alongX ? x : y) < edge ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 0};
        });
        fxgl::RenderTarget input = MakeTexture(step, GL_RGBA8);
        MaskRig rig;
        const Image field = rig.Run(P(), input, DefaultSettings());
        // Texel k along the blurred axis, in the middle of the other one.
        const auto at = [&](int k) { return c.alongX ? field.At(k, 8) : field.At(240, k); };

        EXPECT_NEAR(at(edge - 1)[0], 0.875f, kHalfTol) << "r passes through both blurs";
        EXPECT_NEAR(at(edge)[0], 0.125f, kHalfTol);
        for (int d = 0; d < 4; ++d) {
            EXPECT_NEAR(at(edge - 1 - d)[1] + at(edge + d)[1], 1.0f, 2 * kHalfTol) << "g at distance " << d;
            EXPECT_NEAR(at(edge - 1 - d)[2] + at(edge + d)[2], 1.0f, 2 * kHalfTol) << "b at distance " << d;
        }
        // Six texels past the edge the small kernel (4 taps) no longer reaches
        // the mask; the large one (21 texels) still does.
        EXPECT_LT(at(edge + 6)[1], kHalfTol);
        EXPECT_GT(at(edge + 6)[2], 0.2f);
        if (c.alongX) {
            EXPECT_LT(at(edge + 25)[2], kHalfTol);
            // Constant columns stay constant through the vertical pass.
            EXPECT_NEAR(field.At(edge + 2, 0)[1], field.At(edge + 2, 15)[1], kHalfTol);
        }
        DumpOnFailure(std::string("blur_") + (c.alongX ? "x" : "y"), field);
    }
}

// One frame of the smoothing sequence: the input alpha and Edge_Smooth, and the
// blend factor towards the new field the smoothed field must show.
struct SmoothFrame {
    const char* name;
    float alpha, edgeSmooth;
    bool reallocate;  // as a field-size change would
    float blend;
};
const SmoothFrame kSmoothFrames[] = {
    {"first frame passes through", 0.5f, 0.8f, false, 1.0f},
    {"second frame passes through", 0.6f, 0.8f, false, 1.0f},
    {"small change follows by amin", 0.64f, 0.8f, false, 0.28f},
    {"full smoothing keeps 90 %", 0.66f, 1.0f, false, 0.1f},
    {"change above 0.35 is taken at once", 0.2f, 0.8f, false, 1.0f},
    {"Edge_Smooth 0 passes through", 0.24f, 0.0f, false, 1.0f},
    {"reallocation passes through again", 0.28f, 0.8f, true, 1.0f},
    {"and the frame after it", 0.32f, 0.8f, false, 1.0f},
    {"then smoothing resumes", 0.36f, 0.8f, false, 0.28f},
};

TEST_F(FieldsGLTest, SmoothingBlendsWithThePreviousFieldAfterWarmUp) {
    MaskRig rig;
    float previous = 0.0f;
    for (const SmoothFrame& f : kSmoothFrames) {
        SCOPED_TRACE(f.name);
        if (f.reallocate) rig = MaskRig();
        fxgl::RenderTarget input = MakeTexture(Solid(8, 8, Premultiply(1, 1, 1, f.alpha)), GL_RGBA8);
        fields::FieldSettings settings = DefaultSettings();
        settings.edgeSmooth = f.edgeSmooth;
        const float smoothed = rig.Run(P(), input, settings).At(240, 8)[0];
        const float fresh = Read(rig.raw).At(240, 8)[0];
        EXPECT_NEAR(smoothed, previous + f.blend * (fresh - previous), kHalfTol);
        previous = smoothed;
    }
}

// --------------------------------------------------------------- motion field

struct MotionRig {
    fxgl::PingPong motion;
    int warm = 2;
    MotionRig() { MakeClearedPair(motion, kField.width, kField.height, GL_RGBA16F); }

    // One frame of a uniform grey input of the given luma.
    Image Run(const Programs& p, float luma, const fields::FieldSettings& settings, float dtSec = kDt60) {
        fxgl::RenderTarget input = MakeTexture(Solid(8, 8, {luma, luma, luma, 1}), GL_RGBA32F);
        fields::RunMotionField(p.motion, p.quad, {input.TextureId(), 1.0f, 1.0f}, kField, settings, dtSec, motion,
                               warm);
        return Read(motion.Latest());
    }
};

struct MotionFrame {
    const char* name;
    float luma, expectRaw, expectHistory;
};

TEST_F(FieldsGLTest, MotionReportsAStepOnceAndTheHistoryFadesByDecay) {
    for (float dt : {kDt60, 2 * kDt60}) {
        SCOPED_TRACE(dt == kDt60 ? "60 fps" : "30 fps");
        const float decay = fields::DecayFactor(0.9f, dt);  // 0.9 at 60 fps, its square at 30
        const MotionFrame frames[] = {
            {"warm-up: change from the cleared reference", 0.2f, 0, 0},
            {"warm-up: change", 0.5f, 0, 0},
            {"still input", 0.5f, 0, 0},
            {"brightness step", 0.9f, 1, 1},
            {"still again", 0.9f, 0, decay},
            {"fading", 0.9f, 0, decay * decay},
        };
        MotionRig rig;
        fields::FieldSettings settings = DefaultSettings();
        settings.motionDecay = 0.9f;
        for (const MotionFrame& f : frames) {
            SCOPED_TRACE(f.name);
            const Image field = rig.Run(P(), f.luma, settings, dt);
            for (const auto& [x, y] : {std::array<int, 2>{0, 0}, {240, 8}, {479, 15}}) {
                const Rgba m = field.At(x, y);
                EXPECT_NEAR(m[0], f.expectHistory, kHalfTol) << x << "," << y;
                EXPECT_NEAR(m[1], f.expectRaw, kHalfTol) << x << "," << y;
                EXPECT_NEAR(m[2], f.luma, kHalfTol) << x << "," << y;
                EXPECT_EQ(m[3], 1.0f);
            }
        }
    }
}

struct SensCase {
    const char* name;
    float sens, lumaChange, expectRaw;
};
const SensCase kSensCases[] = {
    {"sens 1: 0.06 counts in full", 1.0f, 0.06f, 1.0f},
    {"sens 1: 0.01 is below the threshold", 1.0f, 0.01f, 0.0f},
    {"sens 0: 0.38 counts in full", 0.0f, 0.38f, 1.0f},
    {"sens 0: 0.13 is below the threshold", 0.0f, 0.13f, 0.0f},
    {"sens 0: halfway between 0.14 and 0.37", 0.0f, 0.255f, 0.5f},
};

TEST_F(FieldsGLTest, MotionSensSetsTheThreshold) {
    for (const SensCase& c : kSensCases) {
        SCOPED_TRACE(c.name);
        MotionRig rig;
        fields::FieldSettings settings = DefaultSettings();
        settings.motionSens = c.sens;
        for (int frame = 0; frame < 3; ++frame) rig.Run(P(), 0.3f, settings);
        // The luma reference is stored in half precision: 1e-2 covers its
        // error through the steepest part of the smoothstep.
        EXPECT_NEAR(rig.Run(P(), 0.3f + c.lumaChange, settings).At(240, 8)[1], c.expectRaw, 1e-2f);
    }
}

// -------------------------------------------------------------- physics field

struct PhysicsRig {
    fxgl::RenderTarget field = MakeTarget(kField.width, kField.height, GL_RGBA16F);
    fxgl::PingPong physics, spring;
    fields::PhysicsTargets targets;
    int warm = 2;
    PhysicsRig() {
        MakeClearedPair(physics, kField.width, kField.height, GL_RGBA16F);
        MakeClearedPair(spring, kField.width, kField.height, GL_RGBA16F);
        EXPECT_TRUE(targets.Create(physics, spring));
    }
    void Run(const Programs& p, float inertia, float dt = kDt60) {
        fields::RunPhysicsField(p.physics, p.quad, field.TextureId(), kField, dt, inertia, physics, spring, targets,
                                warm);
    }
};

// A mask-field row that only varies along x: g = mask, a = luma.
template <class Column>
Image FieldOfColumns(Column column) {
    return Fill(kField.width, kField.height, [&](int x, int) {
        const auto [g, a] = column(static_cast<float>(x));
        return Rgba{g, g, g, a};
    });
}

// A body 200 texels wide with soft sides and a luma texture of 24-texel
// period that moves with it; `left` is its left side in texels.
Image MovingFigure(float left) {
    return FieldOfColumns([left](float x) {
        const auto smooth = [](float e0, float e1, float v) {
            const float t = std::clamp((v - e0) / (e1 - e0), 0.0f, 1.0f);
            return t * t * (3 - 2 * t);
        };
        const float g = smooth(left - 10, left + 10, x) * (1 - smooth(left + 190, left + 210, x));
        const float texture = 0.5f + 0.5f * std::sin(6.2831853f * (x - left) / 24.0f);
        return std::array<float, 2>{g, g * texture};
    });
}

struct FigureTrace {
    std::vector<float> velX, velY, dispX;  // at a texel that stays inside the body
    float maxVel = 0, maxDisp = 0, maxVelFarOutside = 0;
};

// 2 texels per frame at 60 fps = 0.25 uv/s to the right, from standstill.
FigureTrace RunMovingFigure(const Programs& p, float inertia) {
    constexpr int kFrames = 45;
    PhysicsRig rig;
    FigureTrace trace;
    for (int frame = 0; frame < kFrames; ++frame) {
        Upload(rig.field, MovingFigure(130.0f + 2.0f * static_cast<float>(frame)));
        rig.Run(p, inertia);
        const Image state = Read(rig.physics.Latest());
        const Rgba inside = state.At(250, 8);
        trace.velX.push_back(inside[0]);
        trace.velY.push_back(inside[1]);
        trace.dispX.push_back(inside[2]);
        trace.maxVel = std::max({trace.maxVel, state.MaxAbs(0), state.MaxAbs(1)});
        trace.maxDisp = std::max({trace.maxDisp, state.MaxAbs(2), state.MaxAbs(3)});
        trace.maxVelFarOutside = std::max(trace.maxVelFarOutside, std::fabs(state.At(5, 8)[0]));
    }
    return trace;
}

TEST_F(FieldsGLTest, MovingFigureGetsBodyVelocityAndTheSpringOvershoots) {
    const FigureTrace trace = RunMovingFigure(P(), 1.0f);
    for (size_t frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(trace.velX[frame], 0.0f) << "warm-up frame " << frame;
        EXPECT_EQ(trace.dispX[frame], 0.0f) << "warm-up frame " << frame;
    }
    for (size_t frame = 10; frame < trace.velX.size(); ++frame) {
        SCOPED_TRACE(frame);
        // The true speed is 0.25 uv/s; the regularised solve and the carried
        // velocity may pull it somewhat (llvmpipe: 0.20 .. 0.27), not change
        // its order or direction.
        EXPECT_GT(trace.velX[frame], 0.15f);
        EXPECT_LT(trace.velX[frame], 0.4f);
        EXPECT_LT(std::fabs(trace.velY[frame]), 0.05f);
    }
    EXPECT_LT(trace.maxVelFarOutside, 0.05f);
    EXPECT_LE(trace.maxVel, 4.0f);
    EXPECT_LE(trace.maxDisp, 0.08f);

    // The start pushes the spring against the motion, then it swings past rest
    // (llvmpipe: down to -0.032, back up to +0.010 about 20 frames later).
    const auto lowest = std::min_element(trace.dispX.begin(), trace.dispX.end());
    EXPECT_LT(*lowest, -0.01f);
    EXPECT_GT(*std::max_element(lowest, trace.dispX.end()), 0.005f);
}

TEST_F(FieldsGLTest, InertiaZeroGivesNoDisplacement) {
    const FigureTrace trace = RunMovingFigure(P(), 0.0f);
    EXPECT_GT(trace.velX.back(), 0.1f);
    EXPECT_EQ(trace.maxDisp, 0.0f);
}

// One warm physics step from a seeded state, read at the centre texel.
struct PhysicsStepCase {
    const char* name;
    bool ramp;             // signal rising 5 per uv along x; else a uniform 0.5
    float previousSignal;  // added to the signal for the spring's stored copy
    Rgba physicsSeed;      // body velocity, displacement
    Rgba springSeed;       // spring velocity (b, a come from the field)
    Rgba expectPhysics;
    std::array<float, 2> expectSpringVel;
    float velocityTolerance;  // half floats around 4 are 4e-3 apart
};
// keep inside half the body (g = 0.5): exp(-dt * 2.75) = 0.95520.
const PhysicsStepCase kPhysicsSteps[] = {
    // The measured flow is about 5.9 uv/s: clamped to 4, pulled in by 60 %,
    // and the resulting acceleration of 144 uv/s^2 clamped to 6.
    {"flow clamped to 4, acceleration to 6",
     true,
     0.5f,
     {0, 0, 0, 0},
     {0, 0, 0, 0},
     {2.4f, 0, -0.005f, 0},
     {-0.3f, 0},
     2e-3f},
    {"displacement clamped to 0.08",
     false,
     0.0f,
     {0, 0, 0.079f, -0.079f},
     {5, -5, 0, 0},
     {0, 0, 0.08f, -0.08f},
     {4.2807f, -4.2807f},
     5e-3f},
    // No structure, however large the change: the velocity only fades.
    {"uniform field measures no flow",
     false,
     0.3f,
     {1, -0.5f, 0, 0},
     {0, 0, 0, 0},
     {0.95520f, -0.47760f, 0.00224f, -0.00112f},
     {0.13440f, -0.06720f},
     2e-3f},
};

TEST_F(FieldsGLTest, PhysicsStepClampsAndIgnoresFlatFields) {
    for (const PhysicsStepCase& c : kPhysicsSteps) {
        SCOPED_TRACE(c.name);
        PhysicsRig rig;
        rig.warm = 0;
        const Image field = FieldOfColumns([&](float x) {
            const float s = c.ramp ? 0.5f + (x - 240.0f) * 5.0f / 480.0f : 0.5f;
            return std::array<float, 2>{s, s};  // signal 0.75 g + 0.25 a = s
        });
        Upload(rig.field, field);
        Upload(rig.physics.Latest(), Solid(kField.width, kField.height, c.physicsSeed));
        Upload(rig.spring.Latest(), Fill(kField.width, kField.height, [&](int x, int y) {
                   const float previous = field.At(x, y)[1] + c.previousSignal;
                   return Rgba{c.springSeed[0], c.springSeed[1], previous, previous};
               }));
        rig.Run(P(), 1.0f);
        const Rgba body = Read(rig.physics.Latest()).At(240, 8);
        const Rgba spring = Read(rig.spring.Latest()).At(240, 8);
        // Displacements are small numbers and need a tighter bound than velocities.
        constexpr float kDisplacementTol = 1e-4f;
        for (int i = 0; i < 4; ++i) {
            const float tolerance = i < 2 ? c.velocityTolerance : kDisplacementTol;
            EXPECT_NEAR(body[i], c.expectPhysics[i], tolerance) << "physics channel " << i;
        }
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(spring[i], c.expectSpringVel[i], c.velocityTolerance) << "spring channel " << i;
        // The spring keeps this frame's signal for the next one.
        EXPECT_NEAR(spring[2], field.At(240, 8)[1], kHalfTol);
        EXPECT_NEAR(spring[3], field.At(240, 8)[3], kHalfTol);
    }
}

// The pass as first written, two draws that each run the whole solve, kept as a
// test asset: the single solve must give the same states.
struct ReferencePhysics {
    fxgl::Program program;
    GLint fieldTexel = -1, dt = -1, warm = -1, inertia = -1, stage = -1;

    bool Build(std::string& log) {
        std::ifstream file(std::string(FX_SOURCE_DIR) + "/tests/gl/reference/physics_two_draws.glsl");
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (text.empty() || !program.Build(fxgl::InternalVertexSource(), text, log)) return false;
        fieldTexel = program.Location("fieldTexel");
        dt = program.Location("dt");
        warm = program.Location("warm");
        inertia = program.Location("inertia");
        stage = program.Location("stage");
        fxgl::UseProgram(program);
        glUniform1i(program.Location("fieldTex"), 0);
        glUniform1i(program.Location("physTex"), 1);
        glUniform1i(program.Location("physVTex"), 2);
        return true;
    }
    void Run(const fxgl::ScreenQuad& quad, GLuint field, const fields::FieldSize& size, float dtSec, float inertiaValue,
             fxgl::PingPong& physics, fxgl::PingPong& spring, int& warmCounter) const {
        glViewport(0, 0, size.width, size.height);
        fxgl::UseProgram(program);
        fxgl::BindTexture(0, field);
        fxgl::BindTexture(1, physics.Latest().TextureId());
        fxgl::BindTexture(2, spring.Latest().TextureId());
        glUniform2f(fieldTexel, size.TexelX(), size.TexelY());
        glUniform1f(dt, dtSec);
        glUniform1f(warm, fields::WarmValue(warmCounter));
        glUniform1f(inertia, inertiaValue);
        for (int s = 0; s < 2; ++s) {
            fxgl::ScopedTargetBinding bind(s == 0 ? spring.Next() : physics.Next());
            glUniform1f(stage, static_cast<float>(s));
            quad.Draw();
        }
        physics.Flip();
        spring.Flip();
        fields::CountDown(warmCounter);
    }
};

// A textured body moving right and up over a textured background that moves
// the other way; both reach every border, where the taps clamp.
Image MovingPicture(int height, int frame) {
    const float t = static_cast<float>(frame);
    return Fill(kField.width, height, [&](int xi, int yi) {
        const float x = static_cast<float>(xi), y = static_cast<float>(yi);
        const float left = -40.0f + 7.0f * t;
        const float body = std::clamp((x - left) / 20.0f, 0.0f, 1.0f) *
                           std::clamp((left + 260.0f - x) / 20.0f, 0.0f, 1.0f) *
                           std::clamp((y + 0.7f * t - 2.0f) / 4.0f, 0.0f, 1.0f);
        const float luma = 0.5f + 0.25f * std::sin((x - 3.0f * t) * 0.31f) * std::cos((y + 0.5f * t) * 0.9f) +
                           0.2f * body * std::sin((x - left) * 0.5f + y);
        return Rgba{body, body, body, luma};
    });
}

// The largest difference of any texel in half-float steps of its channel's
// largest magnitude in `reference` (1024 steps per octave).
float HalfSteps(const Image& actual, const Image& reference) {
    float worst = 0.0f;
    for (int c = 0; c < 4; ++c) {
        const float step = std::max(reference.MaxAbs(c), 1e-3f) / 1024.0f;
        for (size_t i = static_cast<size_t>(c); i < actual.rgba.size(); i += 4)
            worst = std::max(worst, std::fabs(actual.rgba[i] - reference.rgba[i]) / step);
    }
    return worst;
}

TEST_F(FieldsGLTest, PhysicsSolvedOnceMatchesTheTwoDrawForm) {
    std::string log;
    ReferencePhysics reference;
    ASSERT_TRUE(reference.Build(log)) << log;
    // Frames 0 and 1 are the warm-up; the field then grows to 24 rows, which
    // starts the warm-up again on new targets, as a resize does in the frame.
    int frame = 0;
    for (const int height : {16, 24}) {
        const fields::FieldSize size{fields::kFieldWidth, height};
        fxgl::RenderTarget field = MakeTarget(size.width, height, GL_RGBA16F);
        fxgl::PingPong physics, spring, refPhysics, refSpring;
        MakeClearedPair(physics, size.width, height, GL_RGBA16F);
        MakeClearedPair(spring, size.width, height, GL_RGBA16F);
        MakeClearedPair(refPhysics, size.width, height, GL_RGBA16F);
        MakeClearedPair(refSpring, size.width, height, GL_RGBA16F);
        fields::PhysicsTargets targets;
        ASSERT_TRUE(targets.Create(physics, spring));
        int warm = 2, refWarm = 2;
        for (int k = 0; k < 6; ++k, ++frame) {
            SCOPED_TRACE(::testing::Message() << "frame " << frame << ", " << height << " rows");
            Upload(field, MovingPicture(height, frame));
            const float dt = k == 3 ? 1.0f / 24.0f : kDt60;
            fields::RunPhysicsField(P().physics, P().quad, field.TextureId(), size, dt, 1.0f, physics, spring, targets,
                                    warm);
            reference.Run(P().quad, field.TextureId(), size, dt, 1.0f, refPhysics, refSpring, refWarm);
            const Image body = Read(physics.Latest()), refBody = Read(refPhysics.Latest());
            const Image springState = Read(spring.Latest()), refSpringState = Read(refSpring.Latest());
            if (k >= 2) {
                EXPECT_GT(refBody.MaxAbs(0), 0.05f) << "the figure should move";
            }
            // Both forms blend the same values with the same weights, only in
            // another order, so float rounding may tip a stored half float to
            // its neighbour (llvmpipe: one step of the velocity). The spring
            // velocity takes that step divided by dt through the acceleration
            // and carries it to the next frames (llvmpipe: up to 2.6 steps).
            // The signal copy in the spring's ba is the field's, exactly.
            EXPECT_LE(HalfSteps(body, refBody), 4.0f);
            EXPECT_LE(HalfSteps(springState, refSpringState), 4.0f);
            for (size_t i = 2; i < springState.rgba.size(); i += 4)
                ASSERT_TRUE(springState.rgba[i] == refSpringState.rgba[i] &&
                            springState.rgba[i + 1] == refSpringState.rgba[i + 1])
                    << "signal copy differs at texel " << i / 4;
        }
    }
}

// ------------------------------------------------- stabilisation and reveal

struct StabRig {
    static constexpr int kSize = 16;
    fields::StabilisationState state;
    fxgl::RenderTarget input = MakeTarget(kSize, kSize, GL_RGBA8);
    fields::FieldSettings settings = DefaultSettings();  // "Person" scope: no Scope parameter
    bool hasReveal = true;

    GLuint Run(const Programs& p, const Image& picture, bool clamp = false, int renderW = 0, int renderH = 0) {
        Upload(input, picture);
        return fields::RunStabilisation(p.stab, p.reveal, p.quad, {input.TextureId(), kSize, kSize}, clamp, renderW,
                                        renderH, hasReveal, settings, kDt60, state);
    }
    Image Stabilised() const { return Read(state.stabilised.Latest()); }
    Image Reveal() const { return Read(state.reveal.Latest()); }
};

// One frame of a uniform grey picture; `blend` is the factor by which the
// stabilised alpha moves from the previous output to the current alpha.
struct AlphaFrame {
    const char* name;
    float alpha, blend;
};
const AlphaFrame kAlphaFrames[] = {
    {"warm-up passes through", 0.5f, 1.0f},         {"second warm-up frame too", 0.55f, 1.0f},
    {"a waver of 0.05 moves by amin", 0.5f, 0.28f}, {"a jump above 0.45 is followed at once", 1.0f, 1.0f},
    {"down to transparent at once", 0.0f, 1.0f},
};

TEST_F(FieldsGLTest, StabilisationSmoothsWaversAndFollowsJumps) {
    StabRig rig;
    float previous = 0.0f;
    for (const AlphaFrame& f : kAlphaFrames) {
        SCOPED_TRACE(f.name);
        rig.Run(P(), Solid(StabRig::kSize, StabRig::kSize, Premultiply(0.5f, 0.5f, 0.5f, f.alpha)));
        const Rgba out = rig.Stabilised().At(5, 5);
        const float current = std::round(f.alpha * 255.0f) / 255.0f;  // as the RGBA8 input holds it
        EXPECT_NEAR(out[3], previous + f.blend * (current - previous), kByteTol);
        EXPECT_NEAR(out[0], 0.5f * out[3], kByteTol) << "colour is the current straight colour times the new alpha";
        previous = out[3];
    }
}

TEST_F(FieldsGLTest, NearlyTransparentPixelKeepsThePreviousColour) {
    StabRig rig;
    for (int frame = 0; frame < 3; ++frame)
        rig.Run(P(), Solid(StabRig::kSize, StabRig::kSize, Premultiply(1, 0, 0, 0.1f)));
    // Green at alpha 5/255 (at most 0.02): the red from before stays.
    rig.Run(P(), Solid(StabRig::kSize, StabRig::kSize, {0, 5 / 255.0f, 0, 5 / 255.0f}));
    const Rgba faded = rig.Stabilised().At(5, 5);
    EXPECT_GT(faded[3], 0.05f) << "alpha eases down by amin";
    EXPECT_NEAR(faded[0], faded[3], kByteTol);
    EXPECT_LT(faded[1], 0.5f / 255.0f);
    // Green at alpha 8/255 (above 0.02): its own colour.
    rig.Run(P(), Solid(StabRig::kSize, StabRig::kSize, {0, 8 / 255.0f, 0, 8 / 255.0f}));
    const Rgba own = rig.Stabilised().At(5, 5);
    EXPECT_LT(own[0], 0.5f / 255.0f);
    EXPECT_NEAR(own[1], own[3], kByteTol);
}

struct DecisionCase {
    const char* name;
    bool personScope;
    float edgeSmooth;
    bool reveal, hasReveal;
    bool expectStab, expectReveal;
};
const DecisionCase kDecisionCases[] = {
    {"full frame, no reveal", false, 0.8f, false, true, false, false},
    {"person with Edge_Smooth 0", true, 0.0f, false, true, false, false},
    {"person with Edge_Smooth", true, 0.8f, false, true, true, false},
    {"reveal alone", false, 0.0f, true, true, true, true},
    {"reveal asked of an effect without it", false, 0.8f, true, false, false, false},
};

TEST_F(FieldsGLTest, StabilisationRunsOnlyWhenMaskingOrRevealNeedIt) {
    // Alpha wavers from 0.2 to 0.3: smoothing would hold it back, a copy does not.
    const Image first = Solid(StabRig::kSize, StabRig::kSize, Premultiply(1, 1, 1, 0.2f));
    const Image second = Solid(StabRig::kSize, StabRig::kSize, Premultiply(1, 1, 1, 0.3f));
    for (const DecisionCase& c : kDecisionCases) {
        SCOPED_TRACE(c.name);
        StabRig rig;
        rig.settings.personScope = c.personScope;
        rig.settings.edgeSmooth = c.edgeSmooth;
        rig.settings.revealRequested = c.reveal;
        rig.hasReveal = c.hasReveal;
        GLuint current = 0;
        for (int frame = 0; frame < 3; ++frame) current = rig.Run(P(), first);
        current = rig.Run(P(), second);
        EXPECT_EQ(current != rig.input.TextureId(), c.expectStab);
        EXPECT_EQ(rig.state.stabActive, c.expectStab);
        EXPECT_EQ(rig.state.revealActive, c.expectReveal);
        EXPECT_EQ(rig.state.reveal.side[0].Exists() || rig.state.reveal.side[1].Exists(), c.expectReveal)
            << "the reveal pair exists only while the reveal runs";
        if (!c.expectStab) {
            EXPECT_FALSE(rig.state.stabilised.side[0].Exists()) << "nothing is created for a pass that does not run";
            continue;
        }
        EXPECT_EQ(current, rig.state.stabilised.Latest().TextureId());
        // Reveal alone runs with Edge_Smooth 0: amin is 1 and the pass copies its input.
        const float expectAlpha = c.edgeSmooth > 0.001f ? 0.2f + 0.28f * 0.1f : 0.3f;
        EXPECT_NEAR(rig.Stabilised().At(3, 3)[3], expectAlpha, kByteTol);
    }
}

TEST_F(FieldsGLTest, StabilisationTargetsFollowTheSizeRuleAndComeBackWhenMissing) {
    StabRig rig;
    const Image picture = Solid(StabRig::kSize, StabRig::kSize, Premultiply(1, 1, 1, 1));
    rig.Run(P(), picture, true, 12, 20);  // scaled frame: clamped to 12 x 16
    EXPECT_EQ(rig.state.width, 12);
    EXPECT_EQ(rig.state.height, 16);
    EXPECT_EQ(rig.state.stabilised.Latest().Width(), 12);
    EXPECT_FALSE(rig.state.reveal.side[0].Exists()) << "no reveal pair while the reveal is off";

    for (int frame = 0; frame < 3; ++frame) rig.Run(P(), picture);
    EXPECT_EQ(rig.state.stabilised.Latest().Width(), StabRig::kSize) << "a new size re-creates the pairs";
    EXPECT_EQ(rig.state.stabCounter, 0);
    EXPECT_EQ(rig.state.revealCounter, 2) << "counts down only in frames with the reveal";

    // The reveal switched on: its history is made at the stabilisation's
    // size and starts over, the stabilised picture and its warm state stay.
    const GLuint stabilisedTexture = rig.state.stabilised.side[0].TextureId();
    rig.settings.revealRequested = true;
    rig.Run(P(), picture);
    EXPECT_TRUE(rig.state.reveal.side[0].Exists());
    EXPECT_TRUE(rig.state.reveal.side[1].Exists());
    EXPECT_EQ(rig.state.reveal.Latest().Height(), StabRig::kSize);
    EXPECT_EQ(rig.state.revealCounter, 1);
    EXPECT_EQ(rig.state.stabCounter, 0);
    EXPECT_EQ(rig.state.stabilised.side[0].TextureId(), stabilisedTexture);

    // As after a failed creation of the reveal pair: the history comes back.
    rig.state.reveal.side[1].Release();
    rig.Run(P(), picture);
    EXPECT_TRUE(rig.state.reveal.side[1].Exists());
    EXPECT_EQ(rig.state.revealCounter, 1);

    // Switched off again, the pair goes; so it does when the stabilisation stops too.
    rig.settings.revealRequested = false;
    rig.Run(P(), picture);
    EXPECT_FALSE(rig.state.reveal.side[0].Exists() || rig.state.reveal.side[1].Exists());
    EXPECT_EQ(rig.state.stabilised.side[0].TextureId(), stabilisedTexture);
    rig.settings.revealRequested = true;
    rig.Run(P(), picture);
    rig.settings.revealRequested = false;
    rig.settings.personScope = false;
    rig.Run(P(), picture);
    EXPECT_FALSE(rig.state.reveal.side[0].Exists() || rig.state.reveal.side[1].Exists());
    rig.settings.personScope = true;

    // A missing second stabilisation member re-creates everything.
    rig.state.stabilised.side[1].Release();
    rig.Run(P(), picture);
    EXPECT_TRUE(rig.state.stabilised.side[0].Exists());
    EXPECT_TRUE(rig.state.stabilised.side[1].Exists());
    EXPECT_EQ(rig.state.stabCounter, 1);
}

// Black picture with a white square of `blockSize` texels at (6, 6).
Image BlockPicture(int blockSize) {
    return Fill(StabRig::kSize, StabRig::kSize, [blockSize](int x, int y) {
        const bool inBlock = x >= 6 && x < 6 + blockSize && y >= 6 && y < 6 + blockSize;
        return inBlock ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 1};
    });
}

struct RevealCase {
    const char* name;
    int blockSize, probeX, probeY;
    float expectRaw;
};
const RevealCase kRevealCases[] = {
    {"single pixel is noise", 1, 6, 6, 0.0f},
    {"2x2 block at its pixels", 2, 7, 6, 0.648f},  // smoothstep(2.5, 5, 4)
    {"2x2 block, texel beside it", 2, 8, 6, 0.0f},
    {"2x2 block, diagonal texel", 2, 8, 8, 0.0f},
    {"3x3 block at its centre", 3, 7, 7, 1.0f},
};

TEST_F(FieldsGLTest, RevealCountsChangedNeighbours) {
    for (const RevealCase& c : kRevealCases) {
        SCOPED_TRACE(c.name);
        StabRig rig;
        rig.settings.revealRequested = true;
        for (int frame = 0; frame < 2; ++frame) rig.Run(P(), BlockPicture(0));
        rig.Run(P(), BlockPicture(c.blockSize));
        const Image reveal = rig.Reveal();
        EXPECT_NEAR(reveal.At(c.probeX, c.probeY)[1], c.expectRaw, kByteTol);
        EXPECT_NEAR(reveal.At(c.probeX, c.probeY)[0], c.expectRaw, kByteTol) << "the trail starts at raw";
        EXPECT_EQ(reveal.At(0, 0)[1], 0.0f);
        DumpOnFailure("reveal_block", reveal);
    }
}

TEST_F(FieldsGLTest, RevealReportsNothingWhileWarmingUpEvenAfterARestart) {
    StabRig rig;
    rig.settings.revealRequested = true;
    rig.settings.personScope = false;
    const Image black = BlockPicture(0);
    const Image white = Solid(StabRig::kSize, StabRig::kSize, {1, 1, 1, 1});
    rig.Run(P(), black);
    rig.Run(P(), white);
    EXPECT_EQ(rig.Reveal().MaxAbs(0), 0.0f) << "second frame";
    EXPECT_EQ(rig.Reveal().MaxAbs(1), 0.0f) << "second frame";
    rig.Run(P(), black);
    EXPECT_NEAR(rig.Reveal().Min(1), 1.0f, kByteTol) << "third frame sees the change everywhere";

    // Switched off and on again: the history from before must not come back.
    rig.settings.revealRequested = false;
    rig.Run(P(), black);
    rig.settings.revealRequested = true;
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        rig.Run(P(), frame == 0 ? white : black);
        EXPECT_EQ(rig.Reveal().MaxAbs(0), 0.0f);
        EXPECT_EQ(rig.Reveal().MaxAbs(1), 0.0f);
    }
}

}  // namespace
