// What the wrapper main adds around the collage, seen in whole frames through
// the testing plug-in: the body displaced with inertia, the motion reveal and
// the studio 3D look. Inputs are small synthetic clips: textured opaque blocks
// on transparency, moved a whole number of pixels per frame at 30 frames per
// second of host time, so every changed pixel is known in advance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "GlTestSupport.h"

namespace {

using fxtest::kClipFrameSec;
using fxtest::kClipHeightPx;
using fxtest::kClipWidthPx;
using fxtest::Setting;
using headless::Instance;
using headless::PluginLibrary;

// One RGBA8 step: where a reference path draws the same picture the outputs
// agree to the byte; the step leaves room for rounding in the
// premultiplied-to-straight round trip of the stabilised input.
constexpr int kByteTol = 1;

struct Rect {
    int x0, y0, x1, y1;  // half-open, pixels, rows counted from the bottom
    bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    Rect Grown(int by) const { return {x0 - by, y0 - by, x1 + by, y1 + by}; }
};

// Premultiplied RGBA8, rows bottom-up as GL keeps them.
using Picture = std::vector<uint8_t>;

// Opaque blocks with a checker of 2 px cells in two colours far apart in luma,
// on transparency. Moving a block by 2 px swaps every one of its cells, so
// every pixel it covers changes from one frame to the next.
Picture Blocks(const std::vector<Rect>& blocks) {
    Picture picture(static_cast<size_t>(kClipWidthPx) * kClipHeightPx * 4, 0);
    for (const Rect& block : blocks)
        for (int y = std::max(block.y0, 0); y < std::min<int>(block.y1, kClipHeightPx); ++y)
            for (int x = std::max(block.x0, 0); x < std::min<int>(block.x1, kClipWidthPx); ++x) {
                const bool light = (((x - block.x0) / 2 + (y - block.y0) / 2) % 2) == 0;
                uint8_t* p = &picture[(static_cast<size_t>(y) * kClipWidthPx + x) * 4];
                p[0] = light ? 230 : 40;
                p[1] = light ? 200 : 60;
                p[2] = light ? 120 : 150;
                p[3] = 255;
            }
    return picture;
}

Rect Shifted(Rect r, int dx) { return {r.x0 + dx, r.y0, r.x1 + dx, r.y1}; }

int ChannelDiff(const Picture& a, const Picture& b, int x, int y) {
    int diff = 0;
    const size_t at = (static_cast<size_t>(y) * kClipWidthPx + x) * 4;
    for (size_t c = 0; c < 4; ++c) diff = std::max(diff, std::abs(int{a[at + c]} - int{b[at + c]}));
    return diff;
}

// How two pictures differ over the pixels `inside` selects.
struct Difference {
    int maxDiff = 0;      // largest channel difference, in RGBA8 steps
    int changedPx = 0;    // pixels with a channel more than 8 steps apart
    double meanDiff = 0;  // mean of the per-pixel largest channel difference, in steps
};

template <class Select>
Difference Compare(const Picture& a, const Picture& b, Select inside) {
    Difference d;
    int pixels = 0;
    double sum = 0;
    for (int y = 0; y < static_cast<int>(kClipHeightPx); ++y)
        for (int x = 0; x < static_cast<int>(kClipWidthPx); ++x) {
            if (!inside(x, y)) continue;
            const int diff = ChannelDiff(a, b, x, y);
            d.maxDiff = std::max(d.maxDiff, diff);
            d.changedPx += diff > 8 ? 1 : 0;
            sum += diff;
            ++pixels;
        }
    d.meanDiff = pixels > 0 ? sum / pixels : 0.0;
    return d;
}

std::string Dump(const std::string& name, const Picture& picture) {
    return fxtest::DumpImage(name, picture, kClipWidthPx, kClipHeightPx);
}

class WrapperGLTest : public fxtest::TestingPluginSuite {
protected:
    // One frame of the clip at `frame` / 30 s; a hardware size larger than
    // the picture pads the input texture as some hosts do.
    static Picture Frame(Instance& instance, const Picture& input, int frame, uint32_t hardwareWidth = 0,
                         uint32_t hardwareHeight = 0) {
        instance.SetInput(input.data(), kClipWidthPx, kClipHeightPx, hardwareWidth, hardwareHeight);
        EXPECT_TRUE(instance.SetTime(frame * kClipFrameSec));
        EXPECT_TRUE(instance.Process());
        return instance.ReadPixels();
    }
};

// A figure that stands, then sets off to the right: its sudden start swings
// the spring, and with Inertia 1 the collage around it rides the displacement.
// Inertia 0 on the last frame, with the spring still displaced, must draw
// exactly what a figure that never moved draws. Edge_Smooth 0 keeps the mask
// field free of history, so the reference's fields match the moving runs'.
TEST_F(WrapperGLTest, InertiaDisplacesTheCollageAroundAMovingFigureAndZeroDoesNot) {
    const std::vector<Setting> settings = {{"Scope", 1}, {"Background", 1}, {"Edge_Smooth", 0}, {"Inertia", 1}};
    const Rect start{30, 14, 54, 38};
    constexpr int kStillFrames = 3, kMovingFrames = 5, kStepPx = 2;
    constexpr int kLast = kStillFrames + kMovingFrames - 1;
    const auto positionAt = [&](int frame) { return Shifted(start, std::max(0, frame - kStillFrames + 1) * kStepPx); };

    auto inertia = Instantiate(kClipWidthPx, kClipHeightPx, settings);
    auto switched = Instantiate(kClipWidthPx, kClipHeightPx, settings);
    auto still = Instantiate(kClipWidthPx, kClipHeightPx, settings);
    ASSERT_TRUE(inertia && switched && still);

    Picture withInertia, withoutInertia, reference;
    for (int frame = 0; frame <= kLast; ++frame) {
        const Picture input = Blocks({positionAt(frame)});
        if (frame == kLast) {
            ASSERT_TRUE(switched->SetParameter("Inertia", 0));
        }
        withInertia = Frame(*inertia, input, frame);
        withoutInertia = Frame(*switched, input, frame);
    }
    // The spring of the switched instance still holds the swing at its last frame.
    const std::vector<float> physics = probe_->Read(switched->Handle(), "physics");
    ASSERT_FALSE(physics.empty());
    float swing = 0.0f;
    for (size_t i = 0; i < physics.size(); i += 4) swing = std::max(swing, std::hypot(physics[i + 2], physics[i + 3]));
    EXPECT_GT(swing, 0.005f) << "the figure's start drove no spring displacement";

    const Picture input = Blocks({positionAt(kLast)});
    for (int frame = kLast - 2; frame <= kLast; ++frame) reference = Frame(*still, input, frame);

    const auto everywhere = [](int, int) { return true; };
    const Difference displaced = Compare(withInertia, reference, everywhere);
    EXPECT_GT(displaced.changedPx, 20) << "see " << Dump("inertia_one", withInertia) << " and "
                                       << Dump("inertia_reference", reference);
    const Difference undisplaced = Compare(withoutInertia, reference, everywhere);
    EXPECT_LE(undisplaced.maxDiff, kByteTol)
        << undisplaced.changedPx << " px differ; see " << Dump("inertia_zero", withoutInertia) << " and "
        << Dump("inertia_reference", reference);
}

// Motion_Mode "Motion" with Motion 1: a block that stands still shows the
// input untouched, a block that moves shows the effect, the same pixels an
// instance without the reveal draws. Background 1 makes the effect opaque and
// coloured everywhere, so it never passes for the input by chance. The input
// texture is padded: the reveal field lies in the texture's own coordinates,
// and reading it over the visible picture instead would shift it off the block.
TEST_F(WrapperGLTest, MotionRevealShowsTheInputWhereStillAndTheEffectWhereMoving) {
    const Rect stillBlock{6, 14, 30, 38};
    const Rect movingStart{56, 14, 76, 38};
    constexpr int kFrames = 6, kStepPx = 2;
    constexpr uint32_t kPaddedWidthPx = 128, kPaddedHeightPx = 64;
    const std::vector<Setting> common = {{"Scope", 1}, {"Background", 1}, {"Motion", 1}};
    auto reveal = Instantiate(kClipWidthPx, kClipHeightPx, common);
    auto plain = Instantiate(kClipWidthPx, kClipHeightPx, common);
    ASSERT_TRUE(reveal && plain);
    ASSERT_TRUE(reveal->SetParameter("Motion_Mode", 1));
    ASSERT_TRUE(plain->SetParameter("Motion_Mode", 0));

    Picture input, revealed, effect;
    Rect moving = movingStart;
    for (int frame = 0; frame < kFrames; ++frame) {
        moving = Shifted(movingStart, frame * kStepPx);
        input = Blocks({stillBlock, moving});
        revealed = Frame(*reveal, input, frame, kPaddedWidthPx, kPaddedHeightPx);
        effect = Frame(*plain, input, frame, kPaddedWidthPx, kPaddedHeightPx);
    }

    // Still: the standing block, and the empty picture well away from
    // everything the moving block has covered (the trail spreads and fades).
    const Rect swept = Rect{movingStart.x0, moving.y0, moving.x1, moving.y1}.Grown(12);
    const auto still = [&](int x, int y) { return stillBlock.Contains(x, y) || !swept.Contains(x, y); };
    const Difference stillVsInput = Compare(revealed, input, still);
    EXPECT_LE(stillVsInput.maxDiff, kByteTol)
        << stillVsInput.changedPx << " still px show no input; see " << Dump("reveal_on", revealed);
    EXPECT_GT(Compare(effect, input, still).meanDiff, 40.0) << "the effect looks like its input where still";

    // Moving: every pixel the block covers now changed in this frame.
    const auto movingNow = [&](int x, int y) { return moving.Contains(x, y); };
    const Difference movingVsEffect = Compare(revealed, effect, movingNow);
    EXPECT_LE(movingVsEffect.maxDiff, kByteTol) << movingVsEffect.changedPx << " moving px show no effect; see "
                                                << Dump("reveal_on", revealed) << " and " << Dump("reveal_off", effect);
    EXPECT_GT(Compare(revealed, input, movingNow).meanDiff, 40.0);
}

// In "Person" scope the studio look lights the keyed figure, lays a rim along
// its outline and a shadow beside it; away from the silhouette the picture
// stays as it was. Background 0 leaves the effect transparent off the figure,
// and Scale 1 prints the figure where the mask field sees it.
TEST_F(WrapperGLTest, Studio3DChangesThePictureOnlyAroundTheKeyedSilhouette) {
    auto instance =
        Instantiate(kClipWidthPx, kClipHeightPx, {{"Scope", 1}, {"Background", 0}, {"Scale", 1}, {"Studio_3D", 0}});
    ASSERT_TRUE(instance);
    const Rect figure{14, 16, 38, 40};
    const Picture input = Blocks({figure});
    Picture flat;
    for (int frame = 0; frame < 3; ++frame) flat = Frame(*instance, input, 30);
    ASSERT_TRUE(instance->SetParameter("Studio_3D", 1));
    const Picture lit = Frame(*instance, input, 30);

    // The wide mask blur reaches about 21 field texels (4 px here); the
    // shadow sits 2 px further out. Past 12 px nothing of the look may show.
    const Rect near = figure.Grown(12);
    const Difference far = Compare(lit, flat, [&](int x, int y) { return !near.Contains(x, y); });
    EXPECT_EQ(far.maxDiff, 0) << far.changedPx << " px changed away from the figure; see " << Dump("studio3d_on", lit)
                              << " and " << Dump("studio3d_off", flat);

    EXPECT_GT(Compare(lit, flat, [&](int x, int y) { return figure.Contains(x, y); }).meanDiff, 8.0)
        << "the figure is not lit";
    // Rim and shadow give coverage just outside the outline, where the
    // effect alone is transparent.
    int covered = 0;
    const Rect ring = figure.Grown(4);
    for (int y = ring.y0; y < ring.y1; ++y)
        for (int x = ring.x0; x < ring.x1; ++x) {
            if (figure.Contains(x, y)) continue;
            const size_t at = (static_cast<size_t>(y) * kClipWidthPx + x) * 4 + 3;
            covered += lit[at] > flat[at] + 25 ? 1 : 0;
        }
    EXPECT_GT(covered, 20) << "no rim or shadow around the figure; see " << Dump("studio3d_on", lit);
}

// Hosts that mix layers in float see the output unclamped, so every look
// must end in valid premultiplied colour (0 <= rgb <= alpha <= 1): the lit
// studio look, the reveal and the debris composite all come after the body's
// own guard. The walking sample figure gives the spring, the reveal and the
// pieces motion to work with.
TEST_F(WrapperGLTest, EveryLookWritesValidPremultipliedColourOnAFloatFramebuffer) {
    struct Look {
        const char* name;
        std::vector<Setting> settings;
    };
    const Look kLooks[] = {
        {"full frame", {{"Scope", 0}, {"Material", 0}}},
        {"person", {{"Scope", 1}, {"Material", 0}}},
        {"full frame, 3D", {{"Scope", 0}, {"Studio_3D", 1}, {"Material", 0}}},
        {"person, 3D", {{"Scope", 1}, {"Studio_3D", 1}, {"Material", 0}}},
        {"person, 3D at 50%", {{"Scope", 1}, {"Studio_3D", 1}, {"Material", 0}, {"Render_Scale", 3}}},
        {"person, 3D, volume", {{"Scope", 1}, {"Studio_3D", 1}, {"Volume_3D", 1}, {"Material", 0}}},
        {"person, 3D, reveal", {{"Scope", 1}, {"Studio_3D", 1}, {"Motion_Mode", 1}, {"Material", 0}}},
        {"full frame, volume, reveal, half mix",
         {{"Scope", 0}, {"Volume_3D", 1}, {"Motion_Mode", 1}, {"Mix", 0.5f}, {"Material", 0}}},
        {"person, 3D, debris", {{"Scope", 1}, {"Studio_3D", 1}, {"Debris", 1}, {"Material", 9}}},
        {"full frame, volume, debris", {{"Scope", 0}, {"Volume_3D", 1}, {"Debris", 1}, {"Material", 8}}},
    };
    constexpr uint32_t kW = 128, kH = 72;
    constexpr int kFrames = 40;
    // Float framebuffers keep the exact value; a hair of slack for the
    // rounding of rgb = colour * alpha.
    constexpr float kSlack = 1e-5f;
    fxtest::SampleClipInput clip;
    for (const Look& look : kLooks) {
        SCOPED_TRACE(look.name);
        std::string error;
        auto instance = Instance::Create(*library_, kW, kH, error, GL_RGBA32F);
        ASSERT_TRUE(instance) << error;
        for (const Setting& s : look.settings) ASSERT_TRUE(instance->SetParameter(s.name, s.value)) << s.name;
        int invalid = 0;
        float worst = 0.0f;
        for (int frame = 0; frame < kFrames; ++frame) {
            ASSERT_TRUE(clip.Process(*instance, frame * kClipFrameSec));
            const std::vector<float> out = instance->ReadPixelsFloat();
            for (size_t at = 0; at < out.size(); at += 4) {
                const float a = out[at + 3];
                const float rgb = std::max({out[at], out[at + 1], out[at + 2]});
                const float low = std::min({out[at], out[at + 1], out[at + 2], a});
                const bool valid =
                    std::isfinite(rgb) && std::isfinite(a) && low >= 0.0f && a <= 1.0f + kSlack && rgb <= a + kSlack;
                if (!valid) {
                    ++invalid;
                    worst = std::max(worst, std::max(rgb - a, a - 1.0f));
                }
            }
        }
        EXPECT_EQ(invalid, 0) << "pixel-frames outside 0 <= rgb <= alpha <= 1; worst excess " << worst;
    }
}

}  // namespace
