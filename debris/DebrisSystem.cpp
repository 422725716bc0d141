/*
 * Builds the debris simulation, atlas and render programs, makes their targets on demand, and runs
 * one debris frame. Each frame, RunDebris advances the clock. RunSimulation then writes copy 1 -
 * current of all four stage targets from the current copies. RunAtlas writes atlas copy 1 -
 * current from the previous atlas and those fresh stages. Finally the current index flips, so
 * RunRender reads what was just written. Each Build sets its samplers to fixed units once, and
 * every Run function binds its textures on those same units. The Run functions assume
 * EnsureDebrisTargets has already succeeded.
 */
#include "debris/DebrisSystem.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "gl/InternalVertex.h"
#include "shaders/GlslTexts.h"
#include "shaders/PassSource.h"

namespace debris {
namespace {

// One simulation draw per stage; this must match the first dimension of DebrisState::stages.
constexpr int kStages = 4;
// RunDebris wraps the clock with fmod, so 4095.99 + 0.0167 gives about 0.0067.
constexpr float kClockWrapSec = 4096.0f;  // keeps the flicker phases in a range floats resolve finely
// Seed(9973) is Seed(0), which is 1.0; the largest seed is 9972 * 0.61803 + 1, about 6164.
constexpr uint32_t kSeedPeriod = 9973;    // keeps the seed, and so every hash argument, bounded

// Fixed texture units per program; the samplers are set once, in Build.
constexpr GLuint kSimFx = 0, kSimS0 = 1, kSimS1 = 2, kSimS2 = 3, kSimPhys = 4, kSimField = 5, kSimMotion = 6,
                 kSimS3 = 7;
// The atlas and render programs have their own unit numbers, which RunAtlas and RunRender must
// bind on.
constexpr GLuint kAtlasFx = 0, kAtlasPrev = 1, kAtlasS0 = 2, kAtlasS2 = 3;
constexpr GLuint kRenderFx = 0, kRenderAtlas = 1, kRenderS0 = 2, kRenderS1 = 3, kRenderS2 = 4, kRenderS3 = 5;

// Instance count of the tile draw, one instance per tile of the tile grid.
constexpr GLsizei kRenderTiles = shaders::kDebrisTilesX * shaders::kDebrisTilesY;

// glUniform1i writes to the program in use, so each Build calls UseProgram before this; a location
// of -1 is ignored by GL.
void SetSampler(const fxgl::Program& program, const char* name, GLuint unit) {
    glUniform1i(program.Location(name), static_cast<GLint>(unit));
}

// The golden ratio's fraction steps the seed so consecutive frames land far apart.
constexpr float kGoldenFraction = 0.61803f;

// Frame 1 gives 1 * 0.61803 + 1 = 1.61803, and frame 2 gives 2.23606.
float Seed(uint32_t frameCounter) { return static_cast<float>(frameCounter % kSeedPeriod) * kGoldenFraction + 1.0f; }

// The height is only nonzero once EnsureDebrisTargets has recorded the capture size; 1920 x 1080
// gives 1.7778.
float Aspect(const DebrisState& state) {
    return static_cast<float>(state.captureWidth) / static_cast<float>(state.captureHeight);
}

// A render stage's text for one shape: the defines go right after the version
// line, which must stay the first line.
std::string WithShape(std::string text, int shape, RenderProgram::Reach reach) {
    // For shape 3 with Wide reach, "#version ...\n" becomes that line followed by "#define
    // FX_SHAPE 3" and "#define FX_TIGHT_REACH 0". ThreeTimesWide also adds FX_REACH_SCALE 3.0, and
    // Tight adds only FX_SHAPE. A text with no newline gets the defines appended at its end.
    std::string defines = "#define FX_SHAPE " + std::to_string(shape) + "\n";
    if (reach != RenderProgram::Reach::Tight) defines += "#define FX_TIGHT_REACH 0\n";
    if (reach == RenderProgram::Reach::ThreeTimesWide) defines += "#define FX_REACH_SCALE 3.0\n";
    const size_t lineEnd = text.find('\n');
    text.insert(lineEnd == std::string::npos ? text.size() : lineEnd + 1, defines);
    return text;
}

// Checks the eight stage targets and both atlases; the capture target is checked separately by the
// caller.
bool PieceTargetsExist(const DebrisState& state) {
    for (const auto& stage : state.stages)
        for (const auto& copy : stage)
            if (!copy.Exists()) return false;
    return state.atlas[0].Exists() && state.atlas[1].Exists();
}

// Copy A then copy B, each its four stages and its atlas; stops at the first failure.
bool CreatePieceTargets(DebrisState& state) {
    // Every piece target is released and remade, not only the missing one, so the whole simulation
    // restarts. On failure some targets stay made, and the caller releases them all.
    for (int copy = 0; copy < 2; ++copy) {
        for (auto& stage : state.stages) {
            stage[copy].Release();
            // One RGBA32F texel per piece, in a single row.
            if (!stage[copy].Create(kPieceCount, 1, GL_RGBA32F)) return false;
        }
        state.atlas[copy].Release();
        if (!state.atlas[copy].Create(kAtlasWidth, kAtlasHeight, GL_RGBA8)) return false;
    }
    return true;
}

}  // namespace

void MaterialLocations::LookUp(const fxgl::Program& program) {
    // A uniform the program does not use returns -1 here, which Upload then skips.
    for (int i = 0; i < kMaterialUniformCount; ++i) at[i] = program.Location(kMaterialUniforms[i].name);
}

void MaterialLocations::Upload(const MaterialPreset& row) const {
    for (int i = 0; i < kMaterialUniformCount; ++i)
        if (at[i] >= 0) glUniform1f(at[i], row.*kMaterialUniforms[i].field);
}

bool SimulationProgram::Build(std::string& log) {
    // On a compile or link failure the log is filled and no locations are looked up.
    if (!program.Build(fxgl::InternalVertexSource(), shaders::PassFragmentSource(kGlsl_debris_sim), log)) return false;
    fxgl::UseProgram(program);
    SetSampler(program, "fxTex", kSimFx);
    SetSampler(program, "s0Tex", kSimS0);
    SetSampler(program, "s1Tex", kSimS1);
    SetSampler(program, "s2Tex", kSimS2);
    SetSampler(program, "physTex", kSimPhys);
    SetSampler(program, "fieldTex", kSimField);
    SetSampler(program, "motionTex", kSimMotion);
    SetSampler(program, "s3Tex", kSimS3);
    useMotion = program.Location("useMotion");
    dt = program.Location("dt");
    amount = program.Location("amount");
    inertia = program.Location("inertia");
    seed = program.Location("seed");
    aspect = program.Location("aspect");
    stage = program.Location("stage");
    material.LookUp(program);
    mCollide = program.Location("mCollide");
    mFloor = program.Location("mFloor");
    return true;
}

bool AtlasProgram::Build(std::string& log) {
    if (!program.Build(fxgl::InternalVertexSource(), shaders::PassFragmentSource(kGlsl_debris_atlas), log))
        return false;
    fxgl::UseProgram(program);
    SetSampler(program, "fxTex", kAtlasFx);
    SetSampler(program, "prevAtlas", kAtlasPrev);
    SetSampler(program, "s0Tex", kAtlasS0);
    SetSampler(program, "s2Tex", kAtlasS2);
    aspect = program.Location("aspect");
    return true;
}

bool RenderProgram::Build(std::string& log, Reach reach) {
    // Releasing first means a rebuild with another reach keeps nothing from the old build; every
    // failure below releases everything again.
    Release();
    if (!base.Build(fxgl::InternalVertexSource(), shaders::PassFragmentSource(kGlsl_debris_base), log)) return false;
    {
        fxgl::UseProgram(base);
        SetSampler(base, "fxTex", kRenderFx);
    }
    // The tile draw reads no vertex attributes, but a vertex array must still be bound to draw in
    // a core profile.
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    tiles = fxgl::VertexArray(vertexArray);
    // If the generation fails, the id stays 0 and the build fails as a whole.
    if (!tiles) {
        Release();
        return false;
    }
    // One program per shape 0 .. 8, each compiled with its own FX_SHAPE; a failure in any shape
    // undoes all of them.
    for (int shape = 0; shape < kShapeCount; ++shape) {
        TileProgram& t = shapes[shape];
        // The tile vertex program makes its corners from the vertex and instance ids.
        if (!t.program.Build(WithShape(shaders::WithSharedDefines(kGlsl_debris_render_vertex), shape, reach),
                             WithShape(shaders::PassFragmentSource(kGlsl_debris_render), shape, reach), log)) {
            Release();
            return false;
        }
        fxgl::UseProgram(t.program);
        SetSampler(t.program, "fxTex", kRenderFx);
        SetSampler(t.program, "atlasTex", kRenderAtlas);
        SetSampler(t.program, "s0Tex", kRenderS0);
        SetSampler(t.program, "s1Tex", kRenderS1);
        SetSampler(t.program, "s2Tex", kRenderS2);
        SetSampler(t.program, "s3Tex", kRenderS3);
        t.lastDt = t.program.Location("lastDt");
        t.aspect = t.program.Location("aspect");
        t.ptime = t.program.Location("ptime");
        t.material.LookUp(t.program);
    }
    return true;
}

void RenderProgram::Release() {
    for (TileProgram& t : shapes) t.program.Release();
    base.Release();
    tiles.Reset();
}

// An mShape of 12 selects shape 8, and -1 selects shape 0.
const TileProgram& RenderProgram::ForShape(int shape) const { return shapes[std::clamp(shape, 0, kShapeCount - 1)]; }

void DebrisState::Release() {
    capture.Release();
    for (auto& stage : stages)
        for (auto& copy : stage) copy.Release();
    atlas[0].Release();
    atlas[1].Release();
    // A zero size makes the capture check in EnsureDebrisTargets fail, so the next call recreates
    // the capture target.
    captureWidth = captureHeight = 0;
}

bool EnsureDebrisTargets(DebrisState& state, int renderWidth, int renderHeight, const GLint hostViewport[4]) {
    // Returns false for a nonpositive size without touching any target.
    if (renderWidth <= 0 || renderHeight <= 0) return false;

    // A resize, say from 1920 x 1080 to 1280 x 720, remakes only the capture target; the pieces
    // keep simulating.
    const bool captureReady =
        state.capture.Exists() && state.captureWidth == renderWidth && state.captureHeight == renderHeight;
    if (!captureReady) {
        state.capture.Release();
        state.captureWidth = state.captureHeight = 0;
        if (!state.capture.Create(renderWidth, renderHeight, GL_RGBA8)) {
            // Nothing half-made stays behind: the next debris frame starts over.
            state.Release();
            return false;
        }
    }

    // Every member is checked, not only the first: a set that lost one member
    // would otherwise have a pass bind a texture that does not exist.
    if (!PieceTargetsExist(state)) {
        // Any missing piece target causes all ten piece targets to be remade and cleared, so every
        // piece starts dead.
        if (!CreatePieceTargets(state)) {
            state.Release();
            return false;
        }
        // All pieces start dead (life 0, lifeS 0) and every tile transparent.
        for (const auto& stage : state.stages)
            for (const auto& copy : stage) fxgl::ClearTarget(copy);
        fxgl::ClearTarget(state.atlas[0]);
        fxgl::ClearTarget(state.atlas[1]);
        glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    }

    // The size is recorded only after both steps have succeeded, so it always describes an
    // existing capture target.
    state.captureWidth = renderWidth;
    state.captureHeight = renderHeight;
    return true;
}

void RunSimulation(const SimulationProgram& sim, const fxgl::ScreenQuad& quad, const DebrisFrame& frame, float seed,
                   const DebrisState& state, const DebrisClock& clock) {
    // MaterialRow clamps the row index to the table.
    const MaterialPreset& row = MaterialRow(frame.materialRow);
    // The passes read the cur copies and write the 1 - cur copies, so no draw samples its own
    // target.
    const int cur = clock.current;

    fxgl::UseProgram(sim.program);
    fxgl::BindTexture(kSimFx, state.capture.TextureId());
    fxgl::BindTexture(kSimS0, state.stages[0][cur].TextureId());
    fxgl::BindTexture(kSimS1, state.stages[1][cur].TextureId());
    fxgl::BindTexture(kSimS2, state.stages[2][cur].TextureId());
    fxgl::BindTexture(kSimPhys, frame.physicsField);
    fxgl::BindTexture(kSimField, frame.maskField);
    fxgl::BindTexture(kSimMotion, frame.motionField);
    fxgl::BindTexture(kSimS3, state.stages[3][cur].TextureId());

    // The shader receives the switch as 1.0 or 0.0.
    glUniform1f(sim.useMotion, frame.useMotion ? 1.0f : 0.0f);
    glUniform1f(sim.dt, frame.dtSec);
    glUniform1f(sim.amount, frame.settings.amount);
    glUniform1f(sim.inertia, frame.inertia);
    glUniform1f(sim.seed, seed);
    glUniform1f(sim.aspect, Aspect(state));
    sim.material.Upload(row);
    // Kept out of kMaterialUniforms because of this scaling: a row value of 0.5 with Collide 0.8
    // uploads 0.4.
    glUniform1f(sim.mCollide, row.mCollide * frame.settings.collide);
    glUniform1f(sim.mFloor, frame.settings.ground);  // the parameter stands in for a floor switch in the row

    // A 96 x 1 viewport on a 96 x 1 target gives one fragment per piece.
    glViewport(0, 0, kPieceCount, 1);  // fragment i computes piece i
    // All four draws read the same cur textures, bound once above, so their order does not matter.
    // The stage uniform tells the shader which stage to write.
    for (int stage = 0; stage < kStages; ++stage) {
        fxgl::ScopedTargetBinding bind(state.stages[stage][1 - cur]);
        glUniform1f(sim.stage, static_cast<float>(stage));
        quad.Draw();
    }
}

void RunAtlas(const AtlasProgram& atlas, const fxgl::ScreenQuad& quad, const DebrisState& state,
              const DebrisClock& clock) {
    const int cur = clock.current;
    fxgl::UseProgram(atlas.program);
    fxgl::BindTexture(kAtlasFx, state.capture.TextureId());
    // Reads stages 1 - cur, the result RunSimulation just wrote, so this pass must run after the
    // simulation and before the flip.
    fxgl::BindTexture(kAtlasPrev, state.atlas[cur].TextureId());
    fxgl::BindTexture(kAtlasS0, state.stages[0][1 - cur].TextureId());
    fxgl::BindTexture(kAtlasS2, state.stages[2][1 - cur].TextureId());
    glUniform1f(atlas.aspect, Aspect(state));
    fxgl::ScopedTargetBinding bind(state.atlas[1 - cur]);
    // The viewport is set to the atlas size for this draw; RunDebris restores the host viewport
    // afterwards.
    glViewport(0, 0, kAtlasWidth, kAtlasHeight);
    quad.Draw();
}

void RunRender(const RenderProgram& render, const fxgl::ScreenQuad& quad, const MaterialPreset& row, float dtSec,
               const DebrisState& state, const DebrisClock& clock) {
    const int cur = clock.current;
    {
        // The base copy fills the whole host viewport with the capture first; the tiles then draw
        // over it.
        fxgl::UseProgram(render.base);
        fxgl::BindTexture(kRenderFx, state.capture.TextureId());
        quad.Draw();
    }
    // The material's mShape picks the tile program, clamped by ForShape.
    const TileProgram& t = render.ForShape(row.mShape);
    fxgl::UseProgram(t.program);
    fxgl::BindTexture(kRenderFx, state.capture.TextureId());
    // In RunDebris, cur has already flipped by now, so these are the copies the simulation and
    // atlas passes just wrote.
    fxgl::BindTexture(kRenderAtlas, state.atlas[cur].TextureId());
    fxgl::BindTexture(kRenderS0, state.stages[0][cur].TextureId());
    fxgl::BindTexture(kRenderS1, state.stages[1][cur].TextureId());
    fxgl::BindTexture(kRenderS2, state.stages[2][cur].TextureId());
    fxgl::BindTexture(kRenderS3, state.stages[3][cur].TextureId());
    glUniform1f(t.lastDt, dtSec);
    glUniform1f(t.aspect, Aspect(state));
    glUniform1f(t.ptime, clock.clockSec);
    t.material.Upload(row);
    fxgl::BindVertexArray(render.tiles.Id());
    // Six vertices, two triangles, per instance; the vertex program places each tile from the
    // instance id.
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, kRenderTiles);
}

void RunDebris(const SimulationProgram& sim, const AtlasProgram& atlas, const RenderProgram& render,
               const fxgl::ScreenQuad& quad, const DebrisFrame& frame, DebrisState& state, DebrisClock& clock) {
    clock.clockSec = std::fmod(clock.clockSec + frame.dtSec, kClockWrapSec);
    // The counter increments before the seed is taken, so the first frame uses Seed(1).
    ++clock.frameCounter;

    RunSimulation(sim, quad, frame, Seed(clock.frameCounter), state, clock);
    RunAtlas(atlas, quad, state, clock);
    // The flip must come between the atlas pass and the render, so that the render reads the new
    // copies.
    clock.current = 1 - clock.current;

    const GLint* vp = frame.hostViewport;
    // The simulation and atlas passes set their own viewports, so the host viewport is restored
    // before drawing into the host's framebuffer.
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    RunRender(render, quad, MaterialRow(frame.materialRow), frame.dtSec, state, clock);
}

}  // namespace debris
