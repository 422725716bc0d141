// The debris atlas and render passes: newborn pieces fill their own tiles,
// and the render draws the picture, the pieces in front of and behind it, and
// every pixel within a piece's reach or shadow.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DebrisPassSuite.h"

namespace {

using namespace fxtest;  // the debris tests' own support

using DebrisRenderGLTest = DebrisPassSuite;

// --- atlas ---------------------------------------------------------------------

struct TileCheck {
    int x, y;
    RgbaBytes expect;
};

TEST_F(DebrisRenderGLTest, NewbornPiecesFillTheirOwnTilesOnly) {
    // Quadrants: the tile shows the square around the birth point the right way up.
    constexpr RgbaBytes kBottomLeft{255, 0, 0, 255}, kBottomRight{0, 255, 0, 255}, kTopLeft{0, 0, 255, 255},
        kTopRight{255, 255, 0, 255}, kOld{10, 20, 30, 40};
    FillBytes(state_.capture, [&](float u, float v) {
        return v < 0.5f ? (u < 0.5f ? kBottomLeft : kBottomRight) : (u < 0.5f ? kTopLeft : kTopRight);
    });
    FillBytes(state_.atlas[clock_.current], [&](float, float) { return kOld; });
    Pieces born;
    born[13] = LivePiece(0.5f, 0.5f, 0.4f, 1.0f);
    born[13].spawned = 1.0f;
    born[95] = LivePiece(0.25f, 0.25f, 0.1f, 1.0f);
    born[95].spawned = 1.0f;
    born[50] = LivePiece(0.75f, 0.75f, 0.1f, 1.0f);  // alive but not newborn
    WritePieces(state_, 1 - clock_.current, born);

    debris::RunAtlas(atlas_, quad_, state_, clock_);
    const auto atlas = ReadBytes(state_.atlas[1 - clock_.current]);
    const int w = debris::kAtlasWidth;
    const TileCheck checks[] = {
        {32, 32, kBottomLeft},   {63, 32, kBottomRight},  {32, 63, kTopLeft}, {63, 63, kTopRight},  // piece 13
        {31, 40, kOld},          {64, 40, kOld},          {40, 31, kOld},     {40, 64, kOld},       // around it
        {352, 224, kBottomLeft}, {383, 255, kBottomLeft},                                           // piece 95
        {351, 240, kOld},        {370, 223, kOld},                                                  // around it
    };
    for (const auto& c : checks) {
        SCOPED_TRACE("texel " + std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(PixelAt(atlas, w, c.x, c.y), c.expect);
    }
    int changed = 0;
    for (int y = 0; y < debris::kAtlasHeight; ++y)
        for (int x = 0; x < w; ++x) changed += PixelAt(atlas, w, x, y) != kOld ? 1 : 0;
    EXPECT_EQ(changed, 2 * 32 * 32);

    // The next frame nobody is born: the whole atlas is carried forward
    // unchanged, whatever the picture shows now.
    clock_.current = 1 - clock_.current;
    born[13].spawned = born[95].spawned = 0.0f;
    WritePieces(state_, 1 - clock_.current, born);
    FillBytes(state_.capture, [](float, float) { return RgbaBytes{1, 2, 3, 4}; });
    debris::RunAtlas(atlas_, quad_, state_, clock_);
    EXPECT_EQ(ReadBytes(state_.atlas[1 - clock_.current]), atlas);
}

// --- rendering -----------------------------------------------------------------

TEST_F(DebrisRenderGLTest, WithoutLivingPiecesTheRenderIsThePicture) {
    // Includes pixels whose colour exceeds their alpha, which the output clamps.
    const RgbaBytes kPixels[] = {
        {200, 100, 50, 128}, {0, 0, 0, 0}, {255, 255, 255, 255}, {30, 60, 90, 90}, {9, 0, 0, 3}};
    FillBytes(state_.capture, [&](float u, float v) { return kPixels[static_cast<int>((u + v) * 4.0f) % 5]; });
    // Dead pieces where they would show, one of them lying on the floor: no
    // piece and no shadow may appear.
    Pieces dead;
    for (int i = 0; i < kPieceCount; ++i) {
        dead[i] = LivePiece((i % 12) / 11.0f, i < 12 ? 0.04f : (i / 12) / 7.0f, 0.1f, 1.0f);
        dead[i].life = 0.0f;
    }
    WritePieces(state_, clock_.current, dead);
    FillBytes(state_.atlas[clock_.current], [](float, float) { return RgbaBytes{255, 0, 0, 255}; });

    const auto out = Render();
    const auto picture = ReadBytes(state_.capture);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            RgbaBytes expect = PixelAt(picture, kSize, x, y);
            for (int k = 0; k < 3; ++k) expect[k] = std::min(expect[k], expect[3]);
            const RgbaBytes actual = PixelAt(out, kSize, x, y);
            for (int k = 0; k < 4; ++k) {
                // Same-size sampling at texel centres reproduces the bytes; one
                // step of slack for the float round trip.
                if (std::abs(actual[k] - expect[k]) > 1) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": " << int(actual[k])
                                  << " instead of " << int(expect[k])
                                  << "; image: " << fxtest::DumpImage("debris_no_pieces", out, kSize, kSize);
                    return;
                }
            }
        }
}

struct LayerCase {
    const char* name;
    float x, z;
    bool expectVisible;
};
constexpr LayerCase kLayerCases[] = {
    {"behind, under the opaque half", 0.25f, 0.0f, false},
    {"just behind the front layer's edge", 0.25f, -0.05f, false},
    {"in front, over the opaque half", 0.25f, -0.3f, true},
    {"behind, over the transparent half", 0.75f, 0.0f, true},
};

TEST_F(DebrisRenderGLTest, PiecesBehindThePlaneHideUnderOpaquePixels) {
    constexpr RgbaBytes kGrey{128, 128, 128, 255};
    FillBytes(state_.capture, [&](float u, float) { return u < 0.5f ? kGrey : RgbaBytes{0, 0, 0, 0}; });
    FillBytes(state_.atlas[clock_.current], [](float, float) { return RgbaBytes{255, 0, 0, 255}; });
    frame_.materialRow = kFragment;
    const auto picture = ReadBytes(state_.capture);
    for (const auto& c : kLayerCases) {
        SCOPED_TRACE(c.name);
        Piece p = LivePiece(c.x, 0.5f, 0.15f, 1.0f);
        p.z = c.z;
        WritePieces(state_, clock_.current, Pieces{p});
        const auto out = Render();
        // The projected centre: the camera two frame heights away enlarges
        // nearer pieces about the frame's centre.
        const float persp = 2.0f / std::fmax(2.0f + c.z, 0.35f);
        const int cx = static_cast<int>((0.5f + (c.x - 0.5f) * persp) * kSize);
        const RgbaBytes centre = PixelAt(out, kSize, cx, kSize / 2);
        if (c.expectVisible) {
            EXPECT_GT(centre[3], 200) << fxtest::DumpImage("debris_layers", out, kSize, kSize);
            EXPECT_GT(centre[0], centre[1] + 40) << "not the piece's red";
        } else {
            EXPECT_EQ(out, picture) << fxtest::DumpImage("debris_layers", out, kSize, kSize);
        }
    }
}

TEST_F(DebrisRenderGLTest, EveryPixelWithinAPieceReachOrShadowIsDrawn) {
    // 64 x 64 output: the 16 x 9 tiles are 4 x 7 pixels, so both features cross
    // many tile edges. The picture is transparent, so everything behind shows.
    constexpr int kOut = 64;
    fxgl::RenderTarget big;
    ASSERT_TRUE(big.Create(kOut, kOut, GL_RGBA8));
    FillBytes(state_.capture, [](float, float) { return RgbaBytes{0, 0, 0, 0}; });
    FillBytes(state_.atlas[clock_.current], [](float, float) { return RgbaBytes{255, 0, 0, 255}; });
    const auto render = [&](int row, const Piece& p) {
        WritePieces(state_, clock_.current, Pieces{p});
        {
            fxgl::ScopedTargetBinding bind(big);
            glViewport(0, 0, kOut, kOut);
            debris::RunRender(render_, quad_, debris::MaterialRow(row), kDt, state_, clock_);
        }
        return ReadBytes(big);
    };
    const auto centreU = [](int px) { return (px + 0.5f) / kOut; };

    {
        SCOPED_TRACE("light halo");
        // A light's halo is still about 0.007 at the edge of the piece's reach
        // (1.7 sizes), enough for one step of alpha, and nothing lies beyond.
        constexpr float kX = 0.4f, kY = 0.6f, kReach = 0.1f * 1.7f;
        const auto out = render(kLight, LivePiece(kX, kY, 0.1f, 0.1f));
        int inside = 0;
        for (int y = 0; y < kOut; ++y)
            for (int x = 0; x < kOut; ++x) {
                const float d = std::hypot(centreU(x) - kX, centreU(y) - kY);
                const int alpha = PixelAt(out, kOut, x, y)[3];
                if (d < kReach * 0.95f) {
                    ++inside;
                    EXPECT_GT(alpha, 0) << "pixel " << x << "," << y;
                } else if (d > kReach * 1.05f) {
                    EXPECT_EQ(alpha, 0) << "pixel " << x << "," << y;
                }
            }
        EXPECT_GT(inside, 250);
        if (HasFailure()) ADD_FAILURE() << fxtest::DumpImage("debris_halo", out, kOut, kOut);
    }
    {
        SCOPED_TRACE("contact shadow");
        // A piece resting on the floor. Its shadow reaches sideways past the
        // piece's own reach (1.7 x 0.05), and only the bottom 8 % has it.
        constexpr float kX = 0.5f, kSizePiece = 0.05f, kY = 0.03f + kSizePiece * 0.5f;
        const auto out = render(kFragment, LivePiece(kX, kY, kSizePiece, 4.9f));
        const auto shadow = [&](float u, float v) {
            const float sy = (v - 0.03f) * 5.0f;
            const float dx = u - kX;
            return 0.5f * std::exp(-(dx * dx + sy * sy) / (2.0f * kSizePiece * kSizePiece)) *
                   std::exp(-(kY - 0.03f) * 12.0f);
        };
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < kOut; ++x) {
                const float u = centreU(x), v = centreU(y);
                if (std::abs(u - kX) < kSizePiece * 1.7f + 0.01f) continue;  // the piece itself
                const float expect = v < 0.08f ? shadow(u, v) * 255.0f : 0.0f;
                // One step for the rounding of the float result.
                EXPECT_NEAR(PixelAt(out, kOut, x, y)[3], expect, 1.0f) << "pixel " << x << "," << y;
            }
        EXPECT_GE(PixelAt(out, kOut, 38, 1)[3], 5);  // 0.1 to the side: outside the reach, still shaded
    }
    big.Release();
}

// The tight reach skips shading only where a piece provably draws nothing, so
// the picture must not move by a single bit. Busy scenes push what the proof
// leans on: strong flutter, pieces near the camera (up to 5.7 times bigger),
// fast pieces (long shutter squeeze), every age up to the end-of-life blob,
// growing pieces, the floor shadow, and a frame of 16:9 shape.
struct ReachCase {
    const char* name;
    int row;
    float flutA, flutW, expand, quant, dtSec;
};
constexpr ReachCase kReachCases[] = {
    {"leaf paper as it is", kLeafPaper, 0.28f, 5.0f, 0.0f, 0.0f, kDt},
    {"leaf paper, wide slow flutter, long step", kLeafPaper, 0.9f, 2.0f, 0.0f, 0.0f, 0.1f},
    {"fragment, flutter and growth", kFragment, 0.5f, 3.0f, 1.5f, 0.0f, kDt},
    {"solid, long step", kSolid, 0.0f, 0.0f, 0.0f, 0.0f, 0.1f},
    {"sand dust, flutter", kSandDust, 0.3f, 4.0f, 0.0f, 0.0f, kDt},
    {"digital, unsnapped, flutter", kDigital, 0.4f, 6.0f, 0.0f, 0.0f, kDt},
    {"digital as it is (snapped)", kDigital, 0.0f, 0.0f, 0.0f, 1.0f, kDt},
};

// Comparing reaches: a 16:9 frame with opaque, half-covered and empty stripes,
// so front and back layers both show, under a colourful atlas.
class ReachScene {
public:
    static constexpr int kW = 192, kH = 108;

    ReachScene(DebrisState& state, const debris::DebrisClock& clock, const fxgl::ScreenQuad& quad)
        : state_(state), clock_(clock), quad_(quad) {}
    ~ReachScene() { out_.Release(); }

    bool Create() {
        constexpr GLint kViewport[4] = {0, 0, kW, kH};
        if (!debris::EnsureDebrisTargets(state_, kW, kH, kViewport) || !out_.Create(kW, kH, GL_RGBA32F)) return false;
        FillBytes(state_.capture, [](float u, float v) {
            const int band = static_cast<int>(u * 6.0f) % 3;
            const auto g = static_cast<uint8_t>(60 + 150 * v);
            return band == 0 ? RgbaBytes{g, 90, 40, 255} : band == 1 ? RgbaBytes{30, g, 20, 96} : RgbaBytes{0, 0, 0, 0};
        });
        FillBytes(state_.atlas[clock_.current], [](float u, float v) {
            return RgbaBytes{static_cast<uint8_t>(255 * u), static_cast<uint8_t>(255 * v), 120, 255};
        });
        picture_ = Read(state_.capture).rgba;
        return true;
    }

    std::vector<float> RenderWith(const debris::RenderProgram& program, const debris::MaterialPreset& row,
                                  float dtSec) {
        {
            fxgl::ScopedTargetBinding bind(out_);
            glViewport(0, 0, kW, kH);
            debris::RunRender(program, quad_, row, dtSec, state_, clock_);
        }
        return Read(out_).rgba;
    }

    // Pixels where pieces or shadows show over the picture.
    int Covered(const std::vector<float>& rendered) const {
        int covered = 0;
        for (size_t i = 0; i < picture_.size(); i += 4)
            covered += std::equal(&rendered[i], &rendered[i] + 4, &picture_[i]) ? 0 : 1;
        return covered;
    }

    // A uniform pseudo-random value in lo .. hi, the same sequence every run.
    float Next(float lo, float hi) {
        seed_ = seed_ * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed_ >> 8) / 16777216.0f;
    }

private:
    DebrisState& state_;
    const debris::DebrisClock& clock_;
    const fxgl::ScreenQuad& quad_;
    fxgl::RenderTarget out_;
    std::vector<float> picture_;
    uint32_t seed_ = 12345u;
};

int DifferingChannels(const std::vector<float>& a, const std::vector<float>& b) {
    int differing = 0;
    for (size_t i = 0; i < a.size(); ++i) differing += std::memcmp(&a[i], &b[i], sizeof(float)) != 0 ? 1 : 0;
    return differing;
}

TEST_F(DebrisRenderGLTest, TightReachDrawsExactlyWhatTheWideReachDraws) {
    debris::RenderProgram wide;
    ASSERT_TRUE(wide.Build(buildLog_, debris::RenderProgram::Reach::Wide)) << buildLog_;
    ReachScene scene(state_, clock_, quad_);
    ASSERT_TRUE(scene.Create());
    for (const auto& c : kReachCases) {
        SCOPED_TRACE(c.name);
        debris::MaterialPreset row = debris::MaterialRow(c.row);
        row.mFlutA = c.flutA;
        row.mFlutW = c.flutW;
        row.mExpand = c.expand;
        row.mQuant = c.quant;
        Pieces pieces;
        for (int i = 0; i < kPieceCount; ++i) {
            Piece& p = pieces[i];
            p.x = scene.Next(-0.1f, 1.1f);
            p.y = i % 8 == 0 ? scene.Next(0.03f, 0.1f) : scene.Next(0.0f, 1.05f);  // some rest near the floor
            const float fast = i % 3 == 0 ? 3.0f : 0.3f;
            p.vx = scene.Next(-fast, fast);
            p.vy = scene.Next(-fast, fast);
            p.life = i % 4 == 0 ? scene.Next(0.001f, 0.5f) : scene.Next(0.001f, 1.0f);  // many at their end
            p.ang = scene.Next(0.0f, 6.3f);
            p.size = scene.Next(0.004f, 0.06f);
            p.sd = scene.Next(0.0f, 20.0f);
            p.z = i % 5 == 0 ? scene.Next(-1.7f, -1.0f) : scene.Next(-0.5f, 2.0f);  // some right at the camera
            p.tilt = scene.Next(0.0f, 6.3f);
        }
        WritePieces(state_, clock_.current, pieces);
        const auto tight = scene.RenderWith(render_, row, c.dtSec);
        EXPECT_GT(scene.Covered(tight), ReachScene::kW * ReachScene::kH / 5)
            << "too few pixels show pieces to prove anything";
        EXPECT_EQ(DifferingChannels(tight, scene.RenderWith(wide, row, c.dtSec)), 0) << "float channels that moved";
    }
    wide.Release();
}

// A piece flutters sideways by an amount that grows with its nearness, as its
// size does; near the camera a reach that did not grow with it cut the piece
// along a straight edge. Small leaves at twice the performer's size (z -1),
// newborn (so the flutter's phase is their own), at the peak of their flutter
// and lying across it, face-on, so their tips reach furthest: they must draw
// what a three times longer reach draws, through the tight and the wide culling.
TEST_F(DebrisRenderGLTest, NearTheCameraFlutteringPiecesAreDrawnWhole) {
    debris::RenderProgram wide, reference;
    ASSERT_TRUE(wide.Build(buildLog_, debris::RenderProgram::Reach::Wide)) << buildLog_;
    ASSERT_TRUE(reference.Build(buildLog_, debris::RenderProgram::Reach::ThreeTimesWide)) << buildLog_;
    ReachScene scene(state_, clock_, quad_);
    ASSERT_TRUE(scene.Create());
    const debris::MaterialPreset row = debris::MaterialRow(kLeafPaper);
    constexpr float kPi = 3.14159265f;
    Pieces pieces;
    for (int i = 0; i < kPieceCount; ++i) {
        Piece& p = pieces[i];
        p.x = scene.Next(0.0f, 1.0f);
        p.y = scene.Next(0.25f, 0.95f);  // above the floor band: no shadows
        p.life = 1.0f;
        p.lifeS = 1.4f;
        p.size = scene.Next(0.006f, 0.015f);
        p.sd = (i % 2 == 0 ? 0.5f : 1.5f) * kPi + scene.Next(-0.3f, 0.3f);  // the flutter's phase: sin near +-1
        // The flutter also turns and tilts a leaf; these undo it at this age.
        p.ang = 0.5f * kPi - 0.7f * std::sin(1.3f * p.sd);
        p.tilt = -0.9f * std::sin(p.sd);
        p.z = scene.Next(-1.05f, -0.95f);
    }
    WritePieces(state_, clock_.current, pieces);
    const auto expected = scene.RenderWith(reference, row, kDt);
    EXPECT_GT(scene.Covered(expected), ReachScene::kW * ReachScene::kH / 5)
        << "too few pixels show leaves to prove anything";
    for (const debris::RenderProgram* program : {&render_, &wide}) {
        SCOPED_TRACE(program == &wide ? "wide" : "tight");
        EXPECT_EQ(DifferingChannels(scene.RenderWith(*program, row, kDt), expected), 0) << "float channels cut off";
    }
    wide.Release();
    reference.Release();
}

}  // namespace
