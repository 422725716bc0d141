#pragma once
// Physics field: Lucas-Kanade body velocity from the mask field's tracking
// signal and a damped spring driven by the body's acceleration. Two draws of
// one program advance the eight-channel state held by two pairs.
#include <string>

#include "fields/FieldTypes.h"
#include "gl/Program.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"

namespace fields {

struct PhysicsProgram {
    fxgl::Program program;
    GLint fieldTex = -1, physTex = -1, physVTex = -1, fieldTexel = -1, dt = -1, warm = -1, inertia = -1, stage = -1;
    bool Build(std::string& log);
};

// Targets of the pass (part of the effect state), at the field size.
struct PhysicsFieldState {
    fxgl::PingPong physics, spring;  // flip together
    int warm = 0;

    bool Complete() const;
    bool Create(const FieldSize& size);  // (re)creates and clears all four members, restarts the warm-up
    void Release();
};

// The physics and spring pairs share one index: both flip together. Draws
// nothing when a member or the program is missing.
void RunPhysicsField(const PhysicsProgram& program, const fxgl::ScreenQuad& quad, GLuint maskFieldTexture,
                     const FieldSize& size, float dtSec, float inertia, fxgl::PingPong& physics,
                     fxgl::PingPong& spring, int& warmCounter);

}  // namespace fields
