// The debris simulation on synthetic scenes: where and how often pieces are
// born, and how they fall, bounce, rest, rise out and leave walls and the
// body.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "DebrisPassSuite.h"

namespace {

using namespace fxtest;  // the debris tests' own support

using DebrisSimulationGLTest = DebrisPassSuite;

// --- births ------------------------------------------------------------------

struct BirthCase {
    const char* name;
    uint8_t captureAlpha;
    float bodySpeedUv;  // uniform body velocity in x, uv per second
    bool expectBirths;
};
constexpr BirthCase kBirthCases[] = {
    {"opaque and moving", 255, 0.5f, true},
    // 140 / 255 = 0.55, just under the 0.6 the picture must reach.
    {"translucent picture", 140, 0.5f, false},
    // 1.6 x 0.09 = 0.144 frame heights per second, just under the 0.15 a throw needs.
    {"slow body", 255, 0.09f, false},
    {"still body", 255, 0.0f, false},
};

TEST_F(DebrisSimulationGLTest, BirthsNeedAnOpaquePictureAndAMovingBody) {
    frame_.settings.amount = 1.0f;
    frame_.materialRow = kLeafPaper;
    // The outline everywhere (large blur at 0.5), so only the picture and the
    // motion decide.
    Fill(field_, [](float, float) { return Rgba{1, 1, 0.5f, 0}; });
    for (const auto& c : kBirthCases) {
        SCOPED_TRACE(c.name);
        WritePieces(state_, clock_.current, Pieces{});
        FillBytes(state_.capture, [&](float, float) {
            return RgbaBytes{c.captureAlpha, c.captureAlpha, 0, c.captureAlpha};
        });
        Fill(phys_, [&](float, float) { return Rgba{c.bodySpeedUv, 0, 0, 0}; });
        int alive = 0;
        for (int f = 0; f < 4; ++f) alive = CountAlive(Step());
        if (c.expectBirths)
            EXPECT_GT(alive, 0);
        else
            EXPECT_EQ(alive, 0);
    }
}

TEST_F(DebrisSimulationGLTest, MovingFigureThrowsPiecesOffItsOutline) {
    constexpr float kRadius = 0.3f;
    frame_.settings.amount = 1.0f;
    frame_.materialRow = kLeafPaper;
    ASSERT_TRUE(debris::EnsureDebrisTargets(state_, kFieldSize, kFieldSize, kHostViewport));
    const auto distance = [](float u, float v) { return std::hypot(u - 0.5f, v - 0.5f); };
    // A disc: the mask inside, the large blur falling from 1 to 0 across the outline.
    Fill(field_, [&](float u, float v) {
        const float d = distance(u, v);
        const float wide = std::fmin(std::fmax(0.5f - (d - kRadius) * 2.5f, 0.0f), 1.0f);
        return Rgba{d < kRadius ? 1.0f : 0.0f, d < kRadius ? 1.0f : 0.0f, wide, 0};
    });
    FillBytes(state_.capture, [&](float u, float v) {
        return distance(u, v) < kRadius + 0.05f ? RgbaBytes{200, 150, 100, 255} : RgbaBytes{0, 0, 0, 0};
    });
    Fill(phys_, [](float, float) { return Rgba{0.5f, 0.2f, 0, 0}; });

    Pieces before{};
    int births = 0;
    float sumVx = 0.0f;
    for (int f = 0; f < 3; ++f) {
        const Pieces after = Step();
        for (int i = 0; i < kPieceCount; ++i) {
            SCOPED_TRACE("frame " + std::to_string(f) + ", piece " + std::to_string(i));
            const Piece& p = after[i];
            if (p.spawned == 1.0f) {
                ++births;
                // Edge >= 0.35 keeps the birth within 0.13 of the outline inside;
                // outside, the picture ends 0.05 beyond it. The slack covers one
                // field texel of filtering.
                const float d = distance(p.x, p.y);
                EXPECT_GT(d, kRadius - 0.13f - 0.02f);
                EXPECT_LT(d, kRadius + 0.05f + 0.02f);
                // Each stage comes from its own run: all four must agree on the birth.
                EXPECT_EQ(before[i].life, 0.0f);
                EXPECT_EQ(p.life, 1.0f);
                EXPECT_EQ(p.z, 0.0f);
                EXPECT_EQ(p.ang, 0.0f);
                EXPECT_EQ(p.tilt, 0.0f);
                EXPECT_GE(p.lifeS, 0.6f);
                EXPECT_LE(p.lifeS, 1.4f);
                EXPECT_GE(p.size, 0.016f * 0.4f);
                EXPECT_LE(p.size, 0.032f * 2.0f);
                sumVx += p.vx;
            } else {
                EXPECT_EQ(p.spawned, 0.0f);
                if (before[i].life == 0.0f) {
                    EXPECT_EQ(p.life, 0.0f);
                }
            }
        }
        before = after;
    }
    ASSERT_GT(births, 20);
    // Carried along by the body: 1.6 x 0.5 uv/s times the inheritance of 1.4,
    // give or take the pop and the scatter.
    EXPECT_GT(sumVx / births, 0.5f);
}

struct SpawnRateCase {
    const char* name;
    int row;
    double expectRate;
};
constexpr SpawnRateCase kSpawnRateCases[] = {
    {"spawn factor 1", kLeafPaper, 0.6},
    {"spawn factor 3 is capped", kSandDust, 0.95},
};

TEST_F(DebrisSimulationGLTest, DeadPieceTriesToSpawnAtTheMaterialRate) {
    // Every candidate passes here, so each try is a birth.
    frame_.settings.amount = 1.0f;
    Fill(field_, [](float, float) { return Rgba{1, 1, 0.5f, 0}; });
    Fill(phys_, [](float, float) { return Rgba{0.5f, 0, 0, 0}; });
    constexpr int kTrials = 16;
    for (const auto& c : kSpawnRateCases) {
        SCOPED_TRACE(c.name);
        frame_.materialRow = c.row;
        int births = 0;
        for (int t = 1; t <= kTrials; ++t) {
            WritePieces(state_, clock_.current, Pieces{});
            debris::RunSimulation(sim_, quad_, frame_, 1.0f + 0.61803f * static_cast<float>(t * 37), state_, clock_);
            for (const Piece& p : ReadPieces(state_, 1 - clock_.current)) births += p.spawned == 1.0f ? 1 : 0;
        }
        // 1536 tries: 0.04 is more than three standard deviations at 0.6.
        EXPECT_NEAR(births / double(kTrials * kPieceCount), c.expectRate, 0.04);
    }
}

// --- motion --------------------------------------------------------------------

struct FloorCase {
    const char* name;
    int row;
    float ground, collide;
    bool expectFloor;
    float vx = 0.0f;  // horizontal velocity at the start, uv per second
};
constexpr FloorCase kFloorCases[] = {
    {"floor", kSolid, 1.0f, 1.0f, true},
    {"Ground just above half", kSolid, 0.51f, 1.0f, true},
    {"Ground at half", kSolid, 0.5f, 1.0f, false},
    {"Collide 0", kSolid, 1.0f, 0.0f, false},
    {"Light ignores Collide and Ground", kLight, 1.0f, 1.0f, false},
    {"sliding Solid", kSolid, 1.0f, 1.0f, true, 0.5f},
};

TEST_F(DebrisSimulationGLTest, FallingPieceBouncesAndRestsOrFallsOut) {
    constexpr float kSizePiece = 0.02f;
    constexpr float kFloorY = 0.03f + kSizePiece * 0.5f;
    for (const auto& c : kFloorCases) {
        SCOPED_TRACE(c.name);
        frame_.materialRow = c.row;
        frame_.settings.ground = c.ground;
        frame_.settings.collide = c.collide;
        const float friction = debris::MaterialRow(c.row).mFric;
        float lowest = 1.0f;
        bool bounced = false, died = false, landed = false;
        Piece last;
        Piece start = LivePiece(c.vx > 0.0f ? 0.2f : 0.5f, 0.4f, kSizePiece, 4.9f);  // room to slide
        start.vx = c.vx;
        Follow(Pieces{start}, 150, [&](const Piece& p) {
            if (p.life > 0.0f) {
                lowest = std::fmin(lowest, p.y);
                bounced |= p.vy > 0.2f;
                EXPECT_GE(p.y, -0.2f) << "alive below the frame";
            } else {
                died = true;
                EXPECT_LT(p.y, -0.2f) << "died inside the frame";
            }
            // Friction on the floor, on top of the air's drag (which alone
            // slows by less than 1% a frame): the landing takes (1 - 0.7
            // friction) of vx, and every frame on the floor exp(-6 friction dt).
            const bool onFloor = p.life > 0.0f && std::fabs(p.y - kFloorY) < 1e-6f;
            if (c.vx > 0.0f && onFloor && last.vx > 1e-4f) {
                const float frameFactor = std::exp(-6.0f * friction * kDt);
                const float expected = landed ? frameFactor : (1.0f - 0.7f * friction) * frameFactor;
                EXPECT_LE(p.vx / last.vx, expected + 1e-4f) << (landed ? "at rest" : "landing");
                EXPECT_GT(p.vx, 0.0f) << "friction slows, never turns the piece round";
                landed = true;
            }
            last = p;
            return p.life > 0.0f;
        });
        if (c.expectFloor) {
            EXPECT_NEAR(lowest, kFloorY, 1e-6f);
            EXPECT_TRUE(bounced);
            // Bounces shrink by the restitution 0.45 until one is slower than
            // 0.06; after that the piece lies still on the floor.
            EXPECT_FALSE(died);
            EXPECT_NEAR(last.y, kFloorY, 1e-6f);
            EXPECT_EQ(last.vy, 0.0f);
            EXPECT_EQ(landed, c.vx > 0.0f);
        } else {
            EXPECT_LT(lowest, kFloorY - 0.05f);
            EXPECT_FALSE(bounced);
            EXPECT_TRUE(died);
        }
    }
}

TEST_F(DebrisSimulationGLTest, RisingPieceDiesAboveTheTop) {
    frame_.materialRow = kGasFire;
    float highest = 0.0f;
    bool died = false;
    Follow(Pieces{LivePiece(0.5f, 1.0f, 0.03f, -0.9f)}, 200, [&](const Piece& p) {
        if (p.life > 0.0f) {
            highest = std::fmax(highest, p.y);
            EXPECT_LE(p.y, 1.35f) << "alive above the top";
            return true;
        }
        died = true;
        EXPECT_GT(p.y, 1.35f) << "died below the top";
        return false;
    });
    EXPECT_TRUE(died);
    EXPECT_GT(highest, 1.3f);  // no wall at the top
}

struct WallCase {
    const char* name;
    float x, vx;
    float collide;
    bool expectReflect;
};
constexpr WallCase kWallCases[] = {
    {"left wall", 0.01f, -1.5f, 1.0f, true},
    {"right wall", 0.99f, 1.5f, 1.0f, true},
    {"left, Collide 0", 0.01f, -1.5f, 0.0f, false},
    {"right, Collide 0", 0.99f, 1.5f, 0.0f, false},
};

TEST_F(DebrisSimulationGLTest, SideWallsReflectWithTheMaterialRestitution) {
    frame_.materialRow = kSolid;
    const auto& solid = debris::MaterialRow(kSolid);
    constexpr float kSizePiece = 0.021f;  // the middle size: drag time exactly mTau
    const float keep = std::exp(-kDt / solid.mTau);
    for (const auto& c : kWallCases) {
        SCOPED_TRACE(c.name);
        frame_.settings.collide = c.collide;
        Piece p = LivePiece(c.x, 0.5f, kSizePiece, 0.0f);  // weightless: no floor, no fall
        p.vx = c.vx;
        WritePieces(state_, clock_.current, Pieces{p});
        const Piece after = Step()[0];
        if (c.expectReflect) {
            EXPECT_EQ(after.x, c.vx < 0 ? 0.0f : 1.0f);
            EXPECT_NEAR(after.vx, -c.vx * keep * solid.mRest, 1e-4f);
        } else {
            EXPECT_TRUE(after.x < 0.0f || after.x > 1.0f);
            EXPECT_NEAR(after.vx, c.vx * keep, 1e-4f);
        }
    }
}

struct BodyCase {
    const char* name;
    int row;
    float collide, life, z;
    bool expectHit;
};
constexpr BodyCase kBodyCases[] = {
    {"hits the body", kSolid, 1.0f, 0.9f, 0.0f, true},
    {"Collide 0", kSolid, 0.0f, 0.9f, 0.0f, false},
    {"Light never collides", kLight, 1.0f, 0.9f, 0.0f, false},
    {"behind the performer's plane", kSolid, 1.0f, 0.9f, 0.3f, false},
    // (1 - 0.99) x 2.2 s = 0.022 s old: still on the body it broke off.
    {"just born", kSolid, 1.0f, 0.99f, 0.0f, false},
};

TEST_F(DebrisSimulationGLTest, BodyBouncesPiecesOutAlongItsNormal) {
    // The body fills the left half; the large blur falls linearly to the right,
    // so the outward normal is +x.
    Fill(field_, [](float u, float) {
        const float inside = u < 0.5f ? 1.0f : 0.0f;
        return Rgba{inside, inside, 0.5f + (0.5f - u) * 2.0f, 0};
    });
    constexpr float kStartX = 0.45f;
    for (const auto& c : kBodyCases) {
        SCOPED_TRACE(c.name);
        frame_.materialRow = c.row;
        frame_.settings.collide = c.collide;
        Piece p = LivePiece(kStartX, 0.5f, 0.021f, 0.0f);
        p.vx = -0.5f;  // into the body
        p.life = c.life;
        p.z = c.z;
        WritePieces(state_, clock_.current, Pieces{p});
        const Piece after = Step()[0];
        if (c.expectHit) {
            EXPECT_GT(after.vx, 0.1f);  // bounced: 0.45 x 0.5, less drag
            // Pushed out by 0.004 + (small blur 1 - 0.5) x 0.03 = 0.019 against
            // a drift of 0.5 / 60.
            EXPECT_NEAR(after.x, kStartX - 0.5f * kDt + 0.019f, 1e-3f);
        } else {
            EXPECT_LT(after.vx, 0.0f);
            EXPECT_LT(after.x, kStartX);
        }
    }
}

}  // namespace
