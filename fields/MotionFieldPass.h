#pragma once
// Motion field: one draw per frame that keeps raw motion, a spreading and
// fading history, and this frame's luma as the next frame's reference.
#include <string>

#include "fields/FieldTypes.h"
#include "gl/Program.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"

namespace fields {

struct MotionProgram {
    fxgl::Program program;
    GLint inputTexture = -1, prevTex = -1;
    fxgl::CachedUniform maxUV, fieldTexel, sens, decay, warm;
    bool Build(std::string& log);
};

// Targets of the pass (part of the effect state), at the field size.
struct MotionFieldState {
    fxgl::PingPong field;
    int warm = 0;
    bool stale = false;  // frames went by without the pass: the history is from before them

    bool Complete() const;
    bool Create(const FieldSize& size);  // (re)creates and clears both members, restarts the warm-up
    void Restart();                      // clears both members and restarts the warm-up
    void Release();
};

// Draws into motion.Next(), then flips and counts the warm-up down; the
// history fades over `previousDtSec`, the previous frame's interval. Draws
// nothing when a member or the program is missing.
void RunMotionField(const MotionProgram& program, const fxgl::ScreenQuad& quad, const CurrentInput& input,
                    const FieldSize& size, const FieldSettings& settings, float previousDtSec, fxgl::PingPong& motion,
                    int& warmCounter);

// The motion-field pass: its program (GL initialisation) and its targets (field size).
struct MotionPass {
    MotionProgram program;
    MotionFieldState targets;

    bool Build(std::string& log) { return program.Build(log); }
    // After frames without the pass, the history starts afresh rather than
    // from what it held before them.
    void Run(const fxgl::ScreenQuad& quad, const CurrentInput& input, const FieldSize& size,
             const FieldSettings& settings, float previousDtSec) {
        if (targets.stale) targets.Restart();
        RunMotionField(program, quad, input, size, settings, previousDtSec, targets.field, targets.warm);
    }
    // For a frame where nothing reads the field.
    void Skip() { targets.stale = true; }
};

}  // namespace fields
