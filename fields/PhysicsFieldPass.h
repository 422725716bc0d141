#pragma once
// Physics field: Lucas-Kanade body velocity from the mask field's tracking
// signal and a damped spring driven by the body's acceleration. A first draw
// stores the signal's differences once per texel; a second draw solves the
// flow once per texel and writes the spring and body states together into the
// two pairs' next members.
#include <string>

#include "fields/FieldTypes.h"
#include "gl/Program.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"

namespace fields {

struct PhysicsProgram {
    fxgl::Program signal;   // the differences
    fxgl::Program program;  // the flow solve and both states
    fxgl::CachedUniform fieldTexel, dt, warm, inertia;
    bool Build(std::string& log);
    void Release() {
        signal.Release();
        program.Release();
    }
};

// Texels of border around the field in the signal target: the flow solve's
// farthest tap (3 texels out) blends the texel beyond it.
constexpr int kSignalPad = 4;
// The largest field side a context whose targets may be `maxTargetSide` wide
// and high takes: the signal target is the field padded on every side.
constexpr int MaxFieldSide(int maxTargetSide) { return maxTargetSide - 2 * kSignalPad; }

// What the pass draws into besides the two pairs: the signal target (RGBA32F,
// the differences keep their precision) and, per pair index, a framebuffer
// with the spring and physics members of that index attached.
struct PhysicsTargets {
    fxgl::RenderTarget signal;
    fxgl::DualTarget pairs[2];

    // Made for the pairs as they are now; call again after re-creating them.
    bool Create(const fxgl::PingPong& physics, const fxgl::PingPong& spring);
    void Release();
    bool Exists() const { return signal.Exists() && pairs[0].Exists() && pairs[1].Exists(); }
};

// Targets of the pass (part of the effect state), at the field size.
struct PhysicsFieldState {
    fxgl::PingPong physics, spring;  // flip together
    PhysicsTargets targets;
    int warm = 0;

    bool Complete() const;
    bool Create(const FieldSize& size);  // (re)creates and clears all members, restarts the warm-up
    void Release();
};

// The physics and spring pairs share one index: both flip together. Draws
// nothing when a member, a target or a program is missing.
void RunPhysicsField(const PhysicsProgram& program, const fxgl::ScreenQuad& quad, GLuint maskFieldTexture,
                     const FieldSize& size, float dtSec, float inertia, fxgl::PingPong& physics, fxgl::PingPong& spring,
                     const PhysicsTargets& targets, int& warmCounter);

// The physics-field pass: its two programs (GL initialisation) and its targets (field size).
struct PhysicsPass {
    PhysicsProgram program;
    PhysicsFieldState targets;

    bool Build(std::string& log) { return program.Build(log); }
    void Run(const fxgl::ScreenQuad& quad, GLuint maskFieldTexture, const FieldSize& size, float dtSec, float inertia) {
        RunPhysicsField(program, quad, maskFieldTexture, size, dtSec, inertia, targets.physics, targets.spring,
                        targets.targets, targets.warm);
    }
};

}  // namespace fields
