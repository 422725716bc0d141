#pragma once
// Shared by the tests that run the debris passes directly on tiny synthetic
// scenes: chosen piece states, mask and physics fields and capture pictures go
// in; the state textures, the atlas and the rendered picture are read back.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <cstdint>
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

namespace fxtest {

using debris::DebrisState;
using debris::kPieceCount;

// Material rows, as the frame hands them to the passes.
constexpr int Row(debris::Material material) { return static_cast<int>(material); }
constexpr int kFragment = Row(debris::Material::Fragment), kSolid = Row(debris::Material::Solid),
              kLeafPaper = Row(debris::Material::LeafPaper), kGasFire = Row(debris::Material::GasFire),
              kLight = Row(debris::Material::Light), kSandDust = Row(debris::Material::SandDust),
              kDigital = Row(debris::Material::Digital);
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

inline Piece LivePiece(float x, float y, float size, float grav) {
    Piece p;
    p.x = x;
    p.y = y;
    p.size = size;
    p.grav = grav;
    p.life = 1.0f;
    p.lifeS = 1.4f;  // the longest life span, so the scenes finish before ageing does
    return p;
}

using RgbaBytes = std::array<uint8_t, 4>;

// Fills a float target from a function of the texel centre's uv.
inline void Fill(const fxgl::RenderTarget& target, const std::function<Rgba(float u, float v)>& at) {
    Upload(target, FillUv(target.Width(), target.Height(), at));
}

// Fills an RGBA8 target (premultiplied bytes) from a function of uv.
inline void FillBytes(const fxgl::RenderTarget& target, const std::function<RgbaBytes(float u, float v)>& at) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < target.Height(); ++y)
        for (int x = 0; x < target.Width(); ++x) {
            const RgbaBytes c = at((x + 0.5f) / target.Width(), (y + 0.5f) / target.Height());
            pixels.insert(pixels.end(), c.begin(), c.end());
        }
    Upload(target, pixels);
}

inline RgbaBytes PixelAt(const std::vector<uint8_t>& pixels, int width, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

inline void WritePieces(const DebrisState& state, int copy, const Pieces& pieces) {
    std::array<std::vector<float>, 4> stages;
    for (const Piece& p : pieces) {
        stages[0].insert(stages[0].end(), {p.x, p.y, p.vx, p.vy});
        stages[1].insert(stages[1].end(), {p.life, p.grav, p.ang, p.spin});
        stages[2].insert(stages[2].end(), {p.size, p.sd, p.spawned, p.lifeS});
        stages[3].insert(stages[3].end(), {p.z, p.vz, p.tilt, p.tspd});
    }
    for (int s = 0; s < 4; ++s)
        Upload(state.stages[s][copy], Image{state.stages[s][copy].Width(), state.stages[s][copy].Height(), stages[s]});
}

inline Pieces ReadPieces(const DebrisState& state, int copy) {
    std::array<std::vector<float>, 4> stages;
    for (int s = 0; s < 4; ++s) stages[s] = Read(state.stages[s][copy]).rgba;
    Pieces pieces;
    for (int i = 0; i < kPieceCount; ++i) {
        const auto at = [&](int s, int c) { return stages[s][static_cast<size_t>(i) * 4 + c]; };
        pieces[i] = {at(0, 0), at(0, 1), at(0, 2), at(0, 3), at(1, 0), at(1, 1), at(1, 2), at(1, 3),
                     at(2, 0), at(2, 1), at(2, 2), at(2, 3), at(3, 0), at(3, 1), at(3, 2), at(3, 3)};
    }
    return pieces;
}

inline int CountAlive(const Pieces& pieces) {
    int alive = 0;
    for (const Piece& p : pieces) alive += p.life > 0.0f ? 1 : 0;
    return alive;
}

class DebrisPassSuite : public ::testing::Test {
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

}  // namespace fxtest
