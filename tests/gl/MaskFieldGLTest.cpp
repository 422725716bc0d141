// The mask-field pass on tiny synthetic inputs: the mask modes, the padding
// of the host's texture, the two blurs and the temporal smoothing, read back
// as floats from the pass's own targets.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "FieldPassSuite.h"

namespace {

using namespace fxtest;  // the field tests' own support

using MaskFieldGLTest = FieldPassSuite;

// The pass's own state, made as the frame driver makes it for the field size.
struct MaskRig {
    fields::MaskFieldState state;

    MaskRig() { EXPECT_TRUE(state.Create(kField)); }
    Image Run(const FieldPrograms& p, const fxgl::RenderTarget& input, const fields::FieldSettings& settings,
              float maxU = 1.0f, float maxV = 1.0f) {
        fields::RunMaskField(p.mask, p.blur, p.smoothing, p.quad, {input.TextureId(), maxU, maxV}, kField, settings,
                             kDt60, state.raw, state.scratch, state.smoothed, state.warm);
        return Read(state.smoothed.Latest());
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

TEST_F(MaskFieldGLTest, MaskModesGiveCoverageAndLuma) {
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

TEST_F(MaskFieldGLTest, MaskNeverReadsThePaddingBeyondTheVisiblePicture) {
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
TEST_F(MaskFieldGLTest, WholePictureFieldIsTheBlurredFieldToTheBit) {
    const Image mixed = Fill(kField.width, kField.height, [](int x, int y) {
        const float alpha = static_cast<float>((x + 3 * y) % 3) * 0.5f;
        return Premultiply(static_cast<float>(x % 7) / 6.0f, 0.3f, static_cast<float>(y) / 15.0f, alpha);
    });
    const fxgl::RenderTarget input = MakeTexture(mixed, GL_RGBA8);
    const float wholePicture = fields::MaskModeUniform(fields::MaskMode::WholePicture);

    // The mask draw, then both blurs, as the pass draws them for other masks.
    const FieldPrograms& p = P();
    MaskRig reference;
    glViewport(0, 0, kField.width, kField.height);
    {
        fxgl::ScopedTargetBinding bind(reference.state.raw);
        fxgl::UseProgram(p.mask.program);
        fxgl::BindTexture(0, input.TextureId());
        p.mask.maxUV.Set(1.0f, 1.0f);
        p.mask.fieldTexel.Set(kField.TexelX(), kField.TexelY());
        p.mask.maskMode.Set(wholePicture);
        p.quad.Draw();
    }
    {
        fxgl::UseProgram(p.blur.program);
        const fxgl::RenderTarget* passes[2][2] = {{&reference.state.raw, &reference.state.scratch},
                                                  {&reference.state.scratch, &reference.state.raw}};
        for (int pass = 0; pass < 2; ++pass) {
            fxgl::ScopedTargetBinding bind(*passes[pass][1]);
            fxgl::BindTexture(0, passes[pass][0]->TextureId());
            glUniform2f(p.blur.dir, pass == 0 ? kField.TexelX() : 0.0f, pass == 0 ? 0.0f : kField.TexelY());
            glUniform1f(p.blur.passIndex, static_cast<float>(pass));
            p.quad.Draw();
        }
    }
    const Image expected = Read(reference.state.raw);

    MaskRig whole;
    fields::FieldSettings settings = DefaultSettings();
    settings.maskMode = fields::MaskMode::WholePicture;
    whole.Run(p, input, settings);
    const Image field = Read(whole.state.raw);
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

TEST_F(MaskFieldGLTest, BlursSpreadTheMaskSymmetricallyWithTwoWidths) {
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

TEST_F(MaskFieldGLTest, SmoothingBlendsWithThePreviousFieldAfterWarmUp) {
    MaskRig rig;
    float previous = 0.0f;
    for (const SmoothFrame& f : kSmoothFrames) {
        SCOPED_TRACE(f.name);
        if (f.reallocate) {
            ASSERT_TRUE(rig.state.Create(kField));
        }
        fxgl::RenderTarget input = MakeTexture(Solid(8, 8, Premultiply(1, 1, 1, f.alpha)), GL_RGBA8);
        fields::FieldSettings settings = DefaultSettings();
        settings.edgeSmooth = f.edgeSmooth;
        const float smoothed = rig.Run(P(), input, settings).At(240, 8)[0];
        const float fresh = Read(rig.state.raw).At(240, 8)[0];
        EXPECT_NEAR(smoothed, previous + f.blend * (fresh - previous), kHalfTol);
        previous = smoothed;
    }
}

}  // namespace
