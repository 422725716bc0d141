// The collage look as a host sees it: whole frames through the shipped
// plug-in, checked against hand-worked pixels and against a CPU model of the
// collage body. One library and one instance serve every test: each program
// compile costs seconds on llvmpipe, and every test sets all the parameters it
// depends on before its frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GlTestSupport.h"

namespace {

using headless::Instance;
using headless::PluginLibrary;

// A premultiplied RGBA8 picture, rows bottom-up as GL keeps them.
struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* At(uint32_t x, uint32_t y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Colour ramps, a coarse checker of blue and three kinds of coverage
// (transparent, half and opaque stripes): every term of the collage that
// reads the input sees something different from pixel to pixel.
Image StructuredPicture(uint32_t width, uint32_t height) {
    Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const float r = static_cast<float>(x) / static_cast<float>(width - 1);
            const float g = static_cast<float>(y) / static_cast<float>(height - 1);
            const float b = ((x / 4 + y / 4) % 2) != 0 ? 0.9f : 0.1f;
            const float a = x % 13 < 2 ? 0.0f : (y % 11 < 3 ? 0.5f : 1.0f);
            uint8_t* p = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = ToByte(r * a);
            p[1] = ToByte(g * a);
            p[2] = ToByte(b * a);
            p[3] = ToByte(a);
        }
    return image;
}

Image SolidImage(uint32_t width, uint32_t height, float r, float g, float b, float a) {
    return {width, height, fxtest::SolidPicture(width, height, r, g, b, a)};
}

// The collage's own parameters. Of the framework's, only Inertia moves away
// from its default (see Render); Studio_3D stays 0, the motion reveal and the
// debris stay off.
struct CollageParams {
    float hue = 0.0f, paper = 0.6f, tear = 0.5f, scale = 0.78f, background = 0.0f, mix = 1.0f;
};

// ---------------------------------------------------------------- CPU model
// The collage body and the library functions it calls, in single precision
// and in the shader's order of operations, for an unpadded input.
namespace model {

struct Vec2 {
    float x, y;
};
struct Vec3 {
    float r, g, b;
};
struct Vec4 {
    float r, g, b, a;
};

float Fract(float v) { return v - std::floor(v); }
float Mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }
float Smoothstep(float e0, float e1, float v) {
    const float t = std::clamp((v - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
float Luma(Vec3 c) { return c.r * 0.299f + c.g * 0.587f + c.b * 0.114f; }

float Hash21(Vec2 p) {
    float x = Fract(p.x * 0.1031f), y = Fract(p.y * 0.1031f), z = Fract(p.x * 0.1031f);
    const float d = x * (y + 33.33f) + y * (z + 33.33f) + z * (x + 33.33f);
    x += d;
    y += d;
    z += d;
    return Fract((x + y) * z);
}

float ValueNoise(Vec2 p) {
    const Vec2 i{std::floor(p.x), std::floor(p.y)};
    const Vec2 f{p.x - i.x, p.y - i.y};
    const Vec2 u{f.x * f.x * (3.0f - 2.0f * f.x), f.y * f.y * (3.0f - 2.0f * f.y)};
    const float bottom = Mix(Hash21(i), Hash21({i.x + 1.0f, i.y}), u.x);
    const float top = Mix(Hash21({i.x, i.y + 1.0f}), Hash21({i.x + 1.0f, i.y + 1.0f}), u.x);
    return Mix(bottom, top, u.y);
}

float Fbm2(Vec2 p) {
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    float sum = 0.0f, amplitude = 0.5f;
    for (int octave = 0; octave < 5; ++octave) {
        sum += amplitude * ValueNoise(p);
        p = {(c * p.x - s * p.y) * 2.03f + 11.7f, (s * p.x + c * p.y) * 2.03f + 11.7f};
        amplitude *= 0.5f;
    }
    return sum / 0.96875f;
}

Vec3 Hsv2Rgb(float h, float s, float v) {
    const float offsets[3] = {0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
    float out[3];
    for (int i = 0; i < 3; ++i) {
        const float p = std::fabs(Fract(h + offsets[i]) * 6.0f - 3.0f);
        out[i] = v * Mix(1.0f, std::clamp(p - 1.0f, 0.0f, 1.0f), s);
    }
    return {out[0], out[1], out[2]};
}

// Linear filtering with clamp-to-edge, at texture coordinates 0..1.
Vec4 Sample(const Image& image, Vec2 st) {
    const float fx = st.x * static_cast<float>(image.width) - 0.5f;
    const float fy = st.y * static_cast<float>(image.height) - 0.5f;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const float wx = fx - static_cast<float>(x0), wy = fy - static_cast<float>(y0);
    const auto texel = [&](int x, int y, int channel) {
        x = std::clamp(x, 0, static_cast<int>(image.width) - 1);
        y = std::clamp(y, 0, static_cast<int>(image.height) - 1);
        return static_cast<float>(image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y))[channel]) / 255.0f;
    };
    float out[4];
    for (int ch = 0; ch < 4; ++ch)
        out[ch] = Mix(Mix(texel(x0, y0, ch), texel(x0 + 1, y0, ch), wx),
                      Mix(texel(x0, y0 + 1, ch), texel(x0 + 1, y0 + 1, ch), wx), wy);
    return {out[0], out[1], out[2], out[3]};
}

// The input at a picture position, kept half a texel inside the edge.
Vec4 SrcPM(const Image& image, Vec2 p) {
    const float hx = 0.5f / static_cast<float>(image.width), hy = 0.5f / static_cast<float>(image.height);
    return Sample(image, {std::clamp(std::clamp(p.x, 0.0f, 1.0f), hx, 1.0f - hx),
                          std::clamp(std::clamp(p.y, 0.0f, 1.0f), hy, 1.0f - hy)});
}
Vec3 Straight(Vec4 pm) { return pm.a > 1e-4f ? Vec3{pm.r / pm.a, pm.g / pm.a, pm.b / pm.a} : Vec3{0, 0, 0}; }

// What the comparison needs besides the colour.
struct Pixel {
    Vec4 pm;
    float edgeMargin;  // uv distance to the sheet's edge; negative outside
    // How much a small error in a filtered input sample grows on its way to
    // the output: the body divides the sample by its coverage to get the
    // straight colour, and the result is multiplied by the output's coverage.
    float sampleGain;
};

Pixel Collage(const Image& input, const CollageParams& k, uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
    const Vec2 uv{(static_cast<float>(x) + 0.5f) / static_cast<float>(width),
                  (static_cast<float>(y) + 0.5f) / static_cast<float>(height)};
    const float aspect = static_cast<float>(width) / std::max(static_cast<float>(height), 1.0f);
    const Vec2 P{uv.x * aspect, uv.y};
    const Vec2 c{uv.x - 0.5f, uv.y - 0.5f};
    const float n = Fbm2({P.x * 30.0f, P.y * 30.0f}) - 0.5f;
    const float hb = 0.5f * k.scale + n * 0.03f * k.tear;
    const float inP = (hb >= std::fabs(c.x) ? 1.0f : 0.0f) * (0.95f * hb >= std::fabs(c.y) ? 1.0f : 0.0f);
    const float fib = Fbm2({P.x * 90.0f, P.y * 12.0f});
    const Vec3 hue = Hsv2Rgb(k.hue, 0.85f, 0.8f);
    const float bgGain = 0.85f + 0.25f * fib * k.paper;
    const Vec3 bg{hue.r * bgGain, hue.g * bgGain, hue.b * bgGain};

    const Vec2 q{0.5f + c.x / k.scale, 0.5f + c.y / k.scale};
    const Vec4 atQ = SrcPM(input, q);
    const float pv = Luma(Straight(atQ)) * (0.85f + 0.3f * fib * k.paper) +
                     (Fbm2({P.x * 200.0f, P.y * 200.0f}) - 0.5f) * 0.15f * k.paper;
    const Vec3 pc{pv, pv * 0.97f, pv * 0.92f};
    const float margin = std::min(hb - std::fabs(c.x), 0.95f * hb - std::fabs(c.y));
    const float edgeW = (1.0f - Smoothstep(0.0f, 0.006f, margin)) * inP;
    const float rim = 0.8f * edgeW;
    const Vec3 sheet{Mix(pc.r, 0.95f, rim), Mix(pc.g, 0.95f, rim), Mix(pc.b, 0.95f, rim)};
    const Vec3 col{Mix(bg.r, sheet.r, inP), Mix(bg.g, sheet.g, inP), Mix(bg.b, sheet.b, inP)};
    const float alpha = std::max(atQ.a * inP, k.background);

    // finish() with Volume_3D 0, then the premultiplied guard.
    const Vec4 o = SrcPM(input, uv);
    const Vec3 orig = Straight(o);
    const auto clamp01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    const float aa = clamp01(Mix(o.a, clamp01(alpha), k.mix));
    const auto channel = [&](float original, float collage) {
        return std::min(clamp01(Mix(original, clamp01(collage), k.mix) * aa), aa);
    };
    const float gain = k.mix * inP * aa / std::max(atQ.a, 1e-4f) + (1.0f - k.mix) * aa / std::max(o.a, 1e-4f);
    return {{channel(orig.r, col.r), channel(orig.g, col.g), channel(orig.b, col.b), aa}, margin, gain};
}

}  // namespace model

// ---------------------------------------------------------------- fixture

class CollageGLTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        library_ = PluginLibrary::Load(FX_PLUGIN_PATH, error).release();
        ASSERT_NE(library_, nullptr) << error;
        ASSERT_TRUE(library_->Initialise());
        instance_ = Instance::Create(*library_, 64, 36, error).release();
        ASSERT_NE(instance_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete instance_;
        delete library_;
        instance_ = nullptr;
        library_ = nullptr;
    }
    void SetUp() override {
        if (instance_ == nullptr) GTEST_SKIP() << "no plug-in instance";
    }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    // One frame of `input` at a width x height viewport. A hardware size
    // larger than the picture pads the input texture.
    static Image Render(const Image& input, const CollageParams& k, uint32_t width, uint32_t height,
                        uint32_t hardwareWidth = 0, uint32_t hardwareHeight = 0) {
        Image out{width, height, {}};
        if (instance_->Width() != width || instance_->Height() != height) {
            EXPECT_TRUE(instance_->Resize(width, height));
        }
        const std::pair<const char*, float> values[] = {
            {"Hue", k.hue},
            {"Paper", k.paper},
            {"Tear", k.tear},
            {"Scale", k.scale},
            {"Background", k.background},
            {"Volume_3D", 0.0f},
            {"Mix", k.mix},
            // The physics field tracks the input's luma, so a new picture
            // after the previous test's is motion to it, and the inertia would
            // shift the whole collage for a while. Inertia 0 keeps the collage
            // on the picture whatever ran before.
            {"Inertia", 0.0f},
        };
        for (const auto& [name, value] : values) EXPECT_TRUE(instance_->SetParameter(name, value)) << name;
        instance_->SetInput(input.rgba.data(), input.width, input.height, hardwareWidth, hardwareHeight);
        EXPECT_TRUE(instance_->Process());
        out.rgba = instance_->ReadPixels();
        return out;
    }

    static std::string Dump(const std::string& name, const Image& image) {
        return fxtest::DumpImage(name, image.rgba, image.width, image.height);
    }

    static PluginLibrary* library_;
    static Instance* instance_;
};
PluginLibrary* CollageGLTest::library_ = nullptr;
Instance* CollageGLTest::instance_ = nullptr;

int ChannelDiff(const uint8_t* a, const uint8_t* b) {
    int worst = 0;
    for (int ch = 0; ch < 4; ++ch) worst = std::max(worst, std::abs(static_cast<int>(a[ch]) - static_cast<int>(b[ch])));
    return worst;
}

// ---------------------------------------------------------------- tests

TEST_F(CollageGLTest, MixZeroGivesBackTheInput) {
    const Image input = StructuredPicture(64, 36);
    CollageParams k;
    k.mix = 0.0f;
    k.background = 1.0f;  // would cover the transparent stripes if it leaked through
    const Image out = Render(input, k, 64, 36);
    int worst = 0;
    for (uint32_t y = 0; y < 36; ++y)
        for (uint32_t x = 0; x < 64; ++x) worst = std::max(worst, ChannelDiff(out.At(x, y), input.At(x, y)));
    // Straight colour times alpha comes back from the same byte up to rounding.
    EXPECT_LE(worst, 1) << "see " << Dump("mix0_actual", out) << " and " << Dump("mix0_input", input);
}

// With Tear 0 the sheet is a rectangle of half size 0.5*Scale by
// 0.95*0.5*Scale in uv. The rows and columns were worked out by hand from the
// pixel centres (x + 0.5) / width; every edge lies at least 0.05 px away from
// a centre, so float rounding cannot move it.
TEST_F(CollageGLTest, TearZeroCutsAnExactRectangle) {
    struct Case {
        const char* name;
        uint32_t width, height;
        float scale;
        uint32_t firstCol, lastCol, firstRow, lastRow;
    };
    const Case cases[] = {
        {"64x36 half", 64, 36, 0.5f, 16, 47, 9, 26},       // x+0.5 in [16, 48], y+0.5 in [9.45, 26.55]
        {"48x48 default", 48, 48, 0.78f, 5, 42, 6, 41},    // [5.28, 42.72] and [6.216, 41.784]
        {"64x36 full width", 64, 36, 1.0f, 0, 63, 1, 34},  // every column; [0.9, 35.1]
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollageParams k;
        k.tear = 0.0f;
        k.scale = c.scale;
        const Image out = Render(SolidImage(c.width, c.height, 0.5f, 0.6f, 0.7f, 1.0f), k, c.width, c.height);
        std::ostringstream wrong;
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                const bool inside = x >= c.firstCol && x <= c.lastCol && y >= c.firstRow && y <= c.lastRow;
                const uint8_t alpha = out.At(x, y)[3];
                if (alpha != (inside ? 255 : 0)) wrong << " (" << x << "," << y << ")=" << int(alpha);
            }
        EXPECT_EQ(wrong.str(), "") << "see " << Dump(std::string("tear0_") + c.name, out);
    }
}

// Outside the sheet (Tear 0, Scale 0.5: columns 16..47 and rows 9..26 of
// 64x36 are inside) the background decides everything.
TEST_F(CollageGLTest, BackgroundMakesTheOutsideTransparentOrOpaqueHue) {
    struct Case {
        float hue, paper, background;
    };
    const Case cases[] = {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 1.0f}, {0.33f, 1.0f, 1.0f}, {0.7f, 0.6f, 1.0f}};
    const Image input = StructuredPicture(64, 36);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hue " << c.hue << " paper " << c.paper << " background " << c.background);
        CollageParams k;
        k.tear = 0.0f;
        k.scale = 0.5f;
        k.hue = c.hue;
        k.paper = c.paper;
        k.background = c.background;
        const Image out = Render(input, k, 64, 36);
        const model::Vec3 base = model::Hsv2Rgb(c.hue, 0.85f, 0.8f);
        std::ostringstream wrong;
        for (uint32_t y = 0; y < 36; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                if (x >= 16 && x <= 47 && y >= 9 && y <= 26) continue;
                const uint8_t* p = out.At(x, y);
                bool ok = true;
                if (c.background == 0.0f) {
                    ok = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
                } else {
                    // Fibres scale the hue by 0.85 + 0.25 * fib * Paper with
                    // fib in 0..1; one step allows for the byte rounding.
                    ok = p[3] == 255;
                    const float channels[3] = {base.r, base.g, base.b};
                    for (int ch = 0; ch < 3; ++ch) {
                        ok &= p[ch] + 1 >= std::floor(channels[ch] * 0.85f * 255.0f);
                        ok &= p[ch] <= std::ceil(channels[ch] * 1.1f * 255.0f) + 1;
                    }
                }
                if (!ok) wrong << " (" << x << "," << y << ")";
            }
        EXPECT_EQ(wrong.str(), "") << "see " << Dump("background", out);
    }
}

// Paper 0 removes fibres and grain: the background is one flat colour and a
// flat grey input prints as one flat warm grey.
TEST_F(CollageGLTest, PaperZeroGivesAFlatBackgroundAndAGrainlessPrint) {
    for (const float hue : {0.0f, 0.45f, 0.8f}) {
        SCOPED_TRACE(hue);
        CollageParams k;
        k.paper = 0.0f;
        k.tear = 0.0f;
        k.scale = 0.5f;
        k.background = 1.0f;
        k.hue = hue;
        const Image out = Render(SolidImage(64, 36, 0.6f, 0.6f, 0.6f, 1.0f), k, 64, 36);
        const model::Vec3 base = model::Hsv2Rgb(hue, 0.85f, 0.8f);
        const uint8_t background[4] = {ToByte(base.r * 0.85f), ToByte(base.g * 0.85f), ToByte(base.b * 0.85f), 255};
        const float pv = 0.6f * 0.85f;  // luma of grey 0.6 is 0.6
        const uint8_t print[4] = {ToByte(pv), ToByte(pv * 0.97f), ToByte(pv * 0.92f), 255};
        int worstBackground = 0, worstPrint = 0;
        for (uint32_t y = 0; y < 36; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const bool inside = x >= 16 && x <= 47 && y >= 9 && y <= 26;
                // The white rim lies on the sheet's outermost pixels.
                const bool deepInside = x >= 17 && x <= 46 && y >= 10 && y <= 25;
                if (!inside) worstBackground = std::max(worstBackground, ChannelDiff(out.At(x, y), background));
                if (deepInside) worstPrint = std::max(worstPrint, ChannelDiff(out.At(x, y), print));
            }
        // One step for the byte rounding of the output.
        EXPECT_LE(worstBackground, 1) << "see " << Dump("paper0", out);
        EXPECT_LE(worstPrint, 1) << "see " << Dump("paper0", out);
    }
}

// With Scale 1 the print position is the pixel's own position: each pixel of
// the sheet shows the luma of the input pixel under it, in warm grey.
TEST_F(CollageGLTest, ScaleOnePrintsTheLumaPositionForPosition) {
    Image input = StructuredPicture(64, 36);
    for (size_t i = 3; i < input.rgba.size(); i += 4) {  // opaque, so the print's alpha is 1
        const float a = input.rgba[i] / 255.0f;
        if (a == 0.0f) {
            input.rgba[i - 3] = input.rgba[i - 2] = 40;
            input.rgba[i - 1] = 200;
        } else {
            for (size_t ch = i - 3; ch < i; ++ch) input.rgba[ch] = ToByte(input.rgba[ch] / 255.0f / a);
        }
        input.rgba[i] = 255;
    }
    CollageParams k;
    k.scale = 1.0f;
    k.tear = 0.0f;
    k.paper = 0.0f;
    const Image out = Render(input, k, 64, 36);
    int worst = 0;
    for (uint32_t y = 1; y <= 34; ++y)  // rows 0 and 35 lie outside the 5 % shorter sheet
        for (uint32_t x = 0; x < 64; ++x) {
            const uint8_t* s = input.At(x, y);
            const float pv = model::Luma({s[0] / 255.0f, s[1] / 255.0f, s[2] / 255.0f}) * 0.85f;
            const uint8_t expected[4] = {ToByte(pv), ToByte(pv * 0.97f), ToByte(pv * 0.92f), 255};
            worst = std::max(worst, ChannelDiff(out.At(x, y), expected));
        }
    EXPECT_LE(worst, 1) << "see " << Dump("scale1", out);
}

// Where the input is transparent the sheet's coverage comes from Background
// alone; where it is partly covered the larger of the two wins.
TEST_F(CollageGLTest, SheetCoverageIsTheInputsAlphaWithBackgroundAsFloor) {
    struct Case {
        float inputAlpha, background;
    };
    const Case cases[] = {{0.0f, 0.0f}, {0.0f, 0.4f}, {0.0f, 1.0f}, {0.5f, 0.3f}, {0.5f, 0.8f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "input alpha " << c.inputAlpha << " background " << c.background);
        CollageParams k;
        k.tear = 0.0f;
        k.scale = 0.5f;
        k.background = c.background;
        const Image out = Render(SolidImage(64, 36, 0.9f, 0.5f, 0.1f, c.inputAlpha), k, 64, 36);
        const int expected = ToByte(std::max(ToByte(c.inputAlpha) / 255.0f, c.background));
        int worst = 0;
        for (uint32_t y = 9; y <= 26; ++y)
            for (uint32_t x = 16; x <= 47; ++x) worst = std::max(worst, std::abs(out.At(x, y)[3] - expected));
        EXPECT_LE(worst, 1) << "see " << Dump("coverage", out);
    }
}

// The host may hand over a texture larger than the picture; the effect must
// see only the picture, and never the padding beyond it (magenta here).
TEST_F(CollageGLTest, PaddedInputRendersTheSamePictureAsAnUnpaddedOne) {
    const Image input = StructuredPicture(48, 27);
    struct Case {
        const char* name;
        CollageParams k;
    };
    CollageParams defaults, fullSheet, passThrough;
    fullSheet.scale = 1.0f;
    fullSheet.background = 1.0f;
    passThrough.mix = 0.0f;
    const Case cases[] = {{"default", defaults}, {"scale 1", fullSheet}, {"mix 0", passThrough}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image plain = Render(input, c.k, 64, 36);
        const Image padded = Render(input, c.k, 64, 36, 80, 40);
        int worst = 0;
        for (size_t i = 0; i < plain.rgba.size(); ++i)
            worst = std::max(worst, std::abs(static_cast<int>(plain.rgba[i]) - static_cast<int>(padded.rgba[i])));
        // Filter weights come from different texture coordinates, so a step
        // of rounding is allowed; magenta bleeding in would be far more.
        EXPECT_LE(worst, 1) << "see " << Dump("padded_plain", plain) << " and " << Dump("padded", padded);
    }
}

// Whole frames against the CPU model of the collage body.
//
// Float differences: the noise behind the tear, the fibres and the grain
// hashes lattice points with fract((x + y) * z) of products near 2e4, where a
// float step is about 2e-3, and llvmpipe may fuse or reorder the multiply-adds
// that the CPU keeps apart. Almost every hash then agrees within 0.01, far
// below a byte after the noise amplitudes, so 3/255 covers them together with
// the output rounding.
//
// Filtering: llvmpipe filters RGBA8 with 8-bit weights and 8-bit results, so a
// sample can be off by about 1.5/255. The body makes the sample straight
// (divides by its coverage) and the output multiplies by the output coverage,
// so where a thinly covered sample meets an opaque background that error grows
// by their ratio (sampleGain); the bound widens there and only there.
//
// Hash wrap: a hash within a rounding step of a whole number comes out near 0
// on one side and near 1 on the other. That moves one lattice value of one
// octave, so it stays local and bounded: at most 0.52 in a noise, which is
// 40/255 in the print (0.3 * Paper * luma), less in the background and the
// grain, and up to 0.016 uv in the tear (0.03 * Tear), where pixels may cross
// the edge. Such pixels must stay rare (0.5 %), and away from the edge within
// 40/255. On llvmpipe 0 to 8 pixels of 2304 per case are outliers.
TEST_F(CollageGLTest, WholeFramesFollowTheCpuModel) {
    struct Case {
        const char* name;
        uint32_t width, height, inputWidth, inputHeight;
        CollageParams k;
    };
    const Case cases[] = {
        {"defaults", 64, 36, 64, 36, {}},
        {"hue paper tear", 64, 36, 64, 36, {0.62f, 1.0f, 1.0f, 0.6f, 0.0f, 1.0f}},
        {"opaque background", 48, 48, 32, 32, {0.15f, 0.3f, 0.8f, 0.9f, 1.0f, 1.0f}},
        {"half mix", 48, 48, 48, 48, {0.9f, 0.8f, 0.3f, 0.45f, 0.5f, 0.5f}},
        {"smallest scale", 64, 36, 40, 24, {0.3f, 0.6f, 0.5f, 0.3f, 0.2f, 0.8f}},
        {"full paper", 64, 36, 48, 27, {0.08f, 1.0f, 0.7f, 0.7f, 1.0f, 1.0f}},
    };
    constexpr int kWrapBound = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image input = StructuredPicture(c.inputWidth, c.inputHeight);
        const Image out = Render(input, c.k, c.width, c.height);
        Image expected{c.width, c.height, std::vector<uint8_t>(out.rgba.size())};
        size_t outliers = 0;
        std::ostringstream list, wrong;
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                const model::Pixel m = model::Collage(input, c.k, c.width, c.height, x, y);
                uint8_t* e = &expected.rgba[(static_cast<size_t>(y) * c.width + x) * 4];
                e[0] = ToByte(m.pm.r);
                e[1] = ToByte(m.pm.g);
                e[2] = ToByte(m.pm.b);
                e[3] = ToByte(m.pm.a);
                const int diff = ChannelDiff(out.At(x, y), e);
                if (static_cast<float>(diff) <= 3.0f + 3.5f * std::max(m.sampleGain - 1.0f, 0.0f)) continue;
                ++outliers;
                list << " (" << x << "," << y << ") by " << diff;
                if (diff > kWrapBound && std::fabs(m.edgeMargin) > 0.016f * c.k.tear)
                    wrong << " (" << x << "," << y << ")";
            }
        const size_t pixels = static_cast<size_t>(c.width) * c.height;
        const auto see = [&] {
            return "see " + Dump(std::string("model_") + c.name, out) + " and " +
                   Dump(std::string("model_") + c.name + "_expected", expected);
        };
        EXPECT_LE(static_cast<double>(outliers), 0.005 * static_cast<double>(pixels)) << list.str() << "; " << see();
        EXPECT_EQ(wrong.str(), "") << "beyond " << kWrapBound << "/255 away from the torn edge; " << see();
    }
}

}  // namespace
