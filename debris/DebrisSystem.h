#pragma once
// 96 debris pieces simulated on the GPU: the gate, the targets, the four
// simulation runs, the atlas pass and the final render pass.
#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <string>

#include "debris/MaterialTable.h"
#include "gl/Program.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"
#include "shaders/SharedConstants.h"

namespace debris {

constexpr int kPieceCount = shaders::kDebrisPieceCount;
constexpr int kAtlasWidth = 384;   // 12 tiles of 32 texels
constexpr int kAtlasHeight = 256;  // 8 tiles of 32 texels

// Where a program keeps the uniforms of kMaterialUniforms, in table order; -1
// for a field the program does not read, which the upload skips.
struct MaterialLocations {
    std::array<GLint, kMaterialUniformCount> at = Unfound();

    void LookUp(const fxgl::Program& program);     // once, when the program is built
    void Upload(const MaterialPreset& row) const;  // into the program in use

private:
    static constexpr std::array<GLint, kMaterialUniformCount> Unfound() {
        std::array<GLint, kMaterialUniformCount> none{};
        for (GLint& location : none) location = -1;
        return none;
    }
};

// Fixed texture units of the simulation: fxTex 0, s0Tex 1, s1Tex 2, s2Tex 3,
// physTex 4, fieldTex 5, motionTex 6, s3Tex 7 (samplers set once in Build).
struct SimulationProgram {
    fxgl::Program program;
    GLint useMotion = -1, dt = -1, amount = -1, inertia = -1, seed = -1, aspect = -1, stage = -1;
    GLint mCollide = -1, mFloor = -1;
    MaterialLocations material;
    bool Build(std::string& log);
};
constexpr int kShapeCount = 9;  // the material table's mShape runs 0 .. 8

// The tile draw for one piece shape (the render program built with FX_SHAPE).
struct TileProgram {
    fxgl::Program program;
    GLint lastDt = -1, aspect = -1, ptime = -1;
    MaterialLocations material;
};
// Two draws: `base` copies the effect's output everywhere (unit 0), then the
// material's shape program draws the 16 x 9 tiles that living pieces touch,
// one instance per tile from the attribute-less `tiles` vertex array, so a
// frame without living pieces costs one copy. Units: fxTex 0, atlasTex 1,
// s0Tex 2, s1Tex 3, s2Tex 4, s3Tex 5. Release() frees every object.
struct RenderProgram {
    // Tight: each pixel first picks the listed pieces that can draw there and
    // shades only those; the shapes that end inside their outline also leave
    // out, from the tile lists and per pixel, where only their end-of-life blob
    // could reach, which is provably below the drawing threshold there. Wide
    // shades every listed piece within the reach that includes the largest
    // flutter. Both draw the same picture; tests compare the two.
    // ThreeTimesWide is Wide with every piece's reach three times as long:
    // no cull of the others may cut what it draws, which tests check.
    enum class Reach { Tight, Wide, ThreeTimesWide };

    TileProgram shapes[kShapeCount];
    fxgl::Program base;
    fxgl::VertexArray tiles;
    bool Build(std::string& log, Reach reach = Reach::Tight);
    void Release();
    const TileProgram& ForShape(int shape) const;  // shape clamped to 0 .. kShapeCount - 1
};
// Units: fxTex 0, prevAtlas 1, s0Tex 2, s2Tex 3.
struct AtlasProgram {
    fxgl::Program program;
    GLint aspect = -1;
    bool Build(std::string& log);
};

// Targets of the debris system (part of the instance's GPU state).
struct DebrisState {
    fxgl::RenderTarget capture;       // RGBA8 at the render size: the main pass draws here on debris frames
    fxgl::RenderTarget stages[4][2];  // stage x copy, 96 x 1 RGBA32F
    fxgl::RenderTarget atlas[2];      // 384 x 256 RGBA8
    int captureWidth = 0, captureHeight = 0;

    void Release();  // all eleven targets; capture size back to 0 x 0
};

// Where the simulation stands. Kept by the effect, not with the targets: it
// survives GL de-initialisation, so a re-initialised instance goes on counting.
struct DebrisClock {
    int current = 0;  // copy A (0) or B (1) of the stages and the atlas is current
    uint32_t frameCounter = 0;
    float clockSec = 0.0f;
};

// The gate's target step for render size W x H: creates the capture target when
// its size changed and the state and atlas when any of them is missing (then
// clears all ten). Returns whether the frame can have debris. On failure all
// eleven targets are released, so no half-built set stays behind and the next
// debris frame starts over with cleared pieces.
bool EnsureDebrisTargets(DebrisState& state, int renderWidth, int renderHeight, const GLint hostViewport[4]);

// The host parameters the pieces read besides Material and Inertia, one
// member each. The frame reads them once with the parameter table's defaults
// (pipeline/FrameSettings.cpp); none has a default here.
struct DebrisSettings {
    float amount;   // Debris
    float collide;  // Collide
    float ground;   // Ground
};

struct DebrisFrame {
    GLuint physicsField = 0;  // latest physics member
    GLuint maskField = 0;     // latest smoothed mask field
    GLuint motionField = 0;   // latest motion field, or the mask field when there is none
    bool useMotion = false;
    float dtSec = 1.0f / 60.0f;
    DebrisSettings settings{};
    float inertia = 0.0f;  // Inertia
    int materialRow = 0;
    GLint hostViewport[4] = {0, 0, 0, 0};
};

// After the main pass drew into `state.capture`: the clock's step, four
// simulation runs, the atlas pass, the copy flip and the render pass into the
// framebuffer that is bound now, at the host viewport.
void RunDebris(const SimulationProgram& sim, const AtlasProgram& atlas, const RenderProgram& render,
               const fxgl::ScreenQuad& quad, const DebrisFrame& frame, DebrisState& state, DebrisClock& clock);

// The steps of RunDebris, for tests that feed one pass chosen inputs. None of
// them changes the clock; `aspect` is
// always capture width / capture height.
//
// The four simulation runs: every stage's copy 1 - current from the current copies.
void RunSimulation(const SimulationProgram& sim, const fxgl::ScreenQuad& quad, const DebrisFrame& frame, float seed,
                   const DebrisState& state, const DebrisClock& clock);
// Atlas copy 1 - current from atlas copy current and state copy 1 - current.
void RunAtlas(const AtlasProgram& atlas, const fxgl::ScreenQuad& quad, const DebrisState& state,
              const DebrisClock& clock);
// Draws from the current copies into the framebuffer bound now, with the viewport set now.
void RunRender(const RenderProgram& render, const fxgl::ScreenQuad& quad, const MaterialPreset& row, float dtSec,
               const DebrisState& state, const DebrisClock& clock);

// The debris system as an instance holds it: its programs (built at GL
// initialisation) and its targets (made on the first debris frame).
struct DebrisPass {
    SimulationProgram simulation;
    RenderProgram render;
    AtlasProgram atlas;
    DebrisState targets;

    bool Build(std::string& log) { return simulation.Build(log) && render.Build(log) && atlas.Build(log); }
    void Run(const fxgl::ScreenQuad& quad, const DebrisFrame& frame, DebrisClock& clock) {
        RunDebris(simulation, atlas, render, quad, frame, targets, clock);
    }
};

}  // namespace debris
