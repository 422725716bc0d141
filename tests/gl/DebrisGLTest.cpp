// The debris passes on tiny synthetic scenes: chosen piece states, mask and
// physics fields and capture pictures go in; the state textures, the atlas and
// the rendered picture are read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "debris/DebrisSystem.h"
#include "debris/MaterialTable.h"
#include "gl/GlStateGuard.h"
#include "gl/RenderTarget.h"
#include "pipeline/FrameSettings.h"

namespace {

using debris::DebrisState;
using debris::kPieceCount;

constexpr int kFragment = 0, kSolid = 1, kLeafPaper = 2, kGasFire = 5, kLight = 6, kSandDust = 8, kDigital = 9;
constexpr int kSize = 16;       // capture and output, so aspect is 1
constexpr int kFieldSize = 64;  // synthetic mask and physics fields
constexpr float kDt = 1.0f / 60.0f;

struct Piece {
    float x = 0, y = 0, vx = 0, vy = 0;              // stage 0
    float life = 0, grav = 0, ang = 0, spin = 0;     // stage 1
    float size = 0, sd = 0, spawned = 0, lifeS = 0;  // stage 2
    float z = 0, vz = 0, tilt = 0, tspd = 0;         // stage 3
};
using Pieces = std::array<Piece, kPieceCount>;  // all dead, as after the clear

Piece LivePiece(float x, float y, float size, float grav) {
    Piece p;
    p.x = x;
    p.y = y;
    p.size = size;
    p.grav = grav;
    p.life = 1.0f;
    p.lifeS = 1.4f;  // the longest life span, so the scenes finish before ageing does
    return p;
}

using Rgba = std::array<float, 4>;
using RgbaBytes = std::array<uint8_t, 4>;

void Upload(const fxgl::RenderTarget& target, GLenum type, const void* pixels) {
    fxgl::BindTextureToEdit(0, target.TextureId());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, target.Width(), target.Height(), GL_RGBA, type, pixels);
}

// Fills a float target from a function of the texel centre's uv.
void Fill(const fxgl::RenderTarget& target, const std::function<Rgba(float u, float v)>& at) {
    std::vector<float> pixels;
    for (int y = 0; y < target.Height(); ++y)
        for (int x = 0; x < target.Width(); ++x) {
            const Rgba c = at((x + 0.5f) / target.Width(), (y + 0.5f) / target.Height());
            pixels.insert(pixels.end(), c.begin(), c.end());
        }
    Upload(target, GL_FLOAT, pixels.data());
}

// Fills an RGBA8 target (premultiplied bytes) from a function of uv.
void FillBytes(const fxgl::RenderTarget& target, const std::function<RgbaBytes(float u, float v)>& at) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < target.Height(); ++y)
        for (int x = 0; x < target.Width(); ++x) {
            const RgbaBytes c = at((x + 0.5f) / target.Width(), (y + 0.5f) / target.Height());
            pixels.insert(pixels.end(), c.begin(), c.end());
        }
    Upload(target, GL_UNSIGNED_BYTE, pixels.data());
}

std::vector<float> ReadFloats(const fxgl::RenderTarget& target) {
    std::vector<float> pixels(static_cast<size_t>(target.Width()) * target.Height() * 4);
    fxgl::ScopedTargetBinding bind(target);
    glReadPixels(0, 0, target.Width(), target.Height(), GL_RGBA, GL_FLOAT, pixels.data());
    return pixels;
}

std::vector<uint8_t> ReadBytes(const fxgl::RenderTarget& target) {
    std::vector<uint8_t> pixels(static_cast<size_t>(target.Width()) * target.Height() * 4);
    fxgl::ScopedTargetBinding bind(target);
    glReadPixels(0, 0, target.Width(), target.Height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

RgbaBytes PixelAt(const std::vector<uint8_t>& pixels, int width, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

void WritePieces(const DebrisState& state, int copy, const Pieces& pieces) {
    std::array<std::vector<float>, 4> stages;
    for (const Piece& p : pieces) {
        stages[0].insert(stages[0].end(), {p.x, p.y, p.vx, p.vy});
        stages[1].insert(stages[1].end(), {p.life, p.grav, p.ang, p.spin});
        stages[2].insert(stages[2].end(), {p.size, p.sd, p.spawned, p.lifeS});
        stages[3].insert(stages[3].end(), {p.z, p.vz, p.tilt, p.tspd});
    }
    for (int s = 0; s < 4; ++s) Upload(state.stages[s][copy], GL_FLOAT, stages[s].data());
}

Pieces ReadPieces(const DebrisState& state, int copy) {
    std::array<std::vector<float>, 4> stages;
    for (int s = 0; s < 4; ++s) stages[s] = ReadFloats(state.stages[s][copy]);
    Pieces pieces;
    for (int i = 0; i < kPieceCount; ++i) {
        const auto at = [&](int s, int c) { return stages[s][static_cast<size_t>(i) * 4 + c]; };
        pieces[i] = {at(0, 0), at(0, 1), at(0, 2), at(0, 3), at(1, 0), at(1, 1), at(1, 2), at(1, 3),
                     at(2, 0), at(2, 1), at(2, 2), at(2, 3), at(3, 0), at(3, 1), at(3, 2), at(3, 3)};
    }
    return pieces;
}

int CountAlive(const Pieces& pieces) {
    int alive = 0;
    for (const Piece& p : pieces) alive += p.life > 0.0f ? 1 : 0;
    return alive;
}

class DebrisGLTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fxgl::GlStateGuard call;
        programsBuilt_ = sim_.Build(buildLog_) && atlas_.Build(buildLog_) && render_.Build(buildLog_) && quad_.Create();
    }
    static void TearDownTestSuite() {
        sim_.program.Release();
        atlas_.program.Release();
        render_.Release();
        quad_.Release();
    }

    void SetUp() override {
        ASSERT_TRUE(programsBuilt_) << buildLog_;
        glViewport(0, 0, kSize, kSize);  // the host's, handed back when the call ends
        call_.emplace();
        ASSERT_TRUE(debris::EnsureDebrisTargets(state_, kSize, kSize, kHostViewport));
        ASSERT_TRUE(field_.Create(kFieldSize, kFieldSize, GL_RGBA32F));
        ASSERT_TRUE(phys_.Create(kFieldSize, kFieldSize, GL_RGBA32F));
        ASSERT_TRUE(output_.Create(kSize, kSize, GL_RGBA8));
        // An empty scene: no body, nothing moves, an opaque grey picture.
        Fill(field_, [](float, float) { return Rgba{0, 0, 0, 0}; });
        Fill(phys_, [](float, float) { return Rgba{0, 0, 0, 0}; });
        FillBytes(state_.capture, [](float, float) { return RgbaBytes{128, 128, 128, 255}; });

        frame_.physicsField = phys_.TextureId();
        frame_.maskField = field_.TextureId();
        frame_.motionField = field_.TextureId();
        frame_.dtSec = kDt;
        // The parameter table's defaults, but no births unless a test asks for them.
        const pipeline::FrameSettings defaults = pipeline::ReadFrameSettings(protocol::ParameterStore());
        frame_.settings = defaults;
        frame_.settings.amount = 0.0f;
        frame_.inertia = defaults.inertia;
        frame_.materialRow = kSolid;
        for (int i = 0; i < 4; ++i) frame_.hostViewport[i] = kHostViewport[i];
    }

    void TearDown() override {
        call_.reset();
        state_.Release();
        field_.Release();
        phys_.Release();
        output_.Release();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // One whole debris frame into `output_`; returns the new current state.
    Pieces Step() {
        {
            fxgl::ScopedTargetBinding bind(output_);
            debris::RunDebris(sim_, atlas_, render_, quad_, frame_, state_, clock_);
        }
        return ReadPieces(state_, clock_.current);
    }

    // Writes `pieces` as the current state, then runs whole frames, handing
    // each new state of piece 0 to `seen` until it returns false or `frames` ran.
    void Follow(const Pieces& pieces, int frames, const std::function<bool(const Piece&)>& seen) {
        WritePieces(state_, clock_.current, pieces);
        for (int f = 0; f < frames; ++f)
            if (!seen(Step()[0])) return;
    }

    // Renders the current state straight into `output_`.
    std::vector<uint8_t> Render() {
        {
            fxgl::ScopedTargetBinding bind(output_);
            glViewport(0, 0, kSize, kSize);
            debris::RunRender(render_, quad_, debris::MaterialRow(frame_.materialRow), kDt, state_, clock_);
        }
        return ReadBytes(output_);
    }

    static constexpr GLint kHostViewport[4] = {0, 0, kSize, kSize};
    static inline debris::SimulationProgram sim_;
    static inline debris::AtlasProgram atlas_;
    static inline debris::RenderProgram render_;
    static inline fxgl::ScreenQuad quad_;
    std::optional<fxgl::GlStateGuard> call_;
    static inline bool programsBuilt_ = false;
    static inline std::string buildLog_;

    DebrisState state_;
    debris::DebrisClock clock_;
    fxgl::RenderTarget field_, phys_, output_;
    debris::DebrisFrame frame_;
};

// --- targets -----------------------------------------------------------------

TEST_F(DebrisGLTest, TargetsAreClearedAndSurviveARenderSizeChange) {
    EXPECT_EQ(state_.capture.Width(), kSize);
    EXPECT_EQ(state_.capture.Format(), static_cast<GLenum>(GL_RGBA8));
    for (const auto& stage : state_.stages)
        for (const auto& copy : stage) {
            EXPECT_EQ(copy.Width(), kPieceCount);
            EXPECT_EQ(copy.Height(), 1);
            EXPECT_EQ(copy.Format(), static_cast<GLenum>(GL_RGBA32F));
            for (float v : ReadFloats(copy)) ASSERT_EQ(v, 0.0f);
        }
    for (const auto& atlas : state_.atlas) {
        EXPECT_EQ(atlas.Width(), debris::kAtlasWidth);
        EXPECT_EQ(atlas.Height(), debris::kAtlasHeight);
        for (uint8_t v : ReadBytes(atlas)) ASSERT_EQ(v, 0);
    }

    Pieces pieces;
    pieces[7] = LivePiece(0.25f, 0.75f, 0.02f, 4.9f);
    WritePieces(state_, clock_.current, pieces);
    const GLuint stateTexture = state_.stages[0][0].TextureId();
    const GLuint atlasTexture = state_.atlas[1].TextureId();

    const GLint otherViewport[4] = {3, 2, 11, 9};
    glViewport(otherViewport[0], otherViewport[1], otherViewport[2], otherViewport[3]);
    ASSERT_TRUE(debris::EnsureDebrisTargets(state_, 24, 12, otherViewport));
    EXPECT_EQ(state_.captureWidth, 24);
    EXPECT_EQ(state_.captureHeight, 12);
    EXPECT_EQ(state_.capture.Width(), 24);
    EXPECT_EQ(state_.stages[0][0].TextureId(), stateTexture);
    EXPECT_EQ(state_.atlas[1].TextureId(), atlasTexture);
    EXPECT_EQ(ReadPieces(state_, clock_.current)[7].y, 0.75f);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), std::vector<GLint>(otherViewport, otherViewport + 4));

    EXPECT_FALSE(debris::EnsureDebrisTargets(state_, 0, 12, otherViewport));
    EXPECT_FALSE(debris::EnsureDebrisTargets(state_, 24, -1, otherViewport));
}

TEST_F(DebrisGLTest, FailedCreationLeavesNoHalfBuiltSet) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    EXPECT_FALSE(debris::EnsureDebrisTargets(state_, maxSize + 1, kSize, kHostViewport));
    // The size is refused before any GL call, so no error reaches the host.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_FALSE(state_.capture.Exists());
    for (const auto& stage : state_.stages)
        for (const auto& copy : stage) EXPECT_FALSE(copy.Exists());
    EXPECT_FALSE(state_.atlas[0].Exists() || state_.atlas[1].Exists());
    EXPECT_EQ(state_.captureWidth, 0);
    EXPECT_EQ(state_.captureHeight, 0);

    ASSERT_TRUE(debris::EnsureDebrisTargets(state_, kSize, kSize, kHostViewport));
    EXPECT_TRUE(state_.capture.Exists() && state_.stages[3][1].Exists() && state_.atlas[1].Exists());
}

TEST_F(DebrisGLTest, MissingMemberRebuildsTheWholeSet) {
    WritePieces(state_, 0, Pieces{LivePiece(0.5f, 0.5f, 0.02f, 1.0f)});
    state_.stages[3][1].Release();
    ASSERT_TRUE(debris::EnsureDebrisTargets(state_, kSize, kSize, kHostViewport));
    for (const auto& stage : state_.stages)
        for (const auto& copy : stage) EXPECT_TRUE(copy.Exists());
    // Rebuilt means cleared: no piece keeps half a state.
    EXPECT_EQ(CountAlive(ReadPieces(state_, 0)), 0);
}

// --- frame bookkeeping -------------------------------------------------------

TEST_F(DebrisGLTest, FrameAdvancesClockCounterAndCopyAndLeavesDefaultState) {
    clock_.clockSec = 4095.99f;
    clock_.frameCounter = 41;
    clock_.current = 0;
    // The frame runs as a host call of its own, after the fixture's call has
    // handed its state back, so the check below sees what a host gets.
    call_.reset();
    {
        fxgl::GlStateGuard frame(output_.FramebufferId());
        glViewport(0, 0, 5, 5);  // the render pass must set the host viewport itself
        debris::RunDebris(sim_, atlas_, render_, quad_, frame_, state_, clock_);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(viewport[i], kHostViewport[i]) << "viewport " << i;
    }
    EXPECT_EQ(fxtest::DefaultStateViolations(output_.FramebufferId(), kHostViewport), "");
    // 4095.99 + 1/60 wraps past 4096; one float step there is 0.0005.
    EXPECT_NEAR(clock_.clockSec, 4095.99f + kDt - 4096.0f, 1e-3f);
    EXPECT_EQ(clock_.frameCounter, 42u);
    EXPECT_EQ(clock_.current, 1);
}

// --- material uniforms ---------------------------------------------------------

struct FloatUniform {
    std::string name;
    GLint location;
};

// Every float uniform `program` declares and uses.
std::vector<FloatUniform> FloatUniforms(const fxgl::Program& program) {
    std::vector<FloatUniform> uniforms;
    GLint count = 0;
    glGetProgramiv(program.Id(), GL_ACTIVE_UNIFORMS, &count);
    for (GLuint i = 0; i < static_cast<GLuint>(count); ++i) {
        char name[64] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program.Id(), i, sizeof name, nullptr, &size, &type, name);
        if (type == GL_FLOAT) uniforms.push_back({name, glGetUniformLocation(program.Id(), name)});
    }
    return uniforms;
}

float UniformValue(const fxgl::Program& program, GLint location) {
    float value = 0.0f;
    glGetUniformfv(program.Id(), location, &value);
    return value;
}

// Each pass reads its material fields as uniforms; a field that is looked up
// but never uploaded keeps whatever an earlier frame left there, which no
// picture of a single material shows. So every float uniform starts marked,
// a simulation run and a render follow, and nothing may keep the mark.
TEST_F(DebrisGLTest, EveryMaterialRowReachesEveryUniformOfBothPasses) {
    constexpr float kNeverSet = -12345.0f;
    frame_.settings.collide = 0.5f;
    for (int row = 0; row < debris::kMaterialCount; ++row) {
        const debris::MaterialPreset& preset = debris::MaterialRow(row);
        SCOPED_TRACE(preset.label);
        frame_.materialRow = row;
        const fxgl::Program* passes[] = {&sim_.program, &render_.ForShape(preset.mShape).program};
        for (const fxgl::Program* pass : passes) {
            fxgl::UseProgram(*pass);
            for (const FloatUniform& u : FloatUniforms(*pass)) glUniform1f(u.location, kNeverSet);
        }

        debris::RunSimulation(sim_, quad_, frame_, 1.0f, state_, clock_);
        Render();

        for (const fxgl::Program* pass : passes) {
            const char* passName = pass == &sim_.program ? "simulation" : "render";
            for (const FloatUniform& u : FloatUniforms(*pass))
                EXPECT_NE(UniformValue(*pass, u.location), kNeverSet) << passName << " never sets " << u.name;
            for (const debris::MaterialUniform& m : debris::kMaterialUniforms) {
                const GLint location = glGetUniformLocation(pass->Id(), m.name);
                if (location < 0) continue;  // a field this pass does not read
                EXPECT_EQ(UniformValue(*pass, location), preset.*m.field) << passName << " " << m.name;
            }
        }
        // The one material field that a parameter scales on its way in.
        EXPECT_EQ(UniformValue(sim_.program, glGetUniformLocation(sim_.program.Id(), "mCollide")),
                  preset.mCollide * frame_.settings.collide);
    }
}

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

TEST_F(DebrisGLTest, BirthsNeedAnOpaquePictureAndAMovingBody) {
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

TEST_F(DebrisGLTest, MovingFigureThrowsPiecesOffItsOutline) {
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

TEST_F(DebrisGLTest, DeadPieceTriesToSpawnAtTheMaterialRate) {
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

TEST_F(DebrisGLTest, FallingPieceBouncesAndRestsOrFallsOut) {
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

TEST_F(DebrisGLTest, RisingPieceDiesAboveTheTop) {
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

TEST_F(DebrisGLTest, SideWallsReflectWithTheMaterialRestitution) {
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

TEST_F(DebrisGLTest, BodyBouncesPiecesOutAlongItsNormal) {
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

// --- atlas ---------------------------------------------------------------------

struct TileCheck {
    int x, y;
    RgbaBytes expect;
};

TEST_F(DebrisGLTest, NewbornPiecesFillTheirOwnTilesOnly) {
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

TEST_F(DebrisGLTest, WithoutLivingPiecesTheRenderIsThePicture) {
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

TEST_F(DebrisGLTest, PiecesBehindThePlaneHideUnderOpaquePixels) {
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

TEST_F(DebrisGLTest, EveryPixelWithinAPieceReachOrShadowIsDrawn) {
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

TEST_F(DebrisGLTest, TightReachDrawsExactlyWhatTheWideReachDraws) {
    debris::RenderProgram wide;
    ASSERT_TRUE(wide.Build(buildLog_, debris::RenderProgram::Reach::Wide)) << buildLog_;
    constexpr int kW = 192, kH = 108;
    constexpr GLint kViewport[4] = {0, 0, kW, kH};
    ASSERT_TRUE(debris::EnsureDebrisTargets(state_, kW, kH, kViewport));
    fxgl::RenderTarget out;
    ASSERT_TRUE(out.Create(kW, kH, GL_RGBA32F));
    // Opaque, half-covered and empty stripes, so front and back layers both show.
    FillBytes(state_.capture, [](float u, float v) {
        const int band = static_cast<int>(u * 6.0f) % 3;
        const auto g = static_cast<uint8_t>(60 + 150 * v);
        return band == 0 ? RgbaBytes{g, 90, 40, 255} : band == 1 ? RgbaBytes{30, g, 20, 96} : RgbaBytes{0, 0, 0, 0};
    });
    FillBytes(state_.atlas[clock_.current], [](float u, float v) {
        return RgbaBytes{static_cast<uint8_t>(255 * u), static_cast<uint8_t>(255 * v), 120, 255};
    });
    const auto picture = [&] {
        std::vector<float> pixels(static_cast<size_t>(kW) * kH * 4);
        fxgl::ScopedTargetBinding bind(state_.capture);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_FLOAT, pixels.data());
        return pixels;
    }();

    uint32_t seed = 12345u;
    const auto next = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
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
            p.x = next(-0.1f, 1.1f);
            p.y = i % 8 == 0 ? next(0.03f, 0.1f) : next(0.0f, 1.05f);  // some rest near the floor
            const float fast = i % 3 == 0 ? 3.0f : 0.3f;
            p.vx = next(-fast, fast);
            p.vy = next(-fast, fast);
            p.life = i % 4 == 0 ? next(0.001f, 0.5f) : next(0.001f, 1.0f);  // many at their end
            p.ang = next(0.0f, 6.3f);
            p.size = next(0.004f, 0.06f);
            p.sd = next(0.0f, 20.0f);
            p.z = i % 5 == 0 ? next(-1.7f, -1.0f) : next(-0.5f, 2.0f);  // some right at the camera
            p.tilt = next(0.0f, 6.3f);
        }
        WritePieces(state_, clock_.current, pieces);
        const auto render = [&](const debris::RenderProgram& program) {
            {
                fxgl::ScopedTargetBinding bind(out);
                glViewport(0, 0, kW, kH);
                debris::RunRender(program, quad_, row, c.dtSec, state_, clock_);
            }
            return ReadFloats(out);
        };
        const auto tight = render(render_);
        const auto reference = render(wide);
        int covered = 0;
        for (size_t i = 0; i < picture.size(); i += 4)
            covered += std::equal(&tight[i], &tight[i] + 4, &picture[i]) ? 0 : 1;
        EXPECT_GT(covered, kW * kH / 5) << "too few pixels show pieces to prove anything";
        int differing = 0;
        for (size_t i = 0; i < tight.size(); ++i)
            differing += std::memcmp(&tight[i], &reference[i], sizeof(float)) != 0 ? 1 : 0;
        EXPECT_EQ(differing, 0) << "float channels that moved";
    }
    out.Release();
    wide.Release();
}

}  // namespace
